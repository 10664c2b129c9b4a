// Issue latency of the kiosk: a tap → the number drawn, the rows committed, the ticket
// rendered to PDF; directly on the embedded database and through queue-server.
#include "kiosk/ui/qtticketprinter.h"

#include "kiosk/kioskcore.h"

#include "foundation/datamodule.h"
#include "foundation/dialogs.h"
#include "foundation/gateway.h"
#include "foundation/inifile.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"

#include "demofolder.h"
#include "serverstart.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace kiosk;

namespace {

// Dialogs that never block. Message texts are collected in shown and answered with IdOk, and input
// and file choice return false. The size of shown is printed with each run.
struct Silent : foundation::Dialogs {
    QStringList shown;
    int messageBox(const QString &text, const QString &, int) override
    {
        shown << text;
        return foundation::IdOk;
    }
    bool input(const QString &, const QString &, QString &, bool) override { return false; }
    bool chooseFile(const QString &, const QString &, const QString &, QString &) override { return false; }
};

// A printer whose methods do nothing and return an empty string. The "no PDF" runs use it to
// separate ticket rendering from drawing and committing.
struct NoPaper : TicketPrinter {
    QString printFixedPage(const TicketData &) override { return {}; }
    QString printTemplate(const TicketData &, const QString &) override { return {}; }
};

void run(const char *name, foundation::TSysInfo info, foundation::Registry &registry, const QString &appDir, int issues,
         bool paper = true)
{
    foundation::TfDM dm(info, foundation::standardConnectionFactory());
    // Only the direct kind is opened here, through the registry. A non-empty result is an error.
    if (info.isDirect() && !dm.OpenDirectConnection(registry).isEmpty())
        qFatal("cannot connect");
    foundation::Gateway gateway(dm);
    KioskSettings settings;
    settings.LocateID = QStringLiteral("000001");
    KioskLayout layout;
    layout.Line1Caption = QStringLiteral("示范营业厅");
    Silent dialogs;
    // Each run writes its tickets under its own tickets-<name> path in appDir.
    QtTicketPrinter pdf(appDir + QStringLiteral("tickets-") + QLatin1String(name));
    NoPaper none;
    // The static_cast gives both branches of ?: the same type, so printer can bind to either.
    TicketPrinter &printer = paper ? static_cast<TicketPrinter &>(pdf) : none;
    KioskCore core(gateway, settings, layout, dialogs, printer, appDir);
    if (!core.createService())
        qFatal("no service");
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < issues; ++i) {
        t.start();
        // The argument cycles 1, 2, 3, 1, … to match the three Number3 entries written in main.
        core.TakeTicketed(1 + i % 3);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // Percentiles come from the sorted times. With 300 issues, p50 is ms[150] and p99 is ms[297].
    // With 50, p99 is ms[49], the same as max.
    printf("%-16s issues %4d  p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  messages %lld\n", name, issues,
           ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), static_cast<long long>(dialogs.shown.size()));
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    // Set before QApplication is built, so the offscreen platform plugin is used and no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int issues = app.arguments().contains(QStringLiteral("--quick")) ? 50 : 300;
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    {
        auto db = makeDemoFolder(data);
        db->execute(QStringLiteral("update Pellow set AMEndNum=100000, PMEndNum=100000"));
        db->execute(QStringLiteral("update WindowStatus_Config set UserCode='000001'"));
    }
    // The trailing slash is needed because file names are appended by plain concatenation here and
    // at the printer path.
    const QString appDir = dir.path() + QLatin1Char('/');
    foundation::IniFile ini(appDir + QStringLiteral("PrintSys.ini"));
    // Writes ID1 = 1, ID2 = 2, ID3 = 3 in section Number3.
    for (int i = 1; i <= 3; ++i)
        ini.writeInteger(QStringLiteral("Number3"), QStringLiteral("ID%1").arg(i), i);
    foundation::Registry registry(dir.filePath(QStringLiteral("registry.ini")));
    QStringList values{data, QStringLiteral("Queue"), QString(), QString()};
    foundation::RegistryValues(registry, foundation::kOdbcRoot, foundation::kOdbcKey, foundation::odbcValueNames(),
                               false, values);

    foundation::TSysInfo direct;
    direct.ConnectionType = QStringLiteral("-1");
    run("direct", direct, registry, appDir, issues);
    // Same direct settings as the run above, but with NoPaper, so the difference between the two
    // rows is the PDF cost.
    run("direct, no PDF", direct, registry, appDir, issues, false);

    QProcess server;
    QString log;
    // A port of 0 means the server failed to start, and log then holds its output for the fatal
    // message.
    const quint16 port = startQueueServer(server, data, {}, &log);
    if (!port)
        qFatal("queue-server did not start: %s", qPrintable(log));
    foundation::TSysInfo remote;
    remote.ConnectionType = QStringLiteral("1");
    remote.ServerHost = QStringLiteral("127.0.0.1:%1").arg(port);
    run("queue-server", remote, registry, appDir, issues);
    run("server, no PDF", remote, registry, appDir, issues, false);
    // Stopped only after both remote runs have used it.
    stopProcess(server);
    return 0;
}
