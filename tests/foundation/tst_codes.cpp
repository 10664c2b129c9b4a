/*
 * Checks PadLeft's zero padding and the two code generators, NextCode and NextPrefixedCode,
 * against a freshly created database. Each nextCodes row seeds a table through its setup
 * statements and calls NextCode when prefix is empty, NextPrefixedCode otherwise, always with
 * width 6. An empty expected code means the call must fail.
 */
#include "foundation/codes.h"

#include "database/engine.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace foundation;

// Turns a list of UTF-8 literals into a QStringList for the data rows.
static QStringList sqls(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *s : list)
        out << QString::fromUtf8(s);
    return out;
}

class TestCodes : public QObject {
    Q_OBJECT
private slots:
    void padLeft_data();
    void padLeft();
    void nextCodes_data();
    void nextCodes();
};

void TestCodes::padLeft_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("padded");
    // Text longer than the width comes back whole, not cut.
    QTest::newRow("wider than width stays whole") << "123" << 2 << "123";
    QTest::newRow("equal") << "123" << 3 << "123";
    QTest::newRow("empty") << "" << 3 << "000";
    QTest::newRow("filled") << "7" << 6 << "000007";
}

void TestCodes::padLeft()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, padded);
    QCOMPARE(PadLeft(text, width, QLatin1Char('0')), padded);
}

void TestCodes::nextCodes_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("prefix");  // empty: NextCode
    QTest::addColumn<QString>("code");    // empty: an error is expected
    // With '000122' the next is '000123'; with '999999' the result grows to seven digits,
    // '1000000'.
    QTest::newRow("empty table") << QStringList() << "Region" << "RegionID" << "" << "000001";
    QTest::newRow("largest plus one") << sqls({"Insert Into Region(RegionID) Values ('000122')"}) << "Region"
                                      << "RegionID" << "" << "000123";
    QTest::newRow("wider than width") << sqls({"Insert Into Region(RegionID) Values ('999999')"}) << "Region"
                                      << "RegionID" << "" << "1000000";
    // The table is named in lower case while rows went into Pub_User; the 'Admin' row is skipped,
    // so '000004' gives '000005'.
    QTest::newRow("Admin never counted")
        << sqls({"Insert Into Pub_User(UserCode,Code) Values ('Admin','ADMIN')",
                       "Insert Into Pub_User(UserCode,Code) Values ('000004','1004')"})
        << "pub_user" << "UserCode" << "" << "000005";
    QTest::newRow("not a number") << sqls({"Insert Into Region(RegionID) Values ('R1')"}) << "Region" << "RegionID"
                                  << "" << "";
    QTest::newRow("prefixed, empty") << QStringList() << "PrintVIPQueue" << "VIPCode" << "V" << "V00001";
    // The prefix counts toward width 6: 'V00099' leaves five digits, giving 'V00100'.
    QTest::newRow("prefixed, carry") << sqls({"Insert Into PrintVIPQueue(VIPCode) Values ('V00099')"})
                                     << "PrintVIPQueue" << "VIPCode" << "V" << "V00100";
}

void TestCodes::nextCodes()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, prefix);
    QFETCH(QString, code);
    // Each row gets its own temporary database, so no row sees another's inserts.
    QTemporaryDir dir;
    database::OpenOptions o;
    o.create = true;
    QString error;
    auto db = database::openDatabase(database::parseLocation(dir.filePath(QStringLiteral("q.db"))), &error, o);
    QVERIFY2(db, qPrintable(error));
    // Setup statements must all succeed before the code is asked for.
    for (const QString &s : setup)
        QVERIFY(db->execute(s).ok());
    const CodeResult r = prefix.isEmpty() ? NextCode(*db, table, column, 6) : NextPrefixedCode(*db, table, column, prefix, 6);
    if (code.isEmpty()) {
        QVERIFY(!r.ok());
    } else {
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.code, code);
    }
}

QTEST_GUILESS_MAIN(TestCodes)
#include "tst_codes.moc"
