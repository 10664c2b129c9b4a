#include "qtticketprinter.h"

#include "kiosk/ticketrender.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <functional>

namespace kiosk {

namespace {

// Draws on the PDF writer or the printer; width is the page's printable width in pixels.
QString output(const QString &folder, const QString &id, const QPageSize &size, QString *file,
               const std::function<QString(QPainter &, int width)> &draw)
{
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        *file = folder + QStringLiteral("/ticket-") + (id.isEmpty() ? QStringLiteral("sample") : id)
                + QStringLiteral(".pdf");
        QPdfWriter pdf(*file);
        pdf.setPageSize(size);
        pdf.setPageMargins(QMarginsF(4, 4, 4, 4), QPageLayout::Millimeter);
        pdf.setResolution(300);
        QPainter p;
        if (!p.begin(&pdf))
            return QStringLiteral("Cannot write %1").arg(*file);
        const QString error = draw(p, pdf.width());
        p.end();
        return error;
    }
    const QPrinterInfo target = QPrinterInfo::defaultPrinter();
    if (target.isNull())
        return QStringLiteral("No default printer");
    QPrinter printer(target, QPrinter::HighResolution);
    printer.setPageSize(size);
    printer.setCopyCount(1);
    printer.setFromTo(1, 1);
    QPainter p;
    if (!p.begin(&printer))
        return QStringLiteral("The printer %1 cannot print").arg(target.printerName());
    const QString error = draw(p, printer.width());
    p.end();
    return error;
}

} // namespace

QString QtTicketPrinter::printFixedPage(const TicketData &ticket)
{
    const QString printedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return output(m_pdfFolder, ticket.id, QPageSize(QPageSize::Comm10E), &m_lastFile, [&](QPainter &p, int width) {
        renderFixedPage(p, ticket, width, printedAt);
        return QString();
    });
}

QString QtTicketPrinter::printTemplate(const TicketData &ticket, const QString &templateFile)
{
    QByteArray templ = builtInTemplate();
    QFile f(templateFile);
    if (f.open(QIODevice::ReadOnly)) // a missing file: the built-in template
        templ = f.readAll();
    const QSize units = templatePageSize(templ);
    // Template units are a quarter millimetre: 320 units = an 80 mm ticket roll, margins
    // included (the drawing is scaled into the printable width). Whole points rounded
    // down, and no snapping to a near standard size, keep the page within the roll.
    const auto points = [](double mm) { return int(mm / 25.4 * 72); };
    const QPageSize size(QSize(points(units.width() / 4.0), points(units.height() / 4.0 + 8)), QString(),
                         QPageSize::ExactMatch);
    return output(m_pdfFolder, ticket.id, size, &m_lastFile, [&](QPainter &p, int width) {
        QString error;
        renderTemplate(p, templ, ticket, width, &error);
        return error;
    });
}

} // namespace kiosk
