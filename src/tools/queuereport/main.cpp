// queue-report: runs a report of the console's report pages and writes it as a
// spreadsheet (.xlsx) or comma-separated text, for scheduled reports.
#include "database/engine.h"
#include "database/sqlquote.h"
#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"
#include "foundation/sysinfo.h"
#include "reports/reportpages.h"
#include "reports/xlsxexport.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QTextStream>
#include <cstdio>

using namespace reports;

namespace {

// Printed to standard output for --help or -h, and to standard error before any parse error.
const char *const kUsage = "usage: queue-report --app-dir DIR REPORT [options] [--xlsx FILE | --csv FILE]\n"
                           "  REPORT     monitor, list, over, group, slots, days, weeks or times\n"
                           "  --app-dir  connect as the programs installed in DIR do (DIR/MidSys.ini; the direct\n"
                           "             connection reads this machine's registry store)\n"
                           "  --from DATE --to DATE   yyyy-mm-dd, today, yesterday or -N (N days ago); default today\n"
                           "  --store ID --region ID --service ID --window N --worker USERCODE\n"
                           "  --group N  over: 0 waited too long, 1 served too long; group: 0 service, 1 clerk,\n"
                           "             2 window, 3 store only; times: 0 per clerk, 1 per service (default 0)\n"
                           "  --slot MINUTES   slots: the length of a time slot (default 60)\n"
                           "  --status CODE --number N --evaluation TEXT   list only\n"
                           "Without --xlsx or --csv the report is printed as comma-separated text.\n";

// Writes the prefixed message to standard error and returns 1, so callers can return fail(...) as
// the exit code.
int fail(const QString &message)
{
    QTextStream(stderr) << "queue-report: " << message << '\n';
    return 1;
}

// Accepts "today", "yesterday", an integer of zero or less as days back ("-3" is three days ago,
// "0" today), or yyyy-MM-dd. A positive number such as "5" falls through to the date format and
// fails. *day is written only on success.
bool parseDay(const QString &text, QString *day)
{
    QDate d;
    const QDate today = QDate::currentDate();
    bool ok = false;
    // Converted before the keyword checks; the number is used only when the text really was an
    // integer.
    const int back = text.toInt(&ok);
    if (text == QLatin1String("today"))
        d = today;
    else if (text == QLatin1String("yesterday"))
        d = today.addDays(-1);
    else if (ok && back <= 0)
        d = today.addDays(back);
    else
        d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return false;
    *day = d.toString(QStringLiteral("yyyy-MM-dd"));
    return true;
}

struct Options {
    QString appDir, xlsx, csv;
    PageRequest request;
    bool storeChosen = false;
};

// Reads the command line into o; an error text, or empty.
QString parse(const QStringList &args, Options &o)
{
    // Both ends default to today, so a report without --from and --to covers only the current day.
    QString from = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), to = from, report;
    FilterBar &bar = o.request.filters.bar;
    // These five options fill filter choices of the bar; other options are matched one by one
    // below.
    const QHash<QString, Choice *> choices = {{QStringLiteral("--store"), &bar.store},
                                              {QStringLiteral("--region"), &bar.region},
                                              {QStringLiteral("--service"), &bar.service},
                                              {QStringLiteral("--window"), &bar.window},
                                              {QStringLiteral("--worker"), &bar.worker}};
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // The next argument is always taken as the value, even if it starts with "--": "--store
        // --csv" sets the store to "--csv".
        const bool hasValue = i + 1 < args.size();
        const QString value = hasValue ? args.at(i + 1) : QString();
        if (!a.startsWith(QLatin1String("--"))) {
            if (!report.isEmpty())
                return QStringLiteral("one report at a time, not %1 and %2").arg(report, a);
            report = a;
            continue;
        }
        if (!hasValue)
            return QStringLiteral("%1 needs a value").arg(a);
        ++i;
        // Both members of the choice get the same text; for the monitor, run() later replaces the
        // text with the store's name.
        if (choices.contains(a)) {
            *choices.value(a) = {value, value};
        } else if (a == QLatin1String("--app-dir")) {
            o.appDir = value;
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            if (!parseDay(value, a == QLatin1String("--from") ? &from : &to))
                return QStringLiteral("%1 %2 is no date (yyyy-mm-dd, today, yesterday or -N)").arg(a, value);
        } else if (a == QLatin1String("--group")) {
            bool ok = false;
            o.request.choice = value.toInt(&ok);
            if (!ok)
                return QStringLiteral("--group %1 is no number").arg(value);
        } else if (a == QLatin1String("--slot")) {
            bool ok = false;
            // Any number is accepted, including zero or negative lengths.
            o.request.slotMinutes = value.toDouble(&ok);
            if (!ok)
                return QStringLiteral("--slot %1 is no number").arg(value);
        } else if (a == QLatin1String("--status")) {
            o.request.filters.status = value;
        } else if (a == QLatin1String("--number")) {
            o.request.filters.number = value;
        } else if (a == QLatin1String("--evaluation")) {
            o.request.filters.evaluation = value;
        } else if (a == QLatin1String("--xlsx")) {
            o.xlsx = value;
        } else if (a == QLatin1String("--csv")) {
            o.csv = value;
        } else {
            return QStringLiteral("unknown option %1").arg(a);
        }
    }
    // Checked after the loop, so options and the report name may come in any order.
    if (o.appDir.isEmpty() || report.isEmpty())
        return QStringLiteral("--app-dir and a report are needed");
    if (!pageByName(report, &o.request.page))
        return QStringLiteral("no report named %1").arg(report);
    if (!o.xlsx.isEmpty() && !o.csv.isEmpty())
        return QStringLiteral("--xlsx or --csv, not both");
    // The queue list gets full timestamps, so "--from D --to D" becomes "D 00:00:00" to "D
    // 23:59:59". The other reports get the bare days.
    const bool list = o.request.page == Page::QueueList;
    bar.begin = list ? from + QStringLiteral(" 00:00:00") : from;
    bar.end = list ? to + QStringLiteral(" 23:59:59") : to;
    return QString();
}

int run(const Options &o, foundation::Gateway &gateway)
{
    PageRequest request = o.request;
    // A monitor with a chosen store looks up the store's name; a failed query or an empty name
    // ends the run.
    if (request.page == Page::Monitor && request.filters.bar.store.chosen()) {
        // The monitor picks its store by name.
        const auto name = gateway.SqlScalar(database::sqlText(
            QStringLiteral("Select LocateNM from Locate where LocateID=%1"), request.filters.bar.store.value));
        if (!name.ok() || name.value.isEmpty())
            return fail(QStringLiteral("no store %1").arg(request.filters.bar.store.value));
        request.filters.bar.store.text = name.value;
    }
    QVector<ServiceEntry> services;
    // Only pages that need the service list load it; for the others the list stays empty.
    if (needsServices(request.page)) {
        const auto s = gateway.OpenSql(serviceListStatement());
        if (!s.ok())
            return fail(s.error);
        services = serviceEntries(s.value);
    }
    const auto rows = gateway.OpenSql(statementFor(request));
    if (!rows.ok())
        return fail(rows.error);
    ExportTable table;
    table.caption = caption(request.page);
    table.rows = rows.value;
    // The columns depend on the page, the services and the rows themselves, and the footer is
    // computed from those columns.
    table.columns = columnsFor(request.page, services, table.rows);
    table.footer = footerTexts(table.columns, table.rows);
    // A spreadsheet is written only when --xlsx was given; parse() has already rejected --xlsx
    // together with --csv.
    if (!o.xlsx.isEmpty()) {
        const QString error = writeXlsx(o.xlsx, table);
        return error.isEmpty() ? 0 : fail(error);
    }
    QFile file;
    if (!o.csv.isEmpty()) {
        file.setFileName(o.csv);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("cannot write %1: %2").arg(o.csv, file.errorString()));
    } else if (!file.open(stdout, QIODevice::WriteOnly)) {
        return fail(QStringLiteral("cannot write to standard output"));
    }
    // The result of the write is not checked; the run exits 0.
    file.write(tableCsv(table).toUtf8());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Checked before parsing, so "--help" anywhere, even in place of an option's value, prints the
    // usage and exits 0.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        fputs(kUsage, stdout);
        return 0;
    }
    Options o;
    const QString error = parse(args, o);
    if (!error.isEmpty()) {
        // A parse error prints the usage to standard error, then the message, and exits 1.
        fputs(kUsage, stderr);
        return fail(error);
    }
    // The application directory is passed in the same "--app-dir DIR" form the installed programs
    // use.
    foundation::TSysInfo info = foundation::LoadSysInfo(
        foundation::resolveAppDir({QStringLiteral("--app-dir"), o.appDir}, QString(), QString()));
    foundation::TfDM dm(info, foundation::standardConnectionFactory());
    // Only a direct connection is opened here, from this machine's registry store, and a failure
    // ends the run before any query.
    if (info.isDirect()) {
        foundation::Registry registry(foundation::Registry::defaultFile());
        const QString e = dm.OpenDirectConnection(registry);
        if (!e.isEmpty())
            return fail(QStringLiteral("cannot connect to the database: %1").arg(e));
    }
    foundation::Gateway gateway(dm);
    return run(o, gateway);
}
