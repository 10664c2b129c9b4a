/*
 * Checks the console's work area and the entries around it. WorkArea::open returns a tab tag and
 * reports through created whether a new tab was made; tags are compared across opens and closes.
 * The main menu table from console::mainMenu() is checked for its menus, report entries and size.
 * findDesktopTool is checked over a colon-separated directory list, and upgradeDatabase for the
 * message it returns under each gateway type.
 */
#include "consoleworld.h"

#include "console/maintenance.h"
#include "console/workarea.h"
#include "database/schema.h"

#include <QtTest>

using console::WorkArea;

// The work area's tabs, the menu, and the two entries whose behaviour is ours to fix:
// the database upgrade and the desktop tools.
class TestWorkArea : public QObject {
    Q_OBJECT

private slots:
    // Tags count up from 0, and a form reopened after its tab closed gets a new tag (3), not its
    // old one (1).
    void oneTabPerFormNumbersNeverReused()
    {
        WorkArea a;
        bool created = false;
        QCOMPARE(a.open(QStringLiteral("TfrmShip"), QStringLiteral("导航"), &created), 0);
        QVERIFY(created);
        QCOMPARE(a.open(QStringLiteral("TfRegion"), QStringLiteral("区域配置"), &created), 1);
        QCOMPARE(a.open(QStringLiteral("TfLocate"), QStringLiteral("营业厅资料"), &created), 2);
        // Opening a form that already has a tab returns that tab's tag, makes it current and
        // creates nothing.
        QCOMPARE(a.open(QStringLiteral("TfRegion"), QStringLiteral("区域配置"), &created), 1);
        QVERIFY(!created);
        QCOMPARE(a.tabs().size(), 3);
        QCOMPARE(a.currentTag(), 1);
        a.closed(1);
        QCOMPARE(a.tabs().size(), 2);
        // Closing the current tab 1 leaves tag 2 current.
        QCOMPARE(a.currentTag(), 2);
        QCOMPARE(a.open(QStringLiteral("TfRegion"), QStringLiteral("区域配置"), &created), 3);
        QVERIFY(created);
        QCOMPARE(a.tabs().last().caption, QStringLiteral("区域配置"));
        // tagOf finds the tab by a lower-case key, so the lookup ignores letter case.
        QCOMPARE(a.tagOf(QStringLiteral("tfregion")), 3);
    }

    void menuAsTheConsoleHasIt()
    {
        const QVector<console::MenuEntry> &m = console::mainMenu();
        QStringList menus, reports;
        for (const console::MenuEntry &e : m) {
            // Menus are collected in order of first appearance, so the comparison also checks
            // their order.
            if (!menus.contains(e.menu))
                menus << e.menu;
            // The three report entries share one key and differ only by grouping 0, 1 and 2.
            if (e.key == QLatin1String("TfQueueReport"))
                reports << e.caption + QString::number(e.grouping);
        }
        QCOMPARE(menus, (QStringList{QStringLiteral("系统管理(&S)"), QStringLiteral("基本资料"), QStringLiteral("业务配置(&C)"),
                                     QStringLiteral("报表(&S)"), QStringLiteral("帮助(&H)")}));
        QCOMPARE(reports, (QStringList{QStringLiteral("按业务汇总0"), QStringLiteral("按员工汇总1"), QStringLiteral("按窗口汇总2")}));
        QCOMPARE(m.size(), 24);
    }

    void desktopTools()
    {
        QTemporaryDir dir;
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile tool(bin + QStringLiteral("/kcalc"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.close();
        // A file without execute permission is passed over.
        QCOMPARE(console::findDesktopTool(console::calculatorPrograms(), bin), QString());  // not executable
        tool.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // A directory that does not exist, listed first, is skipped and the search goes on to the
        // next one.
        QCOMPARE(console::findDesktopTool(console::calculatorPrograms(), QStringLiteral("/nowhere:") + bin), tool.fileName());
        // The same kcalc file is not found when searching for text editor programs.
        QCOMPARE(console::findDesktopTool(console::textEditorPrograms(), bin), QString());
    }

    void upgradeDatabase_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        const int v = database::kSchemaVersion;
        QTest::newRow("direct, current") << "-1" << QStringLiteral("数据库已是当前版本 %1，无需升级。").arg(v);
        // Through the server, the expected message quotes the schema version twice.
        QTest::newRow("through the server") << "1" << QStringLiteral("数据库版本为 %1，由应用服务器维护；本程序的数据库版本为 %1。").arg(v);
    }
    void upgradeDatabase()
    {
        QFETCH(QString, type);
        QFETCH(QString, message);
        ConsoleWorld w(type);
        QCOMPARE(console::upgradeDatabase(*w.gateway), message);
    }
};

QTEST_GUILESS_MAIN(TestWorkArea)
#include "tst_workarea.moc"
