#include "database/tsqlbridge.h"

#include <QtTest>

using namespace database;

class TestBridge : public QObject {
    Q_OBJECT
private slots:
    void rewrite_data();
    void rewrite();
};

void TestBridge::rewrite_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("native");
    QTest::newRow("top") << "select Top 1  a from t order by a" << "select a from t order by a LIMIT 1";
}

void TestBridge::rewrite()
{
    QFETCH(QString, tsql);
    QFETCH(QString, native);
    Dialect d;
    d.parameterize = false;
    const Translation t = translate(tsql, d);
    QCOMPARE(t.error, QString());
    QCOMPARE(t.sql, native);
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
