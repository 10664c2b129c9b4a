/*
 * Checks the console's login against the demo database, reached directly through ConsoleWorld. It
 * covers the name list, a table of name/password cases, the built-in account's fixed values, a
 * user without a store, hashed password rows, and changing the built-in password. Each table case
 * gives the expected result, the dialog lines, the focused field, the admin flag and the number of
 * login log rows. Each test builds its own ConsoleWorld and edits that database before
 * ConsoleLogin reads it.
 */
#include "consoleworld.h"

#include "console/consolelogin.h"

#include "foundation/password.h"

#include "database/sqlquote.h"

#include <QtTest>

using console::ConsoleLogin;

// The console's login: names, stores, credentials (plain and hashed), the built-in
// account and its password, the log rows.
class TestConsoleLogin : public QObject {
    Q_OBJECT

private slots:
    void nameListStartsWithTheBuiltInAccount()
    {
        ConsoleWorld w;
        ConsoleLogin l(*w.gateway, w.login, w.dialogs);
        // activate must report Ready before names() is read. The list puts the built-in Wren ahead
        // of the demo users.
        QCOMPARE(l.activate(w.fixture.registry), ConsoleLogin::Activation::Ready);
        QCOMPARE(l.names(), (QStringList{QStringLiteral("Wren"), QStringLiteral("张敏"), QStringLiteral("李强"), QStringLiteral("系统管理员")}));
    }

    void login_data()
    {
        QTest::addColumn<QString>("setup");  // a statement run first, or empty
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        QTest::addColumn<bool>("admin");
        const int none = int(ConsoleLogin::Field::None), name = int(ConsoleLogin::Field::Name),
                  pass = int(ConsoleLogin::Field::Password);
        // Columns in order: setup SQL, the typed name and password, confirm's result, the expected
        // dialog lines, the focused field and IsAdmin.
        QTest::newRow("built-in") << QString() << "Wren" << "Wren" << true << QString() << none << true;
        // Blanks around both the name and the password are dropped before comparing.
        QTest::newRow("built-in trimmed") << QString() << " Wren " << " Wren  " << true << QString() << none << true;
        QTest::newRow("built-in wrong") << QString() << "Wren" << "wren" << false << "排队系统|口令错误!" << pass << false;
        QTest::newRow("plain-text row") << QString() << "张敏" << "1" << true << QString() << none << false;
        // The stored password is trimmed as well: ' 1 ' in the row matches '  1' as typed.
        QTest::newRow("blanks trimmed both sides") << "Update Pub_User Set PASSSTR=' 1 ' Where Code='1001'" << "张敏" << "  1" << true
                                                   << QString() << none << false;
        // The comparison is case-sensitive: 'Ab' stored refuses 'ab', and focus goes to the
        // password field.
        QTest::newRow("letter case counts") << "Update Pub_User Set PASSSTR='Ab' Where Code='1001'" << "张敏" << "ab" << false
                                            << "排队系统|用户密码错误！" << pass << false;
        // AllowUsed='0' does not stop the login.
        QTest::newRow("AllowUsed ignored") << "Update Pub_User Set AllowUsed='0' Where Code='1001'" << "张敏" << "1" << true << QString()
                                           << none << false;
        // A LEVELS value of 管理员 with blanks around it still sets IsAdmin.
        QTest::newRow("administrator level") << "Update Pub_User Set LEVELS=' 管理员 ' Where Code='1001'" << "张敏" << "1" << true
                                             << QString() << none << true;
        QTest::newRow("wrong password") << QString() << "张敏" << "2" << false << "排队系统|用户密码错误！" << pass << false;
        // An unknown name has no store either: the person hears of that while typing.
        const QString unknown = QStringLiteral("排队系统|此用户没有所属门店，请重新配置！\n排队系统|没有此用户！");
        QTest::newRow("no such user") << QString() << "王五" << "1" << false << unknown << name << false;
        QTest::newRow("empty name") << QString() << "  " << "1" << false << "排队系统|姓名不能为空" << name << false;
        // A name with a quote and a comment marker ends like any other unknown name.
        QTest::newRow("quote in name") << QString() << "O'Brien;--" << "1" << false << unknown << name << false;
    }

    void login()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(int, focus);
        QFETCH(bool, admin);
        ConsoleWorld w;
        // login is cleared, so IsAdmin and the other values can only come from this confirm.
        w.login = {};
        if (!setup.isEmpty())
            QVERIFY(w.fixture.db().execute(setup).ok());
        ConsoleLogin l(*w.gateway, w.login, w.dialogs);
        // Mirrors typing the name before confirming, which may itself show the store message.
        l.nameChanged(name);
        QCOMPARE(l.confirm(name, password), ok);
        QCOMPARE(w.dialogs.shown.join(QLatin1Char('\n')), message);
        QCOMPARE(int(l.focus()), focus);
        QCOMPARE(w.login.IsAdmin, admin);
        // A successful login writes exactly one 登入 row with windowID '0'; a refused one writes
        // none.
        QCOMPARE(w.count(QStringLiteral("select count(*) from UsrLog where BillType='登入' and windowID='0'")), ok ? 1 : 0);
    }

    void builtInAccountValues()
    {
        ConsoleWorld w;
        // With Pub_User empty, the built-in account still resolves, to the store text 所有门店 and its
        // fixed login values.
        w.fixture.db().execute(QStringLiteral("Delete from Pub_User"));
        w.login = {};
        ConsoleLogin l(*w.gateway, w.login, w.dialogs);
        QCOMPARE(l.nameChanged(QStringLiteral("Wren")), QStringLiteral("所有门店"));
        QVERIFY(l.confirm(QStringLiteral("Wren"), QStringLiteral("Wren")));
        QCOMPARE(w.login.UserCode, QStringLiteral("Wren"));
        QCOMPARE(w.login.UserName, QStringLiteral("管理员"));
        QCOMPARE(w.login.LocateID, QStringLiteral("1"));
        QCOMPARE(w.login.LocateNM, QStringLiteral("所有部门"));
        QVERIFY(l.defaultPasswordInUse());
        // logout writes a 登出 row whose windowID is null, which ifnull shows as '-'.
        l.logout();
        QCOMPARE(w.check(QStringLiteral("select userID || '|' || UserNM || '|' || LoginType || '|' || locateNM || '|' || ifnull(windowID,'-') "
                                        "from UsrLog where BillType='登出'")),
                 QStringLiteral("Wren|管理员|配置或统计|所有部门|-"));
    }

    void userWithoutStoreIsToldButMayLogIn()
    {
        ConsoleWorld w;
        // With an empty LocateID, nameChanged returns empty and shows the no-store line, yet
        // confirm still succeeds. A user with a store afterwards returns that store's name.
        w.fixture.db().execute(QStringLiteral("Update Pub_User Set LocateID='' Where Code='1001'"));
        ConsoleLogin l(*w.gateway, w.login, w.dialogs);
        QCOMPARE(l.nameChanged(QStringLiteral("张敏")), QString());
        QCOMPARE(w.dialogs.shown, QStringList{QStringLiteral("排队系统|此用户没有所属门店，请重新配置！")});
        QVERIFY(l.confirm(QStringLiteral("张敏"), QStringLiteral("1")));
        QCOMPARE(l.nameChanged(QStringLiteral("李强")), QStringLiteral("示范营业厅"));
    }

    void hashedPasswordRow()
    {
        ConsoleWorld w;
        const QString hash = foundation::hashPassword(QStringLiteral("s3cret"));
        w.fixture.db().execute(database::sqlText(QStringLiteral("Update Pub_User Set PASSSTR=%1 Where Code='1001'"), hash));
        ConsoleLogin l(*w.gateway, w.login, w.dialogs);
        // Passing the stored hash fails, and a password differing only in case fails; the right
        // one with blanks around it passes.
        QVERIFY(!l.confirm(QStringLiteral("张敏"), hash));  // the hash itself is no password
        QVERIFY(!l.confirm(QStringLiteral("张敏"), QStringLiteral("S3cret")));
        QVERIFY(l.confirm(QStringLiteral("张敏"), QStringLiteral(" s3cret ")));
    }

    void builtInPasswordChange()
    {
        ConsoleWorld w;
        ConsoleLogin l(*w.gateway, w.login, w.dialogs);
        QVERIFY(l.confirm(QStringLiteral("Wren"), QStringLiteral("Wren")));
        QVERIFY(l.defaultPasswordInUse());
        // Refusals first: the default again, then two different texts.
        w.dialogs.inputs = {QStringLiteral("Wren"), QStringLiteral("Wren"), QStringLiteral("abc"), QStringLiteral("abd")};
        QVERIFY(!l.changeBuiltInPassword());
        QVERIFY(!l.changeBuiltInPassword());
        w.dialogs.inputs = {QStringLiteral("n3w pass"), QStringLiteral("n3w pass")};
        QVERIFY(l.changeBuiltInPassword());
        // The new built-in password is kept as a hash in the QueueSys row BuiltInPassword.
        const QString stored = w.check(QStringLiteral("select TheNumber from QueueSys where TheName='BuiltInPassword'"));
        QVERIFY2(foundation::isPasswordHash(stored), qPrintable(stored));
        QVERIFY(!l.confirm(QStringLiteral("Wren"), QStringLiteral("Wren")));
        QVERIFY(l.confirm(QStringLiteral("Wren"), QStringLiteral("n3w pass")));
        QVERIFY(!l.defaultPasswordInUse());
        // The issuing hours of a store never see the row.
        QCOMPARE(w.count(QStringLiteral("select count(*) from QueueSys where LocateID='000001'")), 4);
    }
};

QTEST_GUILESS_MAIN(TestConsoleLogin)
#include "tst_consolelogin.moc"
