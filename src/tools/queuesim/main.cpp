// queue-sim: a busy hall driven by the real kiosk, terminal and controller logic against
// a running queue-server.
#include "sim.h"

#include "kiosk/ui/qtticketprinter.h"

#include "foundation/datamodule.h"
#include "foundation/remoteclient.h"

#include "database/engine.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

// Where the simulation connects and what it prints besides its road.
struct Command {
    sim::Options options;
    QString printDir;
    // Used when --server is not given.
    QString server = QStringLiteral("127.0.0.1:18211");
    QString key = qEnvironmentVariable("HALLQUEUE_ACCESS_KEY"); // from the environment: kept out of ps
    QString fingerprint; // the server's certificate, pinned: calls go over TLS
    QString startWhen;   // set: the day starts once this file exists (several simulations at once)
    bool poll = false;                                          // rows polled, not pushed
};

// Printed to standard error when an option is not recognised.
const char *const kUsage =
    "usage: queue-sim [--server HOST:PORT] [--access-key KEY] [--fingerprint SHA256 (TLS, this certificate)]\n"
    "                 [--stores N (0: the demo store)] [--windows M]\n"
    "                 [--first-store K (stores SK… : several simulations on one server)] [--latencies FILE]\n"
    "                 [--minutes T] [--arrivals PER_MINUTE] [--service SECONDS] [--seed N]\n"
    "                 [--ramp SECONDS (clerks arrive over this time; calls measured after it)]\n"
    "                 [--no-controllers (Ondrell runs them)] [--quiet] [--print-dir DIR (tickets as PDF)]\n"
    "                 [--poll (rows polled, not pushed)] [--auto-call (clerks accept automatic calling)]\n"
    "                 [--start-when FILE (prints \"ready\" once set up, starts when FILE exists)]\n";

// False on an option it does not know.
bool parseArguments(const QStringList &args, Command &c)
{
    sim::Options &o = c.options;
    const QHash<QString, std::function<void(const QString &)>> withValue{
        {QStringLiteral("--server"), [&c](const QString &v) { c.server = v; }},
        {QStringLiteral("--access-key"), [&c](const QString &v) { c.key = v; }},
        {QStringLiteral("--fingerprint"), [&c](const QString &v) { c.fingerprint = v; }},
        {QStringLiteral("--print-dir"), [&c](const QString &v) { c.printDir = v; }},
        {QStringLiteral("--start-when"), [&c](const QString &v) { c.startWhen = v; }},
        {QStringLiteral("--stores"), [&o](const QString &v) { o.stores = v.toInt(); }},
        {QStringLiteral("--first-store"), [&o](const QString &v) { o.firstStore = qMax(1, v.toInt()); }},
        {QStringLiteral("--latencies"), [&o](const QString &v) { o.latencyFile = v; }},
        {QStringLiteral("--windows"), [&o](const QString &v) { o.windows = qBound(1, v.toInt(), 30); }},
        {QStringLiteral("--minutes"), [&o](const QString &v) { o.minutes = v.toDouble(); }},
        {QStringLiteral("--ramp"), [&o](const QString &v) { o.rampSeconds = qMax(0.0, v.toDouble()); }},
        {QStringLiteral("--arrivals"), [&o](const QString &v) { o.arrivalsPerMinute = v.toDouble(); }},
        {QStringLiteral("--service"), [&o](const QString &v) { o.serviceSeconds = v.toDouble(); }},
        {QStringLiteral("--seed"), [&o](const QString &v) { o.seed = v.toUInt(); }},
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--no-controllers"))
            o.controllers = false;
        else if (a == QLatin1String("--quiet"))
            o.quiet = true;
        else if (a == QLatin1String("--poll"))
            c.poll = true;
        else if (a == QLatin1String("--auto-call"))
            o.autoCall = true;
        else if (withValue.contains(a))
            withValue.value(a)(i + 1 < args.size() ? args.at(++i) : QString());
        else
            return false;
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
        // Exits 2 on a usage error and 1 on a failure after parsing.
        return 2;
    }
    // The fingerprint is checked here, before any connection; an empty normalised form means it is
    // not a valid fingerprint.
    if (!c.fingerprint.isEmpty() && foundation::SocketRemoteConnection::normalFingerprint(c.fingerprint).isEmpty()) {
        fprintf(stderr, "queue-sim: --fingerprint needs the SHA-256 fingerprint of the server's certificate (64 hex "
                        "digits), not %s\n", qPrintable(c.fingerprint));
        return 2;
    }
    foundation::TSysInfo info;
    // The connection settings are built here from the options rather than read from an application
    // directory. Answers are pushed unless --poll was given.
    info.ConnectionType = QStringLiteral("1");
    info.ServerHost = c.server;
    info.AccessKey = c.key;
    info.ServerFingerprint = c.fingerprint;
    info.PushAnswers = !c.poll;
    foundation::TfDM dm(info, foundation::standardConnectionFactory());
    foundation::Gateway gateway(dm);
    QTextStream out(stdout);
    // Stays null without --print-dir. It is declared before simulation, so it is destroyed after
    // the simulation that holds its raw pointer.
    std::unique_ptr<kiosk::TicketPrinter> printer;
    if (!c.printDir.isEmpty())
        printer = std::make_unique<kiosk::QtTicketPrinter>(c.printDir);
    sim::Simulation simulation(gateway, c.options, out, printer.get());
    const QString error = simulation.prepare();
    if (!error.isEmpty()) {
        fprintf(stderr, "queue-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The event loop ends when the simulation reports it has finished.
    QObject::connect(&simulation, &sim::Simulation::finished, &app, &QApplication::quit);
    // Many simulations set up at their own pace; started together, the ramp of one does
    // not fall into the measured span of another.
    QTimer startGate;
    if (c.startWhen.isEmpty()) {
        simulation.start();
    } else {
        // "ready" is flushed at once so a driver waiting on this output sees it before creating
        // the start file.
        out << "ready\n";
        out.flush();
        // Every 100 ms the gate checks for the file. Once the file exists, the gate stops so
        // start() runs only once.
        QObject::connect(&startGate, &QTimer::timeout, &app, [&] {
            if (!QFileInfo::exists(c.startWhen))
                return;
            startGate.stop();
            simulation.start();
        });
        startGate.start(100);
    }
    app.exec();
    // The exit code is 0 only when summary() returns true.
    return simulation.summary() ? 0 : 1;
}
