#include "serverclient.h"
#include "serverprocess.h"

#include "foundation/changekeys.h"
#include "foundation/changewatcher.h"

using namespace foundation;
namespace keys = foundation::changekeys;

namespace {

const QString kStore = QString::fromLatin1(database::kDemoStore);

QString setFlag(int window, const QString &flag)
{
    return QStringLiteral("Update Windowflag Set CallFlag='%1' Where WindowID='%2' and LocateID='000001'")
        .arg(flag)
        .arg(window);
}

} // namespace

// The process's watcher against a real queue-server: subscribers hear of the writes of
// other clients on the GUI thread; a key added while a call is open is taken up; a
// restarted server is noticed.
class TestChangeWatcher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_database = makeDemoFolder(m_dir, QStringLiteral("data")); }

    void subscribersHearOfWrites_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("tcp") << "1";
        QTest::newRow("http") << "2";
    }
    void subscribersHearOfWrites()
    {
        QFETCH(QString, type);
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--database"), m_database}), qPrintable(server.log));
        Client c(type, type == QLatin1String("2") ? server.httpUrl() : server.tcpAddress());
        ChangeWatcher *w = c.dm->changeWatcher();
        QVERIFY(w);
        QCOMPARE(c.dm->changeWatcher(), w);
        int one = 0, two = 0, store = 0;
        auto s1 = w->subscribe(keys::windowFlag(kStore, QStringLiteral("1")), [&] { ++one; });
        auto s3 = w->subscribe(keys::storeFlags(kStore), [&] { ++store; });
        QTRY_VERIFY(w->live(keys::windowFlag(kStore, QStringLiteral("1"))));
        QTRY_VERIFY(w->live(keys::storeFlags(kStore)));
        // The first answer tells the version; a key is live on the watcher's thread a
        // moment before its subscribers hear of it on theirs.
        QTRY_COMPARE(one, 1);
        // Added while the call is open and quiet: the call is ended for it after a moment.
        QElapsedTimer clock;
        clock.start();
        auto s2 = w->subscribe(keys::windowFlag(kStore, QStringLiteral("2")), [&] { ++two; });
        QTRY_VERIFY(w->live(keys::windowFlag(kStore, QStringLiteral("2"))));
        QVERIFY(clock.elapsed() < 5000);
        QTRY_COMPARE(two, 1); // its version told
        one = two = store = 0;

        QVERIFY(c.gateway->ExecSql(setFlag(2, QStringLiteral("5"))));
        QTRY_COMPARE(two, 1);
        QCOMPARE(one, 0);
        QTRY_COMPARE(store, 1);
        // An unsubscribed key is no longer told.
        two = 0;
        s2.reset();
        QVERIFY(c.gateway->ExecSql(setFlag(2, QStringLiteral("3"))));
        QVERIFY(c.gateway->ExecSql(setFlag(1, QStringLiteral("3"))));
        QTRY_COMPARE(one, 1);
        QTRY_VERIFY(store >= 2); // one or two wakes, as the writes fall
        QCOMPARE(two, 0);
        // A handful of waiting calls, not one per poll.
        QVERIFY2(w->calls() <= 10, qPrintable(QString::number(w->calls())));
    }

    // New keys come while calls end by themselves (a busy process): the call open when
    // the last of them came is still ended for it, though an earlier call was the one
    // open when the wait for the first began.
    void keyAfterACallEndedByItself()
    {
        ServerProcess server;
        QVERIFY2(server.start({QStringLiteral("--database"), m_database}), qPrintable(server.log));
        Client c(QStringLiteral("1"), server.tcpAddress());
        ChangeWatcher *w = c.dm->changeWatcher();
        const QString a = keys::windowFlag(kStore, QStringLiteral("1"));
        auto sa = w->subscribe(a, [] {});
        QTRY_VERIFY(w->live(a));
        // The case needs the second key within kLateKeyMs of the first: a busy machine
        // may miss that, and the case is then set up again with other keys.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QString b = keys::storeFlags(QStringLiteral("B%1").arg(attempt)),
                          d = keys::storeFlags(QStringLiteral("D%1").arg(attempt));
            QTest::qWait(200); // the call open now waits
            QElapsedTimer clock;
            clock.start();
            auto sb = w->subscribe(b, [] {});
            QVERIFY(c.gateway->ExecSql(setFlag(1, attempt % 2 ? QStringLiteral("3") : QStringLiteral("5"))));
            QTRY_VERIFY(w->live(b)); // the open call ended by itself, and the next one named b
            QTest::qWait(150);       // the call after that is open, and waits
            if (clock.elapsed() >= ChangeWatcher::kLateKeyMs)
                continue;
            auto sd = w->subscribe(d, [] {});
            // Not at the end of that call, kWaitMs later.
            QTRY_VERIFY_WITH_TIMEOUT(w->live(d), ChangeWatcher::kWaitMs / 2);
            return;
        }
        QSKIP("the machine was too slow to set the case up");
    }

    // The server goes away: keys are not live (the subscribers poll); when it is back
    // every key is told once more (a restarted server's versions are new).
    void serverRestarted()
    {
        const QStringList args{QStringLiteral("--database"), m_database};
        auto server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(args), qPrintable(server->log));
        const QString tcp = server->tcpAddress();
        const quint16 http = server->httpPort;
        Client c(QStringLiteral("1"), tcp);
        ChangeWatcher *w = c.dm->changeWatcher();
        int told = 0;
        const QString key = keys::windowFlag(kStore, QStringLiteral("4"));
        auto s = w->subscribe(key, [&] { ++told; });
        QSignalSpy live(w, &ChangeWatcher::liveChanged);
        QTRY_VERIFY(w->live(key));
        told = 0;
        server->stop();
        QTRY_VERIFY(!w->live(key));
        server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(args + QStringList{QStringLiteral("--listen"), tcp, QStringLiteral("--http"),
                                                  QStringLiteral("127.0.0.1:%1").arg(http)}),
                 qPrintable(server->log));
        QTRY_VERIFY_WITH_TIMEOUT(w->live(key), 15000);
        QTRY_COMPARE(told, 1);
        QVERIFY(live.count() >= 2);
    }

    // Switched off, or on the direct connection, or with a connection that cannot wait:
    // no watcher, the programs poll.
    void noWatcher()
    {
        Client off(QStringLiteral("1"), QStringLiteral("127.0.0.1:1"));
        off.info.PushAnswers = false;
        QVERIFY(!off.dm->changeWatcher());
        Client direct(QStringLiteral("-1"), QString());
        QVERIFY(!direct.dm->changeWatcher());
    }

private:
    QTemporaryDir m_dir;
    QString m_database;
};

QTEST_GUILESS_MAIN(TestChangeWatcher)
#include "tst_changewatcher.moc"
