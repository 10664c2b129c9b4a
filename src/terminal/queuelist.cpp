/*
 * Builds the filter and statement for the window queue list and loads and saves a ticket's
 * explanation. The filter text is made once by condition() and then either quoted whole for
 * display or passed as the first argument of sp_windowQueueList. ExplanationEditor::save runs its
 * checks in a fixed order (required fields, staff number, password) and records in m_focus the
 * field the clerk must correct. Only after every check passes does it replace the stored
 * explanation.
 */
#include "queuelist.h"

#include "foundation/dialogs.h"
#include "foundation/password.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"

namespace terminal {

using database::sqlText;

namespace {

// The condition as the routine reads it, its values quoted once; it travels as one
// argument, quoted again as a whole.
QString condition(const QueueListFilter &f)
{
    QString cond = sqlText(QStringLiteral(" and  a.LocateID=%1"), f.store);
    // A status of 0 keeps waiting tickets and 1 keeps finished ones. Any other value, such as 2
    // for all, adds no status test.
    if (f.status == 0)
        cond += sqlText(QStringLiteral(" And a.Status=%1  "), database::ticketstatus::Waiting);
    else if (f.status == 1)
        cond += sqlText(QStringLiteral(" And a.Status=%1"), database::ticketstatus::Finished);
    if (!f.level.isEmpty())
        cond += sqlText(QStringLiteral(" and a.Levels=%1 "), f.level);
    // Style 120 turns InDateTime into a yyyy-MM-dd string, so the bounds compare as text and both
    // ends are inclusive. When begin equals end, the filter keeps exactly that one day.
    cond += sqlText(
        QStringLiteral(" And Convert(varchar(10),a.InDateTime,120)>=%1  and Convert(varchar(10),a.InDateTime,120)<=%2"),
        f.begin.toString(QStringLiteral("yyyy-MM-dd")), f.end.toString(QStringLiteral("yyyy-MM-dd")));
    return cond;
}

} // namespace

QString queueListCondition(const QueueListFilter &f)
{
    // The already-quoted condition is quoted once more as a whole, and its first and last
    // characters are then dropped. This leaves the escaped body without its outer delimiters.
    const QString quoted = database::sqlQuote(condition(f));
    return quoted.mid(1, quoted.size() - 2);
}

QString queueListStatement(const QueueListFilter &f)
{
    return sqlText(QStringLiteral("Exec sp_windowQueueList %1,%2,%3 "), condition(f), f.window, f.store);
}

Explanation ExplanationEditor::load(const QString &queueId, const QString &store)
{
    Explanation e;
    // If the query fails or finds no row, every field stays empty. Only the first row is read.
    const foundation::Outcome<foundation::RecordSet> o = m_gateway.OpenSql(
        sqlText(QStringLiteral("Select * from QueueExplain where QueueID=%1 and LocateID=%2 "), queueId, store));
    if (o.ok() && !o.value.isEmpty()) {
        e.reason = o.value.text(0, QStringLiteral("Content"));
        e.handling = o.value.text(0, QStringLiteral("Locatething"));
        e.result = o.value.text(0, QStringLiteral("Result"));
        e.handler = o.value.text(0, QStringLiteral("UserID"));
    }
    return e;
}

bool ExplanationEditor::save(const QString &queueId, const QString &store, const Explanation &e)
{
    const QString caption = QStringLiteral("排队系统");
    const struct {
        const QString &value;
        const char *message;
        Field field;
    } required[] = {{e.reason, "请输入不满原因！", Field::Reason},
                    {e.handling, "请输入现场情况！", Field::Handling},
                    {e.result, "请输入处理结果！", Field::Result},
                    {e.handler, "请输入处理人工号！", Field::Handler}};
    // The focus is reset first, so a successful save leaves it at None.
    m_focus = Field::None;
    // The fields are checked in the order listed. Only the first empty one is reported and
    // focused.
    for (const auto &r : required)
        if (r.value.isEmpty()) {
            m_dialogs.messageBox(QString::fromUtf8(r.message), caption, foundation::MbOk);
            m_focus = r.field;
            return false;
        }
    const foundation::Outcome<foundation::RecordSet> user =
        m_gateway.OpenSql(sqlText(QStringLiteral("SELECT * FROM ALL_USER WHERE (ID=%1)"), e.handler));
    // A failed lookup is reported the same way as an unknown staff number.
    if (!user.ok() || user.value.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("无此工号！"), caption, foundation::MbOk);
        m_focus = Field::Handler;
        return false;
    }
    if (!foundation::verifyPassword(user.value.text(0, QStringLiteral("PASSSTR")), e.password)) {
        m_dialogs.messageBox(QStringLiteral("密码错误！"), caption, foundation::MbOk);
        m_focus = Field::Password;
        return false;
    }
    // The delete before the insert makes the save a replacement, so a row never holds two
    // explanations.
    m_gateway.ExecSql(
        sqlText(QStringLiteral("delete from QueueExplain where QueueID=%1 and LocateID=%2 "), queueId, store));
    m_gateway.ExecSql(
        sqlText(QStringLiteral("Insert Into QueueExplain(QueueID, LocateID, Locatething, Result, Content, UserID, "
                               "ModifyDTM)Values (%1,%2,%3,%4,%5,%6,GetDate())"),
                queueId, store, e.handling, e.result, e.reason, e.handler));
    return true;
}

} // namespace terminal
