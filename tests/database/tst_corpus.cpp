#include "corpus.h"
#include "dbfixture.h"

using namespace database;

// Every statement text the four programs send runs on the embedded engine.
class TestCorpus : public QObject {
    Q_OBJECT
private slots:
    void everyStatementRuns();
};

void TestCorpus::everyStatementRuns()
{
    const QStringList batches = corpusStatements();
    QVERIFY(batches.size() > 100);
    DbFixture f;
    QStringList failures;
    for (const QString &sql : qAsConst(batches)) {
        const Result r = f.db->execute(sql);
        if (!r.ok())
            failures << QStringLiteral("%1\n    -> %2").arg(sql.trimmed(), r.error);
    }
    qInfo("%d statements", int(batches.size()));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
}

QTEST_GUILESS_MAIN(TestCorpus)
#include "tst_corpus.moc"
