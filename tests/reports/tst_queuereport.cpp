/*
 * Runs the programs end to end: queue-sql builds a demo database and inserts four tickets,
 * queue-server serves it with per-program keys, and queue-report connects through a MidSys.ini
 * that names the server and the reports key. Each data row gives queue-report its report and
 * options; the test then checks texts in the written .csv, or in the shared strings inside the
 * .xlsx. Stopping the server returns its log, which must not hold "not listed".
 */
#include "serverprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// queue-report connects as the programs do (here through queue-server) and writes a
// report as .xlsx or .csv.
class TestQueueReport : public QObject {
    Q_OBJECT

    static QString bin(const QString &name) { return qEnvironmentVariable("HQ_BIN_DIR") + QLatin1Char('/') + name; }

    // Runs one built program, merges stdout then stderr into out, and returns its exit code.
    static int run(const QString &program, const QStringList &args, QString *out = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The registry variable names a path that does not exist, so no file at that path can feed
        // the child.
        env.insert(QStringLiteral("HALLQUEUE_REGISTRY"), QStringLiteral("/nonexistent/registry.ini"));
        p.setProcessEnvironment(env);
        p.start(bin(program), args);
        // Closing stdin gives the child end-of-file at once if it reads input.
        p.closeWriteChannel();
        // Waits at most 60 s for the child to finish.
        p.waitForFinished(60000);
        const QString text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        if (out)
            *out = text;
        return p.exitCode();
    }

    static QString read(const QString &path)
    {
        QFile f(path);
        // Returns an empty string if the file can't be opened, so every expected text then fails
        // with the missing file visible.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void reportsThroughServer_data();
    void reportsThroughServer();
};

void TestQueueReport::reportsThroughServer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");       // written file's suffix
    // For .csv these are whole lines or parts of lines; for .xlsx they are strings stored in the
    // workbook.
    QTest::addColumn<QStringList>("expect");  // in the file (the .xlsx's shared strings)
    QTest::newRow("grouped by service, xlsx") << QStringList{QStringLiteral("group"), QStringLiteral("--group"), QStringLiteral("0")}
                                              << QStringLiteral("xlsx")
                                              << QStringList{QStringLiteral("排队号码汇总分析报表"), QStringLiteral("个人业务"), QStringLiteral("合计: 2行")};
    QTest::newRow("days, csv") << QStringList{QStringLiteral("days"), QStringLiteral("--store"), QStringLiteral("000001")} << QStringLiteral("csv")
                               << QStringList{QStringLiteral("日期,营业厅名称,个人业务|数量,对公业务|数量,理财咨询|数量"),
                                              QStringLiteral("2026-03-09,示范营业厅,2,1,0"), QStringLiteral("2026-03-10,示范营业厅,1,0,0")};
    QTest::newRow("monitor by store, csv") << QStringList{QStringLiteral("monitor"), QStringLiteral("--store"), QStringLiteral("000001")} << QStringLiteral("csv")
                                           << QStringList{QStringLiteral("示范营业厅,1,3,3,0,1,3,1,0,0,0,0,0")};
}

void TestQueueReport::reportsThroughServer()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(QStringList, expect);
    QTemporaryDir dir;
    // The database folder path ends with a slash.
    const QString data = dir.filePath(QStringLiteral("data/"));
    QString out;
    // Creates the database with the demo store and its services.
    QCOMPARE(run(QStringLiteral("queue-sql"), {QStringLiteral("--database"), data, QStringLiteral("--init"), QStringLiteral("--demo")}, &out), 0);
    // Three tickets of service A at window 1, one of B waiting.
    QCOMPARE(run(QStringLiteral("queue-sql"),
                 {QStringLiteral("--database"), data,
                  QStringLiteral("Insert Into QueueBackup(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,LocateID,WindowID,UserCode) "
                                 "Values ('T1','000001','001','02','2026-03-09 09:00:00','2026-03-09 09:30:00','2026-03-09 09:35:00','000001','1','000001')"),
                  QStringLiteral("Insert Into QueueBackup(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,LocateID,WindowID,UserCode) "
                                 "Values ('T2','000001','002','02','2026-03-09 10:00:00','2026-03-09 10:02:00','2026-03-09 10:30:00','000001','1','000001')"),
                  QStringLiteral("Insert Into QueueBackup(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID,WindowID,UserCode) "
                                 "Values ('T3','000002','001','02','2026-03-09 11:00:00','000001','','')"),
                  QStringLiteral("Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,LocateID,WindowID,UserCode) "
                                 "Values ('T4','000001','001','02','2026-03-10 09:00:00','2026-03-10 09:01:00','2026-03-10 09:03:00','000001','1','000002')")},
                 &out),
             0);
    ServerProcess server;
    // The server's log is shown if it fails to start.
    QVERIFY2(server.startKeyed(data, dir.path()), qPrintable(server.log));
    QDir(dir.path()).mkpath(QStringLiteral("app"));
    QFile midsys(dir.filePath(QStringLiteral("app/MidSys.ini")));
    QVERIFY(midsys.open(QIODevice::WriteOnly));
    // queue-report has the reports' key and list.
    midsys.write(QStringLiteral("[Connect]\nConnectType=1\nHostName=%1\nAccessKey=%2\n")
                     .arg(server.tcpAddress(), ServerProcess::keyFor(QStringLiteral("reports")))
                     .toUtf8());
    midsys.close();
    const QString target = dir.filePath(QStringLiteral("report.") + file);
    // Options are app folder, the row's report and options, the date range, then --csv or --xlsx
    // with the target path.
    const int code = run(QStringLiteral("queue-report"),
                         QStringList{QStringLiteral("--app-dir"), dir.filePath(QStringLiteral("app"))} + args
                             + QStringList{QStringLiteral("--from"), QStringLiteral("2026-03-09"), QStringLiteral("--to"), QStringLiteral("2026-03-10"),
                                           QStringLiteral("--") + file, target},
                         &out);
    QVERIFY2(code == 0, qPrintable(out));
    QString text = read(target);
    // An .xlsx is a zip, so its text is read from the shared-strings part via unzip instead.
    if (file == QLatin1String("xlsx")) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), target, QStringLiteral("xl/sharedStrings.xml")});
        unzip.waitForFinished(10000);
        text = QString::fromUtf8(unzip.readAllStandardOutput());
    }
    for (const QString &e : expect)
        QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral("\n---\n") + text));
    // Stops the server before reading its log.
    const QString log = server.stop();
    QVERIFY2(!log.contains(QLatin1String("not listed")), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestQueueReport)
#include "tst_queuereport.moc"
