#include "terminallogin.h"

#include "foundation/dialogs.h"
#include "foundation/password.h"

#include "database/sqlquote.h"

#include <QSysInfo>

namespace terminal {

namespace {

const QString kSystemPrompt = QStringLiteral("系统提示");

} // namespace

TerminalLogin::TerminalLogin(foundation::Gateway &gateway, TCallnfo &info, foundation::LoginValues &login,
                             foundation::Dialogs &dialogs)
    : m_gateway(gateway), m_info(info), m_login(login), m_dialogs(dialogs)
{
}

QString TerminalLogin::computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Unkown") : name;
}

QString TerminalLogin::storeNameFor(const QString &staffNumber)
{
    const foundation::Outcome<QString> o = m_gateway.SqlScalar(
        QStringLiteral("Select LocateNM From Pub_USER,Locate where Pub_user.LocateID=Locate.locateID and Pub_user.Code=")
        + database::sqlQuote(staffNumber.trimmed()));
    if (o.raised()) {
        m_dialogs.messageBox(QStringLiteral("数据获取出错！"), kSystemPrompt, foundation::MbOk);
        return {};
    }
    return o.value;
}

bool TerminalLogin::confirm(const QString &staffNumber, const QString &password, const QString &storeName,
                            const QString &computer)
{
    m_focus = Field::None;
    if (storeName.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("用户对应门店为空！"), kSystemPrompt, foundation::MbOk);
        m_focus = Field::StaffNumber;
        return false;
    }
    const foundation::Outcome<foundation::RecordSet> o =
        m_gateway.OpenSql(QStringLiteral("SELECT * FROM Pub_USER WHERE (Code=") + database::sqlQuote(staffNumber)
                          + QStringLiteral(") "));
    if (o.raised()) {
        m_dialogs.messageBox(o.error, kSystemPrompt, foundation::MbOk | foundation::MbIconError);
        return false;
    }
    const foundation::RecordSet &user = o.value;
    if (user.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("系统中无该用户！"), kSystemPrompt, foundation::MbOk);
        m_focus = Field::StaffNumber;
        return false;
    }
    if (!foundation::verifyPassword(user.text(0, QStringLiteral("PASSSTR")).trimmed(), password)) {
        m_dialogs.messageBox(QStringLiteral("密码出错！"), kSystemPrompt, foundation::MbOk);
        m_focus = Field::Password;
        return false;
    }
    m_login.UserName = user.text(0, QStringLiteral("UserName"));
    m_login.LocateID = user.text(0, QStringLiteral("locateID"));
    m_login.UserCode = user.text(0, QStringLiteral("UserCode"));
    m_login.LocateNM = storeName;
    m_login.ComputerName = computer;
    const QString window = m_info.Address;
    m_gateway.ExecSql(QStringLiteral("UPDATE WINDOWSTATUS_CONFIG SET UserCode=") + database::sqlQuote(m_login.UserCode)
                      + QStringLiteral(",STATUS='00' WHERE (WINDOWID=") + database::sqlQuote(window)
                      + QStringLiteral(")and (LocateID=") + database::sqlQuote(m_login.LocateID) + QStringLiteral(")"));
    m_gateway.ExecSql(QStringLiteral("Insert Into UsrLog(userID,UserNM,LoginTime, ComputerName,LoginType,BillType,windowID,LocateNM)Values (")
                      + database::sqlQuote(user.text(0, QStringLiteral("Code"))) + QLatin1Char(',')
                      + database::sqlQuote(m_login.UserName) + QStringLiteral(",GetDate(),") + database::sqlQuote(computer)
                      + QStringLiteral(",'叫号登陆','登入',") + database::sqlQuote(window) + QLatin1Char(',')
                      + database::sqlQuote(storeName) + QLatin1Char(')'));
    m_info.Password = password;
    m_info.LoginTime = QDateTime::currentDateTime();
    m_info.ComputerName = computer;
    m_dialogs.messageBox(QStringLiteral("登陆成功，所属营业厅：") + storeName, QString(), foundation::MbOk);
    return true;
}

} // namespace terminal
