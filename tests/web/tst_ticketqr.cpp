// The printed ticket carries a QR code of its web page on both layouts, and none when the
// kiosk has no page address to give.
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "database/sqlquote.h"
#include "foundation/ticketlink.h"
#include "kiosk/kioskcore.h"
#include "kiosk/ticketrender.h"
#include "server/web/tickettoken.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace kiosk;

namespace {

// Records every ticket handed to either print path and returns an empty error string.
struct RecordingPrinter : TicketPrinter {
    QVector<TicketData> printed;
    QString printFixedPage(const TicketData &t) override
    {
        printed << t;
        return {};
    }
    QString printTemplate(const TicketData &t, const QString &) override
    {
        printed << t;
        return {};
    }
};

// Dark pixels of a region of a drawn ticket.
int dark(const QImage &image, const QRect &r)
{
    // Counts the pixels inside r, edges included, whose grey level is below 128.
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

// The demo store's kiosk, taking one A ticket.
struct KioskRun {
    GatewayFixture f{QStringLiteral("-1")};
    QTemporaryDir app;
    KioskSettings settings;
    KioskLayout layout;
    ScriptedDialogs dialogs;
    RecordingPrinter printer;
    std::unique_ptr<KioskCore> core;

    KioskRun()
    {
        settings.LocateID = QStringLiteral("000001");
        // Written before any core exists, because take() hands this app folder to KioskCore.
        foundation::IniFile(app.filePath(QStringLiteral("PrintSys.ini"))).writeString(QStringLiteral("Number3"), QStringLiteral("ID1"), QStringLiteral("1"));
    }
    void sql(const QString &s)
    {
        // Any failing statement aborts the whole run, printing the error and the statement.
        const database::Result r = f.db().execute(s);
        if (!r.ok())
            qFatal("%s in %s", qPrintable(r.error), qPrintable(s));
    }
    // Builds the core from the current settings and layout, so tests set those first. It then
    // starts service and takes one ticket.
    void take()
    {
        core = std::make_unique<KioskCore>(*f.gateway, settings, layout, dialogs, printer, app.path() + QLatin1Char('/'));
        core->StartService();
        core->TakeTicketed(1);
    }
};

} // namespace

class TestTicketQr : public QObject {
    Q_OBJECT

private slots:
    void codeOfAnAddress()
    {
        int width = 0;
        const QVector<bool> m = qrCode(QStringLiteral("https://hall.example/ticket/20260310093512A001000001?t=abcdefghijklmnopqrstuv"), &width);
        // QR sides are 21, 25, 29 and so on: 17 plus four per version.
        QVERIFY(width >= 21 && (width - 17) % 4 == 0);  // a QR version's side
        QCOMPARE(m.size(), width * width);
        // The finder pattern's dark ring and its light one, top left.
        QVERIFY(m.at(0) && m.at(6) && m.at(6 * width) && !m.at(width + 1) && m.at(2 * width + 2));
        // Empty text gives an empty matrix.
        QVERIFY(qrCode(QString(), &width).isEmpty());
    }

    // The kiosk gives each ticket its page's address, token included, on both print
    // paths; with no address configured or no secret in the database, none.
    void kioskGivesTheAddress_data()
    {
        QTest::addColumn<bool>("fixedPage");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("secret");
        QTest::newRow("fixed page") << true << QStringLiteral("https://hall.example/q") << true;
        QTest::newRow("template") << false << QStringLiteral("https://hall.example/q/") << true;
        QTest::newRow("no address") << true << QString() << true;
        QTest::newRow("no secret yet") << false << QStringLiteral("https://hall.example/q/") << false;
    }
    void kioskGivesTheAddress()
    {
        QFETCH(bool, fixedPage);
        QFETCH(QString, base);
        QFETCH(bool, secret);
        KioskRun k;
        QByteArray key;
        QString error;
        // Only rows with a secret call loadSecret; the other row expects no address.
        if (secret)
            key = web::loadSecret(k.f.db(), true, &error);
        k.settings.info.Print = fixedPage;
        k.layout.TicketUrl = base;
        k.take();
        QCOMPARE(k.printer.printed.size(), 1);
        const TicketData &t = k.printer.printed.first();
        QVERIFY(!t.id.isEmpty());
        // Either missing piece gives an empty ticketUrl, whichever print path is used.
        if (base.isEmpty() || !secret) {
            QCOMPARE(t.ticketUrl, QString());
            return;
        }
        QCOMPARE(t.ticketUrl, QStringLiteral("https://hall.example/q/ticket/%1?t=%2").arg(t.id, web::TicketToken(key).tokenFor(t.id)));
    }

    // With [System] WaitEstimate the kiosk's waiting text adds the estimate of the ticket
    // pages: 8 A services (Q1 2 min, Q3 6 min), windows 1 and 3 staffed, 4 waiting.
    void kioskWaitText_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("text");
        QTest::newRow("on") << true << QStringLiteral("您前面有4位用户等候.... 预计等候 4–15 分钟");
        QTest::newRow("off") << false << QStringLiteral("您前面有4位用户等候....");
    }
    void kioskWaitText()
    {
        QFETCH(bool, on);
        QFETCH(QString, text);
        KioskRun k;
        k.settings.info.WaitEstimate = on;
        // Staffs windows 1 and 3, so two windows serve A.
        k.sql(QStringLiteral("Update WindowStatus_Config Set UserCode='000001' Where LocateID='000001' and WindowID in (1,3)"));
        // Today's tickets: the kiosk archives earlier days' at its start.
        const QString today = QDate::currentDate().toString(Qt::ISODate) + QLatin1Char(' ');
        // Service lengths in seconds. Sorted they run 60…480, with Q1 at 120 s and Q3 at 360 s.
        const int durations[] = {480, 60, 420, 120, 360, 180, 300, 240};
        for (int i = 0; i < 8; ++i)
            k.sql(database::sqlText(QStringLiteral("Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,StartDateTime,EndDateTime,"
                                                   "LocateID,WindowID,IsMove) Values (%1,'000001','9','02',%2,%2,%3,'000001','1',0)"),
                                    QStringLiteral("F%1").arg(i), today + QStringLiteral("00:00:00"),
                                    today + QTime(0, 0).addSecs(durations[i]).toString(QStringLiteral("HH:mm:ss"))));
        // Four waiting tickets at 00:00:01, all ahead of the ticket the kiosk takes.
        for (int i = 0; i < 4; ++i)
            k.sql(database::sqlText(QStringLiteral("Insert Into Queue(ID,ServiceTypeID,QueueNum,Status,InDateTime,LocateID,IsMove) "
                                                   "Values (%1,'000001','8','00',%2,'000001',0)"),
                                    QStringLiteral("W%1").arg(i), today + QStringLiteral("00:00:01")));
        k.take();
        // The text fits before × Q1 / windows up to (before + 1) × Q3 / windows in minutes: 4×2/2
        // = 4 and 5×6/2 = 15.
        QCOMPARE(k.core->prompt().LBWait, text);
    }

    void bothLayouts_data()
    {
        QTest::addColumn<bool>("fixedPage");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("code");
        const QString url = QStringLiteral("https://hall.example/ticket/X?t=abcdefghijklmnopqrstuv");
        QTest::newRow("fixed page") << true << url << true;
        QTest::newRow("fixed page, no address") << true << QString() << false;
        QTest::newRow("template") << false << url << true;
        QTest::newRow("template, no address") << false << QString() << false;
    }
    void bothLayouts()
    {
        QFETCH(bool, fixedPage);
        QFETCH(QString, url);
        QFETCH(bool, code);
        TicketData t;
        t.letter = QStringLiteral("A");
        t.number = QStringLiteral("001");
        t.id = QStringLiteral("20260310093512A001000001");
        t.ticketUrl = url;
        QImage image(320, 700, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QRect area;
        if (fixedPage) {
            // Draws the fixed layout 320 px wide. The code is looked for in a 100 px square
            // starting 20 px below QRSysData1.
            renderFixedPage(p, t, 320, QStringLiteral("2026-03-10 09:35:12"));
            const int top = fixedLayout(t).QRSysData1 + 20;
            area = QRect(0, top, 100, 100);
        } else {
            QString error;
            QVERIFY(renderTemplate(p, builtInTemplate(), t, 320, &error));
            // The built-in template's code area, checked as a 90 px square.
            area = QRect(220, 194, 90, 90);
        }
        p.end();
        const int n = dark(image, area);
        // With a code, more than a fifth of the area must be dark; without one, not a single
        // pixel.
        QVERIFY2(code ? n > area.width() * area.height() / 5 : n == 0, qPrintable(QString::number(n)));
    }
};

QTEST_MAIN(TestTicketQr)
#include "tst_ticketqr.moc"
