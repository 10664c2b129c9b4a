#pragma once

#include "inifile.h"

namespace foundation {

// The system's key/value store of connection settings, kept in one ini file: a section
// per key, named root and path joined ("HKEY_LOCAL_MACHINE\Software\ODBC\ODBC.INI\Queue"),
// a line per string value.
class Registry {
public:
    explicit Registry(QString file);
    // $HALLQUEUE_REGISTRY, else ~/.config/hallqueue/registry.ini. Read by program
    // entries only; logic is handed a Registry.
    static QString defaultFile();

    bool keyExists(const QString &root, const QString &keyPath) const;
    void createKey(const QString &root, const QString &keyPath);
    QString readString(const QString &root, const QString &keyPath, const QString &name) const;
    bool writeString(const QString &root, const QString &keyPath, const QString &name, const QString &value);
    bool valueExists(const QString &root, const QString &keyPath, const QString &name) const;
    void deleteValue(const QString &root, const QString &keyPath, const QString &name);
    QString lastError() const { return m_ini.lastError(); }

private:
    static QString section(const QString &root, const QString &keyPath);
    IniFile m_ini;
};

// Reads (read = true) or writes the string values names[i] of a key, creating the key
// when it is missing; returns whether the key existed before. A value that is absent
// reads as an empty text.
bool RegistryValues(Registry &registry, const QString &root, const QString &keyPath, const QStringList &names,
                    bool read, QStringList &values);

// Starting a program with the desktop session: the XDG autostart entry
// <config>/autostart/<name>.desktop.
class AutoStart {
public:
    explicit AutoStart(QString configDir); // ~/.config unless told otherwise
    static QString defaultConfigDir();     // $XDG_CONFIG_HOME, else ~/.config

    bool exists(const QString &name) const;
    bool write(const QString &name, const QString &command);
    bool remove(const QString &name);
    QString entryPath(const QString &name) const;

private:
    QString m_dir;
};

} // namespace foundation
