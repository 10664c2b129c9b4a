// queue-server: the application server of the programs' remote connection types.
#include "queueserver.h"
#include "web/webserver.h"

#include "foundation/stopsignals.h"

#include "database/catalog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char *const kUsage =
    "usage: queue-server [--database LOCATION] [--catalog NAME] [--listen ADDR:PORT] [--http ADDR:PORT|off]\n"
    "                    [--access-key-file FILE | --keys FILE [--allowlists DIR]] [--workers N]\n"
    "                    [--time-limit SECONDS] [--max-rows N] [--max-result-mb N] [--allow-superuser]\n"
    "                    [--record-shapes FILE] [--idle-timeout SECONDS] [--request-timeout SECONDS]\n"
    "                    [--max-connections N] [--max-per-address N] [--web ADDR:PORT]\n"
    "                    [--tls-cert FILE --tls-key FILE] [--write-batches]\n"
    "  --database  a data folder (\"(local)\" or \".\" for this machine's, the default), a database\n"
    "              file, or a postgresql:// location; --catalog names the database (default Queue)\n"
    "  --listen    TCP frames, connection types 0 and 1 (default 127.0.0.1:18211)\n"
    "  --http      HTTP POST, connection type 2 (default 127.0.0.1:18212)\n"
    "  --access-key-file  refuse every call that does not carry the key in FILE (clients: MidSys.ini\n"
    "              [Connect] AccessKey); or the environment variable HALLQUEUE_ACCESS_KEY. Without a key the\n"
    "              server listens on 127.0.0.1 only. (--access-key KEY works too, but shows KEY to ps.)\n"
    "  --keys      a key per program class, \"class key\" lines (kiosk terminal controller console reports,\n"
    "              admin for queue-sql): each program sends only the statements of its list\n"
    "  --allowlists  read the lists from DIR instead of those built in\n"
    "  --time-limit, --max-rows, --max-result-mb  limits of one statement (defaults 20 s, 500000, 64)\n"
    "  --allow-superuser  serve through a PostgreSQL superuser login (refused otherwise)\n"
    "  --record-shapes  learning mode: statements outside the lists pass and their shapes are written to FILE\n"
    "  --workers   threads answering calls (default one per core on SQLite, 4 on PostgreSQL)\n"
    "  --write-batches  SQLite: hand the writes to one thread that commits those queued up together,\n"
    "              instead of each worker writing on its own connection, in turn\n"
    "  --idle-timeout  close a connection that sends nothing this long (default 120)\n"
    "  --request-timeout  a request begun must be in within this (default 60; its HTTP header within 10)\n"
    "  --max-connections, --max-per-address  open connections in all (default 40000) and from one\n"
    "              address other than this computer (default 2000); more are refused with a message\n"
    "  --web       the hall board and ticket pages, read-only, no key (default off)\n"
    "  --tls-cert, --tls-key  serve TLS with this certificate and key (scripts/server-cert DIR makes\n"
    "              them and prints the fingerprint clients pin as MidSys.ini [Connect] Fingerprint);\n"
    "              plain connections are served only from this computer\n"
    "  PostgreSQL passwords: PGPASSWORD or ~/.pgpass rather than the location.\n";

bool parseEndpoint(const QString &text, QHostAddress *address, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    const QString host = text.left(colon);
    if (!ok || p > 65535)
        return false;
    *port = quint16(p);
    if (host.isEmpty() || host == QLatin1String("*"))
        *address = QHostAddress::Any;
    else if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        *address = QHostAddress::LocalHost;
    else if (!address->setAddress(host))
        return false;
    return true;
}

// What ps shows is argv as the process holds it: a secret given there is blanked once read.
void blank(char *arg)
{
    for (char *c = arg; *c; ++c)
        *c = 'x';
}

// The password of a postgresql://user:password@host location.
void blankPassword(char *arg)
{
    char *scheme = std::strstr(arg, "://");
    char *at = scheme ? std::strchr(scheme, '@') : nullptr;
    char *colon = scheme ? std::strchr(scheme + 3, ':') : nullptr;
    if (at && colon && colon < at)
        for (char *c = colon + 1; c < at; ++c)
            *c = 'x';
}

QString readKeyFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the access key file %1: %2").arg(path, f.errorString());
        return {};
    }
    const QString key = QString::fromUtf8(f.readLine()).trimmed();
    if (key.isEmpty())
        *error = QStringLiteral("the access key file %1 is empty").arg(path);
    return key;
}

int usageError(const QString &message)
{
    fprintf(stderr, "queue-server: %s\n%s", qPrintable(message), kUsage);
    return 2;
}

// Reads the options into config: -1 to go on, else the exit code. Secrets read from
// argv are blanked there.
int parseOptions(const QStringList &args, int argc, char **argv, server::ServerConfig &config,
                 web::WebConfig &webConfig, bool *web)
{
    QString database = QStringLiteral("(local)"), catalog = QStringLiteral("Queue");
    config.accessKey = qEnvironmentVariable("HALLQUEUE_ACCESS_KEY");
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (a == QLatin1String("--allow-superuser")) {
            config.allowSuperuser = true;
            continue;
        }
        if (a == QLatin1String("--write-batches")) {
            config.batchWrites = true;
            continue;
        }
        if (!hasValue)
            return usageError(QStringLiteral("unknown option or missing value: %1").arg(a));
        const QString v = args.at(++i);
        if (a == QLatin1String("--database")) {
            database = v;
            if (i + 1 < argc)
                blankPassword(argv[i + 1]);
        } else if (a == QLatin1String("--catalog")) {
            catalog = v;
        } else if (a == QLatin1String("--listen")) {
            if (!parseEndpoint(v, &config.tcpAddress, &config.tcpPort))
                return usageError(QStringLiteral("--listen needs ADDR:PORT, not %1").arg(v));
        } else if (a == QLatin1String("--http")) {
            config.http = v != QLatin1String("off"); // the last --http holds
            if (config.http && !parseEndpoint(v, &config.httpAddress, &config.httpPort))
                return usageError(QStringLiteral("--http needs ADDR:PORT or off, not %1").arg(v));
        } else if (a == QLatin1String("--access-key")) {
            config.accessKey = v;
            if (i + 1 < argc)
                blank(argv[i + 1]);
        } else if (a == QLatin1String("--access-key-file")) {
            QString error;
            config.accessKey = readKeyFile(v, &error);
            if (!error.isEmpty())
                return usageError(error);
        } else if (a == QLatin1String("--keys")) {
            config.keysFile = v;
        } else if (a == QLatin1String("--allowlists")) {
            config.listsDir = v;
        } else if (a == QLatin1String("--record-shapes")) {
            config.recordFile = v;
        } else if (a == QLatin1String("--time-limit")) {
            config.limits.timeMs = qMax(0, int(v.toDouble() * 1000));
        } else if (a == QLatin1String("--max-rows")) {
            config.limits.maxRows = qMax(0, v.toInt());
        } else if (a == QLatin1String("--max-result-mb")) {
            config.limits.maxBytes = qMax(0LL, v.toLongLong()) * 1024 * 1024;
        } else if (a == QLatin1String("--idle-timeout")) {
            config.idleTimeoutMs = qBound(1, v.toInt(), 86400) * 1000;
        } else if (a == QLatin1String("--request-timeout")) {
            config.requestTimeoutMs = qBound(1, v.toInt(), 3600) * 1000;
        } else if (a == QLatin1String("--max-connections")) {
            config.maxConnections = qMax(1, v.toInt());
        } else if (a == QLatin1String("--max-per-address")) {
            config.maxPerAddress = qMax(1, v.toInt());
        } else if (a == QLatin1String("--web")) {
            *web = true;
            if (!parseEndpoint(v, &webConfig.address, &webConfig.port))
                return usageError(QStringLiteral("--web needs ADDR:PORT, not %1").arg(v));
        } else if (a == QLatin1String("--tls-cert")) {
            config.tlsCertFile = v;
        } else if (a == QLatin1String("--tls-key")) {
            config.tlsKeyFile = v;
        } else if (a == QLatin1String("--workers")) {
            config.workers = qBound(1, v.toInt(), 64);
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(a));
        }
    }
    if (config.tlsCertFile.isEmpty() != config.tlsKeyFile.isEmpty())
        return usageError(QStringLiteral("--tls-cert and --tls-key go together"));
    config.location = database::parseLocation(database, catalog);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QCoreApplication app(argc, argv);
    server::ServerConfig config;
    web::WebConfig webConfig;
    bool web = false;
    const int exitCode = parseOptions(app.arguments().mid(1), argc, argv, config, webConfig, &web);
    if (exitCode >= 0)
        return exitCode;

    static QMutex logLock;
    const auto log = [](const QString &line) {
        QMutexLocker lock(&logLock);
        fprintf(stderr, "%s %s\n", qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)), qPrintable(line));
        fflush(stderr);
    };

    if (!foundation::callOnStopSignals(&app, [] { QCoreApplication::quit(); }))
        return 1;
    std::signal(SIGPIPE, SIG_IGN);

    server::QueueServer srv(config, log);
    QString error;
    if (!srv.start(&error)) {
        log(QStringLiteral("queue-server cannot start: %1").arg(error));
        return 1;
    }
    web::WebService webService(webConfig, config.location, log);
    if (web && !webService.start(&error)) {
        log(QStringLiteral("queue-server cannot start: %1").arg(error));
        return 1;
    }
    if (web)
        log(QStringLiteral("web http://%1:%2/board/").arg(webConfig.address.toString()).arg(webService.port()));
    const int rc = app.exec();
    webService.stop();
    srv.stop();
    return rc;
}
