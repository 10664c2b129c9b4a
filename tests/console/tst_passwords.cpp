/*
 * Checks password hashing in foundation and in each caller that tests a password. The callers are
 * the terminal's login and explanation save, the console login after convertPlainPasswords, and
 * the controller's reset menu. NoScreens and NoVoice override their base hooks with empty bodies,
 * so a QueueController can be built without display or sound. setPassword writes a stored value
 * straight into Pub_User, so each row starts from a known plain text or hash.
 */
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "console/consolelogin.h"

#include "controller/contrsysinfo.h"
#include "controller/queuecontroller.h"
#include "terminal/queuelist.h"
#include "terminal/terminallogin.h"

#include "foundation/password.h"

#include "database/sqlquote.h"

#include <QtTest>

namespace {

struct NoScreens : controller::Screens {
    void UpdateScreens(int, const QString &, const QString &, const controller::TCorvin &) override {}
};
struct NoVoice : controller::Announcer {
    void configure(const foundation::RecordSet &, int) override {}
    void announce(const QString &, const QString &, const QString &) override {}
    void resetIdle() override {}
    // An empty play list is always reported, so nothing waits on sound.
    bool playListEmpty() const override { return true; }
    void idleStep() override {}
};

void setPassword(GatewayFixture &f, const QString &code, const QString &stored)
{
    // sqlText quotes both values into the statement, so blanks inside a stored value are kept.
    f.db().execute(database::sqlText(QStringLiteral("Update Pub_User Set PASSSTR=%1 Where Code=%2"), stored, code));
}

} // namespace

// Hashes written and read by every program that checks a password: the console, the
// terminal's login and explanation check, the controller's reset menu; rows kept as
// text still work until queue-sql converts them.
class TestPasswords : public QObject {
    Q_OBJECT

private slots:
    void hashes()
    {
        const QString a = foundation::hashPassword(QStringLiteral("密码 1"));
        const QString b = foundation::hashPassword(QStringLiteral("密码 1"));
        QVERIFY(a.startsWith(QLatin1String("$y$")));
        // Hashing the same password twice gives different results, yet each verifies.
        QVERIFY(a != b);  // salted
        QVERIFY(foundation::isPasswordHash(a));
        QVERIFY(foundation::verifyPassword(a, QStringLiteral("密码 1")));
        QVERIFY(foundation::verifyPassword(b, QStringLiteral("密码 1")));
        QVERIFY(!foundation::verifyPassword(a, QStringLiteral("密码 2")));
        // A trailing blank in the typed text fails, so verifyPassword does not trim. Passing the
        // hash itself as the password fails too.
        QVERIFY(!foundation::verifyPassword(a, QStringLiteral("密码 1 ")));
        QVERIFY(!foundation::verifyPassword(a, a));
        // The prefix alone does not count as a hash.
        QVERIFY(!foundation::isPasswordHash(QStringLiteral("$y$")));
        // A plain stored value is compared exactly, case included.
        QVERIFY(foundation::verifyPassword(QStringLiteral("plain"), QStringLiteral("plain")));
        QVERIFY(!foundation::verifyPassword(QStringLiteral("plain"), QStringLiteral("Plain")));
    }

    void terminalChecks_data()
    {
        QTest::addColumn<QString>("stored");  // "hash:x" = the hash of x
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("login");
        QTest::addColumn<bool>("explanation");
        QTest::newRow("legacy text") << "1" << "1" << true << true;
        // The terminal login accepts " 1" stored as " 1 " against typed "1", but the explanation
        // check refuses it. Only the login trims the stored text.
        QTest::newRow("legacy text, stored blanks") << " 1 " << "1" << true << false;
        QTest::newRow("legacy text, wrong") << "1" << "2" << false << false;
        QTest::newRow("hash") << "hash:1" << "1" << true << true;
        // The terminal does not trim what is typed, unlike the console login.
        QTest::newRow("hash, typed blanks") << "hash:1" << " 1" << false << false;
        QTest::newRow("hash, wrong") << "hash:1" << "2" << false << false;
    }
    void terminalChecks()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, login);
        QFETCH(bool, explanation);
        GatewayFixture f(QStringLiteral("-1"));
        setPassword(f, QStringLiteral("1001"),
                    stored.startsWith(QLatin1String("hash:")) ? foundation::hashPassword(stored.mid(5)) : stored);
        ScriptedDialogs dialogs;
        terminal::TCallnfo info;
        info.Address = QStringLiteral("1");
        foundation::LoginValues values;
        terminal::TerminalLogin l(*f.gateway, info, values, dialogs);
        QCOMPARE(l.confirm(QStringLiteral("1001"), typed, QStringLiteral("示范营业厅"), QStringLiteral("pc")), login);
        terminal::ExplanationEditor e(*f.gateway, dialogs);
        // The explanation carries user 1001 and the typed password, which save checks.
        const terminal::Explanation x{QStringLiteral("慢"), QStringLiteral("忙"), QStringLiteral("已道歉"), QStringLiteral("1001"), typed};
        QCOMPARE(e.save(QStringLiteral("q1"), QStringLiteral("000001"), x), explanation);
    }

    void conversion()
    {
        GatewayFixture f(QStringLiteral("-1"));
        // 1002 is given a plain password with blanks around it.
        setPassword(f, QStringLiteral("1002"), QStringLiteral(" 2b "));
        QString error;
        // The first run hashes the three plain rows. The second finds none left and returns 0.
        QCOMPARE(foundation::convertPlainPasswords(f.db(), &error), 3);  // ADMIN, 1001, 1002
        QCOMPARE(foundation::convertPlainPasswords(f.db(), &error), 0);  // once only
        const database::Result r = f.db().execute(QStringLiteral("select PASSSTR from Pub_User order by Code"));
        for (const auto &row : r.rows)
            QVERIFY(foundation::isPasswordHash(row.value(0).toString()));
        ScriptedDialogs dialogs;
        foundation::LoginValues values;
        console::ConsoleLogin login(*f.gateway, values, dialogs);
        // The converted " 2b " accepts "2b", so blanks were trimmed before hashing.
        QVERIFY(login.confirm(QStringLiteral("李强"), QStringLiteral("2b")));
        QVERIFY(login.confirm(QStringLiteral("系统管理员"), QString()));
        QVERIFY(!login.confirm(QStringLiteral("张敏"), QStringLiteral("2b")));
    }

    void controllerReset_data()
    {
        QTest::addColumn<QString>("builtIn");  // the built-in account's password, empty = default
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // While the built-in password is unchanged, both the old menu password and the account's
        // password open the reset menu. Case matters: "wren" fails.
        QTest::newRow("default, old menu password") << "" << "WREN" << true;
        QTest::newRow("default, account's password") << "" << "Wren" << true;
        QTest::newRow("default, wrong") << "" << "wren" << false;
        // After a change only the new password is accepted.
        QTest::newRow("changed, new password") << "n3w" << "n3w" << true;
        QTest::newRow("changed, old menu password") << "n3w" << "WREN" << false;
        QTest::newRow("changed, old default") << "n3w" << "Wren" << false;
    }
    void controllerReset()
    {
        QFETCH(QString, builtIn);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        GatewayFixture f(QStringLiteral("-1"));
        if (!builtIn.isEmpty())
            QVERIFY(foundation::changeBuiltInPassword(*f.gateway, builtIn).isEmpty());
        controller::ControllerSettings settings;
        settings.LocateID = QStringLiteral("000001");
        NoScreens screens;
        NoVoice voice;
        // The clock callback always answers 9:00. The one scripted input is the password typed at
        // the reset prompt.
        controller::QueueController c(*f.gateway, settings, screens, voice, [] { return QTime(9, 0); });
        ScriptedDialogs dialogs;
        dialogs.inputs << typed;
        QCOMPARE(c.resetWindowFlags(dialogs), accepted);
    }
};

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
