#pragma once

#include "kiosk/ticket.h"

namespace kiosk {

// Tickets to the default printer (through CUPS) without any dialog, or — with a PDF
// folder — as "ticket-<ID>.pdf" files (kiosks without a printer, tests, the demo).
class QtTicketPrinter : public TicketPrinter {
public:
    explicit QtTicketPrinter(QString pdfFolder) : m_pdfFolder(std::move(pdfFolder)) {}
    QString printFixedPage(const TicketData &ticket) override;
    QString printTemplate(const TicketData &ticket, const QString &templateFile) override;
    QString lastFile() const { return m_lastFile; }

private:
    QString m_pdfFolder;
    QString m_lastFile;
};

} // namespace kiosk
