/*
 * Implements the shared browse, edit and insert cycle of master-data editors around one master
 * record set. The toolbar actions (save, cancel, delete, new and the moves) ask the person, change
 * m_state and m_current, and call the subclass's virtual slots: LoadMaster, ValidateRecord,
 * ApplyToDatabase and the detail hooks. After each change SetActionStates recomputes the enabled
 * actions. Saving posts the record, stamps ModifyDTM and applies it to the database; only after
 * that does it merge the change log, so a failed apply leaves the changes pending. Helper methods
 * build store filters and check for duplicate values with scalar queries through the gateway.
 */
#include "tfbasebill.h"

#include "foundation/dialogs.h"
#include "foundation/password.h"

#include "database/sqlquote.h"

#include <QDateTime>

namespace console {

using foundation::Dialogs;
using foundation::RecordSet;

namespace {
const QString kPrompt = QStringLiteral("提示");
const QString kModifyDTM = QStringLiteral("ModifyDTM");
} // namespace

// Comparing every flag lets SetActionStates emit actionsChanged only when some flag differs.
bool TFBaseBill::Actions::operator==(const Actions &o) const
{
    return exit == o.exit && first == o.first && prev == o.prev && next == o.next && last == o.last
           && refresh == o.refresh && newRecord == o.newRecord && remove == o.remove && cancel == o.cancel
           && save == o.save;
}

TFBaseBill::TFBaseBill(const EditorContext &context, QObject *parent) : QObject(parent), m_ctx(context) {}

TFBaseBill::~TFBaseBill() = default;

void TFBaseBill::create() { LoadLookups(); }

void TFBaseBill::LoadLookups() {}

// The master is loaded only on the first show; later shows keep the rows and edits already held.
void TFBaseBill::show()
{
    if (!m_master.isOpen())
        LoadMaster();
    SetActionStates();
    setPage(0);
    AfterShow();
}

int TFBaseBill::ask(const QString &text, int flags) { return m_ctx.dialogs.messageBox(text, m_ctx.appTitle, flags); }

void TFBaseBill::tell(const QString &message) { m_ctx.dialogs.messageBox(message, kPrompt, foundation::MbOk); }

bool TFBaseBill::refuse(const QString &message, const QString &focusField)
{
    tell(message);
    if (!focusField.isEmpty())
        emit focusRequested(focusField);
    return false;
}

// Four cases. With no data, only the defaults (exit and refresh) apply. An empty master adds new,
// plus cancel and save when changes are pending, for example after deleting the last row. A clean,
// browsed record enables navigation, refresh, new and delete. Otherwise only exit, cancel and save
// are enabled.
void TFBaseBill::SetActionStates()
{
    Actions a;
    const bool pending = pendingChanges() > 0;
    const bool editing = m_state != State::Browse;
    if (!m_master.isOpen()) {
        // Nothing else to do without data; refresh may load it again.
    } else if (m_master.isEmpty()) {
        a.newRecord = true;
        a.cancel = a.save = pending;
    } else if (!pending && !editing) {
        a.first = a.prev = a.next = a.last = a.refresh = a.newRecord = a.remove = true;
    } else {
        a.refresh = false;
        a.cancel = a.save = true;
    }
    if (!(a == m_actions)) {
        m_actions = a;
        emit actionsChanged();
    }
}

void TFBaseBill::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged(page);
}

void TFBaseBill::setCurrent(int row)
{
    // The row is clamped into range: with five rows, 7 becomes 4 and -1 becomes 0; an empty master
    // gives -1. currentChanged fires only when the row actually changes.
    if (m_master.isEmpty())
        row = -1;
    else
        row = qBound(0, row, m_master.rowCount() - 1);
    if (row == m_current)
        return;
    m_current = row;
    emit currentChanged(row);
}

QVariant TFBaseBill::value(const QString &field) const
{
    return m_current < 0 ? QVariant() : m_master.value(m_current, field);
}

QString TFBaseBill::text(const QString &field) const
{
    return m_current < 0 ? QString() : m_master.text(m_current, field);
}

bool TFBaseBill::setValue(const QString &field, const QVariant &value)
{
    // Fails when there is no current record or the field is unknown; an equal value succeeds
    // without entering edit state.
    if (m_current < 0 || m_master.fieldIndex(field) < 0)
        return false;
    if (RecordSet::sameValue(m_master.value(m_current, field), value))
        return true;
    m_master.setValue(m_current, field, value);
    recordEdited();
    return true;
}

void TFBaseBill::recordEdited()
{
    if (m_state == State::Browse)
        m_state = State::Edit;
    SetActionStates();
}

void TFBaseBill::post()
{
    if (m_state == State::Browse)
        return;
    m_state = State::Browse;
    SetActionStates();
}

void TFBaseBill::replaceMaster(const RecordSet &rs)
{
    m_master = rs;
    m_state = State::Browse;
    // Resetting to -1 first makes setCurrent(0) emit currentChanged for any non-empty result.
    m_current = -1;
    setCurrent(0);
    emit dataReset();
    SetActionStates();
}

bool TFBaseBill::loadQuery(const QString &sql)
{
    const foundation::Outcome<RecordSet> o = gateway().OpenSql(sql);
    if (!o.ok()) {
        tell(o.error);
        return false;
    }
    replaceMaster(o.value);
    return true;
}

void TFBaseBill::loadStores()
{
    const foundation::Outcome<RecordSet> o =
        gateway().OpenSql(QStringLiteral("Select * from Locate order by LocateID"));
    if (!o.ok())
        tell(o.error);
    else
        m_stores = o.value;
}

bool TFBaseBill::submit(const RecordSet &data)
{
    // Without a code field, or on a direct connection, the rows go to SaveDelta unchanged; a
    // return of 0 means success.
    if (CodeField.isEmpty() || gateway().dataModule().sysInfo().isDirect())
        return gateway().SaveDelta(data, TableName, KeyFields, CodeField) == 0;
    // The application server stores rows as sent: the keys of new rows are drawn here,
    // by the same rule (highest + 1, six digits); a key taken meanwhile by another
    // console is refused by the table's key and reported as a failed submission.
    const QString sql = TableName.toUpper() == QLatin1String("PUB_USER")
                            ? QStringLiteral("Select max(UserCode) as Id From Pub_user where UserCode<>'Admin'")
                            : QStringLiteral("Select max(%1) as Id From %2").arg(CodeField, TableName);
    const foundation::Outcome<QString> highest = gateway().SqlScalar(sql, QStringLiteral("?"));
    bool numeric = true;
    // Example: a highest key of 000041 gives 42, and the new rows become 000042, 000043 and so on;
    // an empty maximum starts at 1, and a non-numeric one refuses the submission without sending
    // anything.
    qlonglong next = highest.value.trimmed().isEmpty() ? 1 : highest.value.trimmed().toLongLong(&numeric) + 1;
    if (!numeric)
        return false;
    RecordSet sent = data;
    for (int r = 0; r < sent.rowCount(); ++r)
        if (sent.isInserted(r))
            sent.setValue(r, CodeField, foundation::PadLeft(QString::number(next++), 6, QLatin1Char('0')));
    return gateway().SaveDelta(sent, TableName, KeyFields, CodeField) == 0;
}

bool TFBaseBill::applyCommon(const QStringList &relocateBy)
{
    if (!m_master.isOpen() || pendingChanges() == 0)
        return true;
    // The relocation values are read before submitting, because LoadMaster replaces the rows.
    QStringList remembered;
    for (const QString &f : relocateBy)
        remembered << text(f);
    if (!submit(m_master)) {
        tell(QStringLiteral("数据提交出现错误！"));
        return false;
    }
    // After a successful submit the master is reloaded, and the cursor moves to the first row
    // whose fields all match, ignoring case; with no match it stays where the reload left it.
    LoadMaster();
    relocate(relocateBy, remembered);
    return true;
}

void TFBaseBill::relocate(const QStringList &fields, const QStringList &values)
{
    for (int r = 0; r < m_master.rowCount(); ++r) {
        bool all = true;
        for (int i = 0; all && i < fields.size(); ++i)
            all = m_master.text(r, fields.at(i)).compare(values.at(i), Qt::CaseInsensitive) == 0;
        if (all) {
            setCurrent(r);
            return;
        }
    }
}

void TFBaseBill::setModifyTime()
{
    if (m_current < 0 || m_master.fieldIndex(kModifyDTM) < 0)
        return;
    m_master.setValue(m_current, kModifyDTM, QDateTime::currentDateTime());
}

void TFBaseBill::atnSave()
{
    // Only administrators save; then the number check, the subclass's own checks and a yes/no
    // question must all pass.
    if (!login().IsAdmin) {
        tell(QStringLiteral("此功能只有管理员才能操作！"));
        return;
    }
    if (!m_master.isOpen() || !numbersValid() || !ValidateRecord())
        return;
    if (ask(QStringLiteral("是否要将当前修改的内容保存到数据库？"), foundation::MbYesNo | foundation::MbIconQuestion)
        == foundation::IdNo)
        return;
    // Leaving edit state first means that when nothing is pending, only the action states are
    // refreshed.
    post();
    if (pendingChanges() > 0) {
        setModifyTime();
        // On failure the change log is not merged and IsNew stays set, so the edits remain pending
        // for a retry or a cancel.
        if (!ApplyToDatabase()) {
            SetActionStates();
            return;
        }
        IsNew = false;
        m_master.mergeChangeLog();
        mergeDetails();
    }
    SetActionStates();
}

void TFBaseBill::atnCancel()
{
    // With nothing to undo it returns without asking.
    if (!m_master.isOpen() || m_master.isEmpty() || (pendingChanges() == 0 && m_state == State::Browse))
        return;
    if (ask(QStringLiteral("是否取消当前记录的修改？"), foundation::MbYesNo | foundation::MbIconQuestion)
        == foundation::IdNo)
        return;
    const int row = m_current;
    // undoAll discards all pending master changes, not only the current row's; the old row index
    // is then restored through setCurrent, which clamps it if the undo removed rows.
    m_master.undoAll();
    undoDetails();
    IsNew = false;
    m_state = State::Browse;
    m_current = -1;
    setCurrent(row);
    emit dataReset();
    SetActionStates();
}

void TFBaseBill::atnDelete()
{
    if (!login().IsAdmin) {
        tell(QStringLiteral("此功能只有管理员才能操作！"));
        return;
    }
    if (!m_master.isOpen() || m_master.isEmpty() || m_current < 0 || !CanDelete())
        return;
    if (m_ctx.dialogs.messageBox(QStringLiteral("确定要删除此记录吗？"), kPrompt,
                                 foundation::MbYesNo | foundation::MbIconQuestion)
        == foundation::IdNo)
        return;
    // Details are deleted before the master row. The row is removed locally and then applied; if
    // applying fails, the deletion stays pending.
    deleteDetails();
    const int row = m_current;
    m_master.deleteRow(row);
    m_state = State::Browse;
    m_current = -1;
    // setCurrent clamps, so deleting the last row moves to the new last row.
    setCurrent(row);
    emit dataReset();
    if (ApplyToDatabase()) {
        m_master.mergeChangeLog();
        mergeDetails();
    }
    SetActionStates();
}

void TFBaseBill::atnNew()
{
    if (!m_master.isOpen())
        return;
    setPage(1);
    IsNew = true;
    // The new row gets the subclass's defaults and becomes current; resetting m_current makes
    // currentChanged fire.
    const int row = m_master.appendRow();
    initRecord(row);
    m_state = State::Insert;
    emit dataReset();
    m_current = -1;
    setCurrent(row);
    SetActionStates();
}

void TFBaseBill::atnRefresh() { LoadMaster(); }

void TFBaseBill::moveTo(int row)
{
    if (!m_master.isOpen())
        return;
    // Moving away from unsaved data asks first: No cancels all pending changes and Yes tries to
    // save. The move happens either way, even when the save was refused or failed.
    if (m_state != State::Browse || pendingChanges() > 0) {
        if (ask(QStringLiteral("当前数据未保存，是否现在保存？"), foundation::MbYesNo | foundation::MbIconQuestion)
            == foundation::IdNo)
            atnCancel();
        else
            atnSave();
    }
    setCurrent(row);
    SetActionStates();
}

bool TFBaseBill::atnExit()
{
    // On the detail page, exit returns to the grid instead of closing.
    if (m_page == 1) {
        setPage(0);
        return false;
    }
    return true;
}

bool TFBaseBill::closeQuery()
{
    // Posting first means a record left in edit state with no real changes does not raise the
    // question.
    post();
    if (pendingChanges() == 0)
        return true;
    const int answer = ask(QStringLiteral("数据尚未保存到数据库，是否要保存到数据库？"),
                           foundation::MbYesNoCancel | foundation::MbIconQuestion | 0x200 /* Cancel is the default */);
    if (answer == foundation::IdCancel)
        return false;
    // Yes saves but keeps the form open, so the person closes again after the save; No closes and
    // drops the changes.
    if (answer == foundation::IdYes) {
        atnSave();
        return false;
    }
    return true;
}

void TFBaseBill::gridDoubleClick()
{
    if (m_master.isOpen() && !m_master.isEmpty())
        setPage(1);
}

bool TFBaseBill::numbersValid()
{
    // Only Int, LongLong and Double columns holding non-empty text are checked. For example, "
    // 12.5 " passes, while "12a" is refused and focus moves to that column.
    for (int f = 0; m_current >= 0 && f < m_master.fieldCount(); ++f) {
        const QMetaType::Type type = m_master.fields().at(f).type;
        if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::Double)
            continue;
        const QVariant v = m_master.value(m_current, f);
        if (v.userType() != QMetaType::QString || v.toString().trimmed().isEmpty())
            continue;
        bool ok = false;
        v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return refuse(QStringLiteral("请输入数字！"), m_master.fields().at(f).name);
    }
    return true;
}

bool TFBaseBill::isBuiltIn() const { return login().UserCode == foundation::kBuiltInAccount; }

QString TFBaseBill::storeCondition() const
{
    // An explicitly chosen store comes first; otherwise every account but the built-in one is
    // limited to its login store, and the built-in account gets no condition.
    if (!filterLocateID.isEmpty())
        return database::sqlText(QStringLiteral(" and LocateID=%1"), filterLocateID);
    if (!isBuiltIn())
        return database::sqlText(QStringLiteral(" and LocateID=%1"), login().LocateID);
    return {};
}

QString TFBaseBill::defaultStore() const
{
    if (!filterLocateID.isEmpty())
        return filterLocateID;
    return isBuiltIn() ? QString() : login().LocateID;
}

bool TFBaseBill::ownStoreOnly(const QString &message)
{
    // The built-in account passes for any store; everyone else must keep the record in their login
    // store.
    if (isBuiltIn() || text(QStringLiteral("LocateID")) == login().LocateID)
        return true;
    return refuse(message, QStringLiteral("LocateID"));
}

QPair<QString, QString> TFBaseBill::oldAndNew(const QString &field) const
{
    if (m_current < 0)
        return {};
    const int f = m_master.fieldIndex(field);
    // For a new record the old value is empty; for an existing one, an unchanged value gives an
    // empty new text.
    if (m_master.isInserted(m_current))
        return {QString(), m_master.text(m_current, field)};
    const QVariant before = m_master.originalValue(m_current, f);
    const QVariant now = m_master.value(m_current, f);
    const QString oldText = database::valueText(before);
    return {oldText, RecordSet::sameValue(before, now) ? QString() : database::valueText(now)};
}

bool TFBaseBill::HasDuplicate(const QString &table, const QString &column, const QString &extraCondition)
{
    const QString current = text(column);
    const QString sql = database::sqlText(QStringLiteral(" select count(*) as cou from %1 where %2 = %3 %4 "),
                                          database::SqlFragment{table}, database::SqlFragment{column}, current,
                                          database::SqlFragment{extraCondition});
    // n counts the rows holding the current value; a failed query yields "0". For a new record any
    // match is a duplicate. For an existing record it is a duplicate only when the value was
    // changed, ignoring case, to a non-empty value that some row already holds.
    const int n = gateway().SqlScalar(sql, QStringLiteral("0")).value.toInt();
    if (IsNew)
        return n > 0;
    const auto [oldValue, newValue] = oldAndNew(column);
    const QString upperNew = newValue.toUpper();
    return !upperNew.isEmpty() && upperNew != oldValue.toUpper() && n > 0;
}

bool TFBaseBill::IsValueFree(const QString &table, const QString &column, const QString &oldValue,
                             const QString &newValue, const QString &extraCondition)
{
    // An unchanged value on an existing record counts as free; otherwise the value is free only
    // when the query succeeds and finds no row.
    if (!IsNew && oldValue == newValue)
        return true;
    const QString sql =
        database::sqlText(QStringLiteral("select %1 From %2 where %1 =%3 %4"), database::SqlFragment{column},
                          database::SqlFragment{table}, newValue, database::SqlFragment{extraCondition});
    const foundation::Outcome<bool> o = gateway().SqlHasRows(sql);
    return !o.value && o.ok();
}

} // namespace console
