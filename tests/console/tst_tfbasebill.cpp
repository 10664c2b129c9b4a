/*
 * Exercises TFBaseBill's editing pattern through its TfRegion editor on the demo database. It
 * covers which actions are enabled in each situation, which questions are asked and what each
 * answer does to the stored row, and that saving and deleting are refused for a non-administrator.
 * It also covers how saving a new record fills its key and modify time, that a failed submit keeps
 * the edit, and the HasDuplicate and IsValueFree helpers. Answers queued in w.dialogs.answers are
 * taken by the questions in order. w.dialogs.shown records every dialog as "title|text", and the
 * database is read back with w.check and w.count.
 */
#include "consoleworld.h"

#include "console/masterdata.h"

#include <QtTest>

using console::TFBaseBill;
using console::TfRegion;
using foundation::IdCancel;
using foundation::IdNo;
using foundation::IdYes;

namespace {

// Names the enabled actions in a fixed order (first, prev, next, last, refresh, new, delete,
// cancel, save) joined by commas, so each expectation is one string such as "refresh,new". exit is
// left out and checked on its own.
QString enabled(const TFBaseBill::Actions &a)
{
    QStringList s;
    const std::pair<bool, const char *> all[] = {{a.first, "first"},   {a.prev, "prev"},          {a.next, "next"},
                                                 {a.last, "last"},     {a.refresh, "refresh"},    {a.newRecord, "new"},
                                                 {a.remove, "delete"}, {a.cancel, "cancel"},      {a.save, "save"}};
    for (const auto &[on, name] : all)
        if (on)
            s << QLatin1String(name);
    return s.join(QLatin1Char(','));
}

// A region editor shown on the demo database (one region, code "01").
struct Editor {
    ConsoleWorld &w;
    // Members initialise in declaration order, so w must stay declared before e, whose initialiser
    // reads it.
    TfRegion e{*w.context};
    // Passing show = false leaves the editor created but not shown, which the "not open" row
    // relies on.
    explicit Editor(ConsoleWorld &world, bool show = true) : w(world)
    {
        e.create();
        if (show)
            e.show();
    }
};

} // namespace

// The editing pattern: action states, the questions and their answers, the uniqueness
// helpers, and a failed submission that keeps its changes.
class TestBaseBill : public QObject {
    Q_OBJECT

private slots:
    void actionStates_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("actions");
        // Only refresh is enabled while the editor is not shown; exit, checked separately, stays
        // enabled in every row.
        QTest::newRow("not open") << "closed" << "refresh";
        QTest::newRow("empty") << "empty" << "refresh,new";
        QTest::newRow("empty, pending") << "empty-pending" << "refresh,new,cancel,save";
        QTest::newRow("rows, browse") << "rows" << "first,prev,next,last,refresh,new,delete";
        QTest::newRow("rows, browse, pending") << "rows-pending" << "cancel,save";
        QTest::newRow("rows, edit") << "edit" << "cancel,save";
        QTest::newRow("rows, insert") << "insert" << "cancel,save";
    }
    void actionStates()
    {
        QFETCH(QString, situation);
        QFETCH(QString, actions);
        ConsoleWorld w;
        Editor x(w, situation != QLatin1String("closed"));
        TfRegion &e = x.e;
        // Both empty cases delete the only row. mergeChangeLog then drops that deletion from the
        // log for "empty", so nothing is pending, while "empty-pending" keeps it. recordEdited and
        // post then bring the editor back to browsing.
        if (situation.startsWith(QLatin1String("empty"))) {
            e.master().deleteRow(0);
            if (situation == QLatin1String("empty"))
                e.master().mergeChangeLog();
            e.recordEdited();
            e.post();
        } else if (situation == QLatin1String("rows-pending")) {
            e.setValue(QStringLiteral("RegionNM"), QStringLiteral("北区"));
            e.post();
        } else if (situation == QLatin1String("edit")) {
            e.setValue(QStringLiteral("RegionNM"), QStringLiteral("北区"));
        } else if (situation == QLatin1String("insert")) {
            // atnNew switches to the detail page (1) and marks the record as new.
            e.atnNew();
            QCOMPARE(e.page(), 1);
            QVERIFY(e.IsNew);
        }
        QCOMPARE(enabled(e.actions()), actions);
        QVERIFY(e.actions().exit);
    }

    // Each row gives the action, the queued answers, the questions asked joined by newlines,
    // RegionNM of code "01" afterwards, the pending count and whether closeQuery allowed closing.
    // Answering No to save keeps the edit pending, and moving asks to save first and then asks the
    // save or cancel question. Closing with Yes saves and stays open, with No drops the edit and
    // closes, and with Cancel stays open with the edit still pending.
    void questions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("stored");  // RegionNM in the database afterwards
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("closes");
        const QString save = QStringLiteral("排队系统|是否要将当前修改的内容保存到数据库？");
        const QString cancel = QStringLiteral("排队系统|是否取消当前记录的修改？");
        const QString move = QStringLiteral("排队系统|当前数据未保存，是否现在保存？");
        const QString close = QStringLiteral("排队系统|数据尚未保存到数据库，是否要保存到数据库？");
        QTest::newRow("save yes") << "save" << QList<int>{IdYes} << save << "北区" << 0 << false;
        QTest::newRow("save no") << "save" << QList<int>{IdNo} << save << "示范区域" << 1 << false;
        QTest::newRow("cancel yes") << "cancel" << QList<int>{IdYes} << cancel << "示范区域" << 0 << false;
        QTest::newRow("cancel no") << "cancel" << QList<int>{IdNo} << cancel << "示范区域" << 1 << false;
        QTest::newRow("move, save") << "next" << QList<int>{IdYes, IdYes} << move + QLatin1Char('\n') + save << "北区" << 0 << false;
        QTest::newRow("move, undo") << "next" << QList<int>{IdNo, IdYes} << move + QLatin1Char('\n') + cancel << "示范区域" << 0 << false;
        QTest::newRow("close, save stays open") << "close" << QList<int>{IdYes, IdYes} << close + QLatin1Char('\n') + save << "北区" << 0
                                                << false;
        QTest::newRow("close, drop") << "close" << QList<int>{IdNo} << close << "示范区域" << 1 << true;
        QTest::newRow("close, cancel") << "close" << QList<int>{IdCancel} << close << "示范区域" << 1 << false;
    }
    void questions()
    {
        QFETCH(QString, action);
        QFETCH(QList<int>, answers);
        QFETCH(QString, asked);
        QFETCH(QString, stored);
        QFETCH(int, pending);
        QFETCH(bool, closes);
        ConsoleWorld w;
        Editor x(w);
        TfRegion &e = x.e;
        e.atnNew();  // a second region, so that there is somewhere to move
        e.setValue(QStringLiteral("Code"), QStringLiteral("02"));
        e.setValue(QStringLiteral("RegionNM"), QStringLiteral("南区"));
        // One Yes answers the save question for the new region.
        w.dialogs.answers = {IdYes};
        e.atnSave();
        e.setCurrent(0);
        QCOMPARE(e.text(QStringLiteral("Code")), QStringLiteral("01"));
        // Clears the setup's dialogs so asked holds only the questions raised by the action under
        // test.
        w.dialogs.shown.clear();

        e.setValue(QStringLiteral("RegionNM"), QStringLiteral("北区"));
        w.dialogs.answers = answers;
        bool closed = false;
        if (action == QLatin1String("save"))
            e.atnSave();
        else if (action == QLatin1String("cancel"))
            e.atnCancel();
        else if (action == QLatin1String("next"))
            e.atnNext();
        else
            closed = e.closeQuery();
        QCOMPARE(w.dialogs.shown.join(QLatin1Char('\n')), asked);
        QCOMPARE(w.check(QStringLiteral("select RegionNM from Region where Code='01'")), stored);
        QCOMPARE(e.pendingChanges(), pending);
        QCOMPARE(closed, closes);
        // After a move the current row is 1 whichever answer was given.
        if (action == QLatin1String("next"))
            QCOMPARE(e.current(), 1);
    }

    void onlyAdministratorsSaveOrDelete()
    {
        ConsoleWorld w;
        w.loginAs(QStringLiteral("operator"));
        Editor x(w);
        x.e.setValue(QStringLiteral("RegionNM"), QStringLiteral("北区"));
        // For an operator, save and delete show the administrator-only message while cancel still
        // asks its question; the sequence is checked below.
        x.e.atnSave();
        x.e.atnCancel();
        x.e.atnDelete();
        QCOMPARE(w.dialogs.shown, (QStringList{QStringLiteral("提示|此功能只有管理员才能操作！"), QStringLiteral("排队系统|是否取消当前记录的修改？"),
                                               QStringLiteral("提示|此功能只有管理员才能操作！")}));
        // The demo region is still the only row.
        QCOMPARE(w.count(QStringLiteral("select count(*) from Region")), 1);
    }

    void saveStampsModifyTimeAndGeneratesTheKey()
    {
        ConsoleWorld w;
        Editor x(w);
        TfRegion &e = x.e;
        // A region keyed 000041 exists before the save, and the new record is expected to get
        // 000042.
        w.fixture.db().execute(QStringLiteral("Insert Into Region(RegionID,RegionNM,Code) Values ('000041','远区','41')"));
        e.atnNew();
        e.setValue(QStringLiteral("Code"), QStringLiteral("07"));
        e.setValue(QStringLiteral("RegionNM"), QStringLiteral("新区"));
        // One second of slack, so a stamp taken within the same second still passes.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        e.atnSave();
        QVERIFY(!e.IsNew);
        QCOMPARE(e.text(QStringLiteral("RegionID")), QStringLiteral("000042"));
        QCOMPARE(e.text(QStringLiteral("Code")), QStringLiteral("07"));  // relocated on the code
        QVERIFY(e.value(QStringLiteral("ModifyDTM")).toDateTime() >= before);
        QCOMPARE(e.page(), 1);
        // From the detail page, atnExit only returns to page 0 and reports false; a second atnExit
        // reports true.
        QVERIFY(!e.atnExit());
        QCOMPARE(e.page(), 0);
        QVERIFY(e.atnExit());
    }

    void failedSaveKeepsChangesPending()
    {
        ConsoleWorld w;
        Editor x(w);
        TfRegion &e = x.e;
        e.setValue(QStringLiteral("RegionNM"), QStringLiteral("北区"));
        // Another console removed the row meanwhile: the update finds nothing.
        w.fixture.db().execute(QStringLiteral("Delete from Region"));
        // The update matches no row, so the submit fails and the error message is shown.
        e.atnSave();
        QVERIFY(w.dialogs.shown.contains(QStringLiteral("提示|数据提交出现错误！")));
        QCOMPARE(e.pendingChanges(), 1);
        QCOMPARE(e.text(QStringLiteral("RegionNM")), QStringLiteral("北区"));
        // Save and cancel stay enabled so the user can retry or drop the edit.
        QVERIFY(e.actions().save && e.actions().cancel);
        w.dialogs.answers = {IdYes};
        // Cancelling with Yes brings back the value last loaded from the database.
        e.atnCancel();
        QCOMPARE(e.text(QStringLiteral("RegionNM")), QStringLiteral("示范区域"));
        QCOMPARE(e.pendingChanges(), 0);
    }

    void deleteAsksThenSubmits()
    {
        ConsoleWorld w;
        Editor x(w);
        w.dialogs.answers = {IdNo};
        // Answering No leaves the row in place.
        x.e.atnDelete();
        QCOMPARE(w.count(QStringLiteral("select count(*) from Region")), 1);
        // No answer is queued for this second delete; the test expects the question again, the row
        // gone from the table and nothing pending.
        x.e.atnDelete();
        QCOMPARE(w.dialogs.shown.last(), QStringLiteral("提示|确定要删除此记录吗？"));
        QCOMPARE(w.count(QStringLiteral("select count(*) from Region")), 0);
        QCOMPARE(x.e.pendingChanges(), 0);
    }

    // For a new record, duplicate and free are opposites, and a code differing only in letter case
    // ("AB" against "ab") counts as taken. For an existing record, an unchanged code is free and a
    // case-only change of its own code is not. A code with a quote and a semicolon is checked like
    // any other text.
    void uniqueness_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("code");      // typed into the record
        QTest::addColumn<bool>("duplicate");    // HasDuplicate(Region, Code)
        QTest::addColumn<bool>("free");         // IsValueFree(Region, Code)
        QTest::newRow("new, free") << true << "09" << false << true;
        QTest::newRow("new, taken") << true << "02" << true << false;
        QTest::newRow("new, taken in other case") << true << "AB" << true << false;
        QTest::newRow("existing, unchanged") << false << "01" << false << true;
        QTest::newRow("existing, letter case only") << false << "ab" << false << false;
        QTest::newRow("existing, taken") << false << "02" << true << false;
        QTest::newRow("existing, free") << false << "09" << false << true;
        QTest::newRow("existing, quote") << false << "O'Brien;--" << false << true;
    }
    void uniqueness()
    {
        QFETCH(bool, isNew);
        QFETCH(QString, code);
        QFETCH(bool, duplicate);
        QFETCH(bool, free);
        ConsoleWorld w;
        // Together with the demo region this makes three rows, the "ab" row being at index 2.
        w.fixture.db().execute(QStringLiteral("Insert Into Region(RegionID,RegionNM,Code) Values ('000002','南区','02')"));
        w.fixture.db().execute(QStringLiteral("Insert Into Region(RegionID,RegionNM,Code) Values ('000003','东区','ab')"));
        Editor x(w);
        TfRegion &e = x.e;
        if (code == QLatin1String("ab"))
            e.setCurrent(2);  // the row "ab" itself, typed as "AB"
        if (isNew)
            e.atnNew();
        e.setValue(QStringLiteral("Code"), code == QLatin1String("ab") ? QStringLiteral("AB") : code);
        QCOMPARE(e.HasDuplicate(QStringLiteral("Region"), QStringLiteral("Code"), QString()), duplicate);
        // oldValue is the code as loaded from the database for the current row; it is empty for a
        // new record.
        const QString oldValue = isNew ? QString() : e.master().originalValue(e.current(), e.master().fieldIndex(QStringLiteral("Code"))).toString();
        const QString typed = e.text(QStringLiteral("Code"));
        // An unchanged code is passed as an empty newValue. For example, row "ab" typed as "AB"
        // keeps oldValue "ab" and newValue "AB", and is expected not free.
        const QString newValue = !isNew && typed == oldValue ? QString() : typed;
        QCOMPARE(e.IsValueFree(QStringLiteral("Region"), QStringLiteral("Code"), oldValue, newValue), free);
    }
};

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestBaseBill)
#include "tst_tfbasebill.moc"
