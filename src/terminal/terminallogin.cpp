/*
 * Holds the logic behind the terminal's login dialog and the editing of the application-server
 * address. storeNameFor looks up a staff number's store and records whether a remote look-up
 * silently failed. confirm reads that flag, so it must run after the last storeNameFor. On
 * success, confirm verifies the password against Pub_USER, fills LoginValues and TCallnfo, marks
 * the window as logged in and writes a UsrLog row. On failure it sets focus() to the field the
 * user should correct. The free functions read the server host, save it to MidSys.ini and apply it
 * to the live connection.
 */
#include "terminallogin.h"

#include "foundation/dialogs.h"
#include "foundation/inifile.h"
#include "foundation/password.h"
#include "foundation/remoteclient.h"

#include "database/queuecodes.h"
#include "database/sqlquote.h"

#include <QSysInfo>

namespace terminal {

namespace {

const QString kSystemPrompt = QStringLiteral("系统提示");

} // namespace

TerminalLogin::TerminalLogin(foundation::Gateway &gateway, TCallnfo &info, foundation::LoginValues &login,
                             foundation::Dialogs &dialogs)
    : m_gateway(gateway), m_info(info), m_login(login), m_dialogs(dialogs)
{}

QString TerminalLogin::computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Unkown") : name;
}

// Any connection type other than direct counts as remote.
bool TerminalLogin::remote() const { return !m_gateway.dataModule().sysInfo().isDirect(); }

QString TerminalLogin::unreachableText() const
{
    return QStringLiteral("无法连接服务器 ") + serverAddress(m_gateway.dataModule())
           + QStringLiteral("，请检查服务器是否启动！");
}

QString TerminalLogin::storeNameFor(const QString &staffNumber)
{
    // Reads the store name by joining the user to its Locate row on LocateID. The staff number is
    // trimmed for the query.
    const foundation::Outcome<QString> o = m_gateway.SqlScalar(database::sqlText(
        QStringLiteral(
            "Select LocateNM From Pub_USER,Locate where Pub_user.LocateID=Locate.locateID and Pub_user.Code=%1"),
        staffNumber.trimmed()));
    // A failed query leaves m_unreachable as it was and returns an empty name.
    if (!o.ok()) {
        qWarning("Corvin: store of staff number %s: %s", qPrintable(staffNumber.trimmed()), qPrintable(o.error));
        m_dialogs.messageBox(QStringLiteral("数据获取出错！"), kSystemPrompt, foundation::MbOk);
        return {};
    }
    // The remote path swallows a failed call and gives an empty name back: that is no
    // answer about the store, and the confirm must not call it one.
    m_unreachable = remote() && o.value.isEmpty() && !m_gateway.lastError().isEmpty();
    if (m_unreachable)
        qWarning("Corvin: %s", qPrintable(m_gateway.lastError()));
    return o.value;
}

bool TerminalLogin::confirm(const QString &staffNumber, const QString &password, const QString &storeName,
                            const QString &computer)
{
    // Focus is cleared first, so a database error below leaves it at None. TFLogin then puts the
    // cursor on the staff-number field.
    m_focus = Field::None;
    if (storeName.isEmpty() && m_unreachable) {
        m_dialogs.messageBox(unreachableText(), kSystemPrompt, foundation::MbOk | foundation::MbIconError);
        m_focus = Field::StaffNumber;
        return false;
    }
    if (storeName.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("用户对应门店为空！"), kSystemPrompt, foundation::MbOk);
        m_focus = Field::StaffNumber;
        return false;
    }
    const foundation::Outcome<foundation::RecordSet> o =
        m_gateway.OpenSql(database::sqlText(QStringLiteral("SELECT * FROM Pub_USER WHERE (Code=%1) "), staffNumber));
    if (!o.ok()) {
        qWarning("Corvin: credentials of staff number %s: %s", qPrintable(staffNumber), qPrintable(o.error));
        m_dialogs.messageBox(remote() ? unreachableText() : QStringLiteral("数据获取出错！"), kSystemPrompt,
                             foundation::MbOk | foundation::MbIconError);
        return false;
    }
    const foundation::RecordSet &user = o.value;
    if (user.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("系统中无该用户！"), kSystemPrompt, foundation::MbOk);
        m_focus = Field::StaffNumber;
        return false;
    }
    // Only the first row of the result is used, and the stored password is trimmed before it is
    // checked.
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
    // The window row to update is the terminal's own Address, together with the user's LocateID.
    const QString window = m_info.Address;
    m_gateway.ExecSql(database::sqlText(
        QStringLiteral("UPDATE WINDOWSTATUS_CONFIG SET UserCode=%1,STATUS=%2 WHERE (WINDOWID=%3)and (LocateID=%4)"),
        m_login.UserCode, database::windowstatus::LoggedIn, window, m_login.LocateID));
    m_gateway.ExecSql(
        database::sqlText(QStringLiteral("Insert Into UsrLog(userID,UserNM,LoginTime, ComputerName,LoginType,BillType,"
                                         "windowID,LocateNM)Values (%1,%2,GetDate(),%3,'叫号登陆','登入',%4,%5)"),
                          user.text(0, QStringLiteral("Code")), m_login.UserName, computer, window, storeName));
    // Login time and computer name are kept on the call info, next to the password, for the rest
    // of the session.
    m_info.Password = password;
    m_info.LoginTime = QDateTime::currentDateTime();
    m_info.ComputerName = computer;
    m_dialogs.messageBox(QStringLiteral("登陆成功，所属营业厅：") + storeName, QString(), foundation::MbOk);
    return true;
}

QString serverHost(const foundation::TfDM &dm) { return dm.sysInfo().ServerHost; }

QString serverAddress(const foundation::TfDM &dm)
{
    // With no active connection, the configured host is shown as it is.
    foundation::RemoteConnection *c = dm.ActiveConnection();
    if (!c)
        return dm.sysInfo().ServerHost;
    // A socket connection shows its resolved host:port, but only when resolving the endpoint gave
    // no error. In every other case the connection reports its own address.
    if (const auto *socket = dynamic_cast<const foundation::SocketRemoteConnection *>(c)) {
        const foundation::SocketRemoteConnection::Endpoint ep = socket->endpoint();
        if (ep.error.isEmpty())
            return ep.host + QLatin1Char(':') + QString::number(ep.port);
    }
    return c->address();
}

bool saveServerHost(foundation::TfDM &dm, const QString &host)
{
    // AppDir is joined directly to the file name, so it has to end with a path separator.
    foundation::IniFile ini(dm.sysInfo().AppDir + QStringLiteral("MidSys.ini"));
    ini.writeString(QStringLiteral("Connect"), QStringLiteral("HostName"), host.trimmed());
    // When the file cannot be saved, neither sysInfo nor the connection is touched.
    if (!ini.save())
        return false;
    // The same trimmed host goes into sysInfo and into the running connection, so the next request
    // uses it.
    dm.sysInfo().ServerHost = host.trimmed();
    dm.SetServerAddress(host.trimmed());
    return true;
}

bool editServerHost(foundation::TfDM &dm, foundation::Dialogs &dialogs)
{
    // The input box starts with the current host. Cancelling, or answering with only blanks,
    // returns false and changes nothing.
    QString host = serverHost(dm);
    if (!dialogs.input(QStringLiteral("服务器配置"), QStringLiteral("服务器地址（主机名[:端口]，HTTP 方式为网址）："),
                       host)
        || host.trimmed().isEmpty())
        return false;
    if (saveServerHost(dm, host))
        return true;
    dialogs.messageBox(QStringLiteral("保存服务器配置出错！"), kSystemPrompt,
                       foundation::MbOk | foundation::MbIconError);
    return false;
}

} // namespace terminal
