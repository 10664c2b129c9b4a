#include "schema.h"

#include "engine.h"
#include "sqltoken.h"

#include <QHash>

#include <QStringList>

namespace database {
namespace {

// T is text compared as the server collation does; D a date-time kept as text.
QString ddl(QString s, const QString &kind)
{
    const bool pg = kind == QLatin1String("postgresql");
    s.replace(QLatin1String("{T}"), pg ? QStringLiteral("citext") : QStringLiteral("TEXT COLLATE HQNOCASE"));
    s.replace(QLatin1String("{D}"), pg ? QStringLiteral("timestamp(3)") : QStringLiteral("DATETIME_TEXT"));
    s.replace(QLatin1String("{B}"), pg ? QStringLiteral("bytea") : QStringLiteral("BLOB"));
    return s;
}

QString ticketColumns()
{
    return QStringLiteral(
        "ID {T} NOT NULL PRIMARY KEY, ServiceTypeID {T}, QueueNum {T}, Status {T} DEFAULT '00', "
        "InDateTime {D}, StartDateTime {D}, EndDateTime {D}, LocateID {T}, WindowID {T}, UserCode {T}, "
        "IsMove INTEGER DEFAULT 0, Mobile {T}, Levels {T}");
}

QString serviceSlots()
{
    QStringList s;
    for (int i = 0; i < 10; ++i)
        s << QStringLiteral("ServiceType%1 {T} DEFAULT ''").arg(i);
    return s.join(QStringLiteral(", "));
}

QStringList version1()
{
    return {
        QStringLiteral("CREATE TABLE Queue (") + ticketColumns() + QStringLiteral(")"),
        // Same columns in the same order: the daily archive copies with "Select *".
        QStringLiteral("CREATE TABLE QueueBackup (") + ticketColumns() + QStringLiteral(")"),
        QStringLiteral("CREATE TABLE SHOWQUEUE (ID {T}, LocateID {T}, WindowID {T}, ServiceType {T}, QueueNum {T}, "
                       "ShowTime {D})"),
        QStringLiteral("CREATE TABLE Pellow (ServiceTypeID {T} NOT NULL, ServiceType {T}, servicedescription {T}, "
                       "Identifier {T}, QueueNum INTEGER DEFAULT 1, AMEndNum INTEGER DEFAULT 1000, "
                       "PMEndNum INTEGER DEFAULT 2000, Status {T} DEFAULT '00', bIsMobile {T} DEFAULT '0', "
                       "WaitTime INTEGER DEFAULT 10, DoTime INTEGER DEFAULT 10, OverWaitTime INTEGER DEFAULT 10, "
                       "LocateID {T} NOT NULL, ModifyDTM {D}, ServiceLevel INTEGER DEFAULT 0, "
                       "PRIMARY KEY (ServiceTypeID, LocateID))"),
        QStringLiteral("CREATE TABLE PrintVIPQueue (VIPCode {T} NOT NULL PRIMARY KEY, LocateID {T}, ServiceTypeID {T}, "
                       "Code {T}, VIPName {T}, VIPTypeCode {T}, OverWaitTime INTEGER, WaitTime INTEGER, "
                       "DoTime INTEGER, Remark {T})"),
        QStringLiteral(
            "CREATE TABLE Locate (LocateID {T} NOT NULL PRIMARY KEY, LocateNM {T}, Code {T} UNIQUE, "
            "RegionID {T}, Des {T}, LinkMen {T}, Telephone {T}, shopArea {T}, shopPerson {T}, modifyDTM {D})"),
        QStringLiteral(
            "CREATE TABLE Region (RegionID {T} NOT NULL PRIMARY KEY, RegionNM {T}, Code {T} UNIQUE, Des {T}, "
            "ModifyDTM {D})"),
        QStringLiteral("CREATE TABLE WindowStatus_Config (WindowID INTEGER NOT NULL, LocateID {T} NOT NULL, "
                       "LEDAddr INTEGER DEFAULT 0, First {T} DEFAULT '0', ")
            + serviceSlots()
            + QStringLiteral(", UserCode {T} DEFAULT '', Status {T} DEFAULT '00', AllowUsed {T} DEFAULT '1', "
                             "IsAcceptNum {T} DEFAULT '0', PRIMARY KEY (WindowID, LocateID))"),
        QStringLiteral("CREATE TABLE WindowStatus_ConfigEx (WINDOWID INTEGER NOT NULL, LocateID {T} NOT NULL, ")
            + serviceSlots() + QStringLiteral(", PRIMARY KEY (WINDOWID, LocateID))"),
        QStringLiteral("CREATE TABLE WindowDisplay (LocateID {T} NOT NULL, WindowID INTEGER NOT NULL, DisplayText {T}, "
                       "Remark {T}, PRIMARY KEY (WindowID, LocateID))"),
        QStringLiteral(
            "CREATE TABLE WindowFlag (WindowID INTEGER NOT NULL, LocateID {T} NOT NULL, CallFlag {T} DEFAULT '0', "
            "CallTime {D}, Remark {T} DEFAULT '', QueueID {T} DEFAULT '', CallType {T} DEFAULT '', "
            "CallNumber {T} DEFAULT '', PRIMARY KEY (LocateID, WindowID))"),
        QStringLiteral("CREATE TABLE QueueSys (TheName {T}, TheNumber {T}, Remark {T}, LocateID {T})"),
        QStringLiteral(
            "CREATE TABLE lang_mode (lang_name {T}, lang_code INTEGER, lang_count INTEGER DEFAULT 0, LocateID {T})"),
        QStringLiteral(
            "CREATE TABLE langout_mode (langout_name {T}, langout_code INTEGER, langout_flag INTEGER DEFAULT 0, "
            "locateID {T})"),
        QStringLiteral("CREATE TABLE Print_Text (textcode INTEGER, content {T}, locateID {T})"),
        QStringLiteral(
            "CREATE TABLE Pub_User (UserCode {T} NOT NULL PRIMARY KEY, Code {T} UNIQUE, UserName {T} UNIQUE, "
            "PASSSTR {T}, LocateID {T}, LEVELS {T}, AllowUsed {T} DEFAULT '1', Remark {T})"),
        QStringLiteral("CREATE TABLE UsrLog (userID {T}, UserNM {T}, LoginTime {D}, ComputerName {T}, LoginType {T}, "
                       "BillType {T}, windowID {T}, LocateNM {T})"),
        QStringLiteral(
            "CREATE TABLE QueueExplain (QueueID {T}, LocateID {T}, Locatething {T}, Result {T}, Content {T}, "
            "UserID {T}, ModifyDTM {D})"),
        QStringLiteral("CREATE TABLE UpdateFile (ID INTEGER NOT NULL PRIMARY KEY, FileName {T}, FileVersion {T}, "
                       "FileData {B}, ModifyDTM {D})"),
        // Ticket numbers handed out per day, prefix and store (sp_getQueueNum).
        QStringLiteral(
            "CREATE TABLE QueueNumber (TheDate {T} NOT NULL, ServiceType {T} NOT NULL, LocateID {T} NOT NULL, "
            "LastNum INTEGER NOT NULL, PRIMARY KEY (TheDate, ServiceType, LocateID))"),
        QStringLiteral("CREATE VIEW VPellow AS SELECT ServiceTypeID, ServiceType, servicedescription, Identifier, "
                       "QueueNum, AMEndNum, PMEndNum, Status, bIsMobile, WaitTime, DoTime AS DOTime, "
                       "OverWaitTime AS Overwaittime, LocateID, ModifyDTM, ServiceLevel FROM Pellow"),
        // The staff who may sign an explanation are the users themselves.
        QStringLiteral("CREATE VIEW ALL_USER AS SELECT Code AS ID, PASSSTR, UserName, LocateID FROM Pub_User"),
        // The controller's call-next queries and the waiting counts.
        QStringLiteral("CREATE INDEX IX_Queue_Wait ON Queue (LocateID, Status, InDateTime)"),
        QStringLiteral("CREATE INDEX IX_Queue_Service ON Queue (LocateID, ServiceTypeID, Status, InDateTime)"),
        QStringLiteral("CREATE INDEX IX_Queue_Window ON Queue (LocateID, WindowID)"),
        // Reports by date and store, and the business editor's in-use check.
        QStringLiteral("CREATE INDEX IX_QueueBackup_Date ON QueueBackup (InDateTime, LocateID)"),
        QStringLiteral("CREATE INDEX IX_QueueBackup_Store ON QueueBackup (LocateID, InDateTime)"),
        QStringLiteral("CREATE INDEX IX_QueueBackup_Service ON QueueBackup (ServiceTypeID)"),
        QStringLiteral("CREATE INDEX IX_QueueExplain ON QueueExplain (QueueID, LocateID)"),
        QStringLiteral("CREATE INDEX IX_Pellow_Store ON Pellow (LocateID, Status)"),
        QStringLiteral("CREATE INDEX IX_UpdateFile ON UpdateFile (FileName, ID)"),
    };
}

// The month summary of the archive, which the all-stores reports read instead of
// every archived ticket. Rows of a month and store are worked out again by the first
// report that needs them after the archive changed there: triggers mark the month and
// store of every archived ticket inserted, deleted or changed, whoever writes it (the
// kiosk's daily reset is plain SQL). Tickets still waiting or being served count time
// up to now and are never summarised; the partial index finds them (its condition
// written without IN: the embedded engine matches bound values to it only that way).
QStringList version2(const QString &kind)
{
    const bool pg = kind == QLatin1String("postgresql");
    QStringList s = {
        // Kind 0: per business (KeyID = ServiceTypeID), 1: per clerk (UserCode), 2: per
        // window (WindowID). Seconds summed; over-limit counts by the limits recorded in
        // QueueSumLimits when the rows were made.
        QStringLiteral("CREATE TABLE QueueMonthSum (TheMonth {T} NOT NULL, LocateID {T} NOT NULL, Kind INTEGER NOT NULL, "
                       "KeyID {T}, N INTEGER, NFin INTEGER, WN INTEGER, WS BIGINT, DN INTEGER, DS BIGINT, "
                       "OWN INTEGER, ODN INTEGER)"),
        QStringLiteral("CREATE INDEX IX_QueueMonthSum ON QueueMonthSum (TheMonth, Kind, LocateID)"),
        QStringLiteral("CREATE TABLE QueueMonthDirty (TheMonth {T} NOT NULL, LocateID {T} NOT NULL, FromDay {D}, "
                       "ToDay {D}, PRIMARY KEY (TheMonth, LocateID))"),
        QStringLiteral("CREATE TABLE QueueSumLimits (LocateID {T} NOT NULL, ServiceTypeID {T} NOT NULL, "
                       "Overwaittime INTEGER, DOTime INTEGER)"),
        QStringLiteral("CREATE INDEX IX_QueueBackup_Open ON QueueBackup (InDateTime) "
                       "WHERE Status='00' OR Status='01' OR LocateID IS NULL"),
    };
    if (pg) {
        // The months and stores of a set of tickets, marked.
        const auto mark = [](const char *tickets) {
            return QStringLiteral("INSERT INTO QueueMonthDirty (TheMonth, LocateID, FromDay, ToDay) "
                                  "SELECT DISTINCT to_char(InDateTime, 'YYYY-MM'), LocateID, "
                                  "date_trunc('month', InDateTime), date_trunc('month', InDateTime) + interval '1 month' "
                                  "FROM %1 WHERE InDateTime IS NOT NULL AND LocateID IS NOT NULL ON CONFLICT DO NOTHING")
                .arg(QLatin1String(tickets));
        };
        s << QStringLiteral("CREATE OR REPLACE FUNCTION hq_mark_months() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                            "IF TG_OP IN ('INSERT', 'UPDATE') THEN %1; END IF; "
                            "IF TG_OP IN ('DELETE', 'UPDATE') THEN %2; END IF; RETURN NULL; END $$")
                 .arg(mark("hq_new"), mark("hq_old"))
          << QStringLiteral("CREATE TRIGGER TR_QueueBackup_Insert AFTER INSERT ON QueueBackup REFERENCING NEW TABLE AS "
                            "hq_new FOR EACH STATEMENT EXECUTE FUNCTION hq_mark_months()")
          << QStringLiteral("CREATE TRIGGER TR_QueueBackup_Delete AFTER DELETE ON QueueBackup REFERENCING OLD TABLE AS "
                            "hq_old FOR EACH STATEMENT EXECUTE FUNCTION hq_mark_months()")
          << QStringLiteral("CREATE TRIGGER TR_QueueBackup_Update AFTER UPDATE ON QueueBackup REFERENCING OLD TABLE AS "
                            "hq_old NEW TABLE AS hq_new FOR EACH STATEMENT EXECUTE FUNCTION hq_mark_months()")
          << mark("QueueBackup");
        return s;
    }
    const auto mark = [](const char *row) {
        return QStringLiteral("INSERT OR IGNORE INTO QueueMonthDirty (TheMonth, LocateID, FromDay, ToDay) VALUES "
                              "(substr(%1.InDateTime, 1, 7), %1.LocateID, substr(%1.InDateTime, 1, 7) || '-01', "
                              "date(substr(%1.InDateTime, 1, 7) || '-01', '+1 month'));")
            .arg(QLatin1String(row));
    };
    const QString known = QStringLiteral("WHEN %1.InDateTime IS NOT NULL AND %1.LocateID IS NOT NULL");
    s << QStringLiteral("CREATE TRIGGER TR_QueueBackup_Insert AFTER INSERT ON QueueBackup ") + known.arg(QLatin1String("NEW"))
             + QStringLiteral(" BEGIN ") + mark("NEW") + QStringLiteral(" END")
      << QStringLiteral("CREATE TRIGGER TR_QueueBackup_Delete AFTER DELETE ON QueueBackup ") + known.arg(QLatin1String("OLD"))
             + QStringLiteral(" BEGIN ") + mark("OLD") + QStringLiteral(" END")
      // Levels (the rating) and the mobile number count in no summary.
      << QStringLiteral("CREATE TRIGGER TR_QueueBackup_Update AFTER UPDATE OF ID, ServiceTypeID, Status, InDateTime, "
                        "StartDateTime, EndDateTime, LocateID, WindowID, UserCode ON QueueBackup BEGIN ")
             + mark("OLD") + mark("NEW") + QStringLiteral(" END")
      << QStringLiteral("INSERT OR IGNORE INTO QueueMonthDirty (TheMonth, LocateID, FromDay, ToDay) "
                        "SELECT DISTINCT substr(InDateTime, 1, 7), LocateID, substr(InDateTime, 1, 7) || '-01', "
                        "date(substr(InDateTime, 1, 7) || '-01', '+1 month') FROM QueueBackup "
                        "WHERE InDateTime IS NOT NULL AND LocateID IS NOT NULL");
    return s;
}

// A store's windows and users read by store: the kiosk's window list, the controller's
// start and its closed-window check, the web board, the console's users of a store.
// Their keys begin with the window or the user, so each such read went through every
// store's rows.
QStringList version3()
{
    return {
        QStringLiteral("CREATE INDEX IX_WindowStatus_Config_Store ON WindowStatus_Config (LocateID, WindowID)"),
        QStringLiteral("CREATE INDEX IX_WindowDisplay_Store ON WindowDisplay (LocateID, WindowID)"),
        QStringLiteral("CREATE INDEX IX_Pub_User_Store ON Pub_User (LocateID)"),
    };
}

} // namespace

// The columns of each table and view as declared, in their order: a server engine that
// folds names gives them back by position (PostgreSQL numbers a relation's columns).
QStringList declaredColumns(const QString &relation)
{
    static const QHash<QString, QStringList> columns = [] {
        QHash<QString, QStringList> h;
        for (const QString &stmt : version1()) {
            const QVector<Token> all = tokenize(stmt).tokens;
            QVector<Token> t;
            for (const Token &tok : all)
                if (tok.kind != Token::Space)
                    t.push_back(tok);
            if (t.size() < 4 || !t.at(0).isWord("create") || !(t.at(1).isWord("table") || t.at(1).isWord("view")))
                continue;
            const bool view = t.at(1).isWord("view");
            QStringList names;
            // Pieces between top-level commas: of the column list, or of the view's select list.
            int i = view ? 5 : 4, depth = 0;
            QVector<Token> piece;
            auto take = [&] {
                if (piece.isEmpty())
                    return;
                if (view)
                    names << piece.constLast().text; // the alias, or the column itself
                else if (!piece.constFirst().isWord("primary") && !piece.constFirst().isWord("unique"))
                    names << piece.constFirst().text;
                piece.clear();
            };
            for (; i < t.size(); ++i) {
                const Token &tok = t.at(i);
                if (view && depth == 0 && tok.isWord("from"))
                    break;
                if (tok.isSymbol('('))
                    ++depth;
                if (tok.isSymbol(')') && --depth < 0)
                    break;
                if (depth == 0 && tok.isSymbol(','))
                    take();
                else if (depth == 0)
                    piece.push_back(tok);
            }
            take();
            h.insert(t.at(2).text.toLower(), names);
        }
        return h;
    }();
    return columns.value(relation.toLower());
}

QString schemaSpelling(const QString &lower)
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> h;
        for (const QString &stmt : version1())
            for (const Token &t : tokenize(stmt).tokens)
                if (t.kind == Token::Word && !h.contains(t.text.toLower()))
                    h.insert(t.text.toLower(), t.text);
        return h;
    }();
    return names.value(lower, lower);
}

int schemaVersion(Engine &engine)
{
    const Result exists = engine.executeNative(
        engine.kind() == QLatin1String("postgresql")
            ? QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema=current_schema() "
                             "AND lower(table_name)='schemaversion'")
            : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND lower(name)='schemaversion'"));
    if (!exists.ok() || exists.rows.isEmpty())
        return 0;
    const Result v = engine.executeNative(QStringLiteral("SELECT Version FROM SchemaVersion"));
    return v.ok() && !v.rows.isEmpty() ? v.rows.constFirst().constFirst().toInt() : 0;
}

Result applySchema(Engine &engine)
{
    if (schemaVersion(engine) == kSchemaVersion)
        return {};
    // Two programs may open a new database at once: the version is read again under
    // the write lock, so only one of them migrates.
    Result r = engine.begin(true);
    if (!r.ok())
        return r;
    const int current = schemaVersion(engine);
    if (current == kSchemaVersion)
        return engine.commit();
    if (current > kSchemaVersion) {
        engine.rollback();
        return Result::failure(QStringLiteral("The database \"%1\" has schema version %2; this program knows up to %3. "
                                              "Update the program.")
                                   .arg(engine.location())
                                   .arg(current)
                                   .arg(kSchemaVersion));
    }
    const QVector<QStringList> migrations = {version1(), version2(engine.kind()), version3()};
    if (engine.kind() == QLatin1String("postgresql")) {
        for (const QString &stmt : postgresSupport()) {
            r = engine.executeNative(stmt);
            if (!r.ok()) {
                r.error = QStringLiteral("Preparing the PostgreSQL database failed: %1").arg(r.error);
                engine.rollback();
                return r;
            }
        }
    }
    if (current == 0) {
        r = engine.executeNative(QStringLiteral("CREATE TABLE SchemaVersion (Version INTEGER NOT NULL)"));
        if (r.ok())
            r = engine.executeNative(QStringLiteral("INSERT INTO SchemaVersion (Version) VALUES (0)"));
    }
    for (int v = current; v < kSchemaVersion && r.ok(); ++v) {
        for (const QString &stmt : migrations.at(v)) {
            r = engine.executeNative(ddl(stmt, engine.kind()));
            if (!r.ok()) {
                r.error = QStringLiteral("Schema migration to version %1 failed: %2").arg(v + 1).arg(r.error);
                break;
            }
        }
        if (r.ok())
            r = engine.executeNative(QStringLiteral("UPDATE SchemaVersion SET Version=%1").arg(v + 1));
    }
    if (!r.ok()) {
        engine.rollback();
        return r;
    }
    return engine.commit();
}

} // namespace database
