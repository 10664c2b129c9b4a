/*
 * Runs every report page and the queue clean-up against a real queue-server started with the
 * reports' key. Each row fails if the server's log holds "not listed" or if any dialog is shown.
 * ReportsWorld seeds two tickets of today, starts the server, connects a ProgramClient and fills a
 * ReportContext. makePage, chooseFilters and searchAll then open a page, set its filter bar and
 * send each search variant it has. The log is only read after server.stop(), so every check on it
 * comes after all searches.
 */
#include "gatewayfixture.h"
#include "programclient.h"
#include "scripteddialogs.h"
#include "serverprocess.h"

#include "reports/queuecleanup.h"
#include "reports/reportfilters.h"
#include "reports/ui/chartreports.h"
#include "reports/ui/reportforms.h"

#include "foundation/remoteclient.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

using namespace reports;

namespace {

// The demo store with a served and a waiting ticket of today, reached through
// queue-server with the reports' key.
struct ReportsWorld {
    // Members initialise in declaration order, so the fixture's database and folder exist before
    // the constructor body inserts rows and starts the server from them.
    GatewayFixture fixture{QStringLiteral("-1")};
    ServerProcess server;
    // Built in the constructor body, because the address it connects to is known only once the
    // server has started.
    std::unique_ptr<ProgramClient> client;
    ScriptedDialogs dialogs;
    // Holds non-owning pointers into client and dialogs, so pages built on it must not outlive
    // this ReportsWorld.
    ReportContext ctx;

    explicit ReportsWorld(const QString &who)
    {
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // T1 is served: status '02', with start and end times, window 1 and user 000001. T2 waits:
        // status '00', no start or end, and empty window and user. Every %1 in a row becomes
        // today's date.
        for (const QString &row : {QStringLiteral("'T1','000001','001','02','%1 09:00:00','%1 09:20:00','%1 09:30:00','1','000001'"),
                                   QStringLiteral("'T2','000002','001','00','%1 00:00:01',NULL,NULL,'',''")}) {
            // The row is filled first, so it has no placeholder left when it replaces the
            // statement's %1; the trailing '000001' is the LocateID.
            const database::Result r = fixture.db().execute(
                QStringLiteral("Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,WindowID,UserCode,LocateID) "
                               "Values (%1,'000001')")
                    .arg(row.arg(today)));
            // qFatal stops the whole binary, since every later count depends on both tickets being
            // present.
            if (!r.ok())
                qFatal("%s", qPrintable(r.error));
        }
        // A server that does not start aborts the binary with its own log as the message.
        if (!server.startKeyed(fixture.dataFolder, fixture.dir.path()))
            qFatal("queue-server did not start: %s", qPrintable(server.log));
        client = std::make_unique<ProgramClient>(server.tcpAddress(), QStringLiteral("reports"));
        ctx.gateway = client->gateway.get();
        ctx.dialogs = &dialogs;
        ctx.appDir = fixture.dir.path();
        // "Wren" logs in as the admin over all departments; any other name is clerk 1001 of the
        // demo store, an admin only when the name is "admin".
        if (who == QLatin1String("Wren"))
            ctx.login = {QStringLiteral("Wren"), QStringLiteral("管理员"), QStringLiteral("1"), QStringLiteral("所有部门"), QStringLiteral("pc"), true};
        else
            ctx.login = {QStringLiteral("1001"), QStringLiteral("张敏"), QStringLiteral("000001"), QStringLiteral("示范营业厅"), QStringLiteral("pc"),
                         who == QLatin1String("admin")};
    }
};

// Any name not matched here, including "times", gets TfavgTime.
std::unique_ptr<TfBaseList> makePage(const QString &name, const ReportContext &c)
{
    if (name == QLatin1String("monitor"))
        return std::make_unique<TfOndrell>(c);
    if (name == QLatin1String("list"))
        return std::make_unique<TfQueueList>(c);
    if (name == QLatin1String("over"))
        return std::make_unique<TfOverQueueReport>(c);
    if (name == QLatin1String("group"))
        return std::make_unique<TfQueueReport>(c);
    if (name == QLatin1String("slots"))
        return std::make_unique<TfTimeBetweenReport>(c);
    if (name == QLatin1String("days"))
        return std::make_unique<TfDayListReport>(c);
    if (name == QLatin1String("weeks"))
        return std::make_unique<TfWeekListReport>(c);
    return std::make_unique<TfavgTime>(c);
}

// Each lookup box of the filter bar on its first entry, or all left empty.
void chooseFilters(TfBaseList &page, bool chosen)
{
    // Index 1 is the first real entry and 0 the empty one; a box with one item or fewer stays at 0
    // even when chosen is true.
    for (LookupBox *box : {page.regionBox(), page.storeBox(), page.serviceBox(), page.windowBox(), page.workerBox()})
        box->setCurrentIndex(chosen && box->count() > 1 ? 1 : 0);
}

// Every search of a page: each item of its box, each status of the detail list.
void searchAll(TfBaseList &page)
{
    // Choice pages send one search per item of their box, so each grouping's statement reaches the
    // server.
    if (auto *choice = qobject_cast<TfChoiceReport *>(&page)) {
        for (int i = 0; i < choice->choiceBox()->count(); ++i) {
            choice->choiceBox()->setCurrentIndex(i);
            choice->RunSearch();
        }
    } else if (auto *list = qobject_cast<TfQueueList *>(&page)) {
        for (int i = 0; i < list->statusBox()->count(); ++i) {
            list->statusBox()->setCurrentIndex(i);
            // The first status is searched with an empty number and the others with "001", so the
            // statement is sent both with and without a number filter.
            list->numberBox()->setText(i == 0 ? QString() : QStringLiteral("001"));
            list->RunSearch();
        }
    } else {
        // Every other page has a single search.
        page.RunSearch();
    }
}

} // namespace

// Every statement the report pages, the clean-up and queue-report send, through
// queue-server with the reports' key: a statement missing from the reports' list fails
// here (and a run of scripts/allowlists records the list from this walk).
class TestReportStatements : public QObject {
    Q_OBJECT

private slots:
    // Eight pages times two filter settings make sixteen rows.
    void pages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("filtered");
        // "times" is the name that reaches makePage's fallback.
        for (const char *page : {"monitor", "list", "over", "group", "slots", "days", "weeks", "times"})
            for (bool filtered : {false, true})
                QTest::addRow("%s, %s", page, filtered ? "every filter chosen" : "no filter") << QString::fromLatin1(page) << filtered;
    }
    void pages()
    {
        QFETCH(QString, page);
        QFETCH(bool, filtered);
        // Every page runs as the all-departments admin.
        ReportsWorld w(QStringLiteral("Wren"));
        auto p = makePage(page, w.ctx);
        p->show();
        chooseFilters(*p, filtered);
        searchAll(*p);
        // Any dialog, such as an error shown by a failed statement, fails the row.
        QCOMPARE(w.dialogs.shown, QStringList());
        // stop() hands back the server's log, so the check reads it only once the server has
        // ended.
        const QString log = w.server.stop();
        QVERIFY2(!log.contains(QLatin1String("not listed")), qPrintable(log));
    }

    void queueCleanup_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Two stores, two services and three number ranges make twelve rows as Wren; the admin row
        // below makes thirteen.
        for (const char *store : {"", "示范营业厅"})
            for (const char *service : {"", "B"})
                for (const auto &numbers : {std::pair<const char *, const char *>{"", ""}, {"001", ""}, {"001", "009"}})
                    QTest::addRow("store '%s', service '%s', numbers '%s'-'%s'", store, service, numbers.first, numbers.second)
                        << "Wren" << QString::fromUtf8(store) << QString::fromLatin1(service) << QString::fromLatin1(numbers.first)
                        << QString::fromLatin1(numbers.second);
        QTest::newRow("administrator of the store") << "admin" << "示范营业厅" << "" << "" << "";
    }
    void queueCleanup()
    {
        QFETCH(QString, who);
        QFETCH(QString, store);
        QFETCH(QString, service);
        QFETCH(QString, first);
        QFETCH(QString, second);
        ReportsWorld w(who);
        QueueCleanup c(*w.client->gateway, w.dialogs, w.ctx.login);
        c.create();
        // The demo store must be offered whoever logs in, before a store is chosen.
        QVERIFY(c.storeNames().contains(QStringLiteral("示范营业厅")));
        c.setStoreName(store);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Searches the whole of today, with the service and both numbers possibly empty.
        const auto found = c.search(c.searchStatement(today + QStringLiteral(" 00:00:00"), today + QStringLiteral(" 23:59:59"), service, first, second));
        QVERIFY2(found.ok(), qPrintable(found.error));
        // Every filter combination must still find exactly the waiting T2; served T1 is never
        // counted.
        QCOMPARE(found.value.rowCount(), 1);  // T2 waits
        // Deletion and both emptying steps run after the search, so their statements are also
        // checked against the list.
        QVERIFY(c.deleteTickets({QStringLiteral("T2")}));
        c.emptyQueueData();
        c.emptyDatabase();
        // Only dialogs containing 失败 or 错误 fail the row; other prompts may appear.
        QCOMPARE(w.dialogs.shown.filter(QStringLiteral("失败")), QStringList());
        QCOMPARE(w.dialogs.shown.filter(QStringLiteral("错误")), QStringList());
        const QString log = w.server.stop();
        QVERIFY2(!log.contains(QLatin1String("not listed")), qPrintable(log));
    }
};

QTEST_MAIN(TestReportStatements)
#include "tst_reportstatements.moc"
