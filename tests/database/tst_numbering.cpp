/*
 * Runs the queue-sql tool as separate processes against one newly made test database. Two
 * processes each send 200 ticket-number calls at the same time, and the numbers they print
 * together must be distinct and cover exactly 001 to 400. A second test checks that the tool
 * prints result rows to standard output in statement order, prints nothing after the first failing
 * statement, and exits with code 1 while naming that statement's error on standard error.
 */
#include "dbfixture.h"

#include <QScopeGuard>
#include <QUrl>

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace database;

// Two kiosks draw numbers from one database at the same moment.
class TestNumbering : public QObject {
    Q_OBJECT
private slots:
    void twoProcessesNeverShareANumber();
    void queueSqlReportsFirstFailure();
};

// The tool's path comes from HQ_BIN_DIR; if that variable is unset the path becomes "/queue-sql".
static QString queueSql() { return qEnvironmentVariable("HQ_BIN_DIR") + QStringLiteral("/queue-sql"); }

void TestNumbering::twoProcessesNeverShareANumber()
{
    QTemporaryDir dir;
    const Location location = freshTestLocation(dir);
    // For Postgres the location path is a server URL. Resolving "/" plus the catalog replaces its
    // path, so the tool opens the test catalog. A file database is passed as its path.
    const QString db = location.kind == Location::Postgres
                           ? QUrl(location.path).resolved(QUrl(QStringLiteral("/") + location.catalog)).toString()
                           : location.path;
    // The schema and demo data must exist before both processes start drawing numbers.
    QCOMPARE(QProcess::execute(queueSql(), {QStringLiteral("--database"), db, QStringLiteral("--init"), QStringLiteral("--demo")}), 0);
    // The guard drops the database on every way out of the test, including an early return from a
    // failed check.
    const auto drop = qScopeGuard([&location] { dropTestDatabase(location); });

    const int perProcess = 200;
    QByteArray script;
    for (int i = 0; i < perProcess; ++i)
        script += "Exec sp_getQueueNum '20260310','A','000001'  \nGO\n";
    QProcess a, b;
    for (QProcess *p : {&a, &b}) {
        p->start(queueSql(), {QStringLiteral("--database"), db});
        QVERIFY(p->waitForStarted());
    }
    // Both processes run before either gets input, so their calls overlap; closing the write
    // channel ends their input so they exit.
    for (QProcess *p : {&a, &b}) {
        p->write(script);
        p->closeWriteChannel();
    }
    QSet<QString> numbers;
    int total = 0;
    for (QProcess *p : {&a, &b}) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 0);
        const QStringList lines = QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &l : lines) {
            // The column header is printed with each result, so it is skipped rather than counted.
            if (l == QLatin1String("QueueNum"))
                continue;
            numbers.insert(l);
            ++total;
        }
    }
    QCOMPARE(total, 2 * perProcess);
    // Equal size and total proves there are no duplicates; the loop then requires 1 to 400 padded
    // to three digits, e.g. 7 as "007".
    QCOMPARE(numbers.size(), 2 * perProcess);
    for (int n = 1; n <= 2 * perProcess; ++n)
        QVERIFY(numbers.contains(QString::number(n).rightJustified(3, QLatin1Char('0'))));
}

void TestNumbering::queueSqlReportsFirstFailure()
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("q.db"));
    QProcess p;
    p.start(queueSql(), {QStringLiteral("--database"), db, QStringLiteral("--init"), QStringLiteral("--demo"),
                         QStringLiteral("select ServiceType from Pellow order by ServiceType"),
                         QStringLiteral("select nonsense from Pellow"), QStringLiteral("select 1")});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("ServiceType\nA\nB\nC\n"));
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String("nonsense")));
}

QTEST_GUILESS_MAIN(TestNumbering)
#include "tst_numbering.moc"
