// Pellow: the ticket kiosk of one store.
#include "kiosk/ui/qtticketprinter.h"
#include "kiosk/ui/templateeditor.h"
#include "kiosk/ui/tfinit.h"
#include "kiosk/ui/tfmain.h"
#include "kiosk/ui/tform1.h"

#include "kiosk/kioskcore.h"
#include "kiosk/printsysinfo.h"

#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"
#include "foundation/sysinfo.h"
#include "widgets/qtdialogs.h"
#include "widgets/screenplace.h"
#include "widgets/setdatabasedialog.h"

#include "database/engine.h"

#include <QApplication>
#include <QDir>

// The whole kiosk lives in this function's locals, which the lambdas below capture by reference,
// so every object here has to outlive app.exec().
int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellow"));
    QApplication::setApplicationDisplayName(QStringLiteral("取票"));
    // The start window hides itself while the main screen runs, so closing the main screen would
    // otherwise count as closing the last window; the program ends only through explicit exit
    // calls.
    QApplication::setQuitOnLastWindowClosed(false);
    using namespace kiosk;

    foundation::TSysInfo sysInfo = foundation::LoadSysInfo(foundation::resolveAppDir(
        app.arguments(), qEnvironmentVariable("HALLQUEUE_APP_DIR"), QApplication::applicationDirPath()));
    KioskSettings settings = LoadPrintSysInfo(sysInfo.AppDir);
    KioskLayout layout = loadKioskLayout(sysInfo.AppDir);
    foundation::TfDM dm(sysInfo, foundation::standardConnectionFactory());
    foundation::Registry registry(foundation::Registry::defaultFile());
    foundation::Gateway gateway(dm);
    widgets::QtDialogs dialogs;

    // Tickets as PDF files when a folder is named (no printer, tests, the demo).
    QString pdf = qEnvironmentVariable("HALLQUEUE_PRINT_DIR", layout.PrintDir);
    // A relative folder is appended to AppDir's text as it stands. An empty value means the
    // default printer is used instead of PDF files.
    if (!pdf.isEmpty() && QDir::isRelativePath(pdf))
        pdf = sysInfo.AppDir + pdf;
    QtTicketPrinter printer(pdf);

    const auto setup = [&] { widgets::ShowDatabaseSetup(registry, dialogs, sysInfo.AppDir); };
    const auto runMain = [&] {
        // A fresh core is built on each run of runMain; TFMain's destructor calls StopService on
        // it before the core itself goes out of scope.
        KioskCore core(gateway, settings, layout, dialogs, printer, sysInfo.AppDir);
        // form is null until the main screen exists; it is set right after, before any menu or
        // queued signal can open the settings dialog with it as parent.
        TFMain *form = nullptr;
        const auto settingsDialog = [&] {
            TForm1 dialog(sysInfo.AppDir, gateway, dialogs, QApplication::applicationFilePath(), settings.info.BackTime,
                          form);
            // An accepted settings dialog asks every running event loop to exit with 0, which ends
            // main.exec() and then the program.
            if (dialog.exec() == QDialog::Accepted)
                QCoreApplication::exit(0);
        };
        TFMain main(core, layout, sysInfo.AppDir, {settingsDialog, [&] {
                                                       TemplateEditor editor(core.templateFile(), core.sampleTicket(),
                                                                             form);
                                                       editor.exec();
                                                   }});
        form = &main;
        // Dialogs are parented to the main screen only while it exists, and are detached again
        // before it is destroyed at the end of this lambda.
        dialogs.setParent(&main);
        // Queued, so the core's signal returns before the modal settings dialog starts its own
        // loop.
        QObject::connect(&core, &KioskCore::settingsNeeded, &main, settingsDialog, Qt::QueuedConnection);
        widgets::showOnWholeScreen(&main);
        // The service is created after the form exists; refresh then starts the form's day timer
        // to match the core.
        core.createService();
        main.exec();
        dialogs.setParent(nullptr);
    };
    // When the connection is not direct, the connect callback returns an empty error, so the first
    // tick after two seconds goes straight to runMain.
    TFInit init([&]() { return sysInfo.isDirect() ? dm.OpenDirectConnection(registry) : QString(); }, runMain, setup);
    init.show();
    return app.exec();
}
