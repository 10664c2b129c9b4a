#pragma once

#include "reportcolumns.h"

#include <QString>

namespace reports {

// What a report grid hands to the export: its caption, columns (hidden ones are left
// out of the file), rows and footer texts.
struct ExportTable {
    QString caption;
    Columns columns;
    foundation::RecordSet rows;
    QStringList footer; // one text per column; no footer row when all are empty
};

// The columns a file shows (hidden ones left out): titles, result fields (-1 when the
// result lacks one), footer texts, and whether there is a footer row at all.
struct ShownColumns {
    QStringList titles;
    QVector<int> fields;
    QStringList footer;
    bool hasFooter = false;
};
ShownColumns shownColumns(const ExportTable &table);

// The table as comma-separated text: titles, rows, footer.
QString tableCsv(const ExportTable &table);

// Writes table as a decorated .xlsx: the caption row (18 point, blue, bold, underlined),
// the grey bold centred title block with the stacked titles merged, the rows and the
// footer in 9 point with thin borders, columns as wide as their content, the sheet
// white. Returns an error text, empty on success.
QString writeXlsx(const QString &file, const ExportTable &table);

struct ExportOutcome {
    enum Status { NoRows, NoFolder, WriteFailed, Written };
    Status status = NoRows;
    QString file;
    QString error;
};
// The file name of one export: "Excel_" and eight hexadecimal digits of a new GUID.
QString exportFileName();
// Exports into appDir/Excel under a fresh name; nothing when the table has no rows.
ExportOutcome exportTable(const QString &appDir, const ExportTable &table);
// The message when the folder cannot be made.
QString noExportFolderMessage();

// The table as an HTML page for printing: caption, the title block with its merges
// (row and column spans), rows and footer; hidden columns left out.
QString tableHtml(const ExportTable &table);

// Hands the file to the desktop's default application (xdg-open); false when there
// is none to start.
bool openWithDesktop(const QString &file);

} // namespace reports
