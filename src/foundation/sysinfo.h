#pragma once

#include <QString>
#include <QStringList>

namespace foundation {

// The process-wide settings of every program, read once at start from MidSys.ini.
// ConnectionType is compared as text: "0", "1", "2" reach the application server,
// "-1" the database itself.
struct TSysInfo {
    QString RemoteCallMode = QStringLiteral("0");
    QString ServerHost = QStringLiteral(".");
    QString ConnectionType = QStringLiteral("0");
    QString AppDir;    // ends with "/"
    QString AccessKey; // sent with every call to the application server when set
    // [Connect] Fingerprint: the server certificate's SHA-256 fingerprint; set, calls go
    // over TLS to exactly that server.
    QString ServerFingerprint;
    // The controller reaches its server through a broker entry of its own, not through
    // ServerHost: [Connect] BrokerHost, "." (this computer) unless told otherwise.
    QString BrokerHost = QStringLiteral(".");
    // Remote types: the terminal and the controller wait for the server to tell them of
    // a change of their rows instead of polling them ([Connect] PushAnswers, 1 unless
    // told 0). The direct connection always polls.
    bool PushAnswers = true;

    bool isDirect() const { return ConnectionType == QLatin1String("-1"); }
};

// The application folder: --app-dir DIR (or --app-dir=DIR) among args, else the
// environment's HALLQUEUE_APP_DIR, else the executable's folder. Ends with "/".
QString resolveAppDir(const QStringList &args, const QString &envAppDir, const QString &executableDir);

// Reads appDir + "MidSys.ini" [Connect] HostName (default "."), ConnectType (default
// "0"), AccessKey, Fingerprint and BrokerHost (default "."). A missing file gives the defaults.
TSysInfo LoadSysInfo(const QString &appDir);

} // namespace foundation
