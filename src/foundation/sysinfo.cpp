/*
 * Finds the application folder and reads the connection settings from its MidSys.ini. Every folder
 * is returned with forward slashes and a trailing '/'.
 */
#include "sysinfo.h"

#include "inifile.h"

#include <QDir>

namespace foundation {

namespace {

// Example: "C:\App" gives "C:/App/", and "C:/App/" stays as it is.
QString withSlash(QString dir)
{
    dir = QDir::fromNativeSeparators(dir);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace

QString resolveAppDir(const QStringList &args, const QString &envAppDir, const QString &executableDir)
{
    // The command line beats the environment, and the first matching argument wins. A final
    // "--app-dir" with no value after it is ignored.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--app-dir") && i + 1 < args.size())
            return withSlash(QDir(args.at(i + 1)).absolutePath());
        if (a.startsWith(QLatin1String("--app-dir=")))
            return withSlash(QDir(a.mid(10)).absolutePath());
    }
    if (!envAppDir.isEmpty())
        return withSlash(QDir(envAppDir).absolutePath());
    // The executable's folder is used as given, without being made absolute.
    return withSlash(executableDir);
}

TSysInfo LoadSysInfo(const QString &appDir)
{
    TSysInfo info;
    // RemoteCallMode is always "0" here; it is not read from the file.
    info.RemoteCallMode = QStringLiteral("0");
    info.AppDir = withSlash(appDir);
    const IniFile ini(info.AppDir + QStringLiteral("MidSys.ini"));
    info.ServerHost = ini.readString(QStringLiteral("Connect"), QStringLiteral("HostName"), QStringLiteral("."));
    info.ConnectionType = ini.readString(QStringLiteral("Connect"), QStringLiteral("ConnectType"), QStringLiteral("0"));
    info.AccessKey = ini.readString(QStringLiteral("Connect"), QStringLiteral("AccessKey"));
    info.ServerFingerprint = ini.readString(QStringLiteral("Connect"), QStringLiteral("Fingerprint"));
    info.BrokerHost = ini.readString(QStringLiteral("Connect"), QStringLiteral("BrokerHost"), QStringLiteral("."));
    info.PushAnswers = ini.readBool(QStringLiteral("Connect"), QStringLiteral("PushAnswers"), true);
    return info;
}

} // namespace foundation
