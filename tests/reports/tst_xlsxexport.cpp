/*
 * Checks the report export on a small hand-built table. exportTable writes an .xlsx under the
 * given folder's Excel subfolder, and tableHtml renders the same table for printing. part pipes
 * one member of the zip through the unzip tool, so unzip must be on the PATH; otherwise the text
 * is empty. monitorTable holds a hidden column, a column shown twice, '|'-stacked titles and a
 * footer. The footer is summed by footerTexts, then its first cell is overwritten by footerCount.
 */
#include "reports/xlsxexport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace reports;

namespace {

// One part of the .xlsx (a zip), as text.
QString part(const QString &file, const QString &name)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, name});
    // Waits at most ten seconds and reads whatever output came, which is empty if unzip did not
    // start or the member is absent.
    unzip.waitForFinished(10000);
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

// The monitor's grid: a hidden column, two services of one name, a footer.
ExportTable monitorTable()
{
    ExportTable t;
    t.caption = QStringLiteral("排队系统动态监控报表");
    // '|' stacks the titles three rows deep: 业务类型 over 个人业务 over 总数. The trailing false hides
    // Secret, whose title and values must not reach either output. AllA appears twice and reads
    // the same field both times.
    t.columns = {{QStringLiteral("LocateNM"), QStringLiteral("营业厅名称"), 100},
                 {QStringLiteral("Secret"), QStringLiteral("隐藏列"), 60, ReportColumn::NoFooter, false},
                 {QStringLiteral("WindowID"), QStringLiteral("窗口编号"), 100},
                 {QStringLiteral("AllA"), QStringLiteral("业务类型|个人业务|总数"), 60, ReportColumn::Sum},
                 {QStringLiteral("WaitA"), QStringLiteral("业务类型|个人业务|等候人数"), 60},
                 {QStringLiteral("AllA"), QStringLiteral("业务类型|个人业务|总数"), 60, ReportColumn::Sum},
                 {QStringLiteral("AllB"), QStringLiteral("业务类型|对公业务|总数"), 60}};
    // Six fields, fewer than the seven columns, since both AllA columns share one field.
    t.rows = foundation::RecordSet({{QStringLiteral("LocateNM")}, {QStringLiteral("Secret")}, {QStringLiteral("WindowID")},
                                    {QStringLiteral("AllA"), QMetaType::LongLong}, {QStringLiteral("WaitA"), QMetaType::LongLong},
                                    {QStringLiteral("AllB"), QMetaType::LongLong}});
    t.rows.appendRow({QStringLiteral("示范营业厅"), QStringLiteral("不该出现"), QStringLiteral("1"), 7, 2, 3});
    t.rows.appendRow({QStringLiteral("第二营业厅"), QStringLiteral("不该出现"), QStringLiteral("2"), 1, 0, 0});
    t.footer = footerTexts(t.columns, t.rows);
    // The first footer cell becomes the row count, "合计: 2行".
    t.footer[0] = footerCount(t.rows.rowCount());
    return t;
}

} // namespace

class TestXlsxExport : public QObject {
    Q_OBJECT
private slots:
    void writesDecoratedSheet();
    void freshNameEachTime();
    void printPageMergesTitles();
    void nothingWithoutRowsOrFolder();
};

void TestXlsxExport::writesDecoratedSheet()
{
    QTemporaryDir dir;
    const ExportOutcome out = exportTable(dir.path(), monitorTable());
    QCOMPARE(out.status, ExportOutcome::Written);
    QVERIFY(out.file.startsWith(dir.filePath(QStringLiteral("Excel/Excel_"))));
    // The name is Excel_ plus eight uppercase hex digits.
    QVERIFY(QRegularExpression(QStringLiteral("Excel_[0-9A-F]{8}\\.xlsx$")).match(out.file).hasMatch());
    const QString sheet = part(out.file, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QString strings = part(out.file, QStringLiteral("xl/sharedStrings.xml"));
    QVERIFY2(!sheet.isEmpty(), "unzip could not read the sheet");
    // Caption row, then a title block of three rows with the stacked titles merged.
    QStringList merges;
    const QRegularExpression mergeRe(QStringLiteral("<mergeCell ref=\"([A-Z0-9:]+)\""));
    for (auto it = mergeRe.globalMatch(sheet); it.hasNext();)
        merges << it.next().captured(1);
    merges.sort();
    // With Secret dropped, the six visible columns are A to F. 营业厅名称 and 窗口编号 each span the three
    // title rows (A2:A4, B2:B4), 业务类型 spans the four figure columns (C2:F2) and 个人业务 spans three
    // (C3:E3).
    QCOMPARE(merges, (QStringList{QStringLiteral("A2:A4"), QStringLiteral("B2:B4"), QStringLiteral("C2:F2"), QStringLiteral("C3:E3")}));
    for (const char *text : {"排队系统动态监控报表", "营业厅名称", "业务类型", "个人业务", "对公业务", "等候人数", "示范营业厅", "合计: 2行"})
        QVERIFY2(strings.contains(QString::fromUtf8(text)), text);
    QVERIFY(!strings.contains(QStringLiteral("隐藏列")));
    QVERIFY(!strings.contains(QStringLiteral("不该出现")));
    // Data from row 5: the figures as numbers under their titles; the footer sums.
    QVERIFY(sheet.contains(QStringLiteral("<c r=\"C5\" s=\"")));
    // Data starts at row 5, after the caption row and three title rows. C5 is the first AllA,
    // holding 7 as a number rather than a string.
    QVERIFY(QRegularExpression(QStringLiteral("<c r=\"C5\" s=\"\\d+\"><v>7</v>")).match(sheet).hasMatch());
    // F6 is AllB of the second row, 0.
    QVERIFY(QRegularExpression(QStringLiteral("<c r=\"F6\" s=\"\\d+\"><v>0</v>")).match(sheet).hasMatch());
    // Row 7 is the footer, after the two data rows.
    QVERIFY(sheet.contains(QStringLiteral("r=\"A7\"")));
    // No column G, so the hidden column took no cell.
    QVERIFY(!sheet.contains(QStringLiteral("r=\"G")));
    const QString styles = part(out.file, QStringLiteral("xl/styles.xml"));
    QVERIFY(styles.contains(QStringLiteral("FFDDDDDD")));  // the grey title block
    QVERIFY(styles.contains(QStringLiteral("<sz val=\"18\"/>")));
    QVERIFY(styles.contains(QStringLiteral("FF0000FF")));  // the caption's blue
}

void TestXlsxExport::freshNameEachTime()
{
    QTemporaryDir dir;
    const ExportOutcome a = exportTable(dir.path(), monitorTable());
    const ExportOutcome b = exportTable(dir.path(), monitorTable());
    // Two exports in a row get different names, and the first file is not overwritten.
    QVERIFY(a.file != b.file);
    QVERIFY(QFile::exists(a.file) && QFile::exists(b.file));
}

// The printed grid has the same title block: spans instead of merges.
void TestXlsxExport::printPageMergesTitles()
{
    const QString html = tableHtml(monitorTable());
    // A single-title column spans all three header rows and one column, matching the xlsx merge
    // A2:A4.
    QVERIFY(html.contains(QStringLiteral("<th rowspan=\"3\" colspan=\"1\" bgcolor=\"#dddddd\">营业厅名称</th>")));
    QVERIFY(html.contains(QStringLiteral("<th rowspan=\"1\" colspan=\"4\" bgcolor=\"#dddddd\">业务类型</th>")));
    QVERIFY(html.contains(QStringLiteral("<th rowspan=\"1\" colspan=\"3\" bgcolor=\"#dddddd\">个人业务</th>")));
    QVERIFY(html.contains(QStringLiteral("<td>合计: 2行</td>")));
    QVERIFY(!html.contains(QStringLiteral("不该出现")));
}

void TestXlsxExport::nothingWithoutRowsOrFolder()
{
    QTemporaryDir dir;
    ExportTable empty = monitorTable();
    // Keeps the fields but no rows.
    empty.rows = foundation::RecordSet(empty.rows.fields());
    QCOMPARE(exportTable(dir.path(), empty).status, ExportOutcome::NoRows);
    // With no rows, the Excel folder is not even created.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Excel"))));
    // A plain file named Excel makes the folder impossible to create.
    QFile blocker(dir.filePath(QStringLiteral("Excel")));  // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ExportOutcome out = exportTable(dir.path(), monitorTable());
    QCOMPARE(out.status, ExportOutcome::NoFolder);
    // The NoFolder outcome carries this message for the dialog.
    QCOMPARE(out.error, QStringLiteral("无法创建到出文件目录,请检查当前用户是否有足够的Windows权限!"));
}

QTEST_GUILESS_MAIN(TestXlsxExport)
#include "tst_xlsxexport.moc"
