/*
 * Main controller window. It builds the menus, the monitor, music and screen-image tabs, three
 * status panels and a tray icon, then creates the ControllerHall that owns the queue controller,
 * voice and screens. When the hall starts, a 400 ms timer drives the controller's tick and
 * refreshes the screen images, and ClosedWindows is started. The settings, initialise and exit
 * paths end the program with QCoreApplication::exit, while closing the window only hides it to the
 * tray.
 */
#include "tfmain.h"

#include "controller/ui/tfledconfig.h"

#include "foundation/dialogs.h"
#include "foundation/gateway.h"
#include "foundation/inifile.h"
#include "widgets/setdatabasedialog.h"

#include "database/sqlquote.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace controller {

namespace {

const QString kTitle = QStringLiteral("排队系统控制后台");
const QString kVersion = QStringLiteral("版本号：V3.01 (Build 2010-12-01)");
// These are volume words read by Voice::positionOf; kCallDefault and kMusicDefault are the
// fallbacks when QueueSys.ini lacks a key.
constexpr quint32 kCallDefault = 0x0A000A00;
constexpr quint32 kMusicDefault = 0x02000200;
constexpr quint32 kMusicUnchanged = 0x04000400;

} // namespace

TFMain::TFMain(MainWorld world, QWidget *parent) : QDialog(parent), m_world(std::move(world))
{
    setWindowTitle(kTitle);
    // The window gets only minimise and close buttons.
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const TContrSysInfo &info = m_world.settings.info;

    // Menus.
    auto *menuBar = new QMenuBar(this);
    QMenu *system = menuBar->addMenu(QStringLiteral("系统"));
    system->addAction(QStringLiteral("初始化"), this, &TFMain::resetFlags);
    // Exit goes through exitSystem, so the menu and the tray ask the same yes/no question and
    // follow the same shutdown steps.
    system->addAction(QStringLiteral("退出"), this, [this] { exitSystem(); });
    QMenu *settings = menuBar->addMenu(QStringLiteral("设置"));
    settings->addAction(QStringLiteral("参数设置"), this, &TFMain::settingsDialog);
    settings->addAction(QStringLiteral("数据库设置"), this, &TFMain::databaseSetup);
    menuBar->addMenu(QStringLiteral("帮助"))->addAction(QStringLiteral("关于"), this, &TFMain::about);

    // Pages.
    m_pages = new QTabWidget(this);
    m_monitor = new QPlainTextEdit;
    m_monitor->setReadOnly(true);
    m_pages->addTab(m_monitor, QStringLiteral("监控窗口"));
    auto *music = new QWidget;
    auto *musicLayout = new QVBoxLayout(music);
    m_playList = new QPlainTextEdit;
    m_playList->setReadOnly(true);
    musicLayout->addWidget(m_playList);
    // Both sliders span 0..10, the positions Voice::wordOf accepts without clamping.
    for (auto [slider, caption] : {std::pair{&m_callVolume, "叫号声音"}, std::pair{&m_musicVolume, "背景音乐"}}) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromUtf8(caption)));
        *slider = new QSlider(Qt::Horizontal);
        (*slider)->setRange(0, 10);
        row->addWidget(*slider);
        musicLayout->addLayout(row);
    }
    m_pages->addTab(music, QStringLiteral("背景音乐"));
    m_bigImage = new QLabel;
    m_smallImage = new QLabel;
    for (QLabel *l : {m_bigImage, m_smallImage}) {
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setStyleSheet(QStringLiteral("background: #202020"));
    }
    m_pages->addTab(m_bigImage, QStringLiteral("大屏显示"));
    m_pages->addTab(m_smallImage, QStringLiteral("小屏显示"));

    auto *status = new QStatusBar(this);
    // Panels by index: 0 shows the controller's status, 1 the store name and 2 the version.
    for (QLabel *&panel : m_panels) {
        panel = new QLabel;
        status->addWidget(panel, 1);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(m_pages);
    layout->addWidget(status);
    resize(640, 420);

    // Tray.
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(kTitle);
    auto *trayMenu = new QMenu(this);
    trayMenu->addAction(QStringLiteral("打开"), this, &TFMain::restoreFromTray);
    trayMenu->addAction(QStringLiteral("参数设置"), this, &TFMain::settingsDialog);
    trayMenu->addAction(QStringLiteral("数据库设置"), this, &TFMain::databaseSetup);
    trayMenu->addAction(QStringLiteral("关于"), this, &TFMain::about);
    trayMenu->addAction(QStringLiteral("退出系统"), this, [this] { exitSystem(); });
    m_tray->setContextMenu(trayMenu);
    // A plain click (Trigger) opens the same menu at the cursor that the right-click context menu
    // shows.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this, trayMenu](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            trayMenu->popup(QCursor::pos());
    });

    // FormCreate.
    const QString store = m_world.settings.LocateID;
    // Looks up the store name for LocateID, passing the name already in settings to SqlScalar
    // along with the query. The result replaces settings.LocateNM, which panel 1 and the settings
    // dialog then use.
    m_world.settings.LocateNM =
        m_world.gateway
            .SqlScalar(database::sqlText(QStringLiteral("select LocateNM from Locate where LocateID=%1"), store),
                       m_world.settings.LocateNM)
            .value;
    m_panels[1]->setText(QStringLiteral("当前店柜：") + m_world.settings.LocateNM);
    m_panels[2]->setText(kVersion);

    m_hall = std::make_unique<ControllerHall>(m_world.gateway, m_world.settings, m_world.audio, m_world.appDir);
    // These pointers are borrowed from m_hall and stay valid while it lives; m_big and m_small may
    // be null, which refreshImages checks.
    m_controller = &m_hall->controller();
    m_voice = m_hall->voice();
    m_big = m_hall->bigScreen();
    m_small = m_hall->windowScreen();
    connect(m_controller, &QueueController::monitorChanged, this, &TFMain::refreshMonitor);
    connect(m_controller, &QueueController::statusChanged, m_panels[0], &QLabel::setText);
    refreshMonitor(); // the screens' warnings, written before this window listened

    m_timerMain.setInterval(400);
    connect(&m_timerMain, &QTimer::timeout, this, &TFMain::TimerMainTimer);
    // If the hall fails to start, polling and ClosedWindows stay off, m_closedWindows stays null,
    // and polling() reports false.
    if (m_hall->start()) {
        m_timerMain.start();
        m_closedWindows = std::make_unique<ClosedWindows>(m_world.gateway, store, m_hall->screens());
        m_closedWindows->start();
    }
    refreshImages();
    m_pages->setCurrentIndex(0);

    // Background music page.
    m_pages->setTabEnabled(1, info.PlayMediaTime != 0);
    if (info.PlayMediaTime != 0) {
        m_playList->setPlainText(m_voice->playList().join(QLatin1Char('\n')));
        if (!m_voice->playList().isEmpty()) {
            const foundation::IniFile ini(m_world.appDir + QStringLiteral("QueueSys.ini"));
            // The words are read from section MedidVoice of QueueSys.ini in the app directory; a
            // missing key falls back to the defaults above.
            const quint32 call =
                quint32(ini.readInteger(QStringLiteral("MedidVoice"), QStringLiteral("CallVoice"), int(kCallDefault)));
            const quint32 play =
                quint32(ini.readInteger(QStringLiteral("MedidVoice"), QStringLiteral("PlayVoice"), int(kMusicDefault)));
            m_voice->setVolumeWords(call, play);
            // The sliders are set before their valueChanged signals are connected below, so
            // loading the saved positions does not call back into Voice. A stored word of
            // 0x03000700 puts the slider at 7.
            m_callVolume->setValue(Voice::positionOf(call));
            m_musicVolume->setValue(Voice::positionOf(play));
        } else {
            m_playList->setPlainText(QStringLiteral("没有播放背景音乐文件!\n请把音乐文件拷贝到") + m_world.executable
                                     + QStringLiteral("\\Media文件下面,然后把背景音乐名称输入到PlayList.ini文件中"));
        }
        connect(m_callVolume, &QSlider::valueChanged, this, [this](int v) { m_voice->callVolumeChanged(v); });
        connect(m_musicVolume, &QSlider::valueChanged, this, [this](int v) { m_voice->musicVolumeChanged(v); });
    }
}

TFMain::~TFMain() = default;

void TFMain::TimerMainTimer()
{
    // Ticks never overlap: the timer waits while a tick (and its announcement) runs.
    m_timerMain.stop();
    m_controller->TimerMainTimer();
    // The images refresh after every tick so the tabs show the screens' latest frames.
    refreshImages();
    m_timerMain.start();
}

// The whole text is replaced with the controller's monitor lines, one per line.
void TFMain::refreshMonitor() { m_monitor->setPlainText(m_controller->monitor().join(QLatin1Char('\n'))); }

void TFMain::refreshImages()
{
    if (m_big)
        m_bigImage->setPixmap(QPixmap::fromImage(m_big->BImage()));
    if (m_small)
        m_smallImage->setPixmap(QPixmap::fromImage(m_small->SImage()));
}

void TFMain::settingsDialog()
{
    // The current store name is passed as currentStore for LedConfig::load.
    TfLedConfig dialog(m_world.appDir, m_world.gateway, m_world.dialogs, m_world.executable, m_world.settings.LocateNM,
                       this);
    if (dialog.exec() == QDialog::Accepted)
        QCoreApplication::exit(0); // new settings take effect at the next start
}

void TFMain::databaseSetup() { widgets::ShowDatabaseSetup(m_world.registry, m_world.dialogs, m_world.appDir); }

void TFMain::about()
{
    // TFaboutForm: the title, the version and the program's icon.
    QDialog box(this);
    box.setWindowTitle(QStringLiteral("关于"));
    auto *layout = new QVBoxLayout(&box);
    auto *icon = new QLabel;
    icon->setPixmap(windowIcon().pixmap(48, 48));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(kTitle), 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(kVersion), 0, Qt::AlignHCenter);
    auto *close = new QPushButton(QStringLiteral("关 闭"));
    connect(close, &QPushButton::clicked, &box, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    box.exec();
}

void TFMain::resetFlags()
{
    // The program exits only when resetWindowFlags returns true; otherwise the window and polling
    // carry on.
    if (m_controller->resetWindowFlags(m_world.dialogs))
        QCoreApplication::exit(0);
}

void TFMain::saveVolumes()
{
    // This is the same condition as the constructor's volume loading: with music disabled or no
    // playlist, nothing is written.
    if (m_world.settings.info.PlayMediaTime == 0 || m_voice->playList().isEmpty())
        return;
    foundation::IniFile ini(m_world.appDir + QStringLiteral("QueueSys.ini"));
    // A call volume equal to kCallDefault is not written, leaving the key as it was.
    if (m_voice->callVolume() != kCallDefault)
        ini.writeInteger(QStringLiteral("MedidVoice"), QStringLiteral("CallVoice"), int(m_voice->callVolume()));
    if (m_voice->musicVolume() != kMusicUnchanged)
        ini.writeInteger(QStringLiteral("MedidVoice"), QStringLiteral("PlayVoice"), int(m_voice->musicVolume()));
}

bool TFMain::exitSystem()
{
    if (m_world.dialogs.messageBox(QStringLiteral("你真的退出系统吗？"), QStringLiteral("排队系统提示"),
                                   foundation::MbYesNo | foundation::MbIconQuestion)
        != foundation::IdYes)
        return false;
    // Polling stops first so no tick runs between saving the volumes, clearing the controller's
    // flags and exiting.
    m_timerMain.stop();
    saveVolumes();
    m_controller->exitFlags();
    QCoreApplication::exit(0);
    return true;
}

void TFMain::restoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
    // The tray icon is shown only while the window is hidden, so restoring hides it again.
    m_tray->hide();
}

void TFMain::closeEvent(QCloseEvent *event)
{
    // The controller runs unattended: closing the window puts it in the tray, where it
    // goes on polling; only "退出系统" ends it (and tells the terminals).
    event->ignore();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // No tray to come back from (a bare X server): minimised where a window manager
        // can, otherwise the window simply stays.
        showMinimized();
        return;
    }
    hide();
    m_tray->show();
}

} // namespace controller
