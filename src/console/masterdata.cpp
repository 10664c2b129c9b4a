/*
 * Edits regions, stores and staff as TFBaseBill subclasses, each setting its table, key and code
 * field and supplying its query, checks and save. A store save writes default rows for every store
 * inserted in that submission, through writeStoreDefaults and runTogether with matching delete
 * statements. A staff save submits a copy of the rows in which each newly typed password is
 * replaced by its hash.
 */
#include "masterdata.h"

#include "statementbatch.h"

#include "foundation/password.h"

#include "database/demodata.h"
#include "database/sqlquote.h"

namespace console {

using database::sqlText;
using foundation::RecordSet;

namespace {
const QString kCode = QStringLiteral("Code");
} // namespace

TfRegion::TfRegion(const EditorContext &context, QObject *parent) : TFBaseBill(context, parent)
{
    TableName = QStringLiteral("Region");
    KeyFields = QStringLiteral("RegionID");
    CodeField = QStringLiteral("RegionID");
}

void TfRegion::LoadMaster() { loadQuery(QStringLiteral("Select * from Region order By RegionID")); }

bool TfRegion::ValidateRecord()
{
    if (text(kCode).isEmpty())
        return refuse(QStringLiteral("区域编号不能为空！"), kCode);
    if (text(QStringLiteral("RegionNM")).isEmpty())
        return refuse(QStringLiteral("区域名称不能为空！"), QStringLiteral("RegionNM"));
    const auto [oldValue, newValue] = oldAndNew(kCode);
    if (!IsValueFree(QStringLiteral("Region"), kCode, oldValue, newValue))
        return refuse(QStringLiteral("区域编号重复！"), kCode);
    return true;
}

bool TfRegion::ApplyToDatabase() { return applyCommon({kCode}); }

TfLocate::TfLocate(const EditorContext &context, QObject *parent) : TFBaseBill(context, parent)
{
    TableName = QStringLiteral("Locate");
    KeyFields = QStringLiteral("LocateID");
    CodeField = QStringLiteral("LocateID");
}

void TfLocate::LoadMaster()
{
    // The alias and 1=1 let each filter append an And clause; region and store filters may both
    // apply.
    QString sql = QStringLiteral("Select * from Locate a where 1=1 ");
    if (!filterRegionID.isEmpty())
        sql += sqlText(QStringLiteral("And a.RegionID=%1 "), filterRegionID);
    if (!filterLocateID.isEmpty())
        sql += sqlText(QStringLiteral("And a.LocateID=%1 "), filterLocateID);
    loadQuery(sql + QStringLiteral(" order By RegionID, LocateID"));
}

void TfLocate::LoadLookups()
{
    // A failed region query is reported and keeps the previous regions; the stores still load.
    const foundation::Outcome<RecordSet> o =
        gateway().OpenSql(QStringLiteral("Select * from Region order by RegionID"));
    if (!o.ok())
        tell(o.error);
    else
        m_regions = o.value;
    loadStores();
}

bool TfLocate::CanDelete()
{
    // A store referenced by any VPellow row cannot be deleted.
    if (gateway()
            .SqlHasRows(sqlText(QStringLiteral("Select LocateID from VPellow where LocateID=%1 "),
                                text(QStringLiteral("LocateID"))))
            .value)
        return refuse(QStringLiteral("此营业厅已被引用，不能删除！"), QString());
    return true;
}

bool TfLocate::ValidateRecord()
{
    if (text(kCode).isEmpty())
        return refuse(QStringLiteral("门店编号不能为空！"), kCode);
    if (text(QStringLiteral("LocateNM")).isEmpty())
        return refuse(QStringLiteral("门店名称不能为空！"), QStringLiteral("LocateNM"));
    if (text(QStringLiteral("RegionID")).isEmpty())
        return refuse(QStringLiteral("所属区域不能为空！"), QStringLiteral("RegionID"));
    const auto [oldValue, newValue] = oldAndNew(kCode);
    if (!IsValueFree(QStringLiteral("Locate"), kCode, oldValue, newValue))
        return refuse(QStringLiteral("门店编号重复！"), kCode);
    return true;
}

bool TfLocate::ApplyToDatabase()
{
    if (!m_master.isOpen() || pendingChanges() == 0)
        return true;
    // Every store inserted by this submission gets its defaults (not only the current
    // record), found again by its code once the database gave it its key.
    QStringList newCodes;
    // Codes are taken before the save, while the rows are still marked inserted; afterwards rows
    // are found again by code, ignoring case.
    for (int r = 0; r < m_master.rowCount(); ++r)
        if (m_master.isInserted(r))
            newCodes << m_master.text(r, kCode);
    if (!applyCommon({kCode}))
        return false;
    // The current row is restored after the defaults are written, and loadStores refreshes the
    // store list so new stores appear in it.
    const int here = current();
    QStringList failures;
    for (int r = 0; r < m_master.rowCount(); ++r)
        if (newCodes.contains(m_master.text(r, kCode), Qt::CaseInsensitive)) {
            const QString error = writeStoreDefaults(gateway(), m_master.text(r, QStringLiteral("LocateID")));
            // A failed default write does not undo the store: failures are gathered per store
            // name, reported together, and the save still returns true.
            if (!error.isEmpty())
                failures << m_master.text(r, QStringLiteral("LocateNM")) + QStringLiteral("：") + error;
        }
    setCurrent(here);
    loadStores();
    if (!failures.isEmpty())
        tell(QStringLiteral("门店已保存，但门店的默认配置未能写入，请在系统配置中重新保存：\n")
             + failures.join(QLatin1Char('\n')));
    return true;
}

QString TfLocate::writeStoreDefaults(foundation::Gateway &gateway, const QString &storeId)
{
    const QStringList s = database::storeDefaultStatements(storeId);
    // A new store had none of these rows: undoing means removing what was written.
    QStringList undo;
    // The table name fills %1 and %2 becomes %1 for sqlText, so QueueSys gives delete from
    // QueueSys where LocateID= followed by the store id.
    for (const char *table : {"lang_mode", "langout_mode", "QueueSys", "windowflag"})
        undo << sqlText(
            QStringLiteral("delete from %1 where LocateID=%2").arg(QLatin1String(table), QStringLiteral("%1")),
            storeId);
    return runTogether(gateway, s, undo);
}

TfPub_User::TfPub_User(const EditorContext &context, QObject *parent) : TFBaseBill(context, parent)
{
    TableName = QStringLiteral("Pub_User");
    KeyFields = QStringLiteral("UserCode");
    CodeField = QStringLiteral("UserCode");
}

void TfPub_User::LoadMaster()
{
    QString sql = QStringLiteral("Select * from Pub_user where 1=1 ") + storeCondition();
    if (!filterCode.isEmpty())
        sql += sqlText(QStringLiteral(" and Code like %1 "), QLatin1Char('%') + filterCode + QLatin1Char('%'));
    loadQuery(sql + QStringLiteral(" order By LocateID,UserCode"));
}

bool TfPub_User::CanDelete()
{
    // Upper-casing makes the check match admin in any case; the logged-in user's own code is
    // refused too.
    if (text(kCode).toUpper() == QLatin1String("ADMIN"))
        return refuse(QStringLiteral("系统管理员不能删除！"), QString());
    if (text(kCode) == login().UserCode)
        return refuse(QStringLiteral("不能删除自己！"), QString());
    return true;
}

bool TfPub_User::ValidateRecord()
{
    if (text(kCode).isEmpty())
        return refuse(QStringLiteral("用户代码不能为空！"), kCode);
    if (!ownStoreOnly(QStringLiteral("你没有权限增加其它营业厅的用户！")))
        return false;
    if (HasDuplicate(QStringLiteral("Pub_User"), kCode, QString()))
        return refuse(QStringLiteral("用户代码重复,不可以保存"), kCode);
    if (HasDuplicate(QStringLiteral("Pub_User"), QStringLiteral("UserName"), QString()))
        return refuse(QStringLiteral("用户名称重复,不可以保存"), QStringLiteral("UserName"));
    return true;
}

void TfPub_User::initRecord(int row)
{
    m_master.setValue(row, QStringLiteral("AllowUsed"), QStringLiteral("1"));
    const QString store = defaultStore();
    if (!store.isEmpty())
        m_master.setValue(row, QStringLiteral("LocateID"), store);
}

bool TfPub_User::ApplyToDatabase()
{
    if (!m_master.isOpen() || pendingChanges() == 0)
        return true;
    const QString remembered = text(kCode);
    // What is sent carries the hash of every password typed since the last save; the
    // record set keeps what was typed until the save succeeds.
    RecordSet sent = m_master;
    const int pass = sent.fieldIndex(QStringLiteral("PASSSTR"));
    for (int r = 0; pass >= 0 && r < sent.rowCount(); ++r) {
        const QString typed = sent.text(r, QStringLiteral("PASSSTR"));
        // A password counts as changed on an inserted row or when it differs from its original
        // value; an existing hash is sent as it is, so no row is hashed twice.
        const bool changed =
            sent.isInserted(r) || !RecordSet::sameValue(sent.originalValue(r, pass), sent.value(r, pass));
        if (changed && !foundation::isPasswordHash(typed)) {
            // The typed text is trimmed before hashing; an empty hash means hashing failed, and
            // nothing is submitted.
            const QString hash = foundation::hashPassword(typed.trimmed());
            if (hash.isEmpty()) {
                tell(QStringLiteral("数据提交出现错误！"));
                return false;
            }
            sent.setValue(r, pass, hash);
        }
    }
    if (!submit(sent)) {
        tell(QStringLiteral("数据提交出现错误！"));
        return false;
    }
    // Reloading replaces the rows, so the edited user is found again by the code remembered before
    // the save.
    LoadMaster();
    relocate({kCode}, {remembered});
    return true;
}

} // namespace console
