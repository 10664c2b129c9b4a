// queue-sim: a busy hall driven by the real kiosk, terminal and controller logic against
// a running queue-server.
#include "sim.h"

#include "kiosk/ui/qtticketprinter.h"

#include "foundation/datamodule.h"
#include "foundation/remoteclient.h"

#include "database/engine.h"

#include <QApplication>
#include <cstdio>

namespace {

// Where the simulation connects and what it prints besides its road.
struct Command {
    sim::Options options;
    QString printDir;
    QString server = QStringLiteral("127.0.0.1:18211");
    QString key = qEnvironmentVariable("HALLQUEUE_ACCESS_KEY"); // from the environment: kept out of ps
};

const char *const kUsage =
    "usage: queue-sim [--server HOST:PORT] [--access-key KEY] [--stores N (0: the demo store)] [--windows M]\n"
    "                 [--first-store K (stores SK… : several simulations on one server)] [--latencies FILE]\n"
    "                 [--minutes T] [--arrivals PER_MINUTE] [--service SECONDS] [--seed N]\n"
    "                 [--no-controllers (Ondrell runs them)] [--quiet] [--print-dir DIR (tickets as PDF)]\n";

// False on an option it does not know.
bool parseArguments(const QStringList &args, Command &c)
{
    sim::Options &o = c.options;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString v = i + 1 < args.size() ? args.at(i + 1) : QString();
        const bool takesValue = a != QLatin1String("--no-controllers") && a != QLatin1String("--quiet");
        if (a == QLatin1String("--server"))
            c.server = v;
        else if (a == QLatin1String("--access-key"))
            c.key = v;
        else if (a == QLatin1String("--stores"))
            o.stores = v.toInt();
        else if (a == QLatin1String("--first-store"))
            o.firstStore = qMax(1, v.toInt());
        else if (a == QLatin1String("--latencies"))
            o.latencyFile = v;
        else if (a == QLatin1String("--windows"))
            o.windows = qBound(1, v.toInt(), 30);
        else if (a == QLatin1String("--minutes"))
            o.minutes = v.toDouble();
        else if (a == QLatin1String("--arrivals"))
            o.arrivalsPerMinute = v.toDouble();
        else if (a == QLatin1String("--service"))
            o.serviceSeconds = v.toDouble();
        else if (a == QLatin1String("--seed"))
            o.seed = v.toUInt();
        else if (a == QLatin1String("--no-controllers"))
            o.controllers = false;
        else if (a == QLatin1String("--quiet"))
            o.quiet = true;
        else if (a == QLatin1String("--print-dir"))
            c.printDir = v;
        else
            return false;
        if (takesValue)
            ++i;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    // Tickets may be drawn into PDF files: a GUI application without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Command c;
    if (!parseArguments(app.arguments().mid(1), c)) {
        fputs(kUsage, stderr);
        return 2;
    }
    foundation::TSysInfo info;
    info.ConnectionType = QStringLiteral("1");
    info.ServerHost = c.server;
    info.AccessKey = c.key;
    foundation::TfDM dm(info, foundation::standardConnectionFactory());
    foundation::Gateway gateway(dm);
    QTextStream out(stdout);
    std::unique_ptr<kiosk::TicketPrinter> printer;
    if (!c.printDir.isEmpty())
        printer = std::make_unique<kiosk::QtTicketPrinter>(c.printDir);
    sim::Simulation simulation(gateway, c.options, out, printer.get());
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
