#include "corpus.h"
#include "dbfixture.h"

using namespace database;

// Every statement text the four programs send runs on the engine; and, where a
// PostgreSQL server is at hand, gives there what it gives on the embedded engine.
class TestCorpus : public QObject {
    Q_OBJECT
private slots:
    void everyStatementRuns();
    void sameResultsOnBothEngines();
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

// Column names, column types and values as text; rows in their order where the
// statement orders them, else sorted (an engine may return unordered rows either way).
// (The embedded engine knows an expression's type from its first value only: without
// rows, types are not compared.)
static QString shown(const QString &sql, const Result &r)
{
    if (!r.ok())
        return QStringLiteral("error");
    QStringList head;
    for (const Column &c : r.columns)
        head << (r.rows.isEmpty() ? c.name : QStringLiteral("%1:%2").arg(c.name, QString::fromLatin1(QMetaType(c.type).name())));
    QStringList rows;
    for (const auto &row : r.rows) {
        QStringList cells;
        for (const QVariant &v : row)
            cells << valueText(v);
        rows << cells.join(QLatin1Char('|'));
    }
    if (!sql.contains(QLatin1String("order by"), Qt::CaseInsensitive))
        rows.sort();
    return head.join(QLatin1Char(',')) + QStringLiteral(" affected %1\n").arg(r.hasResultSet ? -1 : r.rowsAffected)
           + rows.join(QLatin1Char('\n'));
}

void TestCorpus::sameResultsOnBothEngines()
{
    if (testingPostgres() || qEnvironmentVariableIsEmpty("HQ_TEST_PG"))
        QSKIP("needs a PostgreSQL server beside the embedded engine (HQ_TEST_PG)");
    DbFixture embedded;
    qputenv("HQ_TEST_ENGINE", "postgresql");
    DbFixture server;
    qunsetenv("HQ_TEST_ENGINE");
    QStringList differences;
    int compared = 0;
    for (const QString &sql : corpusStatements()) {
        const QString a = shown(sql, embedded.db->execute(sql));
        const QString b = shown(sql, server.db->execute(sql));
        ++compared;
        if (a != b) {
            differences << sql.trimmed();
            qWarning("%s\n  embedded:   %s\n  postgresql: %s", qPrintable(sql.trimmed()), qPrintable(a), qPrintable(b));
        }
    }
    qInfo("%d statements compared", compared);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("\n"))));
}

QTEST_GUILESS_MAIN(TestCorpus)
#include "tst_corpus.moc"
