// Corvin: the counter terminal of one service window.
#include "terminal/ui/tflogin.h"
#include "terminal/ui/tfmain.h"

#include "terminal/callinfo.h"
#include "terminal/ratingdevice.h"
#include "terminal/terminallogin.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/inifile.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"
#include "foundation/sysinfo.h"
#include "widgets/qtdialogs.h"
#include "widgets/screenplace.h"
#include "widgets/setdatabasedialog.h"

#include "database/engine.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    // This runs before QApplication is created.
    database::prepareLocalTime();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvin"));
    QApplication::setApplicationDisplayName(QStringLiteral("叫号终端"));
    using namespace terminal;

    // The app directory is chosen from the command line, the HALLQUEUE_APP_DIR environment
    // variable and the executable's directory.
    foundation::TSysInfo sysInfo = foundation::LoadSysInfo(foundation::resolveAppDir(
        app.arguments(), qEnvironmentVariable("HALLQUEUE_APP_DIR"), QApplication::applicationDirPath()));
    TCallnfo info = LoadCallInfo(sysInfo.AppDir);
    foundation::TfDM dm(sysInfo, foundation::standardConnectionFactory());
    foundation::Registry registry(foundation::Registry::defaultFile());
    foundation::Gateway gateway(dm);
    widgets::QtDialogs dialogs;
    foundation::LoginValues login;

    // The login logic writes into info and login. CallTerminal and TFMain read both later.
    TerminalLogin loginLogic(gateway, info, login, dialogs);
    // "配置" edits the connection in use: the database's login for the direct type, the
    // application server's address for the others.
    const auto setup = [&] {
        if (sysInfo.isDirect())
            widgets::ShowDatabaseSetup(registry, dialogs, sysInfo.AppDir);
        else
            editServerHost(dm, dialogs);
    };
    {
        // For the direct type, the connect callback opens the database through the registry and
        // returns its error. For the other types it returns empty, so the login form's connect
        // loop ends at once.
        TFLogin form(
            loginLogic, [&]() { return sysInfo.isDirect() ? dm.OpenDirectConnection(registry) : QString(); }, setup,
            dialogs);
        // Several terminals on one screen: each login names its window and opens where
        // that window's terminal will stand.
        form.setWindowTitle(form.windowTitle() + QStringLiteral(" - ") + info.Address + QStringLiteral("号窗口"));
        form.adjustSize();
        // Address "3" takes tile slot 2. An Address that is not a number gives toInt 0, which
        // becomes slot -1.
        if (QScreen *screen = form.screen())
            form.move(widgets::tiledPosition(info.Address.toInt() - 1, form.frameGeometry().size(),
                                             screen->availableGeometry()));
        // Leaving the login ends the program before any port or terminal is created.
        if (form.exec() != QDialog::Accepted)
            return 0;
    }

    // The port object is created in every case, so the connection and TFMain always get a live
    // object. It is opened only when UsesComPort is set.
    SerialRatingPort port;
    if (info.UsesComPort) {
        // COMDevice comes from the [SYSTEM] section of CallSys.ini.
        const QString device = SerialRatingPort::devicePath(
            info.COMPORT, foundation::IniFile(sysInfo.AppDir + QStringLiteral("CallSys.ini"))
                              .readString(QStringLiteral("SYSTEM"), QStringLiteral("COMDevice")));
        port.open(device);
    }
    CallTerminal terminal(gateway, info, login, dialogs);
    // Every byte the port emits reaches the terminal as a rating.
    QObject::connect(&port, &SerialRatingPort::byteReceived, &terminal, &CallTerminal::ratingReceived);
    TFMain mainForm(terminal, info, gateway, dialogs, login, &port);
    // Once the main form exists, later message boxes are parented to it.
    dialogs.setParent(&mainForm);
    mainForm.exec();
    port.close();
    return 0;
}
