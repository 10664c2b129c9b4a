/*
 * Renders queue calls into LED images with QPainter and hands finished images to a LedSender. TLed
 * reads the LED flags and 28 window labels. TSelfLed validates the colour codes and draws the big
 * and window images. TSelfBigLed and TSelfSmallLed draw through the base and then send the result.
 * LedScreens keeps a rolling list of recent calls; it redraws the big screen on calls and recalls
 * and the window screen for every mode.
 */
#include "led.h"

#include "foundation/inifile.h"

#include <QFontMetrics>
#include <QPainter>

namespace controller {

namespace {

// Passed to the sender on every frame, for both screens.
constexpr int kBaud = 115200;
// The most rows the big screen's history keeps; ShowLine is clamped to 1..15.
constexpr int kMaxHistory = 15;

// Draws pieces of text one after the other on one line; each starts where the
// previous one ended.
class Line {
public:
    Line(QPainter &p, int x, int y) : m_p(p), m_x(x), m_y(y) {}
    void put(const QString &text, const QColor &colour)
    {
        m_p.setPen(colour);
        // Metrics come from the painter's current font, so the font must be set before put().
        const QFontMetrics fm(m_p.font());
        // y is the top of the line; drawText wants the baseline, hence the ascent.
        m_p.drawText(m_x, m_y + fm.ascent(), text);
        m_x += fm.horizontalAdvance(text);
    }

private:
    QPainter &m_p;
    int m_x;
    int m_y;
};

QImage blank(int width, int height)
{
    // A zero or negative size becomes 1 pixel, so the image and any painter on it stay valid.
    QImage image(qMax(1, width), qMax(1, height), QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace

TLed::TLed(const foundation::IniFile &ini, LedWarning warn) : m_warn(std::move(warn))
{
    UsedBigLed = ini.readBool(QStringLiteral("LED"), QStringLiteral("UsedBigLed"), false);
    UsedLed = ini.readBool(QStringLiteral("LED"), QStringLiteral("UsedLed"), false);
    // Each label defaults to its own window number, Num1 giving "1" up to Num28 giving "28".
    for (int i = 0; i < 28; ++i)
        Seq[i] = ini.readString(QStringLiteral("Seq"), QStringLiteral("Num%1").arg(i + 1), QString::number(i + 1));
}

TLed::~TLed() = default;

TSelfLed::TSelfLed(const foundation::IniFile &ini, const TContrSysInfo &info, LedSender &sender, LedWarning warn)
    : TLed(ini, std::move(warn)), m_info(info), m_sender(sender)
{
    const struct {
        int *field;
        const char *key;
        int def;
    } colours[] = {
        {&INITColor, "INITColor", 3},     {&QUEUEColor, "QUEUEColor", 1}, {&SERVICETYPEColor, "SERVICETYPEColor", 1},
        {&WINDOWColor, "WINDOWColor", 2}, {&TEXTColor, "TEXTColor", 3},   {&PAUSEColor, "PAUSEColor", 1}};
    for (const auto &c : colours) {
        *c.field = ini.readInteger(QStringLiteral("SelfLed"), QLatin1String(c.key), c.def);
        // Only codes 1 to 3 are accepted; for example WINDOWColor=5 warns and becomes 2.
        if (*c.field < 1 || *c.field > 3) {
            if (m_warn)
                m_warn(QStringLiteral("LED颜色 %1=%2 不支持（只有1红、2黄、3绿），改用默认值%3")
                           .arg(QLatin1String(c.key))
                           .arg(*c.field)
                           .arg(c.def));
            *c.field = c.def;
        }
    }
    m_big = blank(info.BigLedWidth, info.BigLedHeight);
    m_small = blank(info.SmallWidth, info.SmallHeight);
}

QColor TSelfLed::colour(int code) const
{
    // Code 1, and any other unlisted code, gives red.
    switch (code) {
    case 2:
        return QColor(255, 255, 0);
    case 3:
        return QColor(0, 255, 0);
    default:
        return QColor(255, 0, 0);
    }
}

QFont TSelfLed::ledFont(int pixelSize)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(qMax(1, pixelSize));
    // Without antialiasing every glyph pixel is fully on or off.
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

void TSelfLed::InitBigScreen()
{
    m_big = blank(m_info.BigLedWidth, m_info.BigLedHeight);
    QPainter p(&m_big);
    p.setFont(ledFont(13));
    const QFontMetrics fm(p.font());
    p.setPen(colour(1));
    // Three lines at a 16-pixel pitch, each centred; a line wider than the image gets a negative x
    // and is clipped on both sides.
    for (int i = 0; i < 3; ++i) {
        const QString &t = m_info.BigLine[i];
        const int x = (m_big.width() - fm.horizontalAdvance(t)) / 2;
        p.drawText(x, i * 16 + fm.ascent(), t);
    }
}

void TSelfLed::DrawBigScreen(const QVector<TQueues> &history)
{
    m_big = blank(m_info.BigLedWidth, m_info.BigLedHeight);
    QPainter p(&m_big);
    p.setFont(ledFont(13));
    const int h = m_info.BigLineHeight;
    // Row i lands at BigLedTop + i * BigLineHeight; a row without a service type stays blank but
    // keeps its slot, so the newest call stays on top.
    for (int i = 0; i < history.size(); ++i) {
        const TQueues &row = history.at(i);
        if (row.ServiceType.isEmpty())
            continue;
        Line line(p, m_info.BigLedLeft, i * h + m_info.BigLedTop);
        line.put(QStringLiteral("请"), colour(TEXTColor));
        line.put(row.ServiceType, colour(SERVICETYPEColor));
        line.put(row.QueueNum, colour(QUEUEColor));
        line.put(QStringLiteral("号"), colour(TEXTColor));
        line.put(QStringLiteral("到"), colour(TEXTColor));
        line.put(row.WindowID, colour(WINDOWColor));
        line.put(QStringLiteral("号窗"), colour(WINDOWColor));
        if (m_big.width() > 128)
            line.put(QStringLiteral("办理业务"), colour(TEXTColor));
    }
}

// The base draws nothing at start.
void TSelfLed::InitWindowScreens(const QVector<QStringList> &) {}

void TSelfLed::DrawWindowScreen(int mode, const QString &displayText, const QString &remarkText, const TCorvin &call)
{
    m_small = blank(m_info.SmallWidth, m_info.SmallHeight);
    QPainter p(&m_small);
    p.setPen(colour(1));
    // Three layouts: one line at 11 px; two lines with a window label at the left; two lines
    // without one.
    const bool twoLines = m_info.SmallLines == 2;
    const bool withNumber = twoLines && m_info.IsWinID;
    int labelArea = 0;
    if (!twoLines) {
        p.setFont(ledFont(11));
    } else if (withNumber) {
        const int id = call.WindowID.toInt();
        // A non-numeric WindowID gives 0, hence the 18 px font and the out-of-range warning below.
        p.setFont(ledFont(id > 9 ? 14 : 18));
        QString label = call.WindowID;
        if (id >= 1 && id <= 28) {
            label = Seq[id - 1];
        } else if (m_warn) {
            m_warn(QStringLiteral("窗口%1超出窗口号标签范围(1-28)，直接显示窗口号").arg(call.WindowID));
        }
        const QFontMetrics fm(p.font());
        const int w = fm.horizontalAdvance(label);
        p.setPen(colour(WINDOWColor));
        // Right-aligned to x = 25 and centred vertically in 32 pixels.
        p.drawText(25 - w, (32 - fm.height()) / 2 + fm.ascent(), label);
        // The label ends at x = 25 whatever its width; the text starts 3 pixels after it
        // (counting the label's width alone would write over a label narrower than 25).
        labelArea = qMax(w, 25) + 3;
        p.setFont(ledFont(m_info.SmallFont));
    } else {
        p.setFont(ledFont(11));
        p.setPen(colour(INITColor));
    }
    const QFontMetrics fm(p.font());
    // Two-line screens start at SmallTop; one-line screens at the top edge.
    const int y = twoLines ? m_info.SmallTop : 0;
    const auto centred = [&](const QString &text, int code) {
        // Centred in the width left after the label. Example: width 96, labelArea 28, text 40 wide
        // gives x = 28 + (96 - 28 - 40) / 2 = 42.
        const int x = labelArea + (m_small.width() - labelArea - fm.horizontalAdvance(text)) / 2;
        p.setPen(colour(code));
        p.drawText(x, y + fm.ascent(), text);
    };
    switch (mode) {
    case ScreenCall:
    case ScreenRecall: {
        // Call text starts at SmallLeft after the label; the centred texts ignore SmallLeft.
        Line line(p, m_info.SmallLeft + labelArea, y);
        line.put(QStringLiteral("办理"), colour(TEXTColor));
        line.put(call.ServiceType, colour(SERVICETYPEColor));
        line.put(call.QueueNum, colour(QUEUEColor));
        line.put(QStringLiteral("号"), colour(TEXTColor));
        break;
    }
    case ScreenPause:
        // The remark (often the window's business) in another colour alone did not tell
        // the hall that the window is paused: say so, unless the remark does.
        centred(remarkText.contains(QStringLiteral("暂停")) ? remarkText : PausedText, PAUSEColor);
        break;
    case ScreenClosed:
        centred(ClosedText, PAUSEColor);
        break;
    // Mode 0, as used by InitWindowScreens, and any mode not listed show the display text.
    default:
        centred(displayText, INITColor);
    }
}

void TSelfBigLed::InitBigScreen()
{
    TSelfLed::InitBigScreen();
    // The whole redrawn image is sent after each draw.
    m_sender.dispLed(m_big, m_info.BigPort, kBaud, m_info.BigAddr, m_info.BigLedWidth, m_info.BigLedHeight);
}

void TSelfBigLed::DrawBigScreen(const QVector<TQueues> &history)
{
    TSelfLed::DrawBigScreen(history);
    m_sender.dispLed(m_big, m_info.BigPort, kBaud, m_info.BigAddr, m_info.BigLedWidth, m_info.BigLedHeight);
}

void TSelfSmallLed::InitWindowScreens(const QVector<QStringList> &rows)
{
    for (const QStringList &r : rows) {
        TCorvin call;
        // Columns of a row: 0 window id, 1 LED address, 2 remark, 3 display text; missing columns
        // give empty strings and address 0.
        call.WindowID = r.value(0);
        call.LedAddr = r.value(1).toInt();
        // The screen starts with the remark above and the display text below.
        DrawWindowScreen(0, r.value(3), r.value(2), call);
    }
}

void TSelfSmallLed::DrawWindowScreen(int mode, const QString &displayText, const QString &remarkText,
                                     const TCorvin &call)
{
    TSelfLed::DrawWindowScreen(mode, displayText, remarkText, call);
    // All windows share one image; each frame goes to the calling window's own LED address.
    m_sender.dispLed(m_small, m_info.SmallPort, kBaud, call.LedAddr, m_info.SmallWidth, m_info.SmallHeight);
}

LedScreens::LedScreens(int showLine, TSelfLed *big, TSelfLed *small, LedWarning warn) : m_big(big), m_small(small)
{
    int rows = showLine;
    // Example: ShowLine 20 becomes 15 rows and ShowLine 0 becomes 1, each with a warning.
    if (rows > kMaxHistory || rows < 1) {
        rows = qBound(1, rows, kMaxHistory);
        if (warn)
            warn(QStringLiteral("大屏显示行数%1不支持，按%2行显示").arg(showLine).arg(rows));
    }
    m_history.resize(rows);
}

void LedScreens::PushHistory(const QString &letter, const QString &number, const QString &windowId)
{
    // Shifts from the end so no row is overwritten before it is copied; the oldest drops off. With
    // 3 rows, A B C plus D gives D A B.
    for (int i = int(m_history.size()) - 1; i >= 1; --i)
        m_history[i] = m_history.at(i - 1);
    m_history[0] = {letter, number, windowId};
}

void LedScreens::UpdateScreens(int mode, const QString &displayText, const QString &remarkText, const TCorvin &call)
{
    // Only calls and recalls enter the history; other modes reach only the window screen.
    if (mode == ScreenCall || mode == ScreenRecall) {
        PushHistory(call.ServiceType, call.QueueNum, call.WindowID);
        if (m_big)
            m_big->DrawBigScreen(m_history);
    }
    if (m_small)
        m_small->DrawWindowScreen(mode, displayText, remarkText, call);
}

} // namespace controller
