/*
 * Start-up dialog that polls the StartSequence. A 100 ms timer redraws the progress dots from
 * progressTick, and a 1 s timer calls connectTick until it succeeds. On success both timers stop,
 * the dialog hides and the MainFactory callback takes over. A right-click menu pauses the retries
 * while the database settings callback runs, or exits the program.
 */
#include "tfinit.h"

#include "widgets/screenplace.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace controller {

TFInit::TFInit(StartSequence &sequence, const QString &appDir, MainFactory startMain,
               std::function<void()> databaseSetup, QWidget *parent)
    : QDialog(parent), m_sequence(sequence), m_startMain(std::move(startMain)),
      m_databaseSetup(std::move(databaseSetup))
{
    setWindowTitle(QStringLiteral("排队系统控制后台"));
    auto *layout = new QVBoxLayout(this);
    auto *picture = new QLabel;
    const QPixmap bmp(
        widgets::pictureFile(appDir, QCoreApplication::applicationDirPath(), QStringLiteral("Default.bmp")));
    if (!bmp.isNull())
        picture->setPixmap(bmp);
    layout->addWidget(picture);
    const auto twice = [layout](const QString &text, QLabel **pair) {
        // Drawn twice for the shadow; the second always mirrors the first.
        for (int i = 0; i < 2; ++i) {
            auto *l = new QLabel(text);
            // pair must have two slots; m_state and m_progress are two-element arrays filled here,
            // so later updates can set both labels together.
            if (pair)
                pair[i] = l;
            if (i == 1)
                l->hide();
            layout->addWidget(l);
        }
    };
    twice(QStringLiteral("感谢您使用排队管理系统"), nullptr);
    twice(QStringLiteral("管理系统初始化中"), m_state);
    twice(QStringLiteral("----Visual Version 4.0"), nullptr);
    twice(QString(), m_progress);
    m_warning = new QLabel(QStringLiteral("数据库连接不成功，正在连接……"));
    m_warning->setStyleSheet(QStringLiteral("color: red"));
    m_warning->hide();
    layout->addWidget(m_warning);
    auto *status = new QStatusBar;
    status->showMessage(QStringLiteral("点击右键可进行数据库配置"));
    layout->addWidget(status);
    adjustSize();
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        // The dialog is centred in the available area and lifted by 20 px: a 400×300 dialog on a
        // 1920×1080 area goes to (760, 370).
        move((r.width() - width()) / 2, (r.height() - height()) / 2 - 20);
    }

    m_timerPro.setInterval(100);
    connect(&m_timerPro, &QTimer::timeout, this, [this] {
        const QString dots = m_sequence.progressTick();
        for (QLabel *l : m_progress)
            l->setText(dots);
    });
    m_timerInit.setInterval(1000);
    connect(&m_timerInit, &QTimer::timeout, this, &TFInit::TimerInitTimer);
    m_timerPro.start();
    m_timerInit.start();
}

void TFInit::TimerInitTimer()
{
    if (!m_sequence.connectTick()) {
        // After each failed attempt, the red warning shows or hides according to the sequence's
        // own decision.
        m_warning->setVisible(m_sequence.warningVisible());
        return; // the next tick tries again
    }
    m_timerInit.stop();
    m_timerPro.stop();
    for (QLabel *l : m_progress)
        l->clear();
    for (QLabel *l : m_state)
        l->setText(QStringLiteral("系统初始化完成！"));
    hide();
    m_startMain();
}

void TFInit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("数据库配置"), this, [this] {
        // Stopping the retry timer means no connection attempt runs while the settings callback is
        // open. The timer restarts afterwards whatever the callback did, so a changed
        // configuration is tried on the next tick.
        m_timerInit.stop();
        m_databaseSetup();
        m_timerInit.start();
    });
    menu.addAction(QStringLiteral("退出"), this, [] { QCoreApplication::exit(0); });
    menu.exec(event->globalPos());
}

} // namespace controller
