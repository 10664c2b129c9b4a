// The printed ticket carries a QR code of its web page on both layouts, and none when the
// kiosk has no page address to give.
#include "gatewayfixture.h"
#include "scripteddialogs.h"

#include "foundation/ticketlink.h"
#include "kiosk/kioskcore.h"
#include "kiosk/ticketrender.h"
#include "server/web/tickettoken.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace kiosk;

namespace {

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
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

} // namespace

class TestTicketQr : public QObject {
    Q_OBJECT

private slots:
    void codeOfAnAddress()
    {
        int width = 0;
        const QVector<bool> m = qrCode(QStringLiteral("https://hall.example/ticket/20260310093512A001000001?t=abcdefghijklmnopqrstuv"), &width);
        QVERIFY(width >= 21 && (width - 17) % 4 == 0);  // a QR version's side
        QCOMPARE(m.size(), width * width);
        // The finder pattern's dark ring and its light one, top left.
        QVERIFY(m.at(0) && m.at(6) && m.at(6 * width) && !m.at(width + 1) && m.at(2 * width + 2));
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
        GatewayFixture f(QStringLiteral("-1"));
        QTemporaryDir app;
        QByteArray key;
        QString error;
        if (secret)
            key = web::loadSecret(f.db(), true, &error);
        KioskSettings settings;
        settings.LocateID = QStringLiteral("000001");
        settings.info.Print = fixedPage;
        KioskLayout layout;
        layout.TicketUrl = base;
        ScriptedDialogs dialogs;
        RecordingPrinter printer;
        foundation::IniFile(app.filePath(QStringLiteral("PrintSys.ini"))).writeString(QStringLiteral("Number3"), QStringLiteral("ID1"), QStringLiteral("1"));
        KioskCore k(*f.gateway, settings, layout, dialogs, printer, app.path() + QLatin1Char('/'));
        k.StartService();
        k.TakeTicketed(1);
        QCOMPARE(printer.printed.size(), 1);
        const TicketData &t = printer.printed.first();
        QVERIFY(!t.id.isEmpty());
        if (base.isEmpty() || !secret) {
            QCOMPARE(t.ticketUrl, QString());
            return;
        }
        QCOMPARE(t.ticketUrl, QStringLiteral("https://hall.example/q/ticket/%1?t=%2").arg(t.id, web::TicketToken(key).tokenFor(t.id)));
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
            renderFixedPage(p, t, 320, QStringLiteral("2026-03-10 09:35:12"));
            const int top = fixedLayout(t).QRSysData1 + 20;
            area = QRect(0, top, 100, 100);
        } else {
            QString error;
            QVERIFY(renderTemplate(p, builtInTemplate(), t, 320, &error));
            area = QRect(220, 194, 90, 90);
        }
        p.end();
        const int n = dark(image, area);
        QVERIFY2(code ? n > area.width() * area.height() / 5 : n == 0, qPrintable(QString::number(n)));
    }
};

QTEST_MAIN(TestTicketQr)
#include "tst_ticketqr.moc"
