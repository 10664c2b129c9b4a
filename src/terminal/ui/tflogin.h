#pragma once

#include "terminal/terminallogin.h"

#include <QDialog>
#include <functional>

class QLineEdit;

namespace terminal {

// "排队系统呼叫终端" login: staff number, store (filled in), password.
class TFLogin : public QDialog {
    Q_OBJECT
public:
    // connect(): opens the direct connection; empty on success.
    TFLogin(TerminalLogin &login, std::function<QString()> connect, std::function<void()> databaseSetup,
            foundation::Dialogs &dialogs, QWidget *parent = nullptr);
    QLineEdit *EDID = nullptr, *Edit1 = nullptr, *EDPass = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activate();
    void confirm();

    TerminalLogin &m_login;
    std::function<QString()> m_connect;
    std::function<void()> m_databaseSetup;
    foundation::Dialogs &m_dialogs;
    bool m_activated = false;
};

} // namespace terminal
