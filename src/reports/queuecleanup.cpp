/*
 * Implements the clean-up window's logic for one login, copied at construction, over a database
 * gateway and a dialog service. create() sets the login's store, which also looks up its ID, and
 * then reads the services. searchStatement() builds the query that search() runs. Each deletion
 * asks first, then calls a stored procedure and reports through the dialogs.
 */
#include "queuecleanup.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"
#include "foundation/dialogs.h"

using database::sqlQuote;
using database::sqlText;
using foundation::MbIconQuestion;
using foundation::MbYesNo;

namespace reports {

namespace {
const QString kHint = QStringLiteral("提示");
const QString kSystemHint = QStringLiteral("排队系统提示");
} // namespace

QueueCleanup::QueueCleanup(foundation::Gateway &gateway, foundation::Dialogs &dialogs,
                           const foundation::LoginValues &login)
    : m_gateway(gateway), m_dialogs(dialogs), m_login(login)
{}

void QueueCleanup::create()
{
    setStoreName(m_login.LocateNM);
    // Rows are ordered by store then service, so a service offered by several stores appears once
    // per store.
    const auto services = m_gateway.OpenSql(QStringLiteral("Select * from VPellow order by LocateID,ServiceTypeID"));
    if (services.raised()) {
        m_dialogs.warn(services.error, kHint);
        return;
    }
    const foundation::RecordSet &rows = services.value;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QString id = rows.text(i, QStringLiteral("ServiceTypeID"));
        const QString letter = rows.text(i, QStringLiteral("ServiceType"));
        if (!m_services.contains(id)) // a look-up list answers with its first match
            m_services.insert(id, {letter, rows.text(i, QStringLiteral("servicedescription"))});
        // The letter is appended for every row, duplicates included, unlike the hash keyed by ID.
        m_serviceItems << letter;
    }
}

QStringList QueueCleanup::storeNames()
{
    QStringList items;
    const QString error = m_gateway.FillComboFromSql(
        QStringLiteral("Select Distinct LocateNM from Locate order By LocateNM "), items, false);
    if (!error.isEmpty())
        m_dialogs.warn(error, kHint);
    return items;
}

void QueueCleanup::setStoreName(const QString &name)
{
    m_storeName = name;
    // The lookup uses the trimmed name while m_storeName keeps the name as given; the scalar's
    // value is taken without looking at its error.
    m_storeId =
        m_gateway.SqlScalar(sqlText(QStringLiteral("Select LocateID from Locate where LocateNM=%1 "), name.trimmed()))
            .value;
}

QString QueueCleanup::searchStatement(const QString &from, const QString &to, const QString &service,
                                      const QString &firstNumber, const QString &secondNumber) const
{
    QString s =
        sqlText(QStringLiteral("Select 0 as IsSelect,* from Queue  where Status=%1 and InDateTime between %2and %3  "),
                database::ticketstatus::Waiting, from, to);
    if (!m_storeId.isEmpty())
        s += sqlText(QStringLiteral(" And locateID=%1 "), m_storeId);
    if (!service.isEmpty())
        s += sqlText(QStringLiteral(" And ServiceTypeID in(select ServiceTypeID from VPellow where ServiceType =%1) "),
                     service);
    // A first number alone gives an exact match. With both numbers the range is inclusive, so 5
    // and 20 match 5 through 20. When the first number is empty, no number filter is added even if
    // the second is set.
    if (!firstNumber.isEmpty() && secondNumber.isEmpty())
        s += sqlText(QStringLiteral(" And QueueNum=%1 "), firstNumber);
    else if (!firstNumber.isEmpty())
        s += sqlText(QStringLiteral(" And QueueNum>=%1 and QueueNum<=%2 "), firstNumber, secondNumber);
    return s;
}

foundation::Outcome<foundation::RecordSet> QueueCleanup::search(const QString &statement)
{
    return m_gateway.OpenSql(statement);
}

bool QueueCleanup::deleteTickets(const QStringList &ids)
{
    if (m_dialogs.messageBox(QStringLiteral("确定要删除所选记录吗？"), kHint, MbYesNo | MbIconQuestion)
        != foundation::IdYes)
        return false;
    qint64 deleted = 0;
    // With no ids nothing is executed; the message then reports 0 deleted and the function still
    // returns true.
    if (!ids.isEmpty()) {
        // All ids go as one quoted comma list, so 12 and 15 become the single argument 12,15.
        const auto r = m_gateway.OpenSql(QStringLiteral("Exec sp_DeleteQueue ") + sqlQuote(ids.join(QLatin1Char(',')))
                                         + QLatin1Char(' '));
        if (r.raised() || r.value.isEmpty()) {
            m_dialogs.warn(QStringLiteral("删除错误！"), kHint);
            return false;
        }
        // The first cell of the first row is read as the number of tickets deleted.
        deleted = r.value.value(0, 0).toLongLong();
    }
    m_dialogs.inform(QStringLiteral("你所选的号码已经删除！（共删除 %1 个）").arg(deleted), kHint);
    return true;
}

void QueueCleanup::emptyDatabase()
{
    if (m_login.UserCode != builtInAdministrator()) {
        m_dialogs.warn(QStringLiteral("你无此权限"), kHint);
        return;
    }
    if (m_dialogs.messageBox(QStringLiteral("你真的要清空数据库？"), kSystemHint, MbYesNo | MbIconQuestion)
        != foundation::IdYes)
        return;
    if (m_gateway.ExecSql(QStringLiteral("Exec sp_InitDataBase  ")))
        m_dialogs.inform(QStringLiteral("清空数据库成功！"), kHint);
    else
        m_dialogs.warn(QStringLiteral("清空数据库失败,请重试！"), kHint);
}

void QueueCleanup::emptyQueueData()
{
    // Non-administrators get no message at all, unlike emptyDatabase.
    if (!m_login.IsAdmin)
        return;
    if (m_dialogs.messageBox(QStringLiteral("你真的要清空队列？"), kSystemHint, MbYesNo | MbIconQuestion)
        != foundation::IdYes)
        return;
    // The current store ID goes as the procedure's only quoted argument; it is empty when no store
    // matched.
    if (m_gateway.ExecSql(QStringLiteral("Exec sp_ClearQueueData ") + sqlQuote(m_storeId) + QLatin1Char(' ')))
        m_dialogs.inform(QStringLiteral("清空队列数据成功！"), kHint);
    else
        m_dialogs.warn(QStringLiteral("清空队列数据失败,请重试！"), kHint);
}

} // namespace reports
