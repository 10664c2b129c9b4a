/*
 * Assembles the controller and what it drives. The program's constructor reads QueueSys.ini and
 * makes a sender and screen for each LED type it supports ("0" or "1"). It then builds the
 * LedScreens over them, the Voice, and last the QueueController, which takes references to the
 * screens and voice. The second constructor wires a controller to screens and voice the caller
 * owns. Screen warnings raised before the controller exists are queued and handed to its monitor
 * once it does.
 */
#include "controllerhall.h"

#include "ledconfig.h"

#include "foundation/inifile.h"

#include <QDir>

namespace controller {

ControllerHall::ControllerHall(foundation::Gateway &gateway, ControllerSettings &settings, AudioOutput &audio,
                               const QString &appDir)
{
    const TContrSysInfo &info = settings.info;
    // Through warn(), which queues the text while m_controller is still null.
    const LedWarning warn = [this](const QString &w) { this->warn(w); };
    const foundation::IniFile ini(appDir + QStringLiteral("QueueSys.ini"));
    if (info.BigLedType == QLatin1String("0") || info.BigLedType == QLatin1String("1")) {
        m_bigSender = makeSender(ini, appDir, QStringLiteral("big"));
        m_big = std::make_unique<TSelfBigLed>(ini, info, *m_bigSender, warn);
    }
    if (info.LedType == QLatin1String("0") || info.LedType == QLatin1String("1")) {
        m_smallSender = makeSender(ini, appDir, QStringLiteral("window"));
        m_small = std::make_unique<TSelfSmallLed>(ini, info, *m_smallSender, warn);
    }
    // A screen of an unsupported type is passed as null.
    m_screens = std::make_unique<LedScreens>(info.ShowLine, m_big.get(), m_small.get(), warn);
    m_activeScreens = m_screens.get();
    QString sounds = ini.readString(QStringLiteral("System"), QStringLiteral("SoundDir"), QStringLiteral("sounds"));
    if (QDir::isRelativePath(sounds))
        sounds = appDir + sounds;
    m_voice =
        std::make_unique<Voice>(audio, sounds, appDir + QStringLiteral("Media"), info.VipWindowId, info.PlayMediaTime);
    // Declared after m_screens and m_voice, so it is destroyed before the objects it refers to.
    m_controller = std::make_unique<QueueController>(gateway, settings, *m_screens, *m_voice);
    for (const QString &w : qAsConst(m_earlyWarnings))
        m_controller->monitorMessage(w);
    m_earlyWarnings.clear();
    // The monitor is also told when a screen type is unsupported.
    if (!m_big)
        m_controller->monitorMessage(QStringLiteral("集中屏类型\"%1\"不支持，集中屏不显示").arg(info.BigLedType));
    if (!m_small)
        m_controller->monitorMessage(QStringLiteral("条屏类型\"%1\"不支持，条屏不显示").arg(info.LedType));
    // PlayMediaTime 0 leaves the playlist unloaded.
    if (info.PlayMediaTime != 0)
        m_voice->loadPlayList(appDir + QStringLiteral("Media/playList.ini"));
}

ControllerHall::ControllerHall(foundation::Gateway &gateway, ControllerSettings &settings, Screens &screens,
                               Announcer &voice)
    : m_controller(std::make_unique<QueueController>(gateway, settings, screens, voice)), m_activeScreens(&screens)
{}

ControllerHall::~ControllerHall() = default;

void ControllerHall::warn(const QString &text)
{
    if (m_controller)
        m_controller->monitorMessage(text);
    else
        m_earlyWarnings << text;
}

std::unique_ptr<LedSender> ControllerHall::makeSender(const foundation::IniFile &ini, const QString &appDir,
                                                      const QString &kind)
{
    // A sender's warnings before the controller exists have no monitor to go to.
    const LedWarning warn = [this](const QString &w) {
        // Unlike warn(), this drops a warning raised before the controller exists instead of
        // queueing it.
        if (m_controller)
            m_controller->monitorMessage(w);
    };
    QString frames = ini.readString(QStringLiteral("LED"), QStringLiteral("FrameDir"));
    // An empty FrameDir selects the serial sender. appDir is joined by plain concatenation here
    // and elsewhere, so it is expected to end with a separator.
    if (!frames.isEmpty()) {
        if (QDir::isRelativePath(frames))
            frames = appDir + frames;
        return std::make_unique<FrameDirSender>(frames, kind, warn);
    }
    // appDir is captured by value, so the opener stays valid after the constructor returns.
    return std::make_unique<SerialLedSender>([appDir](int port) { return ledComDevice(appDir, port); }, warn);
}

} // namespace controller
