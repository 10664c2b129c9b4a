/*
 * Runs the console's login against the database through a Gateway and fills the shared
 * LoginValues. activate opens a direct connection when the setup asks for one, then loads the user
 * names. nameChanged looks up the store of the user typed so far. confirm checks the password,
 * either for the built-in account or for a Pub_USER row, and writes a login row to UsrLog; logout
 * writes the matching logout row from the same values. A refusal shows a message box and sets
 * m_focus to the field to fix.
 */
#include "consolelogin.h"

#include "foundation/dialogs.h"
#include "foundation/password.h"
#include "foundation/registry.h"

#include "database/sqlquote.h"

#include <QSysInfo>

namespace console {

using foundation::MbOk;

ConsoleLogin::ConsoleLogin(foundation::Gateway &gateway, foundation::LoginValues &login, foundation::Dialogs &dialogs)
    : m_gateway(gateway), m_login(login), m_dialogs(dialogs)
{}

// The host name, or a fixed fallback when it is empty; confirm stores this in ComputerName for the
// log rows.
QString ConsoleLogin::computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Unkown") : name;
}

ConsoleLogin::Activation ConsoleLogin::activate(foundation::Registry &registry)
{
    foundation::TfDM &dm = m_gateway.dataModule();
    // A direct connection that fails returns Setup; the other paths all return Ready.
    if (dm.sysInfo().isDirect()) {
        const QString error = dm.OpenDirectConnection(registry);
        if (!error.isEmpty()) {
            m_dialogs.messageBox(QStringLiteral("连接数据库失败！") + error, QStringLiteral("提示"), 0);
            return Activation::Setup;
        }
    }
    const foundation::Outcome<foundation::RecordSet> o =
        m_gateway.OpenSql(QStringLiteral("select UserNAME From Pub_User Order By UserName"));
    // A failed query still returns Ready, and m_names keeps whatever it held before.
    if (!o.ok()) {
        m_dialogs.messageBox(QStringLiteral("连接中间层出错"), kConsoleCaption, MbOk);
        return Activation::Ready;
    }
    // The built-in account always comes first, followed by the names in the order the query sorts
    // them.
    m_names = QStringList{foundation::kBuiltInAccount};
    for (int i = 0; i < o.value.rowCount(); ++i)
        m_names << o.value.text(i, QStringLiteral("UserName"));
    return Activation::Ready;
}

QString ConsoleLogin::nameChanged(const QString &nameText)
{
    const QString name = nameText.trimmed();
    // An empty name leaves m_login unchanged and returns the last store text.
    if (name.isEmpty())
        return m_storeText;
    if (name == foundation::kBuiltInAccount) {
        m_storeText = QStringLiteral("所有门店");
        m_login.LocateNM = m_storeText;
        m_login.LocateID = name;
        return m_storeText;
    }
    m_login.LocateID =
        m_gateway
            .SqlScalar(database::sqlText(QStringLiteral("select LocateID from Pub_USER where UserName=%1"), name),
                       m_login.LocateID)
            .value;
    const QString store = m_login.LocateID.trimmed();
    // With a blank LocateID the store is not looked up, so m_storeText keeps the previous text;
    // that text is then stored in LocateNM and returned.
    if (!store.isEmpty())
        m_storeText =
            m_gateway
                .SqlScalar(database::sqlText(QStringLiteral("Select LocateNM from Locate where LocateID=%1 "), store),
                           m_storeText)
                .value;
    m_login.LocateNM = m_storeText;
    if (m_storeText.isEmpty())
        m_dialogs.messageBox(QStringLiteral("此用户没有所属门店，请重新配置！"), kConsoleCaption, MbOk);
    return m_storeText;
}

void ConsoleLogin::refuse(const QString &text, Field field)
{
    m_dialogs.messageBox(text, kConsoleCaption, MbOk);
    m_focus = field;
}

bool ConsoleLogin::confirm(const QString &nameText, const QString &password)
{
    // Cleared at the start so m_focus is None after a success; refuse sets it on each failure.
    m_focus = Field::None;
    const QString name = nameText.trimmed();
    // Cleared before checking, so a failed attempt never keeps an earlier admin flag; both paths
    // check the trimmed password.
    m_login.IsAdmin = false;
    const bool ok =
        name == foundation::kBuiltInAccount ? loginBuiltIn(password.trimmed()) : loginUser(name, password.trimmed());
    if (!ok)
        return false;
    m_login.ComputerName = computerName();
    // Written only after a successful check; the result of ExecSql is not checked.
    m_gateway.ExecSql(database::sqlText(
        QStringLiteral(
            "Insert Into UsrLog(userID,UserNM,LoginTime, ComputerName,LoginType,BillType,windowID,locateNM)Values "
            "(%1,%2,getDate(),%3,'配置或统计','登入','0',%4)"),
        m_login.UserCode, m_login.UserName, m_login.ComputerName, m_login.LocateNM));
    return true;
}

bool ConsoleLogin::loginBuiltIn(const QString &password)
{
    const foundation::BuiltInPassword stored = foundation::readBuiltInPassword(m_gateway);
    // If the stored password cannot be read, even the default password is refused; a default entry
    // is compared with the constant, and any other is checked against its hash.
    const bool ok = stored.error.isEmpty()
                    && (stored.isDefault() ? password == foundation::kBuiltInDefaultPassword
                                           : foundation::verifyPassword(stored.hash, password));
    if (!ok) {
        refuse(QStringLiteral("口令错误!"), Field::Password);
        return false;
    }
    // Records whether the built-in account still has the default password; changeBuiltInPassword
    // clears it.
    m_defaultPassword = stored.isDefault();
    m_login.UserCode = foundation::kBuiltInAccount;
    m_login.UserName = kBuiltInUserName;
    m_storeText = QStringLiteral("所有部门");
    m_login.LocateID = QStringLiteral("1");
    m_login.LocateNM = m_storeText;
    m_login.IsAdmin = true;
    return true;
}

bool ConsoleLogin::loginUser(const QString &name, const QString &password)
{
    if (name.isEmpty()) {
        refuse(QStringLiteral("姓名不能为空"), Field::Name);
        return false;
    }
    const foundation::Outcome<foundation::RecordSet> o = m_gateway.OpenSql(database::sqlText(
        QStringLiteral("Select Code,Passstr,LocateID,LEVELS from Pub_USER where UserName=%1 "), name));
    if (!o.ok()) {
        refuse(o.error, Field::Name);
        return false;
    }
    const foundation::RecordSet &user = o.value;
    // UserCode is set before the password check, so a wrong password still leaves the named user's
    // code in m_login.
    m_login.UserCode = user.isEmpty() ? QString() : user.text(0, QStringLiteral("Code"));
    if (user.isEmpty()) {
        refuse(QStringLiteral("没有此用户！"), Field::Name);
        return false;
    }
    if (!foundation::verifyPassword(user.text(0, QStringLiteral("PASSSTR")).trimmed(), password)) {
        refuse(QStringLiteral("用户密码错误！"), Field::Password);
        return false;
    }
    m_defaultPassword = false;
    // Only the first row is used; the user counts as admin when LEVELS equals kBuiltInUserName.
    m_login.IsAdmin = user.text(0, QStringLiteral("LEVELS")).trimmed() == kBuiltInUserName;
    m_login.UserName = name;
    return true;
}

bool ConsoleLogin::changeBuiltInPassword()
{
    QString first, second;
    // Cancelling either prompt returns false without a message.
    if (!m_dialogs.input(kConsoleCaption, QStringLiteral("请输入系统管理员的新口令："), first, true))
        return false;
    if (!m_dialogs.input(kConsoleCaption, QStringLiteral("请再次输入新口令："), second, true))
        return false;
    first = first.trimmed();
    // The new password is trimmed and must be neither empty nor the default; the second entry is
    // compared after trimming too.
    if (first.isEmpty() || first == foundation::kBuiltInDefaultPassword) {
        m_dialogs.messageBox(QStringLiteral("新口令不能为空，也不能是默认口令！"), kConsoleCaption, MbOk);
        return false;
    }
    if (first != second.trimmed()) {
        m_dialogs.messageBox(QStringLiteral("两次输入的口令不一致！"), kConsoleCaption, MbOk);
        return false;
    }
    const QString error = foundation::changeBuiltInPassword(m_gateway, first);
    if (!error.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("口令修改失败：") + error, kConsoleCaption, MbOk);
        return false;
    }
    m_defaultPassword = false;
    m_dialogs.messageBox(QStringLiteral("口令修改成功！"), kConsoleCaption, MbOk);
    return true;
}

void ConsoleLogin::logout()
{
    // Logs out with the values the last confirm stored; unlike the login row, this row has no
    // windowID.
    m_gateway.ExecSql(database::sqlText(
        QStringLiteral("Insert Into UsrLog(userID,UserNM,LoginTime, ComputerName,LoginType,BillType,locateNM)Values "
                       "(%1,%2,GetDate(),%3,'配置或统计','登出',%4)"),
        m_login.UserCode, m_login.UserName, m_login.ComputerName, m_login.LocateNM));
}

} // namespace console
