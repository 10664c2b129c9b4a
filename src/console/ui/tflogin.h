#pragma once

#include "console/consolelogin.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace foundation {
class Registry;
}

namespace console {

// "系统登陆": binds the name, store and password boxes to ConsoleLogin.
class TfLogin : public QDialog {
    Q_OBJECT
public:
    // beforeLogin: the version check; false ends the program instead of logging in.
    TfLogin(ConsoleLogin &login, foundation::Registry &registry, std::function<void()> databaseSetup,
            std::function<bool()> beforeLogin, QWidget *parent = nullptr);

    QComboBox *cbxID = nullptr;
    QLineEdit *edtDept = nullptr;
    QLineEdit *edtPwd = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnSetDatabase = nullptr;

    void activate();
    void btnOKClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ConsoleLogin &m_login;
    foundation::Registry &m_registry;
    std::function<void()> m_databaseSetup;
    std::function<bool()> m_beforeLogin;
    QString m_lookedUp; // the name whose store the store box shows
};

} // namespace console
