// The board and a ticket page in a real browser (Debian's chromium, headless, driven by
// chromedriver over WebDriver), while queue-sim plays the hall through the real cores of
// the kiosk, the terminals and the controller against queue-server. Skipped when the
// browser cannot start here.
#include "database/engine.h"
#include "serverprocess.h"
#include "server/web/tickettoken.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

// Path of a built program, taken from the HQ_BIN_DIR environment variable.
QString bin(const QString &name)
{
    return qEnvironmentVariable("HQ_BIN_DIR") + QLatin1Char('/') + name;
}

// A minimal WebDriver client: one session, blocking calls.
class Browser {
public:
    // Ends the WebDriver session if one was opened, then kills chromedriver. The DELETE goes to
    // /session/<id> with an empty path.
    ~Browser()
    {
        if (!m_session.isEmpty())
            call("DELETE", QString(), {});
        m_driver.kill();
        m_driver.waitForFinished(5000);
    }

    // Empty on success, else why the browser is not there.
    QString start()
    {
        const QString driver = QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (driver.isEmpty() || chromium.isEmpty())
            return QStringLiteral("chromium or chromedriver is not installed");
        // Listening on port 0 picks a free local port, which is closed again so chromedriver can
        // bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        // The port is read back from m_base, so the driver and this client agree on it.
        m_driver.start(driver, {QStringLiteral("--port=%1").arg(QUrl(m_base).port())});
        if (!m_driver.waitForStarted(5000))
            return QStringLiteral("chromedriver does not start");
        QJsonObject answer;
        // Polls /status up to 50 times, 100 ms apart (about 5 s), until value.ready is true. If it
        // never is, the session request below fails and start() reports that.
        for (int i = 0; i < 50 && !answer.value(QStringLiteral("value")).toObject().value(QStringLiteral("ready")).toBool(); ++i) {
            QTest::qWait(100);
            answer = request("GET", m_base + QStringLiteral("/status"), {});
        }
        // Headless chromium with no sandbox and no GPU in a 1280×720 window, passed as
        // goog:chromeOptions.
        const QJsonObject options{{QStringLiteral("binary"), chromium},
                                  {QStringLiteral("args"), QJsonArray{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                                                     QStringLiteral("--disable-gpu"), QStringLiteral("--window-size=1280,720")}}};
        answer = request("POST", m_base + QStringLiteral("/session"),
                         QJsonObject{{QStringLiteral("capabilities"),
                                      QJsonObject{{QStringLiteral("alwaysMatch"), QJsonObject{{QStringLiteral("goog:chromeOptions"), options}}}}}});
        // An empty sessionId means no session was created, and the whole answer goes into the
        // message.
        m_session = answer.value(QStringLiteral("value")).toObject().value(QStringLiteral("sessionId")).toString();
        return m_session.isEmpty() ? QStringLiteral("chromium does not start: %1").arg(QString::fromUtf8(QJsonDocument(answer).toJson()))
                                   : QString();
    }

    void open(const QString &url) { call("POST", QStringLiteral("/url"), QJsonObject{{QStringLiteral("url"), url}}); }

    // The page's own script answers; the value of `return …`.
    QJsonValue run(const QString &script)
    {
        // Runs the script synchronously with no arguments. WebDriver wraps its result in value,
        // which is unwrapped here.
        return call("POST", QStringLiteral("/execute/sync"),
                    QJsonObject{{QStringLiteral("script"), script}, {QStringLiteral("args"), QJsonArray{}}})
            .value(QStringLiteral("value"));
    }

private:
    // A session command: path is appended to /session/<id>.
    QJsonObject call(const QByteArray &verb, const QString &path, const QJsonObject &body)
    {
        return request(verb, m_base + QStringLiteral("/session/") + m_session + path, body);
    }
    QJsonObject request(const QByteArray &verb, const QString &url, const QJsonObject &body)
    {
        QNetworkRequest r{QUrl(url)};
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        r.setTransferTimeout(60000);
        // GET carries no body; every other verb sends body as JSON.
        QNetworkReply *reply = m_net.sendCustomRequest(r, verb, verb == "GET" ? QByteArray() : QJsonDocument(body).toJson());
        // Blocks in a local event loop until the reply finishes. The 60 s transfer timeout ends
        // the wait if the driver never answers.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // An empty or non-JSON reply yields an empty object, so callers see no value.
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    QProcess m_driver;
    QNetworkAccessManager m_net;
    QString m_base, m_session;
};

// Runs one statement with queue-sql against the data folder and returns its stdout. Callers skip
// the first line and read the second as the first row.
QString sql(const QString &data, const QString &statement)
{
    QProcess p;
    p.start(bin(QStringLiteral("queue-sql")), {QStringLiteral("--database"), data, statement});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestBrowser : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Members are initialised in declaration order, so m_dir already exists when this path is
    // built.
    QString m_data = m_dir.filePath(QStringLiteral("data/"));
    ServerProcess m_server;
    QProcess m_sim;
    QString m_web;
    Browser m_browser;

private slots:
    // Builds the demo database and starts queue-server with its web listener on a free port. It
    // then reads the board's base URL from the server's stderr.
    void initTestCase()
    {
        QProcess init;
        init.start(bin(QStringLiteral("queue-sql")), {QStringLiteral("--database"), m_data, QStringLiteral("--init"), QStringLiteral("--demo")});
        QVERIFY(init.waitForFinished(20000) && init.exitCode() == 0);
        QVERIFY2(m_server.start({QStringLiteral("--database"), m_data, QStringLiteral("--web"), QStringLiteral("127.0.0.1:0")}),
                 qPrintable(m_server.log));
        static const QRegularExpression web(QStringLiteral("web (http://127\\.0\\.0\\.1:\\d+/board/)"));
        // Keeps appending stderr to the log until the web line appears, for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT((m_server.log += QString::fromUtf8(m_server.process.readAllStandardError())).contains(web), 10000);
        m_web = web.match(m_server.log).captured(1);
        // Started last. If no browser can run here, QSKIP in initTestCase skips every test of the
        // class.
        const QString why = m_browser.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // queue-sim is started by the first test and keeps running through the second; it is stopped
    // only here.
    void cleanupTestCase()
    {
        m_sim.kill();
        m_sim.waitForFinished(5000);
    }

    // The board shows the hall's calls as they happen, in the page that was opened once.
    void boardFollowsTheHall()
    {
        // The store ID 000001 is appended to the /board/ URL.
        m_browser.open(m_web + QStringLiteral("000001"));
        QTRY_COMPARE_WITH_TIMEOUT(m_browser.run(QStringLiteral("return document.getElementById('store').textContent")).toString(),
                                  QStringLiteral("示范营业厅"), 10000);
        // A marker set on the window lasts only while the page is not reloaded, so reading 1 later
        // proves the board updated in place.
        QCOMPARE(m_browser.run(QStringLiteral("window.loadedOnce = 1; return document.getElementById('nowNum').textContent")).toString(),
                 QStringLiteral("—"));
        // Plays the hall against the server's TCP address. The ticket test below relies on this
        // running process.
        m_sim.start(bin(QStringLiteral("queue-sim")),
                    {QStringLiteral("--server"), m_server.tcpAddress(), QStringLiteral("--stores"), QStringLiteral("0"),
                     QStringLiteral("--minutes"), QStringLiteral("0.25"), QStringLiteral("--arrivals"), QStringLiteral("60"),
                     QStringLiteral("--service"), QStringLiteral("15"), QStringLiteral("--quiet")});
        QVERIFY(m_sim.waitForStarted(10000));
        // Waits up to 20 s for nowNum to show a ticket such as A12: one letter from A to C, then
        // digits.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_browser.run(QStringLiteral("return document.getElementById('nowNum').textContent")).toString().contains(QRegularExpression(QStringLiteral("^[ABC]\\d+$"))),
            20000);
        const QString shown = m_browser.run(QStringLiteral("return document.getElementById('nowNum').textContent")).toString();
        // Beside what the page shows, the database must hold a started ticket of business 000001.
        QVERIFY(sql(m_data, QStringLiteral("select ServiceTypeID from Queue where StartDateTime is not null")).contains(QLatin1String("0000")));
        QCOMPARE(m_browser.run(QStringLiteral("return window.loadedOnce")).toInt(), 1);  // no reload
        // At least one window element is marked serving. On failure the shown number is printed.
        QVERIFY2(m_browser.run(QStringLiteral("return document.querySelectorAll('.w.serving').length")).toInt() >= 1, qPrintable(shown));
    }

    // A waiting ticket's page: the number before it falls, then the window appears.
    void ticketPositionFallsThenWindow()
    {
        // The last waiting ticket with most people before it.
        QString id;
        // Waits up to 30 s for a waiting (Status '00') A ticket while at least four A tickets wait
        // in all. The highest ID is taken as the one with most people before it.
        QTRY_VERIFY_WITH_TIMEOUT(!(id = sql(m_data, QStringLiteral("select Top 1 ID from Queue where Status='00' and ServiceTypeID='000001' "
                                                                  "order by ID desc")).section(QLatin1Char('\n'), 1, 1).trimmed()).isEmpty()
                                     && sql(m_data, QStringLiteral("select count(*) from Queue where Status='00' and ServiceTypeID='000001'"))
                                                .section(QLatin1Char('\n'), 1, 1).toInt() >= 4,
                                 30000);
        // Opens the same database directly, without applying the schema, to read the ticket
        // secret.
        database::OpenOptions o;
        o.applySchema = false;
        QString error;
        auto db = database::openDatabase(database::parseLocation(m_data), &error, o);
        QVERIFY2(db, qPrintable(error));
        // Tokens built from the stored secret are what the ticket page checks in its t parameter.
        const web::TicketToken tokens(web::loadSecret(*db, false, &error));
        QVERIFY(tokens.usable());
        // m_web is changed in place from /board/ to /ticket/, and this is its last use.
        m_browser.open(m_web.replace(QLatin1String("/board/"), QLatin1String("/ticket/")) + id + QStringLiteral("?t=") + tokens.tokenFor(id));
        const QString before = QStringLiteral("return document.getElementById('before').textContent");
        // Waits until the before text ends with the people unit. On failure the id and the page
        // text are printed.
        QTRY_VERIFY2_WITH_TIMEOUT(m_browser.run(before).toString().endsWith(QStringLiteral(" 人")),
                                  qPrintable(id + QLatin1Char(' ') + m_browser.run(QStringLiteral("return document.body.innerText")).toString()), 10000);
        // The count is the part before the space.
        const int first = m_browser.run(before).toString().section(QLatin1Char(' '), 0, 0).toInt();
        QVERIFY(first >= 1);
        // Samples the before text every 100 ms and appends it to window.seen only when it differs
        // from the last entry, so changes can be counted later.
        m_browser.run(QStringLiteral("window.loadedOnce = 1; window.seen = []; setInterval(function () {"
                                     " var b = document.getElementById('before').textContent; if (window.seen[window.seen.length - 1] !== b)"
                                     " window.seen.push(b); }, 100); return 0"));
        // Empty until the called element is displayed as a block, then its text.
        const QString called = QStringLiteral("return document.getElementById('called').style.display === 'block' ? "
                                              "document.getElementById('called').textContent : ''");
        // Four tickets or more before it, at the two windows that serve A, 15 s each on
        // average: often a minute and more, and 90 s was once too short on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(m_browser.run(called).toString().contains(QRegularExpression(QStringLiteral("^请到 \\d+ 号窗口$"))), 180000);
        const QJsonArray seen = m_browser.run(QStringLiteral("return window.seen")).toArray();
        // Either the count changed at least once, or the ticket was first in line and had no lower
        // count to show.
        QVERIFY2(seen.size() >= 2 || first == 1, qPrintable(QString::fromUtf8(QJsonDocument(seen).toJson(QJsonDocument::Compact))));
        QCOMPARE(m_browser.run(QStringLiteral("return window.loadedOnce")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBrowser)
#include "tst_browser.moc"
