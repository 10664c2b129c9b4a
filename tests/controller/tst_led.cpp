/*
 * Checks LED screen drawing and sending. It covers the call history kept by LedScreens, the layout
 * and colours drawn by TSelfBigLed and TSelfSmallLed, and the ClosedWindows watch. It also covers
 * the fallback for unsupported settings, the serial frame bytes and the sender that writes frames
 * to a folder. Drawn images are read pixel by pixel through count and bandHeight, which know only
 * pure red, yellow and green. Frames go to NullSender, which records port, baud, address and size
 * so each case can check where a screen would be sent. Setup gives every case a temporary INI file
 * and a fresh TContrSysInfo.
 */
#include "controller/closedwindows.h"
#include "controller/led.h"
#include "controller/ledsender.h"

#include "foundation/inifile.h"
#include "gatewayfixture.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QtTest>

using namespace controller;

namespace {

// Records each frame instead of sending it, as one "port/baud/address/WxH" string per call.
struct NullSender : LedSender {
    QStringList sent;
    void dispLed(const QImage &, int port, int baud, int address, int width, int height) override
    {
        sent << QStringLiteral("%1/%2/%3/%4x%5").arg(port).arg(baud).arg(address).arg(width).arg(height);
    }
};

// The codes count returns for pure red, yellow and green; any other colour is 0.
enum Lit { Red = 1, Yellow = 2, Green = 3 };

// Counts the pixels of a colour code in a rectangle.
int count(const QImage &img, int code, QRect r = QRect())
{
    // A null rectangle means the whole image.
    if (r.isNull())
        r = img.rect();
    int n = 0;
    // Both loops also stop at the image edge, so a rectangle reaching past it counts only the
    // pixels inside.
    for (int y = r.top(); y <= r.bottom() && y < img.height(); ++y)
        for (int x = r.left(); x <= r.right() && x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Only exact colours match, so blended edge pixels count as none.
            const int got = c == QColor(255, 0, 0) ? 1 : c == QColor(255, 255, 0) ? 2 : c == QColor(0, 255, 0) ? 3 : 0;
            // The comparison adds 1 for a match and 0 otherwise.
            n += got == code;
        }
    return n;
}

// Height of the band of rows holding pixels of a colour.
int bandHeight(const QImage &img, int code, QRect r)
{
    // The band runs from the first to the last row holding the colour, gaps included; rows 3 and 9
    // give 7, and no such row gives 0.
    int top = -1, bottom = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        if (count(img, code, QRect(r.left(), y, r.width(), 1))) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    return top < 0 ? 0 : bottom - top + 1;
}

// Members construct in declaration order, so dir exists before ini takes a path inside it.
struct Setup {
    QTemporaryDir dir;
    foundation::IniFile ini{dir.filePath(QStringLiteral("QueueSys.ini"))};
    TContrSysInfo info;
    NullSender sender;
    QStringList warnings;
    std::unique_ptr<TSelfLed> make(bool big)
    {
        // Warnings are collected so that cases can count them.
        const LedWarning warn = [this](const QString &w) { warnings << w; };
        if (big)
            return std::make_unique<TSelfBigLed>(ini, info, sender, warn);
        return std::make_unique<TSelfSmallLed>(ini, info, sender, warn);
    }
};

// For the eye: HQ_SCREENSHOT_DIR=… keeps the drawn screens, four times enlarged.
void keep(const QImage &img, const QString &name)
{
    // Screens are saved only when the variable is set; otherwise nothing is written.
    const QString dir = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        img.scaled(img.size() * 4).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Builds a call with a number; LedAddr defaults to 7. Welcome and pause cases pass an empty letter
// and number.
TCorvin call(const QString &letter, const QString &number, const QString &window, int addr = 7)
{
    TCorvin c;
    c.ServiceType = letter;
    c.QueueNum = number;
    c.WindowID = window;
    c.LedAddr = addr;
    c.HasNumber = true;
    return c;
}

} // namespace

class TestLed : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Pixel counts and band heights below depend on this font, so the run stops early without
        // it.
        QVERIFY2(QFontInfo(TSelfLed::ledFont(13)).family().contains(QLatin1String("WenQuanYi")),
                 "the CJK font fonts-wqy-microhei is needed");
    }

    void historyKeepsTheNewestOnTop()
    {
        // History length 3: four calls leave 004, 003 and 002, newest first.
        LedScreens screens(3, nullptr, nullptr, {});
        for (int i = 1; i <= 4; ++i)
            screens.UpdateScreens(1, QString(), QString(), call(QStringLiteral("A"), QStringLiteral("00%1").arg(i), QStringLiteral("1")));
        QCOMPARE(screens.history().size(), 3);
        QCOMPARE(screens.history().at(0).QueueNum, QStringLiteral("004"));
        QCOMPARE(screens.history().at(2).QueueNum, QStringLiteral("002"));
        // A pause or a welcome leaves the history alone.
        screens.UpdateScreens(2, QString(), QString(), call(QString(), QString(), QStringLiteral("1")));
        QCOMPARE(screens.history().at(0).QueueNum, QStringLiteral("004"));
        QStringList warnings;
        // A length of 20 is cut to 15, with one warning.
        LedScreens tooMany(20, nullptr, nullptr, [&warnings](const QString &w) { warnings << w; });
        QCOMPARE(tooMany.history().size(), 15);
        QCOMPARE(warnings.size(), 1);
    }

    // "办理业务" only on a screen wider than 128 pixels; it is the last, green piece.
    void bigScreenWording_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wording");
        QTest::newRow("128") << 128 << false;
        QTest::newRow("192") << 192 << true;
    }
    void bigScreenWording()
    {
        QFETCH(int, width);
        QFETCH(bool, wording);
        Setup s;
        s.info.BigLedWidth = width;
        s.info.BigLedHeight = 32;
        s.info.BigLedLeft = 0;
        s.info.BigLedTop = 0;
        auto big = s.make(true);
        big->DrawBigScreen({{QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("3")}, {}});
        const QFontMetrics fm(TSelfLed::ledFont(13));
        // end is the width of the call text in the 13-pixel font; green is looked for only to its
        // right in the top 16-pixel row.
        const int end = fm.horizontalAdvance(QStringLiteral("请A1号到3号窗"));
        QCOMPARE(count(big->BImage(), Green, QRect(end, 0, width - end, 16)) > 0, wording);
        QVERIFY(count(big->BImage(), Yellow) > 0);  // the window
        QVERIFY(count(big->BImage(), Red) > 0);     // letter and number
        QCOMPARE(count(big->BImage(), Red, QRect(0, 16, width, 16)), 0);  // the empty second row
        // The big screen's frame is expected on port 2 at 115200 baud, address 2, at its
        // configured size.
        QCOMPARE(s.sender.sent, QStringList{QStringLiteral("2/115200/2/%1x32").arg(width)});
        keep(big->BImage(), QStringLiteral("led-big-%1").arg(width));
    }

    void windowNumberFont_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("pixels");
        QTest::newRow("window 5: 18") << "5" << 18;
        QTest::newRow("window 12: 14") << "12" << 14;
    }
    void windowNumberFont()
    {
        QFETCH(QString, window);
        QFETCH(int, pixels);
        Setup s;
        s.info.SmallWidth = 96;
        s.info.SmallHeight = 32;
        s.info.SmallLines = 2;
        // Two lines with the window number shown, so the number is drawn in yellow within the left
        // 26 columns.
        s.info.IsWinID = true;
        auto small = s.make(false);
        small->DrawWindowScreen(1, QString(), QString(), call(QStringLiteral("A"), QStringLiteral("1"), window));
        keep(small->SImage(), QStringLiteral("led-window-%1").arg(window));
        const int h = bandHeight(small->SImage(), Yellow, QRect(0, 0, 26, 32));
        // Digits are about 0.7 of the pixel size high.
        QVERIFY2(h >= pixels * 6 / 10 && h <= pixels, qPrintable(QString::number(h)));
        const QFontMetrics fm(TSelfLed::ledFont(pixels));
        QCOMPARE(count(small->SImage(), Yellow, QRect(26, 0, 70, 32)), 0);  // the label ends at x = 25
        Q_UNUSED(fm)
    }

    // A welcome in the initial colour (green), a pause in the pause colour (red).
    void modeColours_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("lit");
        QTest::addColumn<int>("dark");
        QTest::newRow("welcome") << 0 << int(Green) << int(Red);
        QTest::newRow("pause") << 2 << int(Red) << int(Green);
    }
    // Address 9 passed with the call is the one reaching the sender; the small screen goes to port
    // 3.
    void modeColours()
    {
        QFETCH(int, mode);
        QFETCH(int, lit);
        QFETCH(int, dark);
        Setup s;
        s.info.SmallWidth = 96;
        s.info.SmallHeight = 16;
        auto small = s.make(false);
        small->DrawWindowScreen(mode, QStringLiteral("1号窗口"), QStringLiteral("暂停服务"), call(QString(), QString(), QStringLiteral("1"), 9));
        QVERIFY(count(small->SImage(), lit) > 10);
        QCOMPARE(count(small->SImage(), dark), 0);
        QCOMPARE(s.sender.sent, QStringList{QStringLiteral("3/115200/9/96x16")});
    }

    // A pause and a closed window say so, in the pause colour where the idle text stands:
    // each screen equals the idle layout drawn with the text it should show.
    void pausedAndClosedScreens_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("shown");
        // Without a remark, or with one that does not speak of a pause, PausedText is shown. A
        // remark saying pause is shown as it stands.
        QTest::newRow("pause, remark is the business") << 2 << QStringLiteral("个人业务") << PausedText;
        QTest::newRow("pause, no remark") << 2 << QString() << PausedText;
        QTest::newRow("pause, remark says pause")
            << 2 << QStringLiteral("暂停，请到2号窗口") << QStringLiteral("暂停，请到2号窗口");
        QTest::newRow("closed") << int(ScreenClosed) << QStringLiteral("个人业务") << ClosedText;
    }
    void pausedAndClosedScreens()
    {
        QFETCH(int, mode);
        QFETCH(QString, remark);
        QFETCH(QString, shown);
        Setup s;
        // With the idle text red like a pause, a welcome screen drawn with the expected text
        // serves as the reference image.
        s.ini.writeInteger(QStringLiteral("SelfLed"), QStringLiteral("INITColor"), 1); // the idle text red, as a pause
        s.info.SmallWidth = 96;
        s.info.SmallHeight = 16;
        auto small = s.make(false);
        small->DrawWindowScreen(0, shown, QString(), call(QString(), QString(), QStringLiteral("1"), 9));
        const QImage expected = small->SImage();
        small->DrawWindowScreen(mode, QStringLiteral("1号窗口"), remark,
                                call(QString(), QString(), QStringLiteral("1"), 9));
        keep(small->SImage(), QStringLiteral("led-mode%1").arg(mode));
        QVERIFY(count(expected, Red) > 10);
        // The pause or closed screen must match that reference pixel for pixel.
        QCOMPARE(small->SImage(), expected);
        QCOMPARE(s.sender.sent.last(), QStringLiteral("3/115200/9/96x16"));
    }

    // A clerk who leaves closes the window's row: its screen says so once; the first look
    // only learns, a window that stays closed is not redrawn, and a reopened one is left
    // to its welcome.
    void closedWindowsWatch()
    {
        GatewayFixture f(QStringLiteral("-1"));
        // Records each redraw as "mode:window@address" instead of drawing.
        struct Recorder : Screens {
            QStringList drawn;
            void UpdateScreens(int mode, const QString &, const QString &, const TCorvin &c) override
            {
                drawn << QStringLiteral("%1:%2@%3").arg(mode).arg(c.WindowID).arg(c.LedAddr);
            }
        } screens;
        ClosedWindows watch(*f.gateway, QStringLiteral("000001"), screens);
        const auto setStatus = [&](int window, const QString &status) {
            QVERIFY(f.gateway->ExecSql(
                database::sqlText(QStringLiteral("Update WindowStatus_Config set Status=%1 where LocateID='000001' "
                                                 "and WindowID=%2"),
                                  status, QString::number(window))));
        };
        // Window 3 is already closed at the first check, which only learns the state and draws
        // nothing.
        setStatus(3, database::windowstatus::Closed);
        watch.check();
        QCOMPARE(screens.drawn, QStringList());
        setStatus(2, database::windowstatus::Closed);
        watch.check();
        watch.check();
        // Window 2 closing after that is drawn once, even across two checks.
        QCOMPARE(screens.drawn, QStringList{QStringLiteral("4:2@2")});
        setStatus(2, database::windowstatus::LoggedIn);
        watch.check();
        setStatus(2, database::windowstatus::Closed);
        watch.check();
        // Reopening and closing window 2 again gives a second redraw.
        QCOMPARE(screens.drawn.size(), 2);
    }

    void unsupportedValuesFallBack()
    {
        Setup s;
        s.ini.writeInteger(QStringLiteral("SelfLed"), QStringLiteral("PAUSEColor"), 7);
        s.info.SmallWidth = 96;
        s.info.SmallHeight = 32;
        s.info.SmallLines = 2;
        s.info.IsWinID = true;
        auto small = s.make(false);
        // The unsupported pause colour 7 is replaced by 1 when the screen is made.
        QCOMPARE(small->PAUSEColor, 1);
        small->DrawWindowScreen(1, QString(), QString(), call(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("31")));
        // Two warnings in all, from construction and drawing together; the window "31" is still
        // drawn.
        QCOMPARE(s.warnings.size(), 2);
        QVERIFY(count(small->SImage(), Yellow) > 0);  // "31" drawn as it is
    }

    void serialFrame()
    {
        QImage img(5, 2, QImage::Format_RGB32);
        img.fill(Qt::black);
        img.setPixel(0, 0, qRgb(255, 0, 0));
        img.setPixel(1, 0, qRgb(0, 255, 0));
        img.setPixel(2, 0, qRgb(255, 255, 0));
        img.setPixel(4, 1, qRgb(255, 0, 0));
        // A 5 by 2 image sent to address 3; the first twelve bytes are compared as given.
        const QByteArray f = SerialLedSender::frame(img, 3, 5, 2);
        const QByteArray head = QByteArray::fromHex("55aa030005000201");
        QCOMPARE(f.left(8), head);
        QCOMPARE(f.mid(8, 4), QByteArray::fromHex("00000004"));
        // Row 0: red, green, yellow, black | black  → 10 01 11 00 | 00 000000
        // Row 1: black ×4 | red                      → 00000000  | 10 000000
        QCOMPARE(f.mid(12, 4), QByteArray::fromHex("9c000080"));
        char sum = 0;
        // The check byte XORs every byte from index 2 up to the one before it; the first two bytes
        // are left out.
        for (qsizetype i = 2; i < f.size() - 1; ++i)
            sum = char(sum ^ f.at(i));
        QCOMPARE(f.back(), sum);
    }

    void frameFolderReplacesTheScreen()
    {
        QTemporaryDir dir;
        FrameDirSender sender(dir.filePath(QStringLiteral("frames")), QStringLiteral("window"), {});
        QImage img(8, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        sender.dispLed(img, 3, 115200, 2, 8, 4);
        img.fill(Qt::green);
        sender.dispLed(img, 3, 115200, 2, 8, 4);
        // Both frames went to address 2, so one file remains and it holds the second, green image.
        const QImage back(sender.framePath(2));
        QCOMPARE(back.size(), QSize(8, 4));
        QCOMPARE(back.pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("frames"))).entryList(QDir::Files).size(), 1);
    }
};

// QTEST_MAIN creates a GUI application, which the font and font-metrics calls in these cases need.
QTEST_MAIN(TestLed)
#include "tst_led.moc"
