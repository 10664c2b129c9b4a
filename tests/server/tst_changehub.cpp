#include "server/changehub.h"

#include <QtTest>
#include <atomic>

using server::ChangeHub;

namespace {

// The answers a parked wait was given.
struct Answers {
    std::mutex lock;
    QList<QCborMap> got;
    ChangeHub::Done done()
    {
        return [this](const QCborMap &m) {
            std::lock_guard<std::mutex> l(lock);
            got << m;
        };
    }
    int count()
    {
        std::lock_guard<std::mutex> l(lock);
        return int(got.size());
    }
};

} // namespace

class TestChangeHub : public QObject {
    Q_OBJECT
private slots:
    void versionsCarryTheEpoch()
    {
        ChangeHub a(QStringLiteral("e1")), b(QStringLiteral("e2"));
        QCOMPARE(a.version(QStringLiteral("W:1/1")), QStringLiteral("e1.0"));
        a.announce(QStringList{QStringLiteral("W:1/1")});
        QCOMPARE(a.version(QStringLiteral("W:1/1")), QStringLiteral("e1.1"));
        // A restarted server counts from 0 again: what a caller saw before is not current.
        QCborMap changed;
        quint64 id = 0;
        Answers answers;
        QVERIFY(b.wait({QStringLiteral("W:1/1")}, {QStringLiteral("e1.0")}, 1000, answers.done(), &changed, &id));
        QCOMPARE(changed.value(QStringLiteral("W:1/1")).toString(), QStringLiteral("e2.0"));
        QVERIFY(!ChangeHub().epoch().isEmpty());
        QVERIFY(ChangeHub().epoch() != ChangeHub().epoch());
    }

    // Answered at once when a key moved past what the caller saw (or nothing was seen);
    // only the keys that differ are listed.
    void answersAtOnce_data()
    {
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("nothing seen") << QStringList() << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("one behind") << QStringList{QStringLiteral("x.1"), QStringLiteral("x.0")}
                                    << QStringList{QStringLiteral("B")};
        QTest::newRow("second not seen") << QStringList{QStringLiteral("x.1")} << QStringList{QStringLiteral("B")};
        // Only the exact text is the version seen.
        QTest::newRow("look-alike counts") << QStringList{QStringLiteral("x.01"), QStringLiteral("x.10")}
                                           << QStringList{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("look-alike epochs") << QStringList{QStringLiteral("x1"), QStringLiteral("x.")}
                                           << QStringList{QStringLiteral("A"), QStringLiteral("B")};
    }
    void answersAtOnce()
    {
        QFETCH(QStringList, seen);
        QFETCH(QStringList, listed);
        ChangeHub hub(QStringLiteral("x"));
        hub.announce(QStringList{QStringLiteral("A"), QStringLiteral("B")});
        QCborMap changed;
        quint64 id = 0;
        Answers answers;
        QVERIFY(hub.wait({QStringLiteral("A"), QStringLiteral("B")}, seen, 1000, answers.done(), &changed, &id));
        QStringList keys;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            keys << it.key().toString();
        QCOMPARE(keys, listed);
        QCOMPARE(hub.parked(), 0);
    }

    // A parked wait on several keys wakes on any of them, once, from the announcing
    // thread, and lists the key that moved.
    void wakesOnAnyKeyOnce()
    {
        ChangeHub hub(QStringLiteral("x"));
        QCborMap changed;
        quint64 id = 0;
        Answers answers;
        const QStringList keys{QStringLiteral("W:1/1"), QStringLiteral("Q:1")};
        QVERIFY(!hub.wait(keys, {hub.version(keys[0]), hub.version(keys[1])}, 10000, answers.done(), &changed, &id));
        QCOMPARE(hub.parked(), 1);
        hub.announce(QStringList{QStringLiteral("W:2/1")}); // another window's
        QCOMPARE(answers.count(), 0);
        std::thread writer([&] { hub.announce(QStringList{QStringLiteral("Q:1")}); });
        writer.join();
        QCOMPARE(answers.count(), 1);
        QCOMPARE(answers.got[0], QCborMap({{QStringLiteral("Q:1"), QStringLiteral("x.1")}}));
        hub.announce(keys);
        QCOMPARE(answers.count(), 1);
        QCOMPARE(hub.parked(), 0);
        QVERIFY(!hub.cancel(id));
    }

    // A wait names keys that no write ever announces (a made-up hall): once it ends,
    // they leave nothing behind, while an announced key keeps its count.
    void waitsOnUnknownKeysLeaveNothing()
    {
        ChangeHub hub(QStringLiteral("x"));
        hub.announce(QStringList{QStringLiteral("A")});
        QStringList keys{QStringLiteral("A")};
        for (int i = 0; i < 500; ++i)
            keys << QStringLiteral("made-up %1").arg(i);
        keys << QStringLiteral("made-up 7"); // twice in one wait
        const QStringList seen(keys.size(), QStringLiteral("x.0"));
        QCborMap changed;
        quint64 id = 0;
        Answers a;
        QStringList seenA = seen;
        seenA[0] = QStringLiteral("x.1");
        QVERIFY(!hub.wait(keys, seenA, 10000, a.done(), &changed, &id));
        QCOMPARE(hub.keysHeld(), 501);
        QVERIFY(hub.cancel(id));
        QCOMPARE(hub.keysHeld(), 1);
        QVERIFY(!hub.wait(keys, seenA, 10000, a.done(), &changed, &id));
        hub.announce(QStringList{QStringLiteral("made-up 7")});
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.got[0], QCborMap({{QStringLiteral("made-up 7"), QStringLiteral("x.1")}}));
        QCOMPARE(hub.keysHeld(), 2);
        QCOMPARE(hub.version(QStringLiteral("A")), QStringLiteral("x.1"));
    }

    // One announcement wakes each waiter once, listing every key of it that the waiter
    // watches, in the waiter's order.
    void listsEveryMovedKeyOfAWaiter()
    {
        ChangeHub hub(QStringLiteral("x"));
        QCborMap changed;
        quint64 first = 0, second = 0;
        Answers hall, window;
        const QStringList keys{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        QVERIFY(!hub.wait(keys, {QStringLiteral("x.0"), QStringLiteral("x.0"), QStringLiteral("x.0")}, 10000,
                          hall.done(), &changed, &first));
        QVERIFY(!hub.wait({QStringLiteral("C")}, {QStringLiteral("x.0")}, 10000, window.done(), &changed, &second));
        hub.announce(QStringList{QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("A")});
        QCOMPARE(hall.count(), 1);
        QCOMPARE(hall.got[0].keys(), QVector<QCborValue>({QStringLiteral("A"), QStringLiteral("C")}));
        QCOMPARE(hall.got[0].value(QStringLiteral("C")).toString(), QStringLiteral("x.1"));
        QCOMPARE(window.count(), 1);
        QCOMPARE(window.got[0], QCborMap({{QStringLiteral("C"), QStringLiteral("x.1")}}));
        QCOMPARE(hub.parked(), 0);
    }

    void timesOut()
    {
        ChangeHub hub;
        QCborMap changed;
        quint64 id = 0;
        Answers answers, later;
        QVERIFY(!hub.wait({QStringLiteral("S:1")}, {hub.version(QStringLiteral("S:1"))}, 5000, later.done(), &changed,
                          &id));
        QVERIFY(!hub.wait({QStringLiteral("S:1")}, {hub.version(QStringLiteral("S:1"))}, 50, answers.done(), &changed,
                          &id));
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 3000);
        QVERIFY(answers.got[0].isEmpty());
        QCOMPARE(later.count(), 0); // the earlier wait with the later deadline is still parked
        QCOMPARE(hub.parked(), 1);
    }

    // A cancelled wait is never answered; a connection that closed may be gone.
    void cancelIsFinal()
    {
        ChangeHub hub;
        QCborMap changed;
        quint64 id = 0;
        Answers answers;
        QVERIFY(!hub.wait({QStringLiteral("S:1")}, {hub.version(QStringLiteral("S:1"))}, 30, answers.done(), &changed,
                          &id));
        QVERIFY(hub.cancel(id));
        hub.announce(QStringList{QStringLiteral("S:1")});
        QTest::qWait(100);
        QCOMPARE(answers.count(), 0);
        QCOMPARE(hub.parked(), 0);
    }

    // Notifications that may have been lost wake every waiter and move every version.
    void announceAllWakesEveryone()
    {
        ChangeHub hub(QStringLiteral("x"));
        QCborMap changed;
        quint64 id = 0;
        Answers a, b;
        QVERIFY(!hub.wait({QStringLiteral("S:1")}, {QStringLiteral("x.0")}, 10000, a.done(), &changed, &id));
        QVERIFY(!hub.wait({QStringLiteral("S:2")}, {QStringLiteral("x.0")}, 10000, b.done(), &changed, &id));
        hub.announceAll();
        QCOMPARE(a.count() + b.count(), 2);
        QCOMPARE(b.got[0].value(QStringLiteral("S:2")).toString(), QStringLiteral("x.1"));
        QVERIFY(hub.wait({QStringLiteral("S:3")}, {QStringLiteral("x.0")}, 10000, a.done(), &changed, &id));
    }

    // Kept keys: the first wait registers them (even when answered at once), a wait
    // again answers what moved since the last answer, whether it moved while parked or
    // between waits, and the keys stay until dropped.
    void keptKeysWaitAgain()
    {
        ChangeHub hub(QStringLiteral("x"));
        const QStringList keys{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        QCborMap changed;
        quint64 id = 0;
        Answers answers;
        QVERIFY(hub.wait(keys, {QStringLiteral("x.0")}, 10000, answers.done(), &changed, &id, true));
        QCOMPARE(changed.keys(), QVector<QCborValue>({QStringLiteral("B"), QStringLiteral("C")}));
        QVERIFY(id != 0);
        QCOMPARE(hub.parked(), 0);
        QCOMPARE(hub.keysHeld(), 3);

        QCOMPARE(hub.waitAgain(id, 10000, answers.done(), &changed), ChangeHub::Again::Parked);
        hub.announce(QStringList{QStringLiteral("B")});
        QCOMPARE(answers.count(), 1);
        QCOMPARE(answers.got[0], QCborMap({{QStringLiteral("B"), QStringLiteral("x.1")}}));
        // Between waits: the next one answers at once, with each key once.
        hub.announce(QStringList{QStringLiteral("C")});
        hub.announce(QStringList{QStringLiteral("C"), QStringLiteral("D")});
        QCOMPARE(hub.waitAgain(id, 10000, answers.done(), &changed), ChangeHub::Again::Answered);
        QCOMPARE(changed, QCborMap({{QStringLiteral("C"), QStringLiteral("x.2")}}));
        QCOMPARE(hub.waitAgain(id, 10000, answers.done(), &changed), ChangeHub::Again::Parked);
        // A cancel (the connection closing) ends the wait but not the keys.
        QVERIFY(hub.cancel(id));
        QVERIFY(!hub.cancel(id));
        hub.announceAll();
        QCOMPARE(answers.count(), 1);
        QCOMPARE(hub.waitAgain(id, 10000, answers.done(), &changed), ChangeHub::Again::Answered);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.value(QStringLiteral("A")).toString(), QStringLiteral("x.1"));
        // Parked on a time-out, the keys stay.
        QCOMPARE(hub.waitAgain(id, 30, answers.done(), &changed), ChangeHub::Again::Parked);
        QTRY_COMPARE(answers.count(), 2);
        QVERIFY(answers.got[1].isEmpty());
        QCOMPARE(hub.waitAgain(id, 10000, answers.done(), &changed), ChangeHub::Again::Parked);
        QCOMPARE(hub.parked(), 1);
        hub.drop(id);
        QCOMPARE(hub.parked(), 0);
        QCOMPARE(hub.keysHeld(), 3); // B, C and D were announced; A goes with its last wait
        QCOMPARE(hub.waitAgain(id, 10000, answers.done(), &changed), ChangeHub::Again::Unknown);
        QCOMPARE(hub.waitAgain(12345, 10000, answers.done(), &changed), ChangeHub::Again::Unknown);
        hub.announce(keys);
        QCOMPARE(answers.count(), 2);
    }

    // The rows written name their keys: a window's flag row its window and its store's
    // flags; a ticket its store's tickets and its business's. Store and window are read as the database
    // compares them.
    void rowsNameTheirKeys()
    {
        ChangeHub hub(QStringLiteral("x"));
        hub.announce(QVector<database::RowChange>{{database::RowChange::WindowFlag, QStringLiteral("AB01 "),
                                                   QStringLiteral("05"), QString()},
                                                  {database::RowChange::Queue, QStringLiteral("ab01"), QString(),
                                                   QStringLiteral("000002 ")}});
        QCOMPARE(hub.version(QStringLiteral("W:ab01/5")), QStringLiteral("x.1"));
        QCOMPARE(hub.version(QStringLiteral("S:ab01")), QStringLiteral("x.1"));
        QCOMPARE(hub.version(QStringLiteral("Q:ab01")), QStringLiteral("x.1"));
        QCOMPARE(hub.version(QStringLiteral("B:ab01/000002")), QStringLiteral("x.1"));
        QCOMPARE(hub.version(QStringLiteral("B:ab01/000001")), QStringLiteral("x.0"));
        QCOMPARE(hub.version(QStringLiteral("W:ab01/6")), QStringLiteral("x.0"));
    }

    // Many threads announcing while waits park and are cancelled: every wait ends once.
    void concurrentWaitsEndOnce()
    {
        ChangeHub hub;
        std::atomic<int> ended{0};
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop)
                hub.announce(QStringList{QStringLiteral("S:1")});
        });
        int parked = 0, cancelled = 0;
        for (int i = 0; i < 2000; ++i) {
            QCborMap changed;
            quint64 id = 0;
            if (hub.wait({QStringLiteral("S:1")}, {hub.version(QStringLiteral("S:1"))}, 10000,
                         [&](const QCborMap &) { ++ended; }, &changed, &id))
                continue;
            ++parked;
            if (i % 2 && hub.cancel(id))
                ++cancelled;
        }
        stop = true;
        writer.join();
        hub.announceAll();
        QVERIFY(parked > 0);
        QCOMPARE(ended.load() + cancelled, parked);
    }
};

QTEST_GUILESS_MAIN(TestChangeHub)
#include "tst_changehub.moc"
