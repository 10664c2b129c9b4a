/*
 * Exercises the six editors from makeEditor through their actions, with fill setting fields from
 * name=value;... text and scripted dialogs answering for the person. Each test builds a fresh
 * ConsoleWorld and sometimes adds a second store 000002 or raw rows through the fixture database.
 * It logs in as Wren, admin or operator, then compares the dialogs shown and the values read back
 * with w.count and w.check. Tests whose rows hold "-1", "1" and "2" repeat the same steps over the
 * paths their rows label direct, tcp and http.
 */
#include "consoleworld.h"

#include "console/consolelogin.h"
#include "console/hallconfig.h"
#include "console/masterdata.h"

#include "foundation/password.h"

#include <QtTest>

using namespace console;
using foundation::IdYes;

namespace {

void addSecondStore(ConsoleWorld &w)
{
    // Store 000002 in region 000001 is written straight into Locate, not through the store editor.
    w.fixture.db().execute(QStringLiteral("Insert Into Locate(LocateID,LocateNM,Code,RegionID) Values ('000002','第二营业厅','0002','000001')"));
}

} // namespace

// The six editors: validation, store scoping, generated keys, a new store's rows, the
// business types with their variants, the windows' call flags, passwords, odd input.
class TestEditors : public QObject {
    Q_OBJECT

private slots:
    void validation_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("message");  // empty: saved
        // The same refusal text is expected from the business, window and display editors when
        // admin adds to store 000002.
        const QString notOwn = QStringLiteral("提示|你没有权限增加其它营业厅数据！");
        QTest::newRow("region, no code") << "region" << "Wren" << "RegionNM=北区" << "提示|区域编号不能为空！";
        QTest::newRow("region, no name") << "region" << "Wren" << "Code=02" << "提示|区域名称不能为空！";
        QTest::newRow("region, code taken") << "region" << "Wren" << "Code=01;RegionNM=北区" << "提示|区域编号重复！";
        QTest::newRow("region") << "region" << "admin" << "Code=02;RegionNM=北区" << "";
        QTest::newRow("store, no code") << "store" << "Wren" << "LocateNM=新店;RegionID=000001" << "提示|门店编号不能为空！";
        QTest::newRow("store, no name") << "store" << "Wren" << "Code=0009;RegionID=000001" << "提示|门店名称不能为空！";
        QTest::newRow("store, no region") << "store" << "Wren" << "Code=0009;LocateNM=新店" << "提示|所属区域不能为空！";
        QTest::newRow("store, code taken") << "store" << "Wren" << "Code=0001;LocateNM=新店;RegionID=000001" << "提示|门店编号重复！";
        QTest::newRow("user, no code") << "user" << "Wren" << "UserName=王五;LocateID=000001" << "提示|用户代码不能为空！";
        QTest::newRow("user, other store") << "user" << "admin" << "Code=1009;UserName=王五;LocateID=000002"
                                           << "提示|你没有权限增加其它营业厅的用户！";
        QTest::newRow("user, code taken") << "user" << "admin" << "Code=1001;UserName=王五;LocateID=000001" << "提示|用户代码重复,不可以保存";
        QTest::newRow("user, name taken") << "user" << "admin" << "Code=1009;UserName=张敏;LocateID=000001" << "提示|用户名称重复,不可以保存";
        // The built-in Wren may add a user to store 000002, while admin is refused the same entry
        // above.
        QTest::newRow("user, built-in, other store") << "user" << "Wren" << "Code=1009;UserName=王五;LocateID=000002" << "";
        QTest::newRow("business, no code") << "business" << "admin" << "servicedescription=新业务" << "提示|业务代码不能为空！";
        QTest::newRow("business, other store") << "business" << "admin" << "ServiceType=D;LocateID=000002" << notOwn;
        QTest::newRow("business, built-in") << "business" << "Wren" << "ServiceType=D;LocateID=000002" << "";
        QTest::newRow("window, no number") << "window" << "admin" << "LocateID=000001" << "提示|窗口号不能为空！";
        QTest::newRow("window, other store") << "window" << "admin" << "WindowID=9;LocateID=000002" << notOwn;
        QTest::newRow("window, number taken") << "window" << "admin" << "WindowID=1;LocateID=000001" << "提示|窗口编号重复！";
        QTest::newRow("window number not a number") << "window" << "Wren" << "WindowID=1a;LocateID=000001" << "提示|请输入数字！";
        // A quote and a comment marker in a number field get only the not-a-number message.
        QTest::newRow("business, end number not a number") << "business" << "Wren" << "ServiceType=D;AMEndNum=x'--" << "提示|请输入数字！";
        // Window numbers are unique per store: window 1 already exists in store 000001, yet store
        // 000002 may take it.
        QTest::newRow("window 1 of a second store") << "window" << "Wren" << "WindowID=1;LocateID=000002" << "";
        QTest::newRow("display, number taken") << "display" << "Wren" << "WindowID=2;LocateID=000001" << "提示|窗口编号重复！";
        QTest::newRow("display, other store") << "display" << "admin" << "WindowID=9;LocateID=000002" << notOwn;
        QTest::newRow("display") << "display" << "admin" << "WindowID=9;LocateID=000001;DisplayText=9号窗口" << "";
    }
    void validation()
    {
        QFETCH(QString, editor);
        QFETCH(QString, who);
        QFETCH(QString, values);
        QFETCH(QString, message);
        ConsoleWorld w;
        addSecondStore(w);
        w.loginAs(who);
        auto e = makeEditor(editor, *w.context);
        // An editor with an empty TableName is counted against Pellow.
        const int rows = w.count(QStringLiteral("select count(*) from %1").arg(e->TableName.isEmpty() ? QStringLiteral("Pellow") : e->TableName));
        e->atnNew();
        fill(*e, values);
        // Yes answers the save question, so a valid entry is written. For an invalid entry the
        // validation message is the only dialog shown.
        w.dialogs.answers = {IdYes};
        e->atnSave();
        const int after = w.count(QStringLiteral("select count(*) from %1").arg(e->TableName.isEmpty() ? QStringLiteral("Pellow") : e->TableName));
        // An empty message means the only dialog is the save question and one row is added.
        // Otherwise only the message shows, no row is added, and the editor stays in new mode so
        // the entry can be corrected.
        if (message.isEmpty()) {
            QCOMPARE(w.dialogs.shown, QStringList{QStringLiteral("排队系统|是否要将当前修改的内容保存到数据库？")});
            QCOMPARE(after, rows + 1);
        } else {
            QCOMPARE(w.dialogs.shown, QStringList{message});
            QCOMPARE(after, rows);
            QVERIFY(e->IsNew);
        }
    }

    void storeScoping_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("rows");
        // Wren sees store 000001's three windows plus the one added in 000002, four in all. admin
        // sees three. An operator filtering on 000002 sees its one.
        QTest::newRow("windows, built-in") << "window" << "Wren" << "" << 4;
        QTest::newRow("windows, administrator") << "window" << "admin" << "" << 3;
        QTest::newRow("windows, operator, other store chosen") << "window" << "operator" << "000002" << 1;
        QTest::newRow("businesses, built-in") << "business" << "Wren" << "" << 4;
        QTest::newRow("businesses, administrator") << "business" << "admin" << "" << 3;
        QTest::newRow("users, built-in") << "user" << "Wren" << "" << 4;
        QTest::newRow("users, other store chosen") << "user" << "admin" << "000002" << 1;
        QTest::newRow("stores, every user sees all") << "store" << "operator" << "" << 2;
    }
    void storeScoping()
    {
        QFETCH(QString, editor);
        QFETCH(QString, who);
        QFETCH(QString, filter);
        QFETCH(int, rows);
        ConsoleWorld w;
        addSecondStore(w);
        // One window, one business and one user are placed in store 000002, so every scoped editor
        // has a row there.
        w.fixture.db().execute(QStringLiteral("Insert Into WindowStatus_Config(WindowID,LocateID) Values (1,'000002')"));
        w.fixture.db().execute(QStringLiteral("Insert Into Pellow(ServiceTypeID,ServiceType,LocateID) Values ('000009','Z','000002')"));
        w.fixture.db().execute(QStringLiteral("Insert Into Pub_User(UserCode,Code,UserName,LocateID) Values ('000009','2001','赵六','000002')"));
        w.loginAs(who);
        auto e = makeEditor(editor, *w.context);
        // An empty filter means no store is chosen.
        e->filterLocateID = filter;
        e->atnRefresh();
        QCOMPARE(e->master().rowCount(), rows);
    }

    void newStoreGetsItsRows_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("direct") << "-1";
        QTest::newRow("tcp") << "1";
    }
    void newStoreGetsItsRows()
    {
        QFETCH(QString, type);
        ConsoleWorld w(type);
        auto e = makeEditor(QStringLiteral("store"), *w.context);
        e->atnNew();
        fill(*e, QStringLiteral("Code=0007;LocateNM=新店;RegionID=000001"));
        e->atnSave();
        // The new store's LocateID is generated as the next number after the existing 000001.
        QCOMPARE(e->text(QStringLiteral("LocateID")), QStringLiteral("000002"));
        const QString id = QStringLiteral(" where LocateID='000002'");
        // A new store gets its default rows: 4 lang_mode, 2 langout_mode (one of them flag 1, code
        // 1), 4 QueueSys, and WindowFlag windows 1 to 20, each with CallFlag '0'.
        QCOMPARE(w.count(QStringLiteral("select count(*) from lang_mode") + id), 4);
        QCOMPARE(w.count(QStringLiteral("select count(*) from langout_mode") + id + QStringLiteral(" and langout_flag=1 and langout_code=1")), 1);
        QCOMPARE(w.count(QStringLiteral("select count(*) from langout_mode") + id), 2);
        QCOMPARE(w.count(QStringLiteral("select count(*) from QueueSys") + id), 4);
        QCOMPARE(w.count(QStringLiteral("select count(*) from WindowFlag") + id + QStringLiteral(" and CallFlag='0'")), 20);
        QCOMPARE(w.count(QStringLiteral("select max(WindowID) from WindowFlag") + id), 20);
        // Saving it again writes none of them.
        e->setValue(QStringLiteral("Des"), QStringLiteral("改"));
        e->atnSave();
        QCOMPARE(w.count(QStringLiteral("select count(*) from WindowFlag") + id), 20);
        // The QueueSys total stays at 8, store 000001's 4 plus the new store's 4, so the second
        // save added no second batch.
        QCOMPARE(w.count(QStringLiteral("select count(*) from QueueSys")), 8);
    }

    void storeDefaultsAllOrNone_data() { newStoreGetsItsRows_data(); }
    void storeDefaultsAllOrNone()
    {
        QFETCH(QString, type);
        ConsoleWorld w(type);
        // The trigger aborts the insert of WindowFlag 15, partway through the 20 flag rows.
        QVERIFY(w.fixture.db()
                    .executeNative(QStringLiteral("CREATE TRIGGER full_hall BEFORE INSERT ON WindowFlag WHEN NEW.WindowID=15 "
                                                  "BEGIN SELECT RAISE(ABORT,'no room'); END"))
                    .ok());
        // writeStoreDefaults returns its error as text. Non-empty means it failed.
        const QString error = TfLocate::writeStoreDefaults(*w.gateway, QStringLiteral("000005"));
        QVERIFY(!error.isEmpty());
        // All four tables hold nothing for 000005, including the rows written before window 15, so
        // the defaults are written all together or not at all.
        for (const char *table : {"lang_mode", "langout_mode", "QueueSys", "WindowFlag"})
            QCOMPARE(w.count(QStringLiteral("select count(*) from %1 where LocateID='000005'").arg(QLatin1String(table))), 0);
        // Through the editor the person is told.
        auto e = makeEditor(QStringLiteral("store"), *w.context);
        e->atnNew();
        fill(*e, QStringLiteral("Code=0007;LocateNM=新店;RegionID=000001"));
        e->atnSave();
        // Here the store row itself is kept, and the message says so while reporting that the
        // defaults failed.
        QVERIFY(w.dialogs.shown.last().startsWith(QStringLiteral("提示|门店已保存，但门店的默认配置未能写入")));
    }

    void businessWithVariants_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("direct") << "-1";
        QTest::newRow("tcp") << "1";
        QTest::newRow("http") << "2";
    }
    void businessWithVariants()
    {
        QFETCH(QString, type);
        ConsoleWorld w(type);
        w.loginAs(QStringLiteral("admin"));
        auto owner = makeEditor(QStringLiteral("business"), *w.context);
        auto &e = static_cast<TFServerConfig &>(*owner);
        e.atnNew();
        fill(e, QStringLiteral("ServiceType=D;servicedescription=外汇业务;WaitTime=15"));
        // Logged in as admin, a new business takes admin's store 000001 without it being filled
        // in.
        QCOMPARE(e.text(QStringLiteral("LocateID")), QStringLiteral("000001"));
        for (const char *name : {"金卡外汇", "钻卡外汇"}) {
            const int d = e.appendDetail();
            e.setDetailValue(d, QStringLiteral("VIPName"), QString::fromUtf8(name));
            // Each new variant copies the business's WaitTime, 15.
            QCOMPARE(e.detail().text(d, QStringLiteral("WaitTime")), QStringLiteral("15"));
        }
        e.atnSave();
        QCOMPARE(e.text(QStringLiteral("ServiceType")), QStringLiteral("D"));
        // The business gets ServiceTypeID 000004, the next after the three businesses already
        // there.
        QCOMPARE(e.text(QStringLiteral("ServiceTypeID")), QStringLiteral("000004"));
        QCOMPARE(e.detailRows().size(), 2);
        // Variant codes run V00001 then V00002, and each carries the business's id 000004 and
        // store 000001.
        QCOMPARE(w.check(QStringLiteral("select group_concat(VIPCode || ServiceTypeID || LocateID, ',') from (select * from PrintVIPQueue order by VIPCode)")),
                 QStringLiteral("V00001000004000001,V00002000004000001"));
        // With no end numbers given, AMEndNum and PMEndNum add up to 3000.
        QCOMPARE(w.count(QStringLiteral("select AMEndNum + PMEndNum from Pellow where ServiceTypeID='000004'")), 3000);
        // Deleting a variant marks the business as changed: the save question comes.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        e.deleteDetail(e.detailRows().first());
        QVERIFY(e.value(QStringLiteral("ModifyDTM")).toDateTime() >= before);
        QVERIFY(e.actions().save);
        e.atnSave();
        // After the save only the variant that was not deleted remains in PrintVIPQueue.
        QCOMPARE(w.count(QStringLiteral("select count(*) from PrintVIPQueue")), 1);
    }

    void businessInUseIsKept()
    {
        ConsoleWorld w;
        // A QueueBackup row naming business 000001 of store 000001 marks that business as used.
        w.fixture.db().execute(QStringLiteral("Insert Into QueueBackup(ID,ServiceTypeID,LocateID) Values ('x','000001','000001')"));
        auto e = makeEditor(QStringLiteral("business"), *w.context);
        e->atnDelete();
        QCOMPARE(w.dialogs.shown, QStringList{QStringLiteral("提示|此业务已使用，不能删除！")});
        // The refused delete leaves Pellow with its three rows.
        QCOMPARE(w.count(QStringLiteral("select count(*) from Pellow")), 3);
    }

    void deletionRefusals_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("code");  // the row to delete, by Code
        QTest::addColumn<QString>("message");
        QTest::newRow("store with businesses") << "store" << "0001" << "提示|此营业厅已被引用，不能删除！";
        QTest::newRow("administrator account") << "user" << "ADMIN" << "提示|系统管理员不能删除！";
        // admin logs in with code 1001, so deleting 1001 means deleting oneself.
        QTest::newRow("oneself") << "user" << "1001" << "提示|不能删除自己！";
    }
    void deletionRefusals()
    {
        QFETCH(QString, editor);
        QFETCH(QString, code);
        QFETCH(QString, message);
        ConsoleWorld w;
        w.loginAs(QStringLiteral("admin"));
        auto e = makeEditor(editor, *w.context);
        // The row whose Code matches becomes current. If none matches, the current row is left as
        // it was.
        for (int r = 0; r < e->master().rowCount(); ++r)
            if (e->master().text(r, QStringLiteral("Code")) == code)
                e->setCurrent(r);
        e->atnDelete();
        QCOMPARE(w.dialogs.shown, QStringList{message});
    }

    void newWindowGetsItsCallFlag()
    {
        ConsoleWorld w(QStringLiteral("1"));
        auto e = makeEditor(QStringLiteral("window"), *w.context);
        e->atnNew();
        fill(*e, QStringLiteral("WindowID=21;LocateID=000001;ServiceType0=000001"));
        e->atnSave();
        // Window 21 lies beyond the twenty default flags, so saving it adds its own CallFlag '0'
        // row. Its status row's Status and AllowUsed together read "001".
        QCOMPARE(w.check(QStringLiteral("select CallFlag from WindowFlag where WindowID=21 and LocateID='000001'")), QStringLiteral("0"));
        QCOMPARE(w.check(QStringLiteral("select Status || AllowUsed from WindowStatus_Config where WindowID=21")), QStringLiteral("001"));
        e->atnNew();
        fill(*e, QStringLiteral("WindowID=5;LocateID=000001"));
        e->atnSave();
        // Window 5 already has a flag, so its save adds none and the store keeps 21.
        QCOMPARE(w.count(QStringLiteral("select count(*) from WindowFlag where LocateID='000001'")), 21);
    }

    void staffPasswordsAreHashed_data() { businessWithVariants_data(); }
    void staffPasswordsAreHashed()
    {
        QFETCH(QString, type);
        ConsoleWorld w(type);
        auto e = makeEditor(QStringLiteral("user"), *w.context);
        e->atnNew();
        // The password has blanks around it. The stored hash verifies "pw9", so blanks are trimmed
        // before hashing.
        fill(*e, QStringLiteral("Code=1009;UserName=王五;LocateID=000001;Levels=操作员;PASSSTR= pw9 "));
        e->atnSave();
        QCOMPARE(e->text(QStringLiteral("UserCode")), QStringLiteral("000003"));  // "Admin" is never counted
        const QString stored = w.check(QStringLiteral("select PASSSTR from Pub_User where Code='1009'"));
        QVERIFY(foundation::isPasswordHash(stored));
        QVERIFY(foundation::verifyPassword(stored, QStringLiteral("pw9")));
        // Another field changes; the hash stays as it is.
        e->setValue(QStringLiteral("Remark"), QStringLiteral("夜班"));
        e->atnSave();
        // The hash is salted, so writing it again would change it. An identical value shows the
        // save left PASSSTR alone.
        QCOMPARE(w.check(QStringLiteral("select PASSSTR from Pub_User where Code='1009'")), stored);
        foundation::LoginValues values;
        ConsoleLogin login(*w.gateway, values, w.dialogs);
        // The console login also trims: " pw9" is accepted against a hash of "pw9".
        QVERIFY(login.confirm(QStringLiteral("王五"), QStringLiteral(" pw9")));
    }

    void oddInputStoredLiterally_data() { businessWithVariants_data(); }
    void oddInputStoredLiterally()
    {
        QFETCH(QString, type);
        ConsoleWorld w(type);
        // Quotes, statement separators, a comment marker, emoji with a skin-tone modifier and 1000
        // characters. Each must come back unchanged.
        const QStringList odd = {QStringLiteral("O'Brien's ''x''"), QStringLiteral("a;b; drop table Region"), QStringLiteral("-- no comment"),
                                 QStringLiteral("窗口 😀👍🏽"), QString(1000, QChar(0x5B57))};
        auto e = makeEditor(QStringLiteral("display"), *w.context);
        for (int i = 0; i < odd.size(); ++i) {
            e->atnNew();
            // Windows 30 to 34 hold the five odd texts, one each.
            e->setValue(QStringLiteral("WindowID"), QString::number(30 + i));
            e->setValue(QStringLiteral("LocateID"), QStringLiteral("000001"));
            e->setValue(QStringLiteral("DisplayText"), odd.at(i));
            e->setValue(QStringLiteral("Remark"), odd.at(i));
            e->atnSave();
        }
        for (int i = 0; i < odd.size(); ++i)
            QCOMPARE(w.check(QStringLiteral("select DisplayText from WindowDisplay where WindowID=%1").arg(30 + i)), odd.at(i));
        // A filter holding them finds nothing and breaks nothing.
        for (const QString &text : odd) {
            e->filterCode = text;
            e->atnRefresh();
            // Used as a code filter, each odd text matches no row and shows no error dialog.
            QCOMPARE(e->master().rowCount(), 0);
        }
        QCOMPARE(w.dialogs.shown.filter(QStringLiteral("错误")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestEditors)
#include "tst_editors.moc"
