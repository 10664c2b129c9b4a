// queue-sim: a busy hall driven by the real kiosk, terminal and controller logic against
// a running queue-server.
#include "sim.h"

#include "kiosk/ui/qtticketprinter.h"

#include "foundation/datamodule.h"
#include "foundation/remoteclient.h"

#include "database/engine.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    // Tickets may be drawn into PDF files: a GUI application without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    sim::Options o;
    QString printDir;
    bool poll = false;
    // The key from the environment keeps it out of ps.
    QString server = QStringLiteral("127.0.0.1:18211"), key = qEnvironmentVariable("HALLQUEUE_ACCESS_KEY");
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString v = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--server")) {
            server = v;
            ++i;
        } else if (a == QLatin1String("--access-key")) {
            key = v;
            ++i;
        } else if (a == QLatin1String("--stores")) {
            o.stores = v.toInt();
            ++i;
        } else if (a == QLatin1String("--first-store")) {
            o.firstStore = qMax(1, v.toInt());
            ++i;
        } else if (a == QLatin1String("--latencies")) {
            o.latencyFile = v;
            ++i;
        } else if (a == QLatin1String("--windows")) {
            o.windows = qBound(1, v.toInt(), 30);
            ++i;
        } else if (a == QLatin1String("--minutes")) {
            o.minutes = v.toDouble();
            ++i;
        } else if (a == QLatin1String("--arrivals")) {
            o.arrivalsPerMinute = v.toDouble();
            ++i;
        } else if (a == QLatin1String("--service")) {
            o.serviceSeconds = v.toDouble();
            ++i;
        } else if (a == QLatin1String("--seed")) {
            o.seed = v.toUInt();
            ++i;
        } else if (a == QLatin1String("--no-controllers")) {
            o.controllers = false;
        } else if (a == QLatin1String("--auto-call")) {
            o.autoCall = true;
        } else if (a == QLatin1String("--poll")) {
            poll = true;
        } else if (a == QLatin1String("--quiet")) {
            o.quiet = true;
        } else if (a == QLatin1String("--print-dir")) {
            printDir = v;
            ++i;
        } else {
            fprintf(stderr, "usage: queue-sim [--server HOST:PORT] [--access-key KEY] [--stores N (0: the demo store)] "
                            "[--windows M]\n"
                            "                 [--first-store K (stores SK… : several simulations on one server)] "
                            "[--latencies FILE]\n"
                            "                 [--minutes T] [--arrivals PER_MINUTE] [--service SECONDS] [--seed N]\n"
                            "                 [--no-controllers (Ondrell runs them)] [--quiet] [--print-dir DIR "
                            "(tickets as PDF)]\n"
                            "                 [--poll (rows polled, not pushed)] [--auto-call (clerks accept automatic calling)]\n");
            return 2;
        }
    }
    foundation::TSysInfo info;
    info.ConnectionType = QStringLiteral("1");
    info.ServerHost = server;
    info.AccessKey = key;
    info.PushAnswers = !poll;
    foundation::TfDM dm(info, foundation::standardConnectionFactory());
    foundation::Gateway gateway(dm);
    QTextStream out(stdout);
    std::unique_ptr<kiosk::TicketPrinter> printer;
    if (!printDir.isEmpty())
        printer = std::make_unique<kiosk::QtTicketPrinter>(printDir);
    sim::Simulation simulation(gateway, o, out, printer.get());
    const QString error = simulation.prepare();
    if (!error.isEmpty()) {
        fprintf(stderr, "queue-sim: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&simulation, &sim::Simulation::finished, &app, &QApplication::quit);
    simulation.start();
    app.exec();
    return simulation.summary() ? 0 : 1;
}
