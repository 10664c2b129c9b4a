/*
 * Shows a start window that calls the connect callback every two seconds and displays the time
 * spent since construction. When a try returns an empty error, the timer stops, the window hides
 * and runMain runs to completion inside the timer slot. Afterwards the window shows again and the
 * application is asked to exit. A right click or double click pauses the tries while the database
 * setup runs.
 */
#include "tfinit.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kiosk {

TFInit::TFInit(std::function<QString()> connect, std::function<void()> runMain, std::function<void()> databaseSetup,
               QWidget *parent)
    : QDialog(parent), m_connect(std::move(connect)), m_runMain(std::move(runMain)),
      m_databaseSetup(std::move(databaseSetup))
{
    setWindowTitle(QStringLiteral("取号终端"));
    LBTittle = new QLabel(QStringLiteral("系统连接数据库中...."));
    m_elapsed = new QLabel(QStringLiteral("00:00:00"));
    LError = new QLabel(QStringLiteral("数据库连接不成功，正在连接……"));
    LError->setStyleSheet(QStringLiteral("color: red"));
    LError->hide();
    auto *time = new QHBoxLayout;
    time->addWidget(new QLabel(QStringLiteral("耗时：")));
    time->addWidget(m_elapsed, 1);
    auto *status = new QStatusBar;
    status->showMessage(QStringLiteral("点击右键或双击可进行数据库配置"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LBTittle);
    layout->addLayout(time);
    layout->addWidget(LError);
    layout->addWidget(status);
    adjustSize();
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        // Centred on the available area's size, 40 pixels above the middle; the area's origin is
        // not added.
        move((r.width() - width()) / 2, (r.height() - height()) / 2 - 40);
    }
    m_start = QTime::currentTime();
    m_timerInit.setInterval(2000);
    QObject::connect(&m_timerInit, &QTimer::timeout, this, &TFInit::TimerInitTimer);
    m_timerInit.start();
}

void TFInit::TimerInitTimer()
{
    // Elapsed seconds since m_start are added to midnight to format them as HH:mm:ss.
    m_elapsed->setText(QTime(0, 0).addSecs(m_start.secsTo(QTime::currentTime())).toString(QStringLiteral("HH:mm:ss")));
    ++m_attempts;
    // The try runs on the GUI thread, so the window does not repaint while it lasts.
    const QString error = m_connect();
    if (!error.isEmpty()) {
        // The next try in two seconds; the operator is told after the eleventh.
        LError->setVisible(m_attempts > 10);
        return;
    }
    // These three texts are set back to back with no event processing between them, so only the
    // last can be painted.
    LBTittle->setText(QStringLiteral("系统连接数据库成功！"));
    m_timerInit.stop();
    LBTittle->setText(QStringLiteral("系统初始化数据中...."));
    LBTittle->setText(QStringLiteral("系统成功运行！"));
    hide();
    // Blocks until the main screen's modal loop ends.
    m_runMain();
    LBTittle->setText(QStringLiteral("系统成功退出！"));
    show();
    LError->hide();
    // Exits even after a normal close of the main screen, so each start runs the main screen at
    // most once.
    QCoreApplication::exit(0);
}

void TFInit::setup()
{
    // Stopping the timer keeps any try from firing during setup; start() restarts the interval, so
    // the next try comes two seconds after setup closes. m_attempts keeps its count.
    m_timerInit.stop();
    m_databaseSetup();
    m_timerInit.start();
}

void TFInit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("数据库配置"), this, &TFInit::setup);
    menu.addAction(QStringLiteral("退出"), this, [] { QCoreApplication::exit(0); });
    menu.exec(event->globalPos());
}

void TFInit::mouseDoubleClickEvent(QMouseEvent *) { setup(); }

} // namespace kiosk
