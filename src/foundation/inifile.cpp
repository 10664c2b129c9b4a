/*
 * Keeps a settings file in memory as its list of lines, each tagged with its section and, for a
 * key=value line, its trimmed key, so reads search that list and each write replaces or inserts
 * one line. Every write rewrites the whole file from the lines' text, so lines not written keep
 * their exact wording. The file is read only in the constructor, so changes others make to it
 * later are overwritten by the next write.
 */
#include "inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace foundation {

IniFile::IniFile(QString path) : m_path(std::move(path)) { load(); }

// Strict UTF-8 first; any invalid sequence sends the whole file to GB18030, and Latin-1, which
// accepts every byte, is the last resort.
static QString decode(const QByteArray &raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    // Settings files written on older installations are in the Chinese ANSI code page.
    QStringDecoder gbk("GB18030");
    if (gbk.isValid()) {
        text = gbk.decode(raw);
        if (!gbk.hasError())
            return text;
    }
    return QString::fromLatin1(raw);
}

void IniFile::load()
{
    QFile f(m_path);
    // Set before opening, so a file that exists but cannot be read reports exists() true with no
    // lines.
    m_exists = f.exists();
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray raw = f.readAll();
    // Otherwise the byte-order mark would stick to the first line and hide a header there.
    if (raw.startsWith("\xEF\xBB\xBF"))
        raw.remove(0, 3);
    const QStringList lines = decode(raw).split(QLatin1Char('\n'));
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        QString text = lines.at(i);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        // A file ending in a newline splits into a final empty element; dropping it keeps save
        // from adding a blank line per rewrite: "a=1\n" keeps only "a=1" and is written back as
        // "a=1\n".
        if (i == lines.size() - 1 && text.isEmpty())
            break;
        const QString t = text.trimmed();
        Line line{section, QString(), text};
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) {
            // "[ Main ] ; note" gives "Main"; lines above any header belong to section "".
            section = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            line.section = section;
        } else if (!t.isEmpty() && !t.startsWith(QLatin1Char(';')) && t.contains(QLatin1Char('='))) {
            line.key = t.left(t.indexOf(QLatin1Char('='))).trimmed();
        }
        m_lines.push_back(line);
    }
}

// First match wins, so with a key repeated in a section, reads, writes and deleteKey all act on
// the earliest line.
int IniFile::find(const QString &section, const QString &key) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines.at(i);
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0
            && l.section.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::sectionExists(const QString &section) const
{
    for (const Line &l : m_lines)
        if (l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0
            && l.text.trimmed().startsWith(QLatin1Char('[')))
            return true;
    return false;
}

bool IniFile::valueExists(const QString &section, const QString &key) const { return find(section, key) >= 0; }

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int i = find(section, key);
    if (i < 0)
        return def;
    const QString &t = m_lines.at(i).text;
    QString v = t.mid(t.indexOf(QLatin1Char('=')) + 1).trimmed();
    // One pair of matching quotes is removed, so a value written as "a b" in double quotes reads
    // as a b; an existing key with nothing after '=' gives an empty string, not def.
    if (v.size() >= 2
        && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    return v;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const QString v = readString(section, key);
    bool ok = false;
    // "0x1F" gives 31; "12abc", an empty value or a missing key fail to convert and give def.
    const int n = v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16) : v.toInt(&ok);
    return ok ? n : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Any non-zero number is true, "5" included; "yes" is no number and gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

// Just past the section's last key or header line, so a new key lands ahead of trailing blank
// lines and comments; -1 when the section has no such line.
int IniFile::sectionEnd(const QString &section) const
{
    int end = -1;
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines.at(i).section.compare(section, Qt::CaseInsensitive) == 0
            && (!m_lines.at(i).key.isEmpty() || m_lines.at(i).text.trimmed().startsWith(QLatin1Char('['))))
            end = i + 1;
    return end;
}

void IniFile::addSection(const QString &section)
{
    if (sectionExists(section))
        return;
    if (!m_lines.isEmpty() && !m_lines.constLast().text.trimmed().isEmpty())
        m_lines.push_back({m_lines.constLast().section, QString(), QString()});
    m_lines.push_back({section, QString(), QLatin1Char('[') + section + QLatin1Char(']')});
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const int i = find(section, key);
    if (i >= 0) {
        // The file's spelling of the key is kept, but spaces around '=' and any quotes are lost;
        // the value goes in unquoted, so its outer spaces do not survive a read.
        m_lines[i].text = m_lines.at(i).key + QLatin1Char('=') + value;
    } else {
        addSection(section);
        int at = sectionEnd(section);
        QString name = section;
        for (const Line &l : qAsConst(m_lines))
            if (l.section.compare(section, Qt::CaseInsensitive) == 0) {
                name = l.section; // keep the spelling the file already has
                break;
            }
        m_lines.insert(at, {name, key, key + QLatin1Char('=') + value});
    }
    save();
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    const int i = find(section, key);
    if (i >= 0) {
        // The file is saved only when a line was actually removed.
        m_lines.remove(i);
        save();
    }
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line &l : m_lines)
        if (l.key.isEmpty() && l.text.trimmed().startsWith(QLatin1Char('[')))
            out << l.section;
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList out;
    for (const Line &l : m_lines)
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0)
            out << l.key;
    return out;
}

bool IniFile::save()
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = f.errorString();
        return false;
    }
    QString text;
    for (const Line &l : qAsConst(m_lines))
        text += l.text + QLatin1Char('\n');
    // Always UTF-8 without a byte-order mark and with '\n' endings, so a GB18030 or CRLF file is
    // converted by its first write.
    f.write(text.toUtf8());
    if (!f.commit()) {
        m_error = f.errorString();
        return false;
    }
    m_exists = true;
    m_error.clear();
    return true;
}

void readFields(const IniFile &ini, const IniFields &fields)
{
    for (const IniField &f : fields) {
        const QString section = QLatin1String(f.section), key = QLatin1String(f.key);
        if (QString *const *text = std::get_if<QString *>(&f.field))
            **text = ini.readString(section, key, **text);
        else if (int *const *number = std::get_if<int *>(&f.field))
            **number = ini.readInteger(section, key, **number);
        else if (bool *const *flag = std::get_if<bool *>(&f.field))
            **flag = ini.readBool(section, key, **flag);
    }
}

// Each entry's write saves the file, so a table of n entries rewrites it n times.
void writeFields(IniFile &ini, const IniFields &fields)
{
    for (const IniField &f : fields) {
        const QString section = QLatin1String(f.section), key = QLatin1String(f.key);
        if (QString *const *text = std::get_if<QString *>(&f.field))
            ini.writeString(section, key, **text);
        else if (int *const *number = std::get_if<int *>(&f.field))
            ini.writeInteger(section, key, **number);
        else if (bool *const *flag = std::get_if<bool *>(&f.field))
            ini.writeBool(section, key, **flag);
    }
}

} // namespace foundation
