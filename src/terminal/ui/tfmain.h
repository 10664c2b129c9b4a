/*
 * Declares the terminal's main dialog. It keeps references to the call terminal, call info,
 * gateway, dialogs and login passed to its constructor, so each of those objects must outlive the
 * dialog. The public widget pointers start out null.
 */
#pragma once

#include "terminal/ui/globalhotkeys.h"

#include "terminal/callterminal.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace terminal {

// The counter terminal's window: binds the buttons and labels to CallTerminal.
class TFMain : public QDialog {
    Q_OBJECT
public:
    TFMain(CallTerminal &terminal, TCallnfo &info, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
           const foundation::LoginValues &login, RatingPort *port, QWidget *parent = nullptr);
    ~TFMain() override;

    QPushButton *BTCall = nullptr, *BTReCall = nullptr, *BTPause = nullptr, *bsSkinButton1 = nullptr, *btnApp = nullptr,
                *BTSystem = nullptr, *BRExit = nullptr;
    QLabel *LBWindow = nullptr, *Label1 = nullptr, *LTime = nullptr;
    QComboBox *cbbType = nullptr;
    void ShowSystemForm();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void applySkin(int skin);
    void registerHotKeys();

    // References, not copies: whatever the constructor was given is read and changed in place.
    CallTerminal &m_terminal;
    TCallnfo &m_info;
    foundation::Gateway &m_gateway;
    foundation::Dialogs &m_dialogs;
    const foundation::LoginValues &m_login;
    // Held by value, so the hotkeys registered through it live exactly as long as this window.
    GlobalHotKeys m_hotkeys;
    int m_skin = 1;
    bool m_positioned = false;
};

} // namespace terminal
