// Ondrell: the queue controller of one store.
#include "controller/ui/qtaudio.h"
#include "controller/ui/tfinit.h"
#include "controller/ui/tfmain.h"

#include "controller/contrsysinfo.h"
#include "controller/singleinstance.h"
#include "controller/startsequence.h"
#include "foundation/datamodule.h"
#include "foundation/gateway.h"
#include "foundation/registry.h"
#include "foundation/remoteclient.h"
#include "foundation/stopsignals.h"
#include "foundation/sysinfo.h"
#include "widgets/qtdialogs.h"
#include "widgets/setdatabasedialog.h"

#include "database/engine.h"

#include <QApplication>
#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <cstdio>

// The objects built here live until main returns, and the main window's MainWorld holds references
// to several of them.
int main(int argc, char **argv)
{
    database::prepareLocalTime();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ondrell"));
    QApplication::setApplicationDisplayName(QStringLiteral("系统控制后台"));
    // Closing the last window does not end the program: the main window can be restored through
    // restoreRequested, and the stop handler ends the program with QApplication::exit.
    QApplication::setQuitOnLastWindowClosed(false);

    using namespace controller;
    // The application directory comes from the arguments, $HALLQUEUE_APP_DIR and the executable's
    // directory, and the controller settings are read from it.
    foundation::TSysInfo sysInfo = foundation::LoadSysInfo(foundation::resolveAppDir(
        app.arguments(), qEnvironmentVariable("HALLQUEUE_APP_DIR"), QApplication::applicationDirPath()));
    ControllerSettings settings = loadControllerSettings(sysInfo.AppDir);
    widgets::QtDialogs dialogs;

    SingleInstance instance(SingleInstance::defaultName());
    // The instance is claimed before the registry, the database and the audio are set up, so a
    // second instance only asks the first to restore itself and touches none of them.
    if (!instance.claim()) {
        // Without a screen (offscreen, as a service) nobody could close the box: the
        // message goes to the log and the program ends.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            fprintf(stderr, "%s\n",
                    qPrintable(QStringLiteral("程序已经运行! (%1)").arg(SingleInstance::defaultName())));
            return 1;
        }
        dialogs.messageBox(QStringLiteral("程序已经运行!"), QStringLiteral("系统控制后台"), foundation::MbOk);
        // With a screen, the second instance ends with 0 once the box is closed; offscreen it ends
        // with 1.
        return 0;
    }

    foundation::Registry registry(foundation::Registry::defaultFile());
    foundation::TfDM dm(sysInfo, foundation::standardConnectionFactory(), foundation::TfDM::Program::Ondrell);
    foundation::Gateway gateway(dm);
    // HALLQUEUE_AUDIO_LOG=FILE records the clips instead of playing them, or besides
    // playing them with HALLQUEUE_AUDIO_PLAY=1 when the computer has a sound device.
    std::unique_ptr<AudioOutput> audio, speaker, recorder;
    const QString audioLog = qEnvironmentVariable("HALLQUEUE_AUDIO_LOG");
    // Unset log: clips play. Log set, HALLQUEUE_AUDIO_PLAY=1 and an output device present:
    // TeeAudio plays and records. Log set otherwise: clips are only recorded to the file.
    if (audioLog.isEmpty()) {
        audio = std::make_unique<QtAudio>();
    } else if (qEnvironmentVariable("HALLQUEUE_AUDIO_PLAY") == QLatin1String("1")
               && !QMediaDevices::audioOutputs().isEmpty()) {
        // speaker and recorder are held here because TeeAudio is handed them by reference.
        speaker = std::make_unique<QtAudio>();
        recorder = std::make_unique<RecordingAudio>(audioLog);
        audio = std::make_unique<TeeAudio>(*speaker, *recorder);
    } else {
        audio = std::make_unique<RecordingAudio>(audioLog);
    }

    // Null until TFInit runs its first callback, so the stop handler must check it.
    std::unique_ptr<TFMain> mainWindow;
    StartSequence sequence(dm, registry);
    TFInit init(
        sequence, sysInfo.AppDir,
        [&] {
            mainWindow = std::make_unique<TFMain>(MainWorld{gateway, dialogs, registry, settings, *audio,
                                                            sysInfo.AppDir, QApplication::applicationFilePath()});
            QObject::connect(&instance, &SingleInstance::restoreRequested, mainWindow.get(), &TFMain::restoreFromTray);
            // Keeps the window's x and puts it at the top edge of the screen.
            mainWindow->move(mainWindow->x(), 0);
            mainWindow->show();
        },
        [&] { widgets::ShowDatabaseSetup(registry, dialogs, sysInfo.AppDir); });
    init.show();

    // A service manager's stop is an orderly exit: the terminals are told.
    foundation::callOnStopSignals(&app, [&] {
        // Before the main window exists, a stop ends the program without writing exit flags.
        if (mainWindow)
            mainWindow->controller().exitFlags();
        QApplication::exit(0);
    });
    const int rc = app.exec();
    // The main window is destroyed here, before init and sequence, which were declared after it
    // and would otherwise be destroyed first.
    mainWindow.reset();
    return rc;
}
