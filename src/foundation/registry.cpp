/*
 * Maps registry-style keys onto sections of one ini file, and writes and removes XDG autostart
 * entries as small desktop files. Registry turns a root and key path into a section name through
 * section(), then hands each read, write, test and delete to its IniFile member. RegistryValues
 * reads or writes a batch of values under one key. AutoStart builds every entry path from the
 * configuration directory it was given and writes entries through QSaveFile.
 */
#include "registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace foundation {

// The lambda runs before m_ini is built, so the file's directory exists by the time IniFile gets
// the path.
Registry::Registry(QString file)
    : m_ini([&] {
          QDir().mkpath(QFileInfo(file).absolutePath());
          return file;
      }())
{}

QString Registry::defaultFile()
{
    const QString env = qEnvironmentVariable("HALLQUEUE_REGISTRY");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.config/hallqueue/registry.ini") : env;
}

QString Registry::section(const QString &root, const QString &keyPath)
{
    // Slashes become backslashes and outer separators are trimmed: root "HKLM" with
    // "/Software/Queue/" gives "HKLM\Software\Queue"; an empty path gives the root alone.
    QString path = keyPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.isEmpty() ? root : root + QLatin1Char('\\') + path;
}

bool Registry::keyExists(const QString &root, const QString &keyPath) const
{
    return m_ini.sectionExists(section(root, keyPath));
}

void Registry::createKey(const QString &root, const QString &keyPath)
{
    // An existing key returns early, so nothing is added or saved.
    if (keyExists(root, keyPath))
        return;
    m_ini.addSection(section(root, keyPath));
    m_ini.save();
}

QString Registry::readString(const QString &root, const QString &keyPath, const QString &name) const
{
    return m_ini.readString(section(root, keyPath), name);
}

bool Registry::writeString(const QString &root, const QString &keyPath, const QString &name, const QString &value)
{
    m_ini.writeString(section(root, keyPath), name, value);
    // Success is judged only from IniFile's last error after the write.
    return m_ini.lastError().isEmpty();
}

bool Registry::valueExists(const QString &root, const QString &keyPath, const QString &name) const
{
    return m_ini.valueExists(section(root, keyPath), name);
}

void Registry::deleteValue(const QString &root, const QString &keyPath, const QString &name)
{
    m_ini.deleteKey(section(root, keyPath), name);
}

bool RegistryValues(Registry &registry, const QString &root, const QString &keyPath, const QStringList &names,
                    bool read, QStringList &values)
{
    // Tested before createKey, which would make it true.
    const bool existed = registry.keyExists(root, keyPath);
    registry.createKey(root, keyPath);
    // The loop runs over values, not names: extra names are ignored, and a value past the end of
    // names uses an empty name.
    for (int i = 0; i < values.size(); ++i) {
        const QString name = i < names.size() ? names.at(i) : QString();
        if (read)
            values[i] = registry.readString(root, keyPath, name);
        else
            registry.writeString(root, keyPath, name, values.at(i));
    }
    // False means this call created the key.
    return existed;
}

AutoStart::AutoStart(QString configDir) : m_dir(std::move(configDir)) {}

QString AutoStart::defaultConfigDir()
{
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : env;
}

QString AutoStart::entryPath(const QString &name) const
{
    return m_dir + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

bool AutoStart::exists(const QString &name) const { return QFileInfo::exists(entryPath(name)); }

bool AutoStart::write(const QString &name, const QString &command)
{
    // The autostart directory is made first, since QSaveFile cannot open a file in a missing
    // directory.
    QDir().mkpath(m_dir + QStringLiteral("/autostart"));
    QSaveFile f(entryPath(name));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The name fills the Name line as well as the file name; the command goes into Exec exactly as
    // given.
    const QString entry =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nX-GNOME-Autostart-enabled=true\n")
            .arg(name, command);
    f.write(entry.toUtf8());
    // commit() replaces the entry only when the writes succeeded, so a failure leaves any earlier
    // entry as it was.
    return f.commit();
}

// An entry that is already gone counts as removed.
bool AutoStart::remove(const QString &name) { return !exists(name) || QFile::remove(entryPath(name)); }

} // namespace foundation
