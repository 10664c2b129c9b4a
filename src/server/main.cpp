// queue-server: the application server of the programs' remote connection types.
#include "queueserver.h"
#include "web/webserver.h"

#include "database/catalog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char *const kUsage =
    "usage: queue-server [--database LOCATION] [--catalog NAME] [--listen ADDR:PORT] [--http ADDR:PORT|off]\n"
    "                    [--access-key KEY] [--workers N] [--web ADDR:PORT]\n"
    "  --database  a data folder (\"(local)\" or \".\" for this machine's, the default), a database\n"
    "              file, or a postgresql:// location; --catalog names the database (default Queue)\n"
    "  --listen    TCP frames, connection types 0 and 1 (default 127.0.0.1:18211)\n"
    "  --http      HTTP POST, connection type 2 (default 127.0.0.1:18212)\n"
    "  --access-key  refuse every call that does not carry KEY (clients: MidSys.ini [Connect] AccessKey)\n"
    "  --web       the hall board and ticket pages, read-only (default off)\n"
    "  The access key may also come from the environment variable HALLQUEUE_ACCESS_KEY.\n";

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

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

int usageError(const QString &message)
{
    fprintf(stderr, "queue-server: %s\n%s", qPrintable(message), kUsage);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    server::ServerConfig config;
    web::WebConfig webConfig;
    bool web = false;
    QString database = QStringLiteral("(local)"), catalog = QStringLiteral("Queue");
    config.accessKey = qEnvironmentVariable("HALLQUEUE_ACCESS_KEY");
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (!hasValue)
            return usageError(QStringLiteral("unknown option or missing value: %1").arg(a));
        const QString v = args.at(++i);
        if (a == QLatin1String("--database")) {
            database = v;
        } else if (a == QLatin1String("--catalog")) {
            catalog = v;
        } else if (a == QLatin1String("--listen")) {
            if (!parseEndpoint(v, &config.tcpAddress, &config.tcpPort))
                return usageError(QStringLiteral("--listen needs ADDR:PORT, not %1").arg(v));
        } else if (a == QLatin1String("--http")) {
            if (v == QLatin1String("off"))
                config.http = false;
            else if (!parseEndpoint(v, &config.httpAddress, &config.httpPort))
                return usageError(QStringLiteral("--http needs ADDR:PORT or off, not %1").arg(v));
        } else if (a == QLatin1String("--access-key")) {
            config.accessKey = v;
        } else if (a == QLatin1String("--web")) {
            web = true;
            if (!parseEndpoint(v, &webConfig.address, &webConfig.port))
                return usageError(QStringLiteral("--web needs ADDR:PORT, not %1").arg(v));
        } else if (a == QLatin1String("--workers")) {
            config.workers = qBound(1, v.toInt(), 64);
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(a));
        }
    }
    config.location = database::parseLocation(database, catalog);

    static QMutex logLock;
    const auto log = [](const QString &line) {
        QMutexLocker lock(&logLock);
        fprintf(stderr, "%s %s\n", qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)), qPrintable(line));
        fflush(stderr);
    };

    if (::pipe(g_signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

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
