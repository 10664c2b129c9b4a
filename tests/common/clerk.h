#pragma once

#include "scripteddialogs.h"

#include "terminal/callterminal.h"
#include "terminal/terminallogin.h"

#include "foundation/gateway.h"

#include <memory>

// A clerk logged in at a window's terminal (from the computer "desk-<window>"), the
// terminal started as the program starts it.
struct Clerk {
    terminal::TCallnfo info;
    foundation::LoginValues login;
    ScriptedDialogs dialogs;
    std::unique_ptr<terminal::CallTerminal> t;

    // False when the login was refused (dialogs.shown says why).
    bool logIn(foundation::Gateway &gateway, const QString &window, const QString &code, const QString &password)
    {
        info.Address = window;
        terminal::TerminalLogin l(gateway, info, login, dialogs);
        if (!l.confirm(code, password, l.storeNameFor(code), QStringLiteral("desk-") + window))
            return false;
        t = std::make_unique<terminal::CallTerminal>(gateway, info, login, dialogs);
        t->start(nullptr);
        t->TimerInitTimer();
        return true;
    }
};
