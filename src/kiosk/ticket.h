#pragma once

#include <QString>
#include <QStringList>

namespace kiosk {

struct TTicketInfo {
    QString ID;
    QString Title;
    QString Windows;
    QString WaitText;
};

// Everything a printed ticket can show: the fixed page's labels and the template's fields.
struct TicketData {
    QString title;         // [PrintLine1] Caption ("标题")
    QString greeting;      // [PrintLine2] Caption
    QString storeName;     // "营业厅"
    QString letter;        // "业务类型"
    QString number;        // "排队号码" (number text)
    QString business;      // "业务名称"
    QString documents;     // "业务说明"
    QString windows;       // "受理窗口"
    QString waitText;      // "等候人数"
    QString takenAt;       // "取号时间"
    QString mobile;        // "手机号码" (always empty)
    QString id;            // Queue.ID (the barcode)
    QString ticketUrl;     // "网页": the ticket's web page with its token (a QR code); empty: none
    QStringList footLines; // print_text Content, up to five, empty ones kept as empty
    bool isOtherWait = false;
    int line1Left = 0, line1Size = 13, line2Left = 0, line2Size = 8;
};

// Where tickets go: the default printer, a PDF folder, or a fake in tests. Empty on
// success, else why the ticket could not be printed.
class TicketPrinter {
public:
    virtual ~TicketPrinter() = default;
    virtual QString printFixedPage(const TicketData &ticket) = 0;
    virtual QString printTemplate(const TicketData &ticket, const QString &templateFile) = 0;
};

} // namespace kiosk
