/*
 * Turns an ExportTable into three outputs built from one column selection: an .xlsx sheet through
 * libxlsxwriter, an HTML table for printing and CSV text. shownColumns keeps the visible columns
 * and maps each one to a field index; titles go through TitleLayout, which places stacked titles
 * as cells with row and column spans. exportTable makes the Excel folder under the program folder,
 * picks a random file name, writes the workbook and reports a status with a message.
 * openWithDesktop hands the written file to xdg-open.
 */
#include "xlsxexport.h"

#include "stackedtitles.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <xlsxwriter.h>

namespace reports {

namespace {

// Display width in spreadsheet characters: a Chinese character takes two.
double textWidth(const QString &s)
{
    double w = 0;
    for (const QChar c : s)
        w += c.unicode() < 0x2e80 ? 1.0 : 2.0;
    return w;
}

// Formats belong to the workbook and are freed when it is closed.
struct Formats {
    lxw_format *caption, *title, *text, *number;
    explicit Formats(lxw_workbook *wb)
    {
        caption = workbook_add_format(wb);
        format_set_font_size(caption, 18);
        format_set_font_color(caption, 0x0000FF); // the spreadsheet's blue
        format_set_bold(caption);
        format_set_underline(caption, LXW_UNDERLINE_SINGLE);
        title = workbook_add_format(wb);
        format_set_font_size(title, 10);
        format_set_bold(title);
        format_set_font_color(title, 0x000000);
        format_set_bg_color(title, 0xDDDDDD);
        format_set_align(title, LXW_ALIGN_CENTER);
        format_set_align(title, LXW_ALIGN_VERTICAL_CENTER);
        format_set_border(title, LXW_BORDER_THIN);
        format_set_text_wrap(title);
        text = workbook_add_format(wb);
        format_set_font_size(text, 9);
        format_set_border(text, LXW_BORDER_THIN);
        // Looks the same as text; writeCell uses it for numeric values, which stay numbers in the
        // sheet.
        number = workbook_add_format(wb);
        format_set_font_size(number, 9);
        format_set_border(number, LXW_BORDER_THIN);
    }
};

void writeCell(lxw_worksheet *ws, int row, int col, const QVariant &v, const Formats &f)
{
    const auto id = v.typeId();
    // Only these four types become number cells; a date, a bool or a numeric string goes out as
    // text through cellText, and so does a null number.
    if (!v.isNull()
        && (id == QMetaType::Double || id == QMetaType::LongLong || id == QMetaType::Int
            || id == QMetaType::ULongLong)) {
        worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(col), v.toDouble(), f.number);
        return;
    }
    worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(col), cellText(v).toUtf8().constData(), f.text);
}

} // namespace

ShownColumns shownColumns(const ExportTable &table)
{
    ShownColumns shown;
    for (int i = 0; i < table.columns.size(); ++i) {
        const ReportColumn &c = table.columns.at(i);
        if (!c.visible)
            continue;
        shown.titles << c.title;
        // Callers treat a negative field index as a blank cell.
        shown.fields << table.rows.fieldIndex(c.field);
        // The footer is indexed by the full column position i, and value() gives an empty string
        // past its end, so a shorter footer list is allowed.
        shown.footer << table.footer.value(i);
        shown.hasFooter = shown.hasFooter || !table.footer.value(i).isEmpty();
    }
    return shown;
}

// Answers an empty string on success, otherwise a message naming the file.
QString writeXlsx(const QString &file, const ExportTable &table)
{
    const ShownColumns shown = shownColumns(table);
    const QVector<int> &fields = shown.fields;
    const QStringList &footer = shown.footer;
    const TitleLayout layout = TitleLayout::of(shown.titles);
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    if (!wb)
        return QStringLiteral("cannot create %1").arg(file);
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    const Formats f(wb);
    worksheet_gridlines(ws, LXW_HIDE_ALL_GRIDLINES);
    // Printed across, one page wide: the title block stays in one piece.
    worksheet_set_landscape(ws);
    // One page wide, any number of pages tall.
    worksheet_fit_to_pages(ws, 1, 0);
    int top = 0;
    // The caption takes row 0 and pushes the title block down by one.
    if (!table.caption.isEmpty()) {
        worksheet_write_string(ws, 0, 0, table.caption.toUtf8().constData(), f.caption);
        worksheet_set_row(ws, 0, 24, nullptr);
        top = 1;
    }
    for (const TitleCell &cell : layout.cells) {
        const QByteArray text = cell.text.toUtf8();
        const int r = top + cell.row, c = cell.column;
        // Cells that span more than one slot are merged; the text goes in the top-left of the
        // range.
        if (cell.rowSpan > 1 || cell.columnSpan > 1)
            worksheet_merge_range(ws, lxw_row_t(r), lxw_col_t(c), lxw_row_t(r + cell.rowSpan - 1),
                                  lxw_col_t(c + cell.columnSpan - 1), text.constData(), f.title);
        else
            worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.constData(), f.title);
    }
    // E.g. a caption and two title levels put the first data row at 3.
    const int firstData = top + layout.rows;
    QVector<double> widths(int(fields.size()), 4.0);
    // Only single-column title cells widen a column; a merged title is shared by several columns.
    for (const TitleCell &cell : layout.cells)
        if (cell.columnSpan == 1)
            widths[cell.column] = qMax(widths.at(cell.column), textWidth(cell.text));
    for (int r = 0; r < table.rows.rowCount(); ++r)
        for (int c = 0; c < int(fields.size()); ++c) {
            // A negative field gives an empty variant, written as an empty text cell.
            const QVariant v = fields.at(c) >= 0 ? table.rows.value(r, fields.at(c)) : QVariant();
            writeCell(ws, firstData + r, c, v, f);
            widths[c] = qMax(widths.at(c), textWidth(cellText(v)));
        }
    if (shown.hasFooter)
        for (int c = 0; c < int(fields.size()); ++c) {
            // The footer row sits right under the last data row.
            worksheet_write_string(ws, lxw_row_t(firstData + table.rows.rowCount()), lxw_col_t(c),
                                   footer.at(c).toUtf8().constData(), f.text);
            widths[c] = qMax(widths.at(c), textWidth(footer.at(c)));
        }
    for (int c = 0; c < int(fields.size()); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), qMin(widths.at(c) + 2.0, 60.0), nullptr);
    // Writes the file and frees the workbook whether or not the write succeeds.
    const lxw_error e = workbook_close(wb);
    return e == LXW_NO_ERROR ? QString()
                             : QStringLiteral("cannot write %1: %2").arg(file, QString::fromUtf8(lxw_strerror(e)));
}

QString exportFileName()
{
    // Characters 2 to 9 of the braced GUID text: its first eight hexadecimal digits.
    return QStringLiteral("Excel_") + QUuid::createUuid().toString(QUuid::WithBraces).mid(1, 8).toUpper()
           + QStringLiteral(".xlsx");
}

QString noExportFolderMessage()
{
    return QStringLiteral("无法创建到出文件目录,请检查当前用户是否有足够的Windows权限!");
}

ExportOutcome exportTable(const QString &appDir, const ExportTable &table)
{
    ExportOutcome out;
    // No rows: the outcome is returned as constructed, and nothing on disk is touched.
    if (table.rows.isEmpty())
        return out;
    const QString folder = QDir(appDir).filePath(QStringLiteral("Excel"));
    // mkpath also answers true when the folder already exists.
    if (!QDir().mkpath(folder)) {
        out.status = ExportOutcome::NoFolder;
        out.error = noExportFolderMessage();
        return out;
    }
    out.file = QDir(folder).filePath(exportFileName());
    out.error = writeXlsx(out.file, table);
    // Written only when writeXlsx gave no message.
    out.status = out.error.isEmpty() ? ExportOutcome::Written : ExportOutcome::WriteFailed;
    return out;
}

QString tableHtml(const ExportTable &table)
{
    const ShownColumns shown = shownColumns(table);
    const QStringList &titles = shown.titles;
    QStringList footer;
    for (const QString &f : shown.footer)
        footer << f.toHtmlEscaped();
    TitleLayout layout = TitleLayout::of(titles);
    // An HTML row lists its cells left to right.
    std::sort(layout.cells.begin(), layout.cells.end(), [](const TitleCell &a, const TitleCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    QString h = QStringLiteral("<html><body><h2><u>%1</u></h2><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                               "style=\"font-size:9pt;border-collapse:collapse\">")
                    .arg(table.caption.toHtmlEscaped());
    for (int r = 0; r < layout.rows; ++r) {
        h += QStringLiteral("<tr>");
        for (const TitleCell &c : layout.cells)
            if (c.row == r)
                h += QStringLiteral("<th rowspan=\"%1\" colspan=\"%2\" bgcolor=\"#dddddd\">%3</th>")
                         .arg(c.rowSpan)
                         .arg(c.columnSpan)
                         .arg(c.text.toHtmlEscaped());
        h += QStringLiteral("</tr>");
    }
    for (int r = 0; r < table.rows.rowCount(); ++r) {
        h += QStringLiteral("<tr>");
        for (int f : shown.fields)
            h += QStringLiteral("<td>%1</td>")
                     .arg(f >= 0 ? cellText(table.rows.value(r, f)).toHtmlEscaped() : QString());
        h += QStringLiteral("</tr>");
    }
    if (shown.hasFooter)
        h += QStringLiteral("<tr><td>") + footer.join(QStringLiteral("</td><td>")) + QStringLiteral("</td></tr>");
    return h + QStringLiteral("</table></body></html>");
}

QString tableCsv(const ExportTable &table)
{
    const auto field = [](QString s) {
        // Quotes a field only when it holds a comma, quote or newline, doubling inner quotes:
        // a"b,c becomes "a""b,c".
        if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
            return s;
        s.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    };
    const auto line = [&field](const QStringList &cells) {
        QStringList out;
        for (const QString &c : cells)
            out << field(c);
        return out.join(QLatin1Char(',')) + QLatin1Char('\n');
    };
    const ShownColumns shown = shownColumns(table);
    // The header line uses the titles as given, with their | separators, not the merged layout.
    QString csv = line(shown.titles);
    for (int r = 0; r < table.rows.rowCount(); ++r) {
        QStringList cells;
        for (int f : shown.fields)
            cells << (f >= 0 ? cellText(table.rows.value(r, f)) : QString());
        csv += line(cells);
    }
    if (shown.hasFooter)
        csv += line(shown.footer);
    return csv;
}

bool openWithDesktop(const QString &file)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // False when xdg-open is not on PATH or cannot be started; true means only that the opener
    // started.
    return !opener.isEmpty() && QProcess::startDetached(opener, {file});
}

} // namespace reports
