/*
 * Edits the queue system's business types with their member-level variants, and the window and
 * LED-bar rows, on top of TFBaseBill's load, validate and apply cycle. TFServerConfig keeps the
 * variants in a second record set, m_detail, tied to a master row when LocateID and ServiceTypeID
 * are equal. It loads and saves both sets together, either directly through the database engine or
 * through the application server, then reloads and returns to the same business. WindowRows serves
 * the store-and-window keyed tables of TFwindowConfig and TFwindowDisPlay, and TFwindowConfig also
 * adds a WindowFlag row for saved windows whose store lacks one.
 */
#include "hallconfig.h"

#include "statementbatch.h"

#include "foundation/pellowdata.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"

#include <QDateTime>
#include <QFile>

namespace console {

using database::sqlText;
using foundation::RecordSet;

namespace {
// Field names used on both the master and the detail set; linked() compares the first two across
// them.
const QString kLocateID = QStringLiteral("LocateID");
const QString kServiceTypeID = QStringLiteral("ServiceTypeID");
const QString kWindowID = QStringLiteral("WindowID");
// Shown whenever a save of the business types or the staff fails.
const QString kDataError = QStringLiteral("数据提交出现错误！");
} // namespace

TFServerConfig::TFServerConfig(const EditorContext &context, QObject *parent) : TFBaseBill(context, parent) {}

// statusKeys() and statusNames() pair by position: index 1 of each is the Hidden key and its name.
QStringList TFServerConfig::statusKeys()
{
    return {database::businessstatus::Normal, database::businessstatus::Hidden, database::businessstatus::Disabled};
}

QStringList TFServerConfig::statusNames()
{
    return {QStringLiteral("正常"), QStringLiteral("隐藏"), QStringLiteral("停用")};
}

void TFServerConfig::LoadMaster()
{
    // The filter code is wrapped in % on both sides, so any ServiceType containing it matches, for
    // example filterCode "A" matches "VA1".
    QString condition = storeCondition();
    if (!filterCode.isEmpty())
        condition +=
            sqlText(QStringLiteral(" and ServiceType like %1 "), QLatin1Char('%') + filterCode + QLatin1Char('%'));
    foundation::PellowData data;
    QString error;
    // Direct mode reads both sets from the engine; otherwise the server's GetPellowData returns
    // them as CBOR bytes. Both paths report failure only through error, so an empty error means
    // data is complete.
    if (gateway().dataModule().sysInfo().isDirect()) {
        database::Engine *db = gateway().dataModule().ADOMain();
        if (db)
            data = foundation::PellowData::load(*db, condition, &error);
        else
            error = QStringLiteral("The database is not connected.");
    } else {
        QCborArray args{condition, QString()};
        const foundation::RemoteReply r = callApplicationServer(gateway(), QStringLiteral("GetPellowData"), args);
        error = r.error;
        if (r.ok())
            data = foundation::PellowData::fromCbor(r.result.toByteArray(), &error);
    }
    // On any error the previous master and detail stay as they were and detailChanged is not
    // emitted.
    if (!error.isEmpty()) {
        tell(error);
        return;
    }
    m_detail = data.detail;
    replaceMaster(data.master);
    emit detailChanged();
}

void TFServerConfig::LoadLookups()
{
    loadStores();
    // When VIPLEVEL.MSQ in the application folder opens, it replaces the built-in keys with one
    // trimmed key per non-blank line; otherwise the defaults stay. vipNames never changes, so keys
    // and names pair only by position.
    QFile keys(ctx().appDir + QStringLiteral("VIPLEVEL.MSQ"));
    if (keys.open(QIODevice::ReadOnly | QIODevice::Text)) {
        vipKeys.clear();
        for (const QByteArray &line : keys.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                vipKeys << QString::fromUtf8(line.trimmed());
    }
}

bool TFServerConfig::linked(int d, int m) const
{
    // Both fields must match as text; a detail row with the right ServiceTypeID but another store
    // belongs to a different business.
    return m_detail.text(d, kLocateID) == m_master.text(m, kLocateID)
           && m_detail.text(d, kServiceTypeID) == m_master.text(m, kServiceTypeID);
}

QVector<int> TFServerConfig::detailRows() const
{
    QVector<int> rows;
    // With no current row the loop does not run and the list is empty; indices come out ascending.
    for (int d = 0; current() >= 0 && d < m_detail.rowCount(); ++d)
        if (linked(d, current()))
            rows << d;
    return rows;
}

int TFServerConfig::appendDetail()
{
    // Returns -1 without a current business or an open detail set. Copying LocateID and
    // ServiceTypeID makes linked() tie the new row to the current business, and WaitTime starts as
    // the business's own.
    if (current() < 0 || !m_detail.isOpen())
        return -1;
    const int d = m_detail.appendRow();
    m_detail.setValue(d, kLocateID, text(kLocateID));
    m_detail.setValue(d, kServiceTypeID, text(kServiceTypeID));
    m_detail.setValue(d, QStringLiteral("WaitTime"), value(QStringLiteral("WaitTime")));
    emit detailChanged();
    recordEdited();
    return d;
}

void TFServerConfig::deleteDetail(int detailRow)
{
    // Out-of-range rows are ignored. Stamping ModifyDTM and posting makes the business itself a
    // modified row, so the deletion is saved with it; without that field only the detail change
    // counts.
    if (detailRow < 0 || detailRow >= m_detail.rowCount())
        return;
    m_detail.deleteRow(detailRow);
    emit detailChanged();
    if (m_master.fieldIndex(QStringLiteral("ModifyDTM")) >= 0) {
        setValue(QStringLiteral("ModifyDTM"), QDateTime::currentDateTime());
        post();
    }
    SetActionStates();
}

bool TFServerConfig::setDetailValue(int detailRow, const QString &field, const QVariant &v)
{
    // Refuses a bad row or a field the detail set lacks, so callers can tell an ignored edit from
    // an applied one.
    if (detailRow < 0 || detailRow >= m_detail.rowCount() || m_detail.fieldIndex(field) < 0)
        return false;
    m_detail.setValue(detailRow, field, v);
    recordEdited();
    return true;
}

bool TFServerConfig::setValue(const QString &field, const QVariant &v)
{
    // A new business's variants follow its store until it is saved.
    const QVector<int> rows = field.compare(kLocateID, Qt::CaseInsensitive) == 0 ? detailRows() : QVector<int>();
    if (!TFBaseBill::setValue(field, v))
        return false;
    for (int d : rows)
        m_detail.setValue(d, kLocateID, v);
    return true;
}

void TFServerConfig::initRecord(int row)
{
    // Linked to its variants by a key of this console until the database gives the real one.
    m_master.setValue(row, kServiceTypeID, QStringLiteral("new-%1").arg(++m_newKeys));
    // Defaults: morning numbers end at 1000 and afternoon numbers at 2000, status Normal, not
    // mobile, and ten for the three time fields.
    m_master.setValue(row, QStringLiteral("AMEndNum"), 1000);
    m_master.setValue(row, QStringLiteral("PMEndNum"), 2000);
    m_master.setValue(row, QStringLiteral("Status"), database::businessstatus::Normal);
    m_master.setValue(row, QStringLiteral("bIsMobile"), QStringLiteral("0"));
    for (const char *f : {"WaitTime", "DoTime", "OverWaitTime"})
        m_master.setValue(row, QLatin1String(f), 10);
    m_master.setValue(row, kLocateID, defaultStore());
}

void TFServerConfig::deleteDetails()
{
    const QVector<int> rows = detailRows();
    // Deleting from the highest index down keeps the remaining collected indices valid.
    for (int i = int(rows.size()) - 1; i >= 0; --i)
        m_detail.deleteRow(rows.at(i));
    emit detailChanged();
}

void TFServerConfig::undoDetails()
{
    m_detail.undoAll();
    emit detailChanged();
}

void TFServerConfig::mergeDetails() { m_detail.mergeChangeLog(); }

bool TFServerConfig::CanDelete()
{
    // A business that appears in any QueueBackup row cannot be deleted.
    if (gateway()
            .SqlHasRows(sqlText(QStringLiteral("Select ServiceTypeID from QueueBackup where ServiceTypeID=%1 "),
                                text(kServiceTypeID)))
            .value)
        return refuse(QStringLiteral("此业务已使用，不能删除！"), QString());
    return true;
}

bool TFServerConfig::ValidateRecord()
{
    if (text(QStringLiteral("ServiceType")).isEmpty())
        return refuse(QStringLiteral("业务代码不能为空！"), QStringLiteral("ServiceType"));
    return ownStoreOnly(QStringLiteral("你没有权限增加其它营业厅数据！"));
}

bool TFServerConfig::ApplyToDatabase()
{
    // pendingChanges() counts both sets, so a change to variants alone still triggers a save.
    if (!m_master.isOpen() || pendingChanges() == 0)
        return true;
    // The current business's ServiceType and LocateID are remembered because LoadMaster replaces
    // every row, and the ServiceTypeID of a new row changes from its new-N key.
    const QStringList by{QStringLiteral("ServiceType"), kLocateID};
    const QStringList remembered{text(by.at(0)), text(by.at(1))};
    const foundation::PellowDelta delta{m_master.delta(), m_detail.delta()};
    // failed starts at 1, so a missing engine or a non-integer server reply counts as failure; any
    // nonzero result stops here with the edits still pending.
    int failed = 1;
    QString error;
    if (gateway().dataModule().sysInfo().isDirect()) {
        if (database::Engine *db = gateway().dataModule().ADOMain())
            failed = foundation::savePellowDelta(*db, delta, &error);
    } else {
        QCborArray args{delta.toCbor(), QString()};
        const foundation::RemoteReply r = callApplicationServer(gateway(), QStringLiteral("SavePellowData"), args);
        failed = r.ok() && r.result.isInteger() ? int(r.result.toInteger()) : 1;
    }
    if (failed != 0) {
        tell(kDataError);
        return false;
    }
    LoadMaster();
    relocate(by, remembered);
    return true;
}

WindowRows::WindowRows(const EditorContext &context, const QString &table, QObject *parent)
    : TFBaseBill(context, parent)
{
    TableName = table;
    KeyFields = QStringLiteral("LocateID,WindowID");
}

void WindowRows::LoadMaster()
{
    // 1=1 lets storeCondition and the filter append their and-clauses; here the filter must equal
    // WindowID exactly.
    QString sql = QStringLiteral("Select * from %1 where 1=1 ").arg(TableName) + storeCondition();
    if (!filterCode.isEmpty())
        sql += sqlText(QStringLiteral(" and WindowID = %1 "), filterCode);
    loadQuery(sql + QStringLiteral(" order By LocateID,windowID  "));
}

bool WindowRows::ValidateRecord()
{
    if (text(kWindowID).isEmpty())
        return refuse(QStringLiteral("窗口号不能为空！"), kWindowID);
    if (!ownStoreOnly(QStringLiteral("你没有权限增加其它营业厅数据！")))
        return false;
    // The table's key is store and window: a number need only be free in the row's own
    // store. A row moved to another store is checked there too.
    auto [oldValue, newValue] = oldAndNew(kWindowID);
    // When only the store changed, the new window number is empty; the current number is used so
    // it is checked in the new store, for example window 5 moved from store A to B is checked
    // against B's rows.
    if (newValue.isEmpty() && !oldAndNew(kLocateID).second.isEmpty())
        newValue = text(kWindowID);
    if (!IsValueFree(TableName, kWindowID, oldValue, newValue,
                     sqlText(QStringLiteral("and LocateID=%1 "), text(kLocateID))))
        return refuse(QStringLiteral("窗口编号重复！"), kWindowID);
    return true;
}

bool WindowRows::ApplyToDatabase() { return applyCommon({kWindowID, kLocateID}); }

void WindowRows::initRecord(int row)
{
    // An empty default store leaves LocateID for the person to choose.
    const QString store = defaultStore();
    if (!store.isEmpty())
        m_master.setValue(row, kLocateID, store);
}

TFwindowConfig::TFwindowConfig(const EditorContext &context, QObject *parent)
    : WindowRows(context, QStringLiteral("windowstatus_config"), parent)
{}

void TFwindowConfig::LoadLookups()
{
    loadStores();
    // A failed query is reported and keeps the previous business list.
    const foundation::Outcome<RecordSet> o =
        gateway().OpenSql(QStringLiteral("Select * from VPellow order by LocateID,ServiceTypeID"));
    if (!o.ok())
        tell(o.error);
    else
        m_businesses = o.value;
}

void TFwindowConfig::initRecord(int row)
{
    WindowRows::initRecord(row);
    m_master.setValue(row, QStringLiteral("Status"), database::windowstatus::LoggedIn);
    m_master.setValue(row, QStringLiteral("AllowUsed"), QStringLiteral("1"));
}

bool TFwindowConfig::ApplyToDatabase()
{
    // A window can be called only through its WindowFlag row: a new window gets one
    // when its store has none for that number.
    QVector<QPair<QString, QString>> added;
    // The window and store of every inserted or modified row are taken before the base save runs.
    for (int r = 0; m_master.isOpen() && r < m_master.rowCount(); ++r)
        if (m_master.isInserted(r) || m_master.isModified(r))
            added.push_back({m_master.text(r, kWindowID), m_master.text(r, kLocateID)});
    if (!WindowRows::ApplyToDatabase())
        return false;
    for (const auto &[window, store] : added) {
        const foundation::Outcome<bool> has = gateway().SqlHasRows(sqlText(
            QStringLiteral("select WindowID from WindowFlag where WindowID=%1 and LocateID=%2"), window, store));
        // A failed lookup skips the insert; only a confirmed absence writes the ControllerDown
        // flag. A failed insert only warns, and the save still counts as successful.
        if (has.ok() && !has.value
            && !gateway().ExecSql(
                sqlText(QStringLiteral("insert into windowflag(windowid,callflag,LocateID)values(%1,%2,%3 )"), window,
                        database::callflag::ControllerDown, store)))
            tell(QStringLiteral("窗口已保存，但窗口的呼叫标志未能写入：") + gateway().lastError());
    }
    return true;
}

TFwindowDisPlay::TFwindowDisPlay(const EditorContext &context, QObject *parent)
    : WindowRows(context, QStringLiteral("WindowDisplay"), parent)
{}

} // namespace console
