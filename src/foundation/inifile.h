#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <variant>

namespace foundation {

// An ini file with the semantics the programs' settings files have always had: section
// and key names without regard to case, values trimmed, booleans written 1/0, a number
// that does not read as one gives the default. Written as UTF-8; a legacy file in GBK
// is read as such. Comments and the order of sections and keys survive a rewrite.
class IniFile {
public:
    explicit IniFile(QString path);

    QString path() const { return m_path; }
    bool exists() const { return m_exists; }

    QString readString(const QString &section, const QString &key, const QString &def = QString()) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    void addSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // Writes the file (atomically: a crash leaves the old or the new file, never half).
    // Every write* saves at once, as the settings dialogs expect; false on failure.
    bool save();
    QString lastError() const { return m_error; }

private:
    struct Line {
        QString section; // section the line belongs to
        QString key;     // empty for headers, comments and blank lines
        QString text;    // the line as it will be written
    };
    int find(const QString &section, const QString &key) const;
    int sectionEnd(const QString &section) const;
    void load();

    QString m_path;
    bool m_exists = false;
    QVector<Line> m_lines;
    QString m_error;
};

// One key of a settings file and the field it fills. A program declares its file once
// as a table of these; the field's initial value is the default for a file that lacks
// the key, so section, key and default are each written once.
struct IniField {
    const char *section;
    const char *key;
    std::variant<QString *, int *, bool *> field;
};
using IniFields = QVector<IniField>;

// Each field from the file; a missing key (or a number that does not read as one)
// keeps the field's value.
void readFields(const IniFile &ini, const IniFields &fields);
// Each field into the file, in the table's order.
void writeFields(IniFile &ini, const IniFields &fields);

} // namespace foundation
