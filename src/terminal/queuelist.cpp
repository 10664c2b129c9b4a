#include "queuelist.h"

#include "foundation/dialogs.h"
#include "foundation/password.h"

#include "database/sqlquote.h"

namespace terminal {

namespace {

// A value inside the condition text, which itself travels as one quoted argument.
QString inner(const QString &v)
{
    const QString once = database::sqlQuote(v);
    return once.mid(1, once.size() - 2).replace(QLatin1Char('\''), QLatin1String("''"));
}

} // namespace

QString queueListCondition(const QueueListFilter &f)
{
    QString cond = QStringLiteral(" and  a.LocateID=''") + inner(f.store) + QStringLiteral("''");
    if (f.status == 0)
        cond += QStringLiteral(" And a.Status=''00''  ");
    else if (f.status == 1)
        cond += QStringLiteral(" And a.Status=''02''");
    if (!f.level.isEmpty())
        cond += QStringLiteral(" and a.Levels=''") + inner(f.level) + QStringLiteral("'' ");
    cond += QStringLiteral(" And Convert(varchar(10),a.InDateTime,120)>=''") + f.begin.toString(QStringLiteral("yyyy-MM-dd"))
            + QStringLiteral("''  and Convert(varchar(10),a.InDateTime,120)<=''") + f.end.toString(QStringLiteral("yyyy-MM-dd"))
            + QStringLiteral("''");
    return cond;
}

QString queueListStatement(const QueueListFilter &f)
{
    // The condition's own quotes are already doubled: it goes in as it stands.
    return QStringLiteral("Exec sp_windowQueueList '") + queueListCondition(f) + QStringLiteral("',") + database::sqlQuote(f.window)
           + QLatin1Char(',') + database::sqlQuote(f.store) + QLatin1Char(' ');
}

Explanation ExplanationEditor::load(const QString &queueId, const QString &store)
{
    Explanation e;
    const foundation::Outcome<foundation::RecordSet> o =
        m_gateway.OpenSql(QStringLiteral("Select * from QueueExplain where QueueID=") + database::sqlQuote(queueId)
                          + QStringLiteral(" and LocateID=") + database::sqlQuote(store) + QLatin1Char(' '));
    if (!o.raised() && !o.value.isEmpty()) {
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
    m_focus = Field::None;
    for (const auto &r : required)
        if (r.value.isEmpty()) {
            m_dialogs.messageBox(QString::fromUtf8(r.message), caption, foundation::MbOk);
            m_focus = r.field;
            return false;
        }
    const foundation::Outcome<foundation::RecordSet> user =
        m_gateway.OpenSql(QStringLiteral("SELECT * FROM ALL_USER WHERE (ID=") + database::sqlQuote(e.handler) + QStringLiteral(")"));
    if (user.raised() || user.value.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("无此工号！"), caption, foundation::MbOk);
        m_focus = Field::Handler;
        return false;
    }
    if (!foundation::verifyPassword(user.value.text(0, QStringLiteral("PASSSTR")), e.password)) {
        m_dialogs.messageBox(QStringLiteral("密码错误！"), caption, foundation::MbOk);
        m_focus = Field::Password;
        return false;
    }
    m_gateway.ExecSql(QStringLiteral("delete from QueueExplain where QueueID=") + database::sqlQuote(queueId)
                      + QStringLiteral(" and LocateID=") + database::sqlQuote(store) + QLatin1Char(' '));
    m_gateway.ExecSql(QStringLiteral("Insert Into QueueExplain(QueueID, LocateID, Locatething, Result, Content, UserID, ModifyDTM)Values (")
                      + database::sqlQuote(queueId) + QLatin1Char(',') + database::sqlQuote(store) + QLatin1Char(',')
                      + database::sqlQuote(e.handling) + QLatin1Char(',') + database::sqlQuote(e.result) + QLatin1Char(',')
                      + database::sqlQuote(e.reason) + QLatin1Char(',') + database::sqlQuote(e.handler) + QStringLiteral(",GetDate())"));
    return true;
}

} // namespace terminal
