#pragma once

#include "callinfo.h"

#include "foundation/gateway.h"

namespace foundation {
class Dialogs;
}

namespace terminal {

// The login dialog's logic: the store of a staff number, the credentials, the window's
// clerk and the log row.
class TerminalLogin {
public:
    enum class Field { None, StaffNumber, Password };

    TerminalLogin(foundation::Gateway &gateway, TCallnfo &info, foundation::LoginValues &login,
                  foundation::Dialogs &dialogs);

    // Leaving the staff-number field: the store's name (empty when there is none).
    QString storeNameFor(const QString &staffNumber);
    // "确定": true when the dialog closes with OK; focus() tells which field otherwise.
    bool confirm(const QString &staffNumber, const QString &password, const QString &storeName,
                 const QString &computerName);
    Field focus() const { return m_focus; }

    static QString computerName(); // "Unkown" when it cannot be read

    // What the clerk is told when the application server does not answer: where the
    // terminal looks for it (host and port), so the address can be checked.
    QString unreachableText() const;

private:
    bool remote() const;
    foundation::Gateway &m_gateway;
    TCallnfo &m_info;
    foundation::LoginValues &m_login;
    foundation::Dialogs &m_dialogs;
    Field m_focus = Field::None;
    bool m_unreachable = false; // the last store look-up did not reach the server
};

// "配置" with an application-server connection type edits where that server is:
// MidSys.ini [Connect] HostName, applied to the running connection at once.
QString serverHost(const foundation::TfDM &dm);
// Where the active connection leads, as host:port (web: the URL's host and port).
QString serverAddress(const foundation::TfDM &dm);
bool saveServerHost(foundation::TfDM &dm, const QString &host);
// Asks for the host (empty answer or cancel: unchanged); true when a new one is in use.
bool editServerHost(foundation::TfDM &dm, foundation::Dialogs &dialogs);

} // namespace terminal
