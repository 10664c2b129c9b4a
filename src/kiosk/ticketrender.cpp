/*
 * Draws a kiosk ticket with a QPainter in one of two ways: a fixed page whose rows are placed by
 * fixedLayout, or a JSON template whose items are painted in order. Both use a design page 320
 * units wide (the template may set another width), scaled to the target's pixel width, and the
 * text helper turns a unit position and size into painter coordinates. templateFields maps the
 * template's field names to TicketData members, and itemShown applies each item's when and
 * unlessSame conditions before it is painted. QR codes come from libqrencode through qrCode and
 * barcodes from code39, both as rows of dark and light modules.
 */
#include "ticketrender.h"

#include <qrencode.h>

#include <QFont>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <cstring>

namespace kiosk {

namespace {

QFont ticketFont(double pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(qMax(1, int(pixelSize)));
    f.setBold(bold);
    return f;
}

void text(QPainter &p, double scale, int x, int y, int size, const QString &s, bool bold = false)
{
    // The size is scaled along with the position; for example width 640 gives s = 2, so size 10
    // becomes a font of about 26 pixels.
    p.setFont(ticketFont(size * scale * 1.33, bold));
    const QFontMetrics fm(p.font());
    // y names the top of the text, and drawText takes a baseline, so the font's ascent is added to
    // keep the glyphs below y.
    p.drawText(QPointF(x * scale, y * scale + fm.ascent()), s);
}

} // namespace

FixedLayout fixedLayout(const TicketData &t)
{
    FixedLayout l;
    const bool docs = !t.documents.isEmpty();
    // With no documents text, every row from the documents row down moves up 34 units, so the page
    // has no empty gap.
    const int up = docs ? 0 : 34;
    l.QRLabel1 = 155 - up;
    l.LBService = 172 - up;
    if (t.isOtherWait) {
        l.LWaitStr = 190 - up;
        l.LBWait = 206 - up;
        l.RTPrint = 221 - up;
    } else {
        l.LBWait = 190 - up;
        l.RTPrint = 205 - up;
        // Without the separate wait heading, the waiting text takes the row right after the
        // documents, 15 units below rather than 16.
        l.waitBesideDocuments = true;
    }
    for (int j = 0; j < t.footLines.size() && j < 5; ++j)
        if (!t.footLines.at(j).isEmpty()) {
            // Reserved height follows the last non-empty line among the first five: for lines "a",
            // "", "b" it is 3 × 17 = 51, while only "a" and "b" are kept for drawing.
            l.RTPrintHeight = (j + 1) * 17;
            l.footLines << t.footLines.at(j);
        }
    // The print time and the QR code go below the foot lines' reserved height.
    l.QRSysData1 = l.RTPrint + l.RTPrintHeight;
    return l;
}

namespace {

// A QR code `size` units square at (x, y) with a quiet zone of its own; nothing for no text.
void drawQrCode(QPainter &p, double s, int x, int y, int size, const QString &text)
{
    int width = 0;
    const QVector<bool> modules = qrCode(text, &width);
    if (modules.isEmpty())
        return;
    // The code's width plus two modules of quiet zone on each side fills size units; a 25-module
    // code at size 100 and s = 1 gives modules about 3.45 units wide.
    const double m = size * s / (width + 4);
    for (int r = 0; r < width; ++r)
        for (int c = 0; c < width; ++c)
            if (modules.at(r * width + c))
                p.fillRect(QRectF(x * s + (c + 2) * m, y * s + (r + 2) * m, m, m), Qt::black);
}

} // namespace

void renderFixedPage(QPainter &p, const TicketData &t, int width, const QString &printedAt)
{
    const double s = width / 320.0;
    const FixedLayout l = fixedLayout(t);
    p.setPen(Qt::black);
    text(p, s, t.line1Left, 0, t.line1Size, t.title, true);
    text(p, s, t.line2Left, 24, t.line2Size, t.greeting);
    text(p, s, 0, 40, 10, QStringLiteral("您的号码："));
    text(p, s, 90, 36, 18, t.letter + t.number, true);
    text(p, s, 0, l.QRLabel5, 9, QStringLiteral("您办理的业务："));
    text(p, s, 0, l.LBServ, 10, t.business, true);
    text(p, s, 0, l.QRLabel7, 9, QStringLiteral("受理您业务的窗口有："));
    text(p, s, 0, l.RTWindow, 10, t.windows);
    if (!t.documents.isEmpty())
        text(p, s, 0, l.QRLabel1, 9, QStringLiteral("您需要携带的证件为："));
    text(p, s, 0, l.LBService, 9, t.documents);
    if (l.LWaitStr >= 0)
        text(p, s, 0, l.LWaitStr, 9, QStringLiteral("等候提示"));
    text(p, s, 0, l.LBWait, 9, t.waitText);
    for (int i = 0, y = l.RTPrint; i < l.footLines.size(); ++i, y += 17)
        text(p, s, 0, y, 8, l.footLines.at(i));
    text(p, s, 0, l.QRSysData1, 8, printedAt);
    // An empty ticketUrl makes qrCode return no modules, so no QR code is drawn.
    drawQrCode(p, s, 0, l.QRSysData1 + 20, 100, t.ticketUrl);
}

QByteArray builtInTemplate()
{
    // Coordinates are in units of a 320-wide page; the 标题 item can hide the store name through
    // unlessSame, and headings with when are dropped when their field is blank.
    return QByteArrayLiteral(R"({
  "width": 320, "height": 420,
  "items": [
    {"kind": "field", "field": "标题", "x": 0, "y": 0, "size": 13, "bold": true},
    {"kind": "field", "field": "营业厅", "unlessSame": "标题", "x": 0, "y": 22, "size": 8},
    {"kind": "text", "text": "您的号码：", "x": 0, "y": 44, "size": 10},
    {"kind": "field", "field": "业务类型", "x": 90, "y": 38, "size": 20, "bold": true},
    {"kind": "field", "field": "排队号码", "x": 107, "y": 38, "size": 20, "bold": true},
    {"kind": "text", "text": "您办理的业务：", "x": 0, "y": 78, "size": 9},
    {"kind": "field", "field": "业务名称", "x": 96, "y": 78, "size": 9, "bold": true},
    {"kind": "text", "text": "受理您业务的窗口有：", "x": 0, "y": 98, "size": 9},
    {"kind": "field", "field": "受理窗口", "x": 130, "y": 98, "size": 9},
    {"kind": "text", "text": "您需要携带的证件为：", "when": "业务说明", "x": 0, "y": 118, "size": 9},
    {"kind": "field", "field": "业务说明", "x": 0, "y": 134, "size": 9},
    {"kind": "text", "text": "等候提示：", "when": "等候人数", "x": 0, "y": 154, "size": 9},
    {"kind": "field", "field": "等候人数", "x": 60, "y": 154, "size": 9},
    {"kind": "text", "text": "取号时间：", "x": 0, "y": 174, "size": 8},
    {"kind": "field", "field": "取号时间", "x": 60, "y": 174, "size": 8},
    {"kind": "field", "field": "手机号码", "x": 200, "y": 174, "size": 8},
    {"kind": "footlines", "x": 0, "y": 194, "size": 8},
    {"kind": "qrcode", "field": "网页", "when": "网页", "x": 220, "y": 194, "size": 90},
    {"kind": "barcode", "field": "ID", "x": 0, "y": 290, "width": 300, "height": 50}
  ]
})");
}

QMap<QString, QString> templateFields(const TicketData &t)
{
    // A template field name missing from this map reads as an empty string, so it prints nothing
    // rather than failing; the greeting and foot lines are not fields here.
    return {{QStringLiteral("营业厅"), t.storeName},
            {QStringLiteral("业务类型"), t.letter},
            {QStringLiteral("业务名称"), t.business},
            {QStringLiteral("业务说明"), t.documents},
            {QStringLiteral("排队号码"), t.number},
            {QStringLiteral("取号时间"), t.takenAt},
            {QStringLiteral("手机号码"), t.mobile},
            {QStringLiteral("受理窗口"), t.windows},
            {QStringLiteral("标题"), t.title},
            {QStringLiteral("等候人数"), t.waitText},
            {QStringLiteral("ID"), t.id},
            {QStringLiteral("网页"), t.ticketUrl}};
}

QSize templatePageSize(const QByteArray &templ)
{
    const QJsonObject o = QJsonDocument::fromJson(templ).object();
    // Unreadable JSON gives an empty object, so the page falls back to 320 by 400 units.
    return QSize(o.value(QLatin1String("width")).toInt(320), o.value(QLatin1String("height")).toInt(400));
}

bool itemShown(const QJsonObject &item, const QMap<QString, QString> &fields)
{
    // "when": printed only when that field has a text (no heading above nothing);
    // "unlessSame": not printed when its field says what that one says (the store's name
    // under a title that is the store's name).
    const QString when = item.value(QLatin1String("when")).toString();
    // A field that is only whitespace counts as empty here.
    if (!when.isEmpty() && fields.value(when).trimmed().isEmpty())
        return false;
    const QString same = item.value(QLatin1String("unlessSame")).toString();
    // The item's own field is compared with the named one after trimming, so leading and trailing
    // spaces do not keep the store name from being hidden.
    return same.isEmpty()
           || fields.value(item.value(QLatin1String("field")).toString()).trimmed() != fields.value(same).trimmed();
}

bool renderTemplate(QPainter &p, const QByteArray &templ, const TicketData &t, int width, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(templ, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("The ticket template cannot be read: %1").arg(pe.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    // A template width of zero or less is raised to 1 so the division cannot be by zero.
    const double s = width / double(qMax(1, root.value(QLatin1String("width")).toInt(320)));
    const QMap<QString, QString> fields = templateFields(t);
    p.setPen(Qt::black);
    for (const QJsonValue &v : root.value(QLatin1String("items")).toArray()) {
        const QJsonObject it = v.toObject();
        const QString kind = it.value(QLatin1String("kind")).toString();
        const int x = it.value(QLatin1String("x")).toInt(), y = it.value(QLatin1String("y")).toInt();
        const int size = it.value(QLatin1String("size")).toInt(9);
        const bool bold = it.value(QLatin1String("bold")).toBool();
        // Visibility is checked before the kind, so an item of unknown kind hidden by its when
        // condition is skipped without an error.
        if (!itemShown(it, fields))
            continue;
        if (kind == QLatin1String("text")) {
            text(p, s, x, y, size, it.value(QLatin1String("text")).toString(), bold);
        } else if (kind == QLatin1String("field")) {
            text(p, s, x, y, size, fields.value(it.value(QLatin1String("field")).toString()), bold);
        } else if (kind == QLatin1String("footlines")) {
            // Empty foot lines take no room here and there is no limit of five, unlike the fixed
            // page's layout.
            int line = y;
            for (const QString &f : t.footLines)
                if (!f.isEmpty()) {
                    text(p, s, x, line, size, f);
                    line += 17;
                }
        } else if (kind == QLatin1String("qrcode")) {
            // Size is read again with 90 as its default, so a qrcode item without size is 90 units
            // square rather than the 9 used for text.
            drawQrCode(p, s, x, y, it.value(QLatin1String("size")).toInt(90),
                       fields.value(it.value(QLatin1String("field")).toString()));
        } else if (kind == QLatin1String("barcode")) {
            const QVector<bool> bars = code39(fields.value(it.value(QLatin1String("field")).toString()));
            if (bars.isEmpty())
                continue;
            // The bars are stretched to fill the item's width whatever the text's length: 150
            // modules in 300 units at s = 1 makes each module 2 units wide.
            const double w = it.value(QLatin1String("width")).toInt(300) * s / bars.size();
            const double h = it.value(QLatin1String("height")).toInt(50) * s;
            for (int i = 0; i < bars.size(); ++i)
                if (bars.at(i))
                    p.fillRect(QRectF(x * s + i * w, y * s, w, h), Qt::black);
        } else {
            *error = QStringLiteral("The ticket template has an item of unknown kind \"%1\".").arg(kind);
            // Items painted before the unknown one stay on the painter; the caller gets false with
            // the reason.
            return false;
        }
    }
    return true;
}

QVector<bool> qrCode(const QString &text, int *width)
{
    *width = 0;
    if (text.isEmpty())
        return {};
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest symbol that holds the UTF-8 bytes at
    // error-correction level M.
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    QVector<bool> modules(code->width * code->width);
    for (int i = 0; i < modules.size(); ++i)
        modules[i] = code->data[i] & 1;
    *width = code->width;
    // The modules have been copied out, so the encoder's result is freed before returning.
    QRcode_free(code);
    return modules;
}

QVector<bool> code39(const QString &textIn)
{
    // Each character: 9 elements (bar, space, …, bar), "1" = wide. Wide = 3 modules.
    static const char *const chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
    static const char *const patterns[] = {
        "000110100", "100100001", "001100001", "101100000", "000110001", "100110000", "001110000", "000100101",
        "100100100", "001100100", "100001001", "001001001", "101001000", "000011001", "100011000", "001011000",
        "000001101", "100001100", "001001100", "000011100", "100000011", "001000011", "101000010", "000010011",
        "100010010", "001010010", "000000111", "100000110", "001000110", "000010110", "110000001", "011000001",
        "111000000", "010010001", "110010000", "011010000", "010000101", "110000100", "011000100", "010101000",
        "010100010", "010001010", "000101010", "010010100"};
    // Lower-case letters are accepted by upper-casing them; any other character outside the table,
    // or the star itself, makes the whole barcode empty, because the star is kept for the start
    // and stop marks.
    const QString body = textIn.toUpper();
    for (const QChar c : body)
        if (c.unicode() > 127 || !std::strchr(chars, char(c.unicode())) || c == QLatin1Char('*'))
            return {};
    const QString all = QLatin1Char('*') + body + QLatin1Char('*');
    QVector<bool> out;
    for (int k = 0; k < all.size(); ++k) {
        // The check above guarantees every character is in the table, so the index is always
        // valid.
        const int index = int(std::strchr(chars, char(all.at(k).unicode())) - chars);
        const char *pat = patterns[index];
        for (int e = 0; e < 9; ++e) {
            const int modules = pat[e] == '1' ? 3 : 1;
            for (int m = 0; m < modules; ++m)
                out << (e % 2 == 0);
        }
        // A one-module space separates characters but does not follow the last stop star; for "12"
        // the four characters "*12*" get three gaps.
        if (k + 1 < all.size())
            out << false; // the gap between characters
    }
    return out;
}

} // namespace kiosk
