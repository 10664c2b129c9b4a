// queue-sql: the administrator's command-line client of the "Queue" database.
#include "database/demodata.h"
#include "database/engine.h"
#include "database/result.h"
#include "database/sqlquote.h"
#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/password.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"
#include "foundation/sysinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

using namespace database;

namespace {

// Printed to stdout for --help, and to stderr for an unknown option or a run with neither
// --database nor a connection option.
const char *const kUsage =
    "usage: queue-sql --database LOCATION [--catalog NAME] [--init [--demo] [--backup]] [--hash-passwords] ['SQL' "
    "...]\n"
    "       queue-sql --app-dir DIR ['SQL' ...]\n"
    "       queue-sql --server HOST[:PORT]|http://HOST:PORT/ [--access-key-file FILE] ['SQL' ...]\n"
    "  LOCATION  a database file, or a data folder (\"(local)\" or \".\" for this machine's)\n"
    "            with --catalog NAME (default Queue)\n"
    "  --init    create the database (with --demo: and the demo store)\n"
    "  --backup  leave the file self-contained, as a backup to ship\n"
    "  --hash-passwords  convert the staff passwords still kept as text into hashes (once)\n"
    "  --app-dir connect as the programs installed in DIR do: DIR/MidSys.ini chooses the\n"
    "            connection; the direct one reads this machine's registry store\n"
    "            ($HALLQUEUE_REGISTRY or ~/.config/hallqueue/registry.ini)\n"
    "  --server  send the statements to queue-server (TCP frames, or HTTP for a URL) with the key\n"
    "            in FILE, or in $HALLQUEUE_ACCESS_KEY (--access-key KEY works too, visible to ps);\n"
    "            a server with a key per program needs the admin key for any statement\n"
    "Statements come as arguments, or on standard input separated by lines holding only GO.\n"
    "Each result set is printed as tab-separated values under one header line.\n";

// The backslash is doubled first; otherwise the backslashes added for tab and line breaks would be
// doubled again. A value "a<TAB>b" becomes the text a\tb, so each row keeps exactly one field per
// column.
QString cell(const QVariant &v)
{
    QString s = valueText(v);
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return s;
}

void print(QTextStream &out, const foundation::RecordSet &r)
{
    // A record set that is not open prints nothing, not even a header.
    if (!r.isOpen())
        return;
    QStringList header;
    for (const foundation::Field &c : r.fields())
        header << c.name;
    out << header.join(QLatin1Char('\t')) << '\n';
    for (int i = 0; i < r.rowCount(); ++i) {
        const QVector<QVariant> &row = r.row(i);
        QStringList cells;
        for (const QVariant &v : row)
            cells << cell(v);
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    // Flushed after each set, so results already printed appear before a later failure message on
    // stderr.
    out.flush();
}

// A line whose trimmed text is GO, in any letter case, ends a batch and is itself dropped. Blank
// batches are skipped, and text after the last GO still forms a batch. Example: "select
// 1\ngo\n\ngo\nselect 2" gives ["select 1\n", "select 2\n"].
QStringList readBatches(QTextStream &in)
{
    QStringList batches;
    QString current;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) {
            if (!current.trimmed().isEmpty())
                batches << current;
            current.clear();
        } else {
            current += line + QLatin1Char('\n');
        }
    }
    if (!current.trimmed().isEmpty())
        batches << current;
    return batches;
}

// Always returns 1, so callers can return fail(...) as the exit code.
int fail(const QString &message)
{
    QTextStream err(stderr);
    err << "queue-sql: " << message << '\n';
    return 1;
}

// Runs the statements through the gateway, connected as the programs with info are.
int runAsPrograms(foundation::TSysInfo info, const QStringList &statements)
{
    foundation::TfDM dm(info, foundation::standardConnectionFactory());
    // Only a direct connection is opened here, from this machine's registry store; other
    // connection types are left to the data module and the gateway.
    if (info.isDirect()) {
        foundation::Registry registry(foundation::Registry::defaultFile());
        const QString error = dm.OpenDirectConnection(registry);
        if (!error.isEmpty())
            return fail(QStringLiteral("cannot connect to the database: %1").arg(error));
    }
    foundation::Gateway gateway(dm);
    QTextStream out(stdout);
    // Stops at the first failing statement, after printing the results of those before it; with no
    // statements it prints nothing and returns 0.
    for (const QString &s : statements) {
        const foundation::Outcome<foundation::RecordSet> r = gateway.OpenSql(s);
        if (!r.ok())
            return fail(r.error);
        print(out, r.value);
    }
    return 0;
}

struct Options {
    QString database;
    QString catalog = QStringLiteral("Queue");
    QString appDir;
    QString server;
    // Defaults to the environment's key; --access-key or --access-key-file replaces it, and the
    // later of the two on the command line wins.
    QString accessKey = qEnvironmentVariable("HALLQUEUE_ACCESS_KEY");
    bool init = false, demo = false, backup = false, readStdin = false, hashPasswords = false;
    QStringList statements;
};

// Reads the command line into o: -1 to go on, or the exit code.
int parseOptions(const QStringList &args, Options &o)
{
    const QHash<QString, QString *> withValue{
        {QStringLiteral("--database"), &o.database},    {QStringLiteral("--catalog"), &o.catalog},
        {QStringLiteral("--app-dir"), &o.appDir},       {QStringLiteral("--server"), &o.server},
        {QStringLiteral("--access-key"), &o.accessKey},
    };
    const QHash<QString, bool *> switches{
        {QStringLiteral("--init"), &o.init},     {QStringLiteral("--demo"), &o.demo},
        {QStringLiteral("--backup"), &o.backup}, {QStringLiteral("--hash-passwords"), &o.hashPasswords},
        {QStringLiteral("-"), &o.readStdin},
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        // A value option given as the last argument has no value, falls through to the "--" branch
        // and is reported as unknown.
        if (withValue.contains(a) && hasValue) {
            *withValue.value(a) = args.at(++i);
        } else if (a == QLatin1String("--access-key-file") && hasValue) {
            QFile f(args.at(++i));
            if (!f.open(QIODevice::ReadOnly))
                return fail(
                    QStringLiteral("cannot read the access key file %1: %2").arg(f.fileName(), f.errorString()));
            // Only the first line of the file is used, trimmed of surrounding white space.
            o.accessKey = QString::fromUtf8(f.readLine()).trimmed();
        } else if (switches.contains(a)) {
            *switches.value(a) = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            fputs(kUsage, stdout);
            return 0;
        } else if (a.startsWith(QLatin1String("--"))) {
            fputs(kUsage, stderr);
            return fail(QStringLiteral("unknown option %1").arg(a));
        } else {
            // Any argument not starting with "--" is a statement; the lone "-" was already taken
            // as the switch that reads standard input.
            o.statements << a;
        }
    }
    // -1 tells main to go on; 0 and 1 are exit codes already decided here.
    return -1;
}

// --app-dir or --server: the statements go through the gateway as the programs' do.
int runConnected(Options o)
{
    // Rejects --database, --init, and --app-dir together with --server; the other switches are not
    // checked here.
    if (!o.database.isEmpty() || o.init || (!o.appDir.isEmpty() && !o.server.isEmpty()))
        return fail(QStringLiteral("--app-dir and --server each choose the connection; "
                                   "they take no --database or --init"));
    // Standard input is read whenever no statements were given and it is not a terminal; the "-"
    // switch is not consulted on this path.
    if (o.statements.isEmpty() && !isatty(STDIN_FILENO)) {
        QTextStream in(stdin);
        o.statements = readBatches(in);
    }
    foundation::TSysInfo info;
    if (!o.appDir.isEmpty()) {
        info = foundation::LoadSysInfo(
            foundation::resolveAppDir({QStringLiteral("--app-dir"), o.appDir}, QString(), QString()));
    } else {
        info.ConnectionType = o.server.contains(QLatin1String("://")) ? QStringLiteral("2") : QStringLiteral("1");
        info.ServerHost = o.server;
        info.AccessKey = o.accessKey;
    }
    return runAsPrograms(info, o.statements);
}

// --init --demo: the demo store, unless the database has it already.
int addDemoStore(Engine &engine)
{
    // The store number is quoted into the statement through sqlText, so it is compared as a text
    // literal.
    const Result has = engine.execute(
        sqlText(QStringLiteral("Select LocateID from Locate where LocateID=%1"), QString::fromLatin1(kDemoStore)));
    if (!has.ok())
        return fail(has.error);
    // An existing demo store is reported on stderr but is not a failure, so repeating --init
    // --demo still exits 0.
    if (!has.rows.isEmpty()) {
        QTextStream(stderr) << "queue-sql: the demo store is there already\n";
        return 0;
    }
    const Result r = createDemoStore(engine);
    return r.ok() ? 0 : fail(r.error);
}

// --database: the statements on the engine itself, after what the options ask first.
int runOnDatabase(Options o)
{
    OpenOptions options;
    // The database is created only with --init; otherwise a missing database makes openDatabase
    // fail.
    options.create = o.init;
    QString error;
    std::unique_ptr<Engine> engine = openDatabase(parseLocation(o.database, o.catalog), &error, options);
    if (!engine)
        return fail(error);
    // --demo takes effect only together with --init.
    if (o.init && o.demo && addDemoStore(*engine) != 0)
        return 1;
    if (o.hashPasswords) {
        const int converted = foundation::convertPlainPasswords(*engine, &error);
        // A negative count means failure; the count itself goes to stderr so stdout carries only
        // result data.
        if (converted < 0)
            return fail(error);
        QTextStream(stderr) << "queue-sql: " << converted << " password(s) converted to hashes\n";
    }
    // Input is read with "-", or when no --init or --hash-passwords was given and stdin is not a
    // terminal. This keeps a scripted --init run from waiting on a pipe that is not meant for it.
    if (o.statements.isEmpty() && (o.readStdin || (!o.init && !o.hashPasswords && !isatty(STDIN_FILENO)))) {
        QTextStream in(stdin);
        o.statements = readBatches(in);
    }
    QTextStream out(stdout);
    for (const QString &s : qAsConst(o.statements)) {
        const Result r = engine->execute(s);
        if (!r.ok())
            return fail(r.error);
        print(out, foundation::RecordSet::fromResult(r));
    }
    if (o.backup) {
        // Runs after the statements, so their changes are included. SQLite's DELETE journal mode
        // leaves no write-ahead file beside the database, so the one file can be copied as a
        // backup.
        const Result r = engine->executeNative(QStringLiteral("PRAGMA journal_mode=DELETE"));
        if (!r.ok())
            return fail(r.error);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QCoreApplication app(argc, argv);
    Options o;
    // mid(1) drops the program name.
    const int exitCode = parseOptions(app.arguments().mid(1), o);
    if (exitCode >= 0)
        return exitCode;
    // A connection option takes precedence over --database; runConnected then refuses the mix.
    if (!o.appDir.isEmpty() || !o.server.isEmpty())
        return runConnected(o);
    if (o.database.isEmpty()) {
        fputs(kUsage, stderr);
        // Exit code 2 marks a usage error, distinct from the 1 that fail returns.
        return 2;
    }
    return runOnDatabase(o);
}
