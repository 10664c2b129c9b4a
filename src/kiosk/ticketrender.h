#pragma once

#include "ticket.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

class QPainter;

namespace kiosk {

// The fixed ticket page, in its own units (a band 320 wide): the tops of its lines.
struct FixedLayout {
    int QRLabel5 = 80, LBServ = 100, QRLabel7 = 120, RTWindow = 137;
    int QRLabel1 = 155, LBService = 172;
    int LWaitStr = -1; // -1: no caption
    int LBWait = 0, RTPrint = 0, RTPrintHeight = 0, QRSysData1 = 0;
    bool waitBesideDocuments = false; // LBWait moved to the left of QRLabel1's place
    QStringList footLines;            // the non-empty ones, in order
};
FixedLayout fixedLayout(const TicketData &t);

// Draws the fixed page on a painter whose device is `width` pixels wide.
void renderFixedPage(QPainter &p, const TicketData &t, int width, const QString &printedAt);

// Ticket templates: a JSON document {"width": 320, "height": 400, "items": [...]}, each
// item {"kind": "text"|"field"|"barcode"|"footlines", "x", "y", "size", "bold", "text"
// or "field"}. Field names are the ticket query's columns: 营业厅, 业务类型, 业务名称,
// 业务说明, 排队号码, 取号时间, 手机号码, 受理窗口, 标题, 等候人数, 网页 and ID; kind
// "qrcode" draws a field as a QR code "size" units square. An item may
// carry "when": FIELD (printed only when FIELD has a text) and "unlessSame": FIELD (a
// field item not printed when its text equals FIELD's).
QByteArray builtInTemplate();
QMap<QString, QString> templateFields(const TicketData &t);
bool itemShown(const QJsonObject &item, const QMap<QString, QString> &fields);
// False with *error when the template cannot be read.
bool renderTemplate(QPainter &p, const QByteArray &templ, const TicketData &t, int width, QString *error);
QSize templatePageSize(const QByteArray &templ); // in template units

// The modules of a QR code of a text, row by row (true = dark), *width a side; empty
// when the text cannot be encoded.
QVector<bool> qrCode(const QString &text, int *width);

// Code 39 bars of a text (digits, capitals, space, - . $ / + %): true = bar, one module each.
QVector<bool> code39(const QString &text);

} // namespace kiosk
