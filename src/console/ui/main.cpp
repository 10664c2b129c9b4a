// Tarvane: the administration console.
#include "tflogin.h"
#include "tfmain.h"

#include "console/consolelogin.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"
#include "foundation/sysinfo.h"
#include "foundation/versioncheck.h"
#include "widgets/qtdialogs.h"
#include "widgets/setdatabasedialog.h"

#include "database/engine.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>

namespace {

// Gives the update offer a way to start a program that keeps running after the console ends. It is
// made inside the login block, and only the version-check callback there uses it.
struct ProcessLauncher : foundation::Launcher {
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
};

} // namespace

int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvane"));
    // The title is "HallQueue" followed by the console caption. It becomes the display name and
    // also reaches the main window through EditorContext, which uses it as the window title and as
    // the caption of the upgrade message.
    const QString title = QStringLiteral("HallQueue") + console::kConsoleCaption;
    QApplication::setApplicationDisplayName(title);

    foundation::TSysInfo sysInfo = foundation::LoadSysInfo(foundation::resolveAppDir(
        app.arguments(), qEnvironmentVariable("HALLQUEUE_APP_DIR"), QApplication::applicationDirPath()));
    foundation::TfDM dm(sysInfo, foundation::standardConnectionFactory());
    foundation::Registry registry(foundation::Registry::defaultFile());
    foundation::Gateway gateway(dm);
    widgets::QtDialogs dialogs;
    foundation::LoginValues login;
    // The gateway, login values and dialogs live for all of main, so the login logic, the login
    // form and the main window can all hold on to them.
    console::ConsoleLogin loginLogic(gateway, login, dialogs);

    {
        ProcessLauncher launcher;
        const QString fileName = QStringLiteral("Tarvane");
        // The second callback runs before each login attempt. It returns false only when a newer
        // version exists and OfferUpdate returns true; the form then rejects, exec is not Accepted
        // and main returns 0.
        console::TfLogin form(
            loginLogic, registry, [&] { widgets::ShowDatabaseSetup(registry, dialogs, sysInfo.AppDir); },
            [&] {
                const foundation::VersionCheckResult v = foundation::VersionCheck(gateway, fileName);
                return !v.newer || !foundation::OfferUpdate(dialogs, launcher, sysInfo.AppDir, fileName);
            });
        // Message boxes are parented to the current window: the login form here, the main window
        // once it exists.
        dialogs.setParent(&form);
        if (form.exec() != QDialog::Accepted)
            return 0;
        // Runs only after an accepted login: a default password still in use is changed before the
        // main window opens.
        if (loginLogic.defaultPasswordInUse())
            loginLogic.changeBuiltInPassword();
    }

    const console::EditorContext context{gateway, login, dialogs, title, sysInfo.AppDir};
    console::TFMain mainForm(context, loginLogic);
    dialogs.setParent(&mainForm);
    // Without a window manager nothing maximises a window: it takes the screen itself.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        mainForm.setGeometry(screen->availableGeometry());
    mainForm.showMaximized();
    return app.exec();
}
