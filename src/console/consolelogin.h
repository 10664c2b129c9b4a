#pragma once

#include "foundation/gateway.h"

#include <QStringList>

namespace foundation {
class Dialogs;
class Registry;
} // namespace foundation

namespace console {

// The texts every part of the console shares.
inline const QString kBuiltInUserName = QStringLiteral("管理员");
inline const QString kConsoleCaption = QStringLiteral("排队系统");

// The login window's logic: the name list, the store of a name, the credentials, the
// built-in account, the log rows of login and logout.
class ConsoleLogin {
public:
    enum class Field { None, Name, Password };
    enum class Activation { Ready, Setup };

    ConsoleLogin(foundation::Gateway &gateway, foundation::LoginValues &login, foundation::Dialogs &dialogs);

    // Each time the window becomes active: the direct connection (Setup: it failed,
    // the person was told and the setup dialog comes next), then the name list.
    Activation activate(foundation::Registry &registry);
    const QStringList &names() const { return m_names; }

    // Every change of the name text: the store box's text (previous when unchanged).
    QString nameChanged(const QString &nameText);
    QString storeText() const { return m_storeText; }

    // "确认": true when the window closes with OK; focus() tells the field otherwise.
    bool confirm(const QString &nameText, const QString &password);
    Field focus() const { return m_focus; }
    // The built-in account logged in with its default password: it must be changed.
    bool defaultPasswordInUse() const { return m_defaultPassword; }
    // Asks twice for a new password of the built-in account and stores its hash.
    bool changeBuiltInPassword();

    // The main window's close: one logout row.
    void logout();

    static QString computerName(); // "Unkown" when it cannot be read

private:
    bool loginBuiltIn(const QString &password);
    bool loginUser(const QString &name, const QString &password);
    void refuse(const QString &text, Field field);

    foundation::Gateway &m_gateway;
    foundation::LoginValues &m_login;
    foundation::Dialogs &m_dialogs;
    QStringList m_names;
    QString m_storeText;
    Field m_focus = Field::None;
    bool m_defaultPassword = false;
};

} // namespace console
