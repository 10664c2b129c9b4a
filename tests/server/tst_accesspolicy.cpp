/*
 * Checks how AccessPolicy reads a keys file together with one statement list per program class,
 * how ClientGate admits or refuses a statement for the class a key maps to, and how singleKey
 * policies behave. initTestCase writes the kiosk and terminal lists into the temporary folder
 * first. Each test then writes its own "keys" file there and loads it with that folder as the
 * place to find the lists. classFor turns a key into a CallerClass, which a ClientGate then uses
 * to judge a translated statement, answering with refusal text or an empty string.
 */
#include "server/accesspolicy.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace server;

// Keys of the program classes and their statement lists, as the server reads them.
class TestAccessPolicy : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Overwrites NAME in the temporary folder and returns its full path. It stops the run if the
    // file cannot be opened or is written short, so no test ever loads a partial file.
    QString write(const QString &name, const QByteArray &text)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
        return f.fileName();
    }

private slots:
    void initTestCase()
    {
        // These lists must exist before any load: the "no list" row expects the error to name
        // console.txt, so each listed class other than admin needs its own NAME.txt in the folder.
        write(QStringLiteral("kiosk.txt"), "# kiosk\nselect a from t where b = ?\n");
        write(QStringLiteral("terminal.txt"), "update t set a = ? where b = ?\n");
    }

    void keysFile_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("error");  // empty: loads
        // "kiosk+terminal" gives one key both classes' lists; admin has no list file of its own
        // and still loads.
        QTest::newRow("classes") << QByteArray("# comment\nkiosk kiosk-key-1\nadmin admin-key-1\nkiosk+terminal both-key-1\n")
                                 << QString();
        QTest::newRow("short key") << QByteArray("kiosk short\n") << "at least 8 characters";
        QTest::newRow("one key, two classes") << QByteArray("kiosk same-key-1\nterminal same-key-1\n") << "two classes";
        QTest::newRow("no list") << QByteArray("console console-key-1\n") << "console.txt";
        QTest::newRow("empty") << QByteArray("# nothing\n") << "holds no key";
    }
    void keysFile()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, error);
        AccessPolicy p;
        QString why;
        const bool loaded = p.load(write(QStringLiteral("keys"), keys), m_dir.path(), &why);
        QCOMPARE(loaded, error.isEmpty());
        // For rows that load, error is empty and contains() is always true, so only the boolean
        // above is really checked.
        QVERIFY2(why.contains(error), qPrintable(why));
    }

    // What each key may send; a wrong key has no class.
    void gate_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refusal");  // empty: admitted
        // Admitted although kiosk.txt has ? where this call has 'x', so the literal value does not
        // matter, only the statement's shape.
        QTest::newRow("listed, other value") << "kiosk-key-1" << "select a from t where b='x'" << QString();
        QTest::newRow("not listed") << "kiosk-key-1" << "select a from t" << "not one that the kiosk program sends";
        QTest::newRow("other class's statement") << "kiosk-key-1" << "update t set a='1' where b='2'" << "not one";
        QTest::newRow("joined classes") << "both-key-1" << "update t set a='1' where b='2'" << QString();
        QTest::newRow("admin, any data statement") << "admin-key-1" << "delete from Pub_User" << QString();
        QTest::newRow("admin, no pragma") << "admin-key-1" << "PRAGMA query_only=1" << "Schema statements";
        QTest::newRow("admin, no select into") << "admin-key-1" << "select * into x from t" << "Schema statements";
        QTest::newRow("admin, no catalogue") << "admin-key-1" << "RESTORE DATABASE Queue FROM disk='x'" << "Schema statements";
    }
    void gate()
    {
        QFETCH(QString, key);
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        AccessPolicy p;
        QString why;
        QVERIFY2(p.load(write(QStringLiteral("keys"), "kiosk kiosk-key-1\nadmin admin-key-1\nkiosk+terminal both-key-1\n"),
                        m_dir.path(), &why),
                 qPrintable(why));
        // A key missing from the file and an empty key both get no class.
        QVERIFY(!p.classFor(QStringLiteral("kiosk-key-2")));
        QVERIFY(!p.classFor(QString()));
        const CallerClass *caller = p.classFor(key);
        QVERIFY(caller);
        const ClientGate gate(*caller, false);
        const QString answer = gate.admit(database::translate(sql));
        QVERIFY2(refusal.isEmpty() ? answer.isEmpty() : answer.contains(refusal), qPrintable(answer));
        // The gate's stored refusal must agree with the answer it returned: both empty, or both
        // not.
        QCOMPARE(gate.refusal.isEmpty(), refusal.isEmpty());
    }

    void withoutKeysFile()
    {
        // An empty single key yields an open policy: no key is needed, and even an arbitrary key
        // maps to a class allowing any data statement.
        const AccessPolicy open = AccessPolicy::singleKey(QString());
        QVERIFY(!open.keyRequired());
        QVERIFY(open.classFor(QStringLiteral("anything"))->anyData);
        const AccessPolicy one = AccessPolicy::singleKey(QStringLiteral("the-key-1"));
        QVERIFY(one.keyRequired());
        QVERIFY(!one.classFor(QStringLiteral("the-key-2")));
        QVERIFY(one.classFor(QStringLiteral("the-key-1"))->anyData);
    }
};

QTEST_GUILESS_MAIN(TestAccessPolicy)
#include "tst_accesspolicy.moc"
