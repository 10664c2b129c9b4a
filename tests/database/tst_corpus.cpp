#include "dbfixture.h"

#include <QFile>

using namespace database;

// Every statement text the four programs send runs on the embedded engine.
class TestCorpus : public QObject {
    Q_OBJECT
private slots:
    void everyStatementRuns();
};

void TestCorpus::everyStatementRuns()
{
    QFile file(qEnvironmentVariable("HQ_SOURCE_DIR") + QStringLiteral("/tests/database/corpus.sql"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QStringList batches;
    QString current;
    for (const QString &line : lines) {
        if (line.trimmed() == QLatin1String("GO")) {
            batches << current;
            current.clear();
        } else {
            current += line + QLatin1Char('\n');
        }
    }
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
