#include "database/dbfixture.h"

#include "foundation/changekeys.h"
#include "foundation/recordset.h"

#include "server/batchwriter.h"
#include "server/changehub.h"
#include "server/queueserver.h"

#include <QtTest>
#include <mutex>

using namespace server;

namespace {

wire::Request statementCall(const QString &method, const QString &sql)
{
    return {QStringLiteral("Brennic.Queue"), method, {sql, QStringLiteral("0")}, QString()};
}

// Inserts into Region, in one delta (all of them or none).
wire::Request regionInserts(const QStringList &ids)
{
    foundation::Delta d;
    d.fields = {{QStringLiteral("RegionID")}, {QStringLiteral("RegionNM")}, {QStringLiteral("Des")}};
    for (const QString &id : ids) {
        foundation::Delta::Change c;
        c.current = {id, QStringLiteral("region ") + id, QStringLiteral("from a delta")};
        d.changes << c;
    }
    return {QStringLiteral("Brennic.Queue"),
            QStringLiteral("SaveData"),
            {d.toCbor(), QStringLiteral("Region"), QStringLiteral("RegionID"), QString()},
            QString()};
}

// One statement's insert into Region.
wire::Request regionInsert(const QString &id, const QString &name = QStringLiteral("x"))
{
    return statementCall(QStringLiteral("GetExecuteSql"),
                         database::sqlText(QStringLiteral("Insert Into Region(RegionID,RegionNM) Values (%1,%2)"), id, name));
}

// A writer of its own on a fresh database with the demo store.
struct Writing {
    DbFixture f;
    ServerConfig config;
    RequestHandler handler{QString()};
    ChangeHub hub{QStringLiteral("t")};
    std::unique_ptr<BatchWriter> writer;
    explicit Writing(int busyTimeoutMs = 10000)
    {
        config.location = f.location;
        config.busyTimeoutMs = busyTimeoutMs;
        writer = std::make_unique<BatchWriter>(config, handler, hub);
    }
};

// The answers, in the order the calls were handed over.
struct Answers {
    explicit Answers(int n) : replies(n), refusals(n, QString()), expected(n) {}
    std::mutex lock;
    std::condition_variable all;
    QVector<wire::Reply> replies;
    QStringList refusals;
    int expected = 0;
    BatchWriter::Done slot(int i)
    {
        return [this, i](const wire::Reply &r, const QString &refusal) {
            std::lock_guard<std::mutex> l(lock);
            replies[i] = r;
            refusals[i] = refusal;
            if (--expected == 0)
                all.notify_all();
        };
    }
    bool wait()
    {
        std::unique_lock<std::mutex> l(lock);
        return all.wait_for(l, std::chrono::seconds(20), [this] { return expected == 0; });
    }
};

} // namespace

class TestBatchWriter : public QObject {
    Q_OBJECT
private slots:
    // Calls handed over before the writer starts run as one batch: each keeps what it
    // wrote or is undone alone, numbers follow each other, and the row written is
    // announced.
    void oneBatchKeepsEachCallApart()
    {
        Writing w;
        DbFixture &f = w.f;
        ChangeHub &hub = w.hub;
        const QString flagKey = foundation::changekeys::windowFlag(QStringLiteral("000001"), QStringLiteral("1"));
        const QString before = hub.version(flagKey);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from WindowFlag where LocateID='000001' and WindowID='1'")),
                 QStringLiteral("1"));

        const QVector<wire::Request> calls = {
            regionInsert(QStringLiteral("R1"), QStringLiteral("kept")),
            // The second row repeats the key: the delta fails and its first row goes too.
            regionInserts({QStringLiteral("R2"), QStringLiteral("R2")}),
            regionInsert(QStringLiteral("R1"), QStringLiteral("twice")),
            statementCall(QStringLiteral("getSqlValueField"), QStringLiteral("Exec sp_getQueueNum '20261212','B','000001'")),
            statementCall(QStringLiteral("getSqlValueField"), QStringLiteral("Exec sp_getQueueNum '20261212','B','000001'")),
            statementCall(QStringLiteral("GetExecuteSql"),
                          QStringLiteral("Update WindowFlag Set CallFlag='5' Where LocateID='000001' and WindowID='1'")),
            regionInserts({QStringLiteral("R3"), QStringLiteral("R4")}),
        };
        Answers answers(int(calls.size()));
        BatchWriter &writer = *w.writer;
        for (int i = 0; i < calls.size(); ++i)
            writer.submit(calls.at(i), answers.slot(i));
        writer.start();
        QVERIFY(answers.wait());

        const QVector<wire::Reply> &r = answers.replies;
        QVERIFY2(r[0].error.isEmpty(), qPrintable(r[0].error));
        QVERIFY(r[1].error.isEmpty());
        QCOMPARE(r[1].result.toInteger(), 1); // one change failed
        QVERIFY(!r[2].error.isEmpty());
        QCOMPARE(r[3].result.toString(), QStringLiteral("001"));
        QCOMPARE(r[4].result.toString(), QStringLiteral("002"));
        QVERIFY2(r[5].error.isEmpty(), qPrintable(r[5].error));
        QCOMPARE(r[6].result.toInteger(), 0);
        QCOMPARE(answers.refusals.join(QString()), QString());

        QCOMPARE(f.scalar(QStringLiteral("select group_concat(RegionID || ':' || RegionNM, ' ') from "
                                         "(select * from Region where RegionID like 'R%' order by RegionID)")),
                 QStringLiteral("R1:kept R3:region R3 R4:region R4"));
        QCOMPARE(f.scalar(QStringLiteral("select CallFlag from WindowFlag where LocateID='000001' and WindowID='1'")),
                 QStringLiteral("5"));
        // Announced once the batch is answered (see answeredBeforeAnnounced): it may
        // still be on its way.
        QTRY_VERIFY(hub.version(flagKey) != before);
        QCOMPARE(writer.stop(), quint64(calls.size()));
    }

    // A clerk's call that found no ticket is answered before a ticket written later in
    // the same batch is announced: told first, its program would take the news for what
    // the answer covered and wait for the next change.
    void answeredBeforeAnnounced()
    {
        Writing w;
        ChangeHub &hub = w.hub;
        const QString key = foundation::changekeys::windowFlag(QStringLiteral("000001"), QStringLiteral("1"));
        std::mutex lock;
        QStringList order;
        QCborMap changed;
        quint64 id = 0;
        QVERIFY(!hub.wait({key}, {hub.version(key)}, 10000,
                          [&](const QCborMap &) {
                              std::lock_guard<std::mutex> l(lock);
                              order << QStringLiteral("announced");
                          },
                          &changed, &id));
        BatchWriter &writer = *w.writer;
        writer.submit(statementCall(QStringLiteral("GetExecuteSql"),
                                    QStringLiteral("Update WindowFlag Set CallFlag='5' Where LocateID='000001' and WindowID='1'")),
                      [&](const wire::Reply &, const QString &) {
                          std::lock_guard<std::mutex> l(lock);
                          order << QStringLiteral("answered");
                      });
        writer.start();
        QTRY_COMPARE(hub.parked(), 0);
        writer.stop();
        QCOMPARE(order, QStringList({QStringLiteral("answered"), QStringLiteral("announced")}));
    }

    // The file's lock held by another program: every call of the batch is told, none
    // is half done, and the writer goes on once the lock is free.
    void lockedFileFailsTheBatchThenRecovers()
    {
        Writing w(200);
        DbFixture &f = w.f;
        BatchWriter &writer = *w.writer;
        QString error;
        auto holder = database::openDatabase(f.location, &error);
        QVERIFY2(holder && holder->begin(true).ok(), qPrintable(error));
        QVERIFY(holder->execute(QStringLiteral("Update Pellow Set QueueNum=QueueNum")).ok());
        Answers answers(2);
        writer.submit(regionInsert(QStringLiteral("L1")), answers.slot(0));
        writer.submit(regionInsert(QStringLiteral("L2")), answers.slot(1));
        writer.start();
        QVERIFY(answers.wait());
        for (const wire::Reply &r : answers.replies)
            QVERIFY2(r.error.contains(QLatin1String("locked by another program")), qPrintable(r.error));
        holder->rollback();

        Answers again(1);
        writer.submit(regionInsert(QStringLiteral("L3")), again.slot(0));
        QVERIFY(again.wait());
        QVERIFY2(again.replies[0].error.isEmpty(), qPrintable(again.replies[0].error));
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(RegionID) from Region where RegionID like 'L%'")),
                 QStringLiteral("L3"));
    }

    // A call handed over while the server stops is answered so, not left waiting.
    void stoppingAnswersWhatIsQueued()
    {
        Writing w;
        DbFixture &f = w.f;
        BatchWriter &writer = *w.writer;
        Answers answers(2);
        writer.submit(regionInsert(QStringLiteral("S1")), answers.slot(0));
        writer.start();
        writer.stop();
        writer.submit(regionInsert(QStringLiteral("S2")), answers.slot(1));
        QVERIFY(answers.wait());
        QCOMPARE(answers.replies[1].error, QStringLiteral("The server is stopping."));
        const QString s1 = f.scalar(QStringLiteral("select count(*) from Region where RegionID='S1'"));
        QVERIFY2(answers.replies[0].error.isEmpty() ? s1 == QLatin1String("1") : s1 == QLatin1String("0"),
                 qPrintable(answers.replies[0].error));
    }
};

QTEST_GUILESS_MAIN(TestBatchWriter)
#include "tst_batchwriter.moc"
