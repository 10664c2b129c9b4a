/*
 * Draws the kiosk's frameless main window from the state held in KioskCore: twelve business
 * buttons, four invisible corner buttons, a title with a shadow copy, a notice, an end-time line
 * and a prompt box. Each changed signal from the core calls refresh, which copies captions,
 * visibility, prompt texts and the alert into the widgets and starts or stops the day timer to
 * match. Clicks go back to the core: a business button asks for a ticket, and a corner button
 * reports its number and may open the password form. In position mode, a dragged button's place is
 * saved through the core. Widgets are placed in resizeEvent, which also refreshes.
 */
#include "tfmain.h"

#include "kiosk/ui/tfpass.h"

#include "widgets/screenplace.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiosk {

TFMain::TFMain(KioskCore &core, const KioskLayout &layout, const QString &appDir, Actions actions, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_core(core), m_actions(std::move(actions)),
      m_title(layout.Tittle)
{
    // A selector by object name: the class is kiosk::TFMain, which a type selector misses,
    // and the screen stayed light grey under white texts.
    setObjectName(QStringLiteral("TFMain"));
    setStyleSheet(QStringLiteral("QDialog#TFMain { background: maroon; }"));
    // The pictures of the application folder, else those shipped with the programs; with
    // neither, plain colours. Texts take the colour that reads on what is behind them.
    const QString programDir = QCoreApplication::applicationDirPath();
    m_background = new QLabel(this);
    m_backPixmap.load(widgets::pictureFile(appDir, programDir, QStringLiteral("Back.BMP")));
    m_background->setScaledContents(true);
    if (!m_backPixmap.isNull())
        m_background->setPixmap(m_backPixmap);
    const QColor onBack = m_backPixmap.isNull() ? QColor(Qt::white) : widgets::readableTextOn(m_backPixmap.toImage());
    // The shadow is dark under light text and light under dark text, so the offset copy stays
    // visible.
    const QColor shadow = onBack.lightness() > 128 ? QColor(0x40, 0x00, 0x0a) : QColor(0xff, 0xf4, 0xd8);

    m_title2 = new QLabel(layout.Tittle, this);
    m_title1 = new QLabel(layout.Tittle, this);
    // m_title2 is created first, so m_title1 stacks above it; the shadow copy sits two pixels to
    // its left.
    for (QLabel *l : {m_title1, m_title2}) {
        QFont f(QStringLiteral("WenQuanYi Micro Hei"));
        f.setPointSize(layout.TitleSize);
        f.setBold(true);
        l->setFont(f);
    }
    m_title1->setStyleSheet(
        QStringLiteral("color: %1").arg(onBack.lightness() > 128 ? QStringLiteral("#ffe9a8") : onBack.name()));
    m_title2->setStyleSheet(QStringLiteral("color: %1").arg(shadow.name()));
    m_title1->move(layout.TitleLeft, 40);
    m_title2->move(layout.TitleLeft - 2, 40);
    m_notice = new QLabel(layout.MessageText, this);
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: %1; font-size: 18px").arg(onBack.name()));
    m_notice->move(layout.MessageLeft, 110);
    m_notice->resize(600, 60);

    const QString face = widgets::pictureFile(appDir, programDir, QStringLiteral("Button.BMP"));
    const QImage faceImage(face);
    const QColor onFace = faceImage.isNull() ? QColor(Qt::white) : widgets::readableTextOn(faceImage);
    // With a face picture, the button is stretched over it through border-image; without one, it
    // gets drawn colours.
    const QString faceStyle =
        faceImage.isNull() ? QStringLiteral("background: #8c1c24; border: 2px solid #f0d8a0; border-radius: 6px;")
                           : QStringLiteral("border-image: url(%1) 0 0 0 0 stretch stretch;").arg(face);
    for (int i = 0; i < 12; ++i) {
        auto *b = new QPushButton(QStringLiteral("业务受理"), this);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        b->resize(275, 80);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { %1 color: %2; font-size: 24px; font-weight: bold; } "
                                        "QPushButton:disabled { color: #8a8f96; }")
                             .arg(faceStyle, onFace.name()));
        // Every business button passes through eventFilter, which only acts in position mode.
        b->installEventFilter(this);
        // The core numbers slots 1 to 12, so button i is slot i + 1.
        connect(b, &QPushButton::clicked, this, [this, i] { m_core.TakeTicketed(i + 1); });
        m_buttons << b;
    }
    for (int i = 0; i < 4; ++i) {
        auto *c = new QPushButton(this);
        c->setFlat(true);
        c->resize(64, 64);
        c->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        connect(c, &QPushButton::clicked, this, [this, i] {
            // Corner i reports as endButton(i + 1); the password form opens only when the core
            // returns true.
            if (m_core.endButton(i + 1))
                m_pass->show();
        });
        m_corners << c;
    }
    m_endTime = new QLabel(this);
    m_endTime->setStyleSheet(QStringLiteral("color: red; font-size: 22px; font-weight: bold"));
    m_endTime->hide();

    m_prompt = new QGroupBox(QStringLiteral("信息提示框"), this);
    m_prompt->setStyleSheet(
        QStringLiteral("QGroupBox { background: #1c3f94; color: white; font-size: 20px; border: 2px solid white; } "
                       "QLabel { color: white; font-size: 26px; }"));
    auto *pl = new QVBoxLayout(m_prompt);
    // Each row puts the caption on the left and a stretched value label on the right, and hands
    // the value label back through the out parameter.
    const auto row = [pl](const QString &caption, QLabel **value) {
        auto *line = new QHBoxLayout;
        line->addWidget(new QLabel(caption));
        *value = new QLabel;
        line->addWidget(*value, 1);
        pl->addLayout(line);
    };
    row(QStringLiteral("您的号码是："), &m_num);
    row(QStringLiteral("您办理的业务是："), &m_oper);
    row(QStringLiteral("受理您业务的窗口有："), &m_win);
    m_iden = new QLabel;
    m_wait = new QLabel;
    m_hint = new QLabel(QStringLiteral("请在下方票据出口拿取号票"));
    m_time = new QLabel;
    for (QLabel *l : {m_iden, m_wait, m_hint, m_time})
        pl->addWidget(l);
    m_prompt->hide();

    // The password form's callback closes this dialog, which ends the modal loop that runMain is
    // waiting on.
    m_pass = new TFPass(
        layout.PassStr, [this] { close(); }, this);

    m_timerPropmt.setInterval(500);
    // Ticks every 500 ms while the prompt shows, and stops on the first tick after the core hides
    // it.
    connect(&m_timerPropmt, &QTimer::timeout, this, [this] {
        m_core.TimerPropmtTimer();
        if (!m_core.prompt().visible)
            m_timerPropmt.stop();
    });
    m_timerTime.setInterval(4000);
    connect(&m_timerTime, &QTimer::timeout, this, [this] { m_core.TimerTimeTimer(); });
    connect(&m_core, &KioskCore::changed, this, &TFMain::refresh);
    refresh();
}

// Stopping the service here means the core is left stopped when runMain's scope ends.
TFMain::~TFMain() { m_core.StopService(); }

void TFMain::placeButtons()
{
    // The designed layout: three columns of four, under the title and the notice.
    const int gap = 30, left0 = (width() - 3 * 275 - 2 * gap) / 2,
              top0 = qMax(190, (height() - 4 * 80 - 3 * 24) / 2 + 40);
    for (int i = 0; i < 12; ++i) {
        const TOperBtn &s = m_core.buttonSlots().at(i);
        // A saved left or top of 1 or less counts as unset and falls back to the grid. With the
        // numbers above, button index 4 (column 1, row 1) goes to x = 69 + 305 = 374 and y = 228 +
        // 104 = 332.
        const int x = s.left > 0 && s.left != 1 ? s.left : left0 + (i % 3) * (275 + gap);
        const int y = s.top > 0 && s.top != 1 ? s.top : top0 + (i / 3) * (80 + 24);
        m_buttons.at(i)->move(x, y);
    }
}

void TFMain::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The background fills the window and is lowered beneath every other child.
    m_background->setGeometry(rect());
    m_background->lower();
    m_corners.at(0)->move(0, 0);
    m_corners.at(1)->move(width() - 64, 0);
    m_corners.at(2)->move(0, height() - 64);
    m_corners.at(3)->move(width() - 64, height() - 64);
    // The prompt spans the full width, is at most 480 high, and is centred vertically.
    m_prompt->setGeometry(0, qMax(0, (height() - 480) / 2), width(), qMin(480, height()));
    placeButtons();
    // Refreshed after placing, since the end-time label is centred on the new width.
    refresh();
}

void TFMain::refresh()
{
    // The day timer follows the service, which starts after this form is built.
    if (m_core.timerTimeRunning() != m_timerTime.isActive()) {
        if (m_core.timerTimeRunning())
            m_timerTime.start();
        else
            m_timerTime.stop();
    }
    showAlert();
    // Without a title of its own the screen names the store.
    const QString title = m_title.isEmpty() ? m_core.storeName() : m_title;
    for (QLabel *l : {m_title1, m_title2})
        if (l->text() != title) {
            l->setText(title);
            l->adjustSize();
        }
    for (int i = 0; i < 12; ++i) {
        const TOperBtn &s = m_core.buttonSlots().at(i);
        QPushButton *b = m_buttons.at(i);
        b->setVisible(s.visible);
        b->setEnabled(s.enabled);
        // An empty caption keeps the button's current text, which starts as 业务受理.
        if (!s.caption.isEmpty())
            b->setText(s.caption);
    }
    const Prompt &p = m_core.prompt();
    m_num->setText(p.LBNum);
    m_oper->setText(p.LBOper);
    m_win->setText(p.LBWin);
    m_iden->setText(p.LBIden);
    m_wait->setText(p.LBWait);
    m_time->setText(p.LBTime);
    m_hint->setStyleSheet(p.yellow ? QStringLiteral("color: yellow") : QStringLiteral("color: red"));
    // The prompt timer starts only when the box turns visible, not on each refresh while it stays
    // visible.
    if (p.visible && !m_prompt->isVisible()) {
        m_prompt->show();
        m_prompt->raise();
        m_timerPropmt.start();
    } else if (!p.visible) {
        m_prompt->hide();
    }
    const QString end = m_core.endTimeText();
    m_endTime->setVisible(!end.isEmpty());
    if (!end.isEmpty()) {
        m_endTime->setText(end);
        m_endTime->adjustSize();
        // The end-time line is centred horizontally at a fixed y of 570.
        m_endTime->move((width() - m_endTime->width()) / 2, 570);
    }
}

void TFMain::showAlert()
{
    const QString text = m_core.alertText();
    if (text.isEmpty()) {
        // When the core's alert text is empty, any open alert box is closed.
        if (m_alertBox)
            m_alertBox->close();
        return;
    }
    // At most one alert box shows at a time, and its text is not updated while it is open.
    if (m_alertBox)
        return;
    // Not exec(): the kiosk's timers and the alert's own recovery go on while it shows.
    m_alertBox = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    m_alertBox->setAttribute(Qt::WA_DeleteOnClose);
    m_alertBox->setWindowModality(Qt::WindowModal);
    // Either way the box is finished, the core hears of it through dismissAlert.
    connect(m_alertBox, &QMessageBox::finished, &m_core, &KioskCore::dismissAlert);
    m_alertBox->show();
}

void TFMain::togglePositionMode() { m_core.setPositionMode(!m_core.positionMode()); }

bool TFMain::eventFilter(QObject *watched, QEvent *event)
{
    auto *b = qobject_cast<QPushButton *>(watched);
    // A watched object that is not one of these buttons gives index -1, so slot 0, and is passed
    // on unchanged.
    const int slot = int(m_buttons.indexOf(b)) + 1;
    if (!b || slot < 1 || !m_core.positionMode())
        return QDialog::eventFilter(watched, event);
    // Position mode: a business button follows the finger and stays where it is let go.
    auto *me = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The press point inside the button is remembered, so the button keeps its grip point
        // under the finger instead of jumping.
        m_dragOffset = me->position().toPoint();
        return true;
    case QEvent::MouseMove:
        // The pointer is mapped into the window and the grip offset is subtracted, which moves the
        // button's top-left corner.
        b->move(b->mapToParent(me->position().toPoint()) - m_dragOffset);
        return true;
    case QEvent::MouseButtonRelease:
        // savePosition takes top before left. Because press and release are consumed, clicked
        // never fires in position mode, so dragging takes no ticket.
        m_core.savePosition(slot, b->y(), b->x());
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void TFMain::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("参数设置"), this, [this] { m_actions.settings(); });
    menu.addAction(QStringLiteral("打印模板设置"), this, [this] { m_actions.templateEditor(); });
    // The caption names the action that the current mode allows.
    menu.addAction(m_core.positionMode() ? QStringLiteral("取消按钮显示位置设置") : QStringLiteral("按钮显示位置设置"),
                   this, &TFMain::togglePositionMode);
    menu.addAction(QStringLiteral("关于"), this, [this] {
        QMessageBox::information(this, QStringLiteral("关于"), QStringLiteral("版本号: V3.0 (Build 2010-03-10)"));
    });
    menu.exec(event->globalPos());
}

} // namespace kiosk
