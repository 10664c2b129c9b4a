/*
 * Qt Test cases for the bridge that rewrites T-SQL statements into text another engine runs.
 * translate() returns a Translation whose kind separates rewritten queries, routine calls, catalog
 * commands such as RESTORE and CREATE DATABASE, and refusals that carry an error. By default,
 * string literals become bound parameters, and a shape hash identifies statements that differ only
 * in their values. TranslationCache answers repeated texts and repeated forms from earlier work,
 * and it must return exactly what translate() gives; the tests compare field by field under the
 * default dialect and a server dialect. A SqlStatement holds a pattern with %n slots plus its
 * values, so the cache can key on the pattern instead of reading the full text again.
 */
#include "database/tsqlbridge.h"

#include <QtTest>

using namespace database;

// Each _data slot supplies rows to the slot of the same name, which runs once per row.
class TestBridge : public QObject {
    Q_OBJECT
private slots:
    void rewrite_data();
    void rewrite();
    void refuse_data();
    void refuse();
    void parameterized();
    void routineCalls_data();
    void routineCalls();
    void catalogCommands();
    void shapes_data();
    void shapes();
    void cacheGivesWhatTranslateGives_data();
    void cacheGivesWhatTranslateGives();
    void cacheBounded();
    void patternGivesWhatTextGives_data();
    void patternGivesWhatTextGives();
    void statementTextIsSqlText();
};

void TestBridge::rewrite_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("native");
    QTest::newRow("top") << "select Top 1  a from t order by a" << "select a from t order by a LIMIT 1";
    QTest::newRow("top in subquery") << "select * from (select top (2) a from t order by a) x"
                                     << "select * from (select a from t order by a LIMIT 2) x";
    QTest::newRow("brackets") << "INSERT INTO[lang_mode]([lang_name], [lang_code])values('女声普通话', 0)"
                              << "INSERT INTO\"lang_mode\"(\"lang_name\", \"lang_code\")values('女声普通话', 0)";
    QTest::newRow("N literal") << "select * from t where a=N'中文'" << "select * from t where a='中文'";
    QTest::newRow("string aliases") << "select b.LocateNM '营业厅', c.x as '业务', a.y '时间' from t"
                                    << "select b.LocateNM \"营业厅\", c.x as \"业务\", a.y \"时间\" from t";
    QTest::newRow("values are not aliases") << "select a from t where b = 'x' and c in ('a','b') and d like '%e%'"
                                            << "select a from t where b = 'x' and c in ('a','b') and d like '%e%'";
    QTest::newRow("literal then keyword") << "Update Queue Set Status='02'where (LocateID='1')and (Status='03')"
                                          << "Update Queue Set Status='02'where (LocateID='1')and (Status='03')";
    QTest::newRow("isnull") << "select  Isnull(Max(ID),0)ID from UpdateFile"
                            << "select ifnull(Max(ID),0)ID from UpdateFile";
    QTest::newRow("convert") << "Select Convert(varchar(10),getDate(),120)NowDate"
                             << "Select hq_convert('varchar(10)',getDate(),120)NowDate";
    QTest::newRow("datediff") << "select 1 where (DATEDIFF(minute,Queue.IndateTime,getDate())>P.Overwaittime)"
                              << "select 1 where (hq_datediff('minute',Queue.IndateTime,getDate())>P.Overwaittime)";
    QTest::newRow("dbo prefix") << "select [dbo].[f](a) from t" << "select \"f\"(a) from t";
    QTest::newRow("quotes and comments inside literals") << "select 'a''b -- c [x]' from t"
                                                         << "select 'a''b -- c [x]' from t";
    QTest::newRow("comment") << "select a -- the a\nfrom t /* end */" << "select a \nfrom t";
    QTest::newRow("trailing semicolon") << "select a from t;" << "select a from t";
    // Whether + becomes || follows its operands in these rows: a quoted literal or a Convert to
    // varchar beside it joins texts, while QueueNum+1, (a+b) and Convert(int,x)+1 keep +.
    QTest::newRow("+ joins texts") << "select ServiceType+'-'+QueueNum from t where a=Convert(varchar(10),d,120)+' 00:00'"
                                   << "select ServiceType||'-'||QueueNum from t where a=hq_convert('varchar(10)',d,120)||' 00:00'";
    QTest::newRow("+ adds numbers") << "select QueueNum+1, (a+b)*2, Convert(int,x)+1 from t"
                                    << "select QueueNum+1, (a+b)*2, hq_convert('int',x)+1 from t";
}

void TestBridge::rewrite()
{
    QFETCH(QString, tsql);
    QFETCH(QString, native);
    Dialect d;
    // Parameterizing is turned off so that literals stay in the text being compared; simplified()
    // ignores whitespace differences such as the double space after Top 1.
    d.parameterize = false;
    const Translation t = translate(tsql, d);
    QCOMPARE(t.error, QString());
    QCOMPARE(t.sql.simplified(), native.simplified());
}

void TestBridge::refuse_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("message");
    QTest::newRow("second statement") << "select 1; delete from Queue" << "Only one statement";
    QTest::newRow("injected statement") << "select * from Queue where ID='x'; DELETE FROM Queue --'" << "Only one statement";
    QTest::newRow("open literal") << "select 'abc from t" << "Unclosed quotation mark";
    QTest::newRow("open bracket") << "select [abc from t" << "Unclosed quoted name";
    QTest::newRow("empty") << "  -- nothing\n" << "Empty statement";
    QTest::newRow("exec without name") << "Exec " << "procedure name";
    QTest::newRow("bad exec argument") << "Exec sp_x 'a' 'b'" << "Incorrect syntax";
    QTest::newRow("unbalanced") << "select Convert(varchar(10), x from t" << "unbalanced";
    // Once a stack overflow of the rewrite's recursion: refused at once, whatever the depth.
    QTest::newRow("deep nesting") << QStringLiteral("select ") + QString(100000, QLatin1Char('(')) + QLatin1Char('1')
                                             + QString(100000, QLatin1Char(')'))
                                  << "nests parentheses deeper than 64";
    // The Convert call's own parenthesis plus 65 more makes 66 levels, over the 64 limit; the 66
    // closing parentheses balance all of them.
    QTest::newRow("deep in a call") << QStringLiteral("select Convert(varchar(10),") + QString(65, QLatin1Char('('))
                                               + QLatin1Char('1') + QString(66, QLatin1Char(')'))
                                    << "nests parentheses";
}

void TestBridge::refuse()
{
    QFETCH(QString, tsql);
    QFETCH(QString, message);
    // The default dialect is used here, so each refusal is checked with parameterizing on.
    const Translation t = translate(tsql);
    QCOMPARE(t.kind, Translation::Error);
    QVERIFY2(t.error.contains(message), qPrintable(t.error));
}

void TestBridge::parameterized()
{
    // Each string literal becomes ? and is bound with its doubled quotes undone and its N prefix
    // dropped; the number 5 stays in the text.
    const Translation t = translate(QStringLiteral("select * from t where a='O''Brien' and b=N'y' and c=5"));
    QCOMPARE(t.sql, QStringLiteral("select * from t where a=? and b=? and c=5"));
    QCOMPARE(t.binds, (QVector<QVariant>{QStringLiteral("O'Brien"), QStringLiteral("y")}));
    // Schema statements keep their literals: a default cannot be a parameter.
    const Translation ddl = translate(QStringLiteral("create table x (a text default '00')"));
    QVERIFY(ddl.binds.isEmpty());
    QVERIFY(ddl.sql.contains(QLatin1String("'00'")));
}

void TestBridge::routineCalls_data()
{
    QTest::addColumn<QString>("tsql");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<bool>("scalar");
    QTest::newRow("exec") << "Exec GetWindowFlag '1','' " << "GetWindowFlag"
                          << QVariantList{QStringLiteral("1"), QString()} << false;
    QTest::newRow("bracketed") << "Exec [sp_InsertApprise] 'id','满意' " << "sp_InsertApprise"
                               << QVariantList{QStringLiteral("id"), QStringLiteral("满意")} << false;
    // A whole WHERE fragment can travel as one string argument; its doubled quotes come back as
    // single quotes.
    QTest::newRow("fragment") << "Exec sp_windowQueueList ' and  a.LocateID=''1'' And a.Status=''00''  ','3','1' "
                              << "sp_windowQueueList"
                              << QVariantList{QStringLiteral(" and  a.LocateID='1' And a.Status='00'  "),
                                              QStringLiteral("3"), QStringLiteral("1")}
                              << false;
    QTest::newRow("numbers") << "Exec  sp_QueueGroupReport 2,' and Q.x=''y'''" << "sp_QueueGroupReport"
                             << QVariantList{qlonglong(2), QStringLiteral(" and Q.x='y'")} << false;
    QTest::newRow("no arguments") << "Exec sp_InitDataBase  " << "sp_InitDataBase" << QVariantList{} << false;
    QTest::newRow("scalar function") << "select [dbo].[F_getWaitQueue]('1','2')" << "F_getWaitQueue"
                                     << QVariantList{QStringLiteral("1"), QStringLiteral("2")} << true;
}

void TestBridge::routineCalls()
{
    QFETCH(QString, tsql);
    QFETCH(QString, name);
    QFETCH(QVariantList, args);
    QFETCH(bool, scalar);
    const Translation t = translate(tsql);
    QCOMPARE(t.error, QString());
    QCOMPARE(t.kind, Translation::Call);
    QCOMPARE(t.call.name, name);
    QCOMPARE(t.call.args.toList(), args);
    QCOMPARE(t.call.scalar, scalar);
}

void TestBridge::catalogCommands()
{
    Translation t = translate(QStringLiteral(
        "RESTORE DATABASE Queue FROM disk='/opt/Bak/Queue.bak' WITH Replace,Move 'Queue_data' to '/d/Queue_Data.mdf',"
        "Move 'Queue_log' to '/d/Queue_log.ldf'"));
    QCOMPARE(t.kind, Translation::Catalog);
    QCOMPARE(t.catalog.kind, CatalogCommand::RestoreDatabase);
    QCOMPARE(t.catalog.database, QStringLiteral("Queue"));
    QCOMPARE(t.catalog.disk, QStringLiteral("/opt/Bak/Queue.bak"));
    QVERIFY(t.catalog.replace);
    QCOMPARE(t.catalog.moves.size(), 2);
    // Each move pairs a logical file name with its target path, so second is the path.
    QCOMPARE(t.catalog.moves.at(0).second, QStringLiteral("/d/Queue_Data.mdf"));

    t = translate(QStringLiteral("CREATE DATABASE Shop on(Name='Shop_Data',FileName='d:\\Data\\Shop_Data.mdf')"));
    QCOMPARE(t.catalog.kind, CatalogCommand::CreateDatabase);
    QCOMPARE(t.catalog.fileName, QStringLiteral("d:\\Data\\Shop_Data.mdf"));

    t = translate(QStringLiteral("EXEC sp_attach_db @dbname = N'Shop',  @filename1 = N'/d/Shop_Data.mdf'"));
    QCOMPARE(t.kind, Translation::Call);
    QCOMPARE(t.call.named.value(QStringLiteral("dbname")).toString(), QStringLiteral("Shop"));
    QCOMPARE(t.call.named.value(QStringLiteral("filename1")).toString(), QStringLiteral("/d/Shop_Data.mdf"));
}

void TestBridge::shapes_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::addColumn<QString>("shape");
    QTest::newRow("values") << "select * from Queue where ID='1' and N=5;" << "SELECT  *  FROM queue /* c */ WHERE id='x''y' AND n=7"
                            << true << "select * from queue where id = ? and n = ?";
    QTest::newRow("in list") << "delete from T where ID in ('a','b','c')" << "delete from T where ID in ('a')" << true
                             << "delete from t where id in ( ? )";
    QTest::newRow("exec") << "Exec sp_getQueueNum '20261212','A','000001'  " << "exec SP_GETQUEUENUM '1','2','3'" << true
                          << "exec sp_getqueuenum ? , ? , ?";
    QTest::newRow("bracket is not a word") << "select [from] from t" << "select from from t" << false << "select [from] from t";
    // An extra condition changes the shape, so a text with or 1=1 added never counts as the same
    // statement.
    QTest::newRow("extra condition") << "select * from t where a='1'" << "select * from t where a='1' or 1=1" << false
                                     << "select * from t where a = ?";
    QTest::newRow("literal is not a name") << "select 'x' from t" << "select x from t" << false << "select ? from t";
}

void TestBridge::shapes()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QFETCH(QString, shape);
    // The shape hash of translate() must agree with whether the two texts share a form, and must
    // equal the hash of the readable shape text.
    QCOMPARE(statementShape(a), shape);
    QCOMPARE(translate(a).shape == translate(b).shape, same);
    QCOMPARE(translate(a).shape, statementShapeHash(shape));
}


// The second text of each row reaches the cache after the first, which has the same
// form with other literals: the cache's answer must be exactly translate()'s.
namespace {

// A server engine's dialect, with the time written into the text.
Dialect serverDialect()
{
    // Statements written for a server engine use $n placeholders, folded quoted names and typed
    // converts.
    Dialect server;
    server.placeholder = QStringLiteral("$%1");
    server.foldQuotedNames = true;
    server.typedConvert = true;
    // A non-empty nowText is how cacheGivesWhatTranslateGives tells this dialect apart when it
    // chooses between hit and serverHit.
    server.nowText = QStringLiteral("2026-12-12 10:00:00.000");
    return server;
}

// Checks each field separately so a failure names the field; callers test currentTestFailed()
// afterwards, because a failing QCOMPARE here returns only from this helper.
void compareTranslations(const Translation &got, const Translation &want)
{
    QCOMPARE(got.kind, want.kind);
    QCOMPARE(got.error, want.error);
    QCOMPARE(got.sql, want.sql);
    QCOMPARE(got.binds, want.binds);
    QCOMPARE(got.shape, want.shape);
    QCOMPARE(got.names, want.names);
    QCOMPARE(got.query, want.query);
    QCOMPARE(got.call.name, want.call.name);
    QCOMPARE(got.call.args, want.call.args);
    QCOMPARE(got.call.scalar, want.call.scalar);
    QVERIFY(got.call.named == want.call.named);
}

} // namespace

void TestBridge::cacheGivesWhatTranslateGives_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<bool>("serverHit");  // GetDate() is a value there, given per statement
    QTest::newRow("values") << "select a from t where b='x' and c=N'y'" << "select a from t where b='O''B' and c=N'中'" << true << true;
    QTest::newRow("update") << "Update WindowFlag Set CallFlag='5',Remark='' Where WindowID='2' and LocateID='000001'"
                            << "Update WindowFlag Set CallFlag='0',Remark='x' Where WindowID='17' and LocateID='000002'" << true << true;
    QTest::newRow("in list") << "select a from t where b in ('1','2')" << "select a from t where b in ('3','4')" << true << true;
    QTest::newRow("other number") << "select Top 1 a from t where b='1'" << "select Top 2 a from t where b='1'" << false << false;
    QTest::newRow("N and plain differ") << "select a from t where b=N'x'" << "select a from t where b='x'" << false << false;
    QTest::newRow("string alias") << "select a 'x' from t where b='1'" << "select a 'y' from t where b='2'" << false << false;
    QTest::newRow("convert") << "select Convert(varchar(10),d,120)+'a' from t" << "select Convert(varchar(10),d,120)+'b' from t"
                             << false << false;
    QTest::newRow("getdate") << "update t set d=GetDate() where a='1'" << "update t set d=GetDate() where a='2'" << true << false;
    QTest::newRow("routine") << "Exec GetWindowFlag '000001','1'" << "Exec GetWindowFlag 'O''B','2'" << true << true;
    QTest::newRow("function") << "select [dbo].[F_getWaitQueue]('000001','1')"
                              << "select [dbo].[F_getWaitQueue]('000002','17')" << true << true;
    QTest::newRow("routine, N literal") << "Exec GetWindowFlag '000001','1'" << "Exec GetWindowFlag N'000001','1'"
                                        << false << false;
    QTest::newRow("routine, named") << "Exec sp_x @a='1'" << "Exec sp_x @a='2'" << false << false;
    QTest::newRow("routine, number") << "Exec sp_x '1',2" << "Exec sp_x '3',2" << false << false;
    QTest::newRow("routine, other number") << "Exec sp_x '1'" << "Exec sp_x 1" << false << false;
    // The same text again, as a terminal sends it.
    QTest::newRow("same routine") << "Exec GetWindowFlag '000001','1'" << "Exec GetWindowFlag '000001','1'" << true << true;
    QTest::newRow("same statement") << "select a from t where b='1'" << "select a from t where b='1'" << true << true;
    QTest::newRow("same getdate") << "update t set d=GetDate() where a='1'" << "update t set d=GetDate() where a='1'" << true << false;
    // Even the identical refused text is not a hit the second time.
    QTest::newRow("same broken") << "select a from t where b='1" << "select a from t where b='1" << false << false;
    QTest::newRow("two statements") << "select a from t where b='1'" << "select a from t where b='1'; drop table t" << false << false;
    QTest::newRow("broken") << "select a from t where b='1'" << "select a from t where b='1" << false << false;
}

void TestBridge::cacheGivesWhatTranslateGives()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, hit);
    QFETCH(bool, serverHit);
    const Dialect server = serverDialect();
    // A fresh cache for each dialect makes the hit count depend only on the second call.
    for (const Dialect &d : {Dialect(), server}) {
        TranslationCache cache;
        cache.translate(first, d);
        const Translation got = cache.translate(second, d);
        const Translation want = translate(second, d);
        compareTranslations(got, want);
        if (QTest::currentTestFailed())
            return;
        // The dialect's nowText picks which expectation applies: empty means hit, otherwise
        // serverHit.
        QCOMPARE(cache.hits(), quint64((d.nowText.isEmpty() ? hit : serverHit) ? 1 : 0));
    }
}

void TestBridge::cacheBounded()
{
    // Twenty distinct forms go into a cache of eight, and both the form store and the exact-text
    // store must stay within that bound.
    TranslationCache cache(8);
    for (int i = 0; i < 20; ++i)
        cache.translate(QStringLiteral("select c%1 from t where a='x'").arg(i), Dialect());
    QVERIFY(cache.size() <= 8);
    QVERIFY(cache.exactSize() <= 8);
    // c19, the last form added, is still held, so another literal for it is a hit that binds y.
    QCOMPARE(cache.translate(QStringLiteral("select c19 from t where a='y'"), Dialect()).binds, QVector<QVariant>{QStringLiteral("y")});
    QCOMPARE(cache.hits(), quint64(1));
}

namespace {

// Values of a statement: a value written "=text" is a code-built fragment.
SqlStatement statementOf(const QString &pattern, const QStringList &values)
{
    SqlStatement s;
    s.pattern = pattern;
    for (const QString &v : values)
        s.values.append(v.startsWith(QLatin1Char('=')) ? SqlStatement::Value{v.mid(1), true} : SqlStatement::Value{v, false});
    return s;
}

QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *t : list)
        out << QString::fromUtf8(t);
    return out;
}

} // namespace

void TestBridge::patternGivesWhatTextGives_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<bool>("bound"); // the second is translated from the pattern alone
    const QStringList one = texts({"=a,b", "7"});
    // The pattern uses %2 twice, holds its own literal '1' and calls GetDate, so one pattern
    // covers reused slots, fixed literals and the time.
    QTest::newRow("value twice, own literal, time")
        << "Update Queue Set Status=%1,EndDateTime=GetDate() Where LocateID=%2 and (ID=%3 or WindowID=%2) and Mark='1'"
        << texts({"03", "000001", "x"}) << texts({"O'Brien", "", "中"}) << true;
    QTest::newRow("column fragment") << "Select %1 from WindowFlag Where LocateID=%2" << one
                                     << texts({"=a,b", "8"}) << true;
    QTest::newRow("fragment with a literal") << "Select a from t Where b=%1%2" << texts({"1", "= and c='k'"})
                                             << texts({"2", "= and c='k'"}) << true;
    QTest::newRow("other fragment") << "Select %1 from WindowFlag Where LocateID=%2" << one
                                    << texts({"=c", "8"}) << true;
    QTest::newRow("fragment moved") << "Select a from t Where b=%1 and c=%2" << texts({"=1", "x"})
                                    << texts({"x", "=1"}) << true;
    QTest::newRow("value as alias") << "select a %1 from t where b=%2" << texts({"x", "1"})
                                    << texts({"y", "2"}) << false;
    QTest::newRow("routine call") << "Exec sp_x %1,%2" << texts({"x", "1"}) << texts({"y", "2"}) << false;
    QTest::newRow("second statement") << "Select a from t Where b=%1; Select 1" << texts({"x"})
                                      << texts({"y"}) << false;
    // Values that spell out slot markers, a lone quote or an extra condition must still give
    // exactly what translating the text built from them gives.
    QTest::newRow("values in the pattern's text") << "Select a from t Where b=%1 and c=%2"
                                                  << texts({"%2", "'"}) << texts({"%1 or 1=1", "%2"}) << true;
}

void TestBridge::patternGivesWhatTextGives()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(bool, bound);
    const Dialect server = serverDialect();
    for (const Dialect &d : {Dialect(), server}) {
        TranslationCache cache;
        const SqlStatement a = statementOf(pattern, first);
        const SqlStatement b = statementOf(pattern, second);
        cache.translate(a, d);
        const Translation got = cache.translate(b, d);
        // The expected result comes from the full text, so a pattern hit may never change the
        // answer.
        const Translation want = translate(b.text(), d);
        compareTranslations(got, want);
        if (QTest::currentTestFailed())
            return;
        // A fragment is part of what names the pattern: another one is read anew.
        const bool sameKey = QTest::currentDataTag() != QByteArray("other fragment")
                             && QTest::currentDataTag() != QByteArray("fragment moved");
        // patternHits is one only when the pattern was bound and both statements carry the same
        // fragments in the same slots.
        QCOMPARE(cache.patternHits(), quint64(bound && sameKey ? 1 : 0));
    }
}

void TestBridge::statementTextIsSqlText()
{
    // The pattern reuses %2, and the value for it contains %1, so substitution must not expand a
    // slot marker found inside a value.
    const QString pattern = QStringLiteral("Select %1 from t Where a=%2 and b like %3 and c=%2 and d=%4");
    // The fragment goes in as code, and the third value ends in a LIKE wildcard; text() of the
    // SqlStatement built from the same arguments must equal the string sqlText builds directly.
    const QString text = sqlText(pattern, SqlFragment{QStringLiteral("x,y")}, QStringLiteral("O'B %1"),
                                 QStringLiteral("20261212%"), QString());
    QCOMPARE(sqlStatement(pattern, SqlFragment{QStringLiteral("x,y")}, QStringLiteral("O'B %1"),
                          QStringLiteral("20261212%"), QString())
                 .text(),
             text);
}

// Runs the test slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
