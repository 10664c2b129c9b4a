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

    TerminalLogin(foundation::Gateway &gateway, TCallnfo &info, foundation::LoginValues &login, foundation::Dialogs &dialogs);

    // Leaving the staff-number field: the store's name (empty when there is none).
    QString storeNameFor(const QString &staffNumber);
    // "确定": true when the dialog closes with OK; focus() tells which field otherwise.
    bool confirm(const QString &staffNumber, const QString &password, const QString &storeName, const QString &computerName);
    Field focus() const { return m_focus; }

    static QString computerName();  // "Unkown" when it cannot be read

private:
    foundation::Gateway &m_gateway;
    TCallnfo &m_info;
    foundation::LoginValues &m_login;
    foundation::Dialogs &m_dialogs;
    Field m_focus = Field::None;
};

} // namespace terminal
