/*
 * Builds the terminal's main window and wires its buttons, hotkeys and context menu to
 * CallTerminal. refresh() pulls the caption, labels and button states from CallTerminal whenever
 * it emits changed. reminderDue opens a modal TFAutoAwoke, and notice writes its text to Label1
 * and the log. On first show the window takes its saved place and skin. Closing needs
 * exitTerminal() to agree, and only then are place and skin saved and the hotkeys released.
 */
#include "tfmain.h"

#include "terminal/ui/tfautoawoke.h"
#include "terminal/ui/tfsystem.h"

#include "foundation/inifile.h"
#include "widgets/screenplace.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace terminal {

namespace {

// Skin n uses entry n - 1, and the first entry is empty.
const char *const kSkins[] = {
    "", // 默认风格: the platform's own look
    "QDialog { background: #dfe8f6; } QPushButton { background: #3a6ea5; color: white; border-radius: 4px; padding: "
    "6px 12px; }",
    "QDialog { background: #f4f4f4; } QPushButton { background: #ffffff; border: 1px solid #9aa6b2; padding: 6px 12px; "
    "}",
    "QDialog { background: #2b2b2b; color: #e0e0e0; } QLabel { color: #e0e0e0; } "
    "QPushButton { background: #4a4a4a; color: #f0f0f0; padding: 6px 12px; }",
};

} // namespace

TFMain::TFMain(CallTerminal &terminal, TCallnfo &info, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
               const foundation::LoginValues &login, RatingPort *port, QWidget *parent)
    : QDialog(parent), m_terminal(terminal), m_info(info), m_gateway(gateway), m_dialogs(dialogs), m_login(login)
{
    // Qt::Widget adds no flags, so stays-on-top is set only when UserFlash is true.
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                   | (info.UserFlash ? Qt::WindowStaysOnTopHint : Qt::Widget));
    LBWindow = new QLabel;
    Label1 = new QLabel;
    LTime = new QLabel;
    // Hidden until refresh() finds a timed service.
    LTime->hide();
    // A long notice is cut, never widens the window.
    for (QLabel *l : {LBWindow, Label1})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cbbType = new QComboBox;
    // The combo is editable, so typed text also updates callType, upper-cased, on every change.
    cbbType->setEditable(true);
    BTCall = new QPushButton(QStringLiteral("呼叫"));
    BTReCall = new QPushButton(QStringLiteral("复呼"));
    BTPause = new QPushButton(QStringLiteral("暂停"));
    bsSkinButton1 = new QPushButton(QStringLiteral("转移"));
    btnApp = new QPushButton(QStringLiteral("评比"));
    BTSystem = new QPushButton(QStringLiteral("系统"));
    BRExit = new QPushButton(QStringLiteral("退出"));
    auto *status = new QHBoxLayout;
    status->addWidget(LBWindow, 1);
    status->addWidget(LTime);
    auto *type = new QHBoxLayout;
    type->addWidget(new QLabel(QStringLiteral("业务类型：")));
    type->addWidget(cbbType);
    type->addWidget(Label1, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {BTCall, BTReCall, BTPause, bsSkinButton1, btnApp, BTSystem, BRExit}) {
        b->setMinimumHeight(36);
        buttons->addWidget(b);
    }
    // The transfer button appears only with UserMove, and the label narrows from 350 to 260 to
    // leave it room.
    bsSkinButton1->setVisible(info.UserMove);
    LBWindow->setMinimumWidth(info.UserMove ? 260 : 350);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(status);
    layout->addLayout(type);
    layout->addLayout(buttons);
    auto *version = new QLabel(QStringLiteral("V3.01 (Build 2010-12-01)"));
    version->setStyleSheet(QStringLiteral("color: gray; font-size: 9px"));
    layout->addWidget(version, 0, Qt::AlignRight);

    connect(BTCall, &QPushButton::clicked, this, [this] { m_terminal.DoCallAction(CallTerminal::ActionCall); });
    connect(BTReCall, &QPushButton::clicked, this, [this] { m_terminal.DoCallAction(CallTerminal::ActionRecall); });
    connect(BTPause, &QPushButton::clicked, this, [this] { m_terminal.DoCallAction(CallTerminal::ActionPause); });
    connect(bsSkinButton1, &QPushButton::clicked, this, [this] { m_terminal.TransferCurrent(); });
    connect(btnApp, &QPushButton::clicked, this, [this] { m_terminal.RequestRating(); });
    connect(BTSystem, &QPushButton::clicked, this, &TFMain::ShowSystemForm);
    connect(BRExit, &QPushButton::clicked, this, &QDialog::close);
    connect(cbbType, &QComboBox::currentTextChanged, this,
            [this](const QString &t) { m_terminal.callType = t.toUpper(); });
    connect(&m_terminal, &CallTerminal::changed, this, &TFMain::refresh);
    // exec() blocks this slot until the reminder closes.
    connect(&m_terminal, &CallTerminal::reminderDue, this, [this] {
        TFAutoAwoke awoke(m_login.UserName, m_info.OverDoTimeStr, m_info.AwokeBackTime, this);
        awoke.exec();
    });
    // A dissatisfied customer: the clerk sees it, and the program's log keeps it (the
    // journal, when the terminal runs as a session service).
    connect(&m_terminal, &CallTerminal::notice, this, [this](const QString &n) {
        Label1->setText(n);
        qInfo("%s", qPrintable(n));
    });

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        const char *names[] = {"默认风格", "WinXPBlue风格", "OfficeXP风格", "其它风格"};
        for (int i = 0; i < 4; ++i)
            menu.addAction(QString::fromUtf8(names[i]), this, [this, i] { applySkin(i + 1); });
        menu.exec(mapToGlobal(at));
    });

    m_terminal.start(port);
    // The first list entry is empty, so no service type is the starting choice.
    cbbType->addItem(QString());
    cbbType->addItems(m_terminal.serviceTypes());
    // Hotkeys are registered after the buttons exist, because each one sets its button's tooltip.
    registerHotKeys();
    refresh();
}

TFMain::~TFMain() { m_hotkeys.clear(); }

void TFMain::registerHotKeys()
{
    // Dispatch order: Call, ReCall, Pause, Appr, System, Move.
    const struct {
        int index;
        QPushButton *button;
        std::function<void()> action;
    } entries[] = {{ScCall, BTCall, [this] { m_terminal.DoCallAction(CallTerminal::ActionCall); }},
                   {ScReCall, BTReCall, [this] { m_terminal.DoCallAction(CallTerminal::ActionRecall); }},
                   {ScPause, BTPause, [this] { m_terminal.DoCallAction(CallTerminal::ActionPause); }},
                   {ScAppr, btnApp, [this] { m_terminal.RequestRating(); }},
                   {ScSystem, BTSystem, [this] { ShowSystemForm(); }},
                   {ScMove, bsSkinButton1, [this] { m_terminal.TransferCurrent(); }}};
    for (const auto &e : entries) {
        // An empty shortcut text is skipped. A text that does not parse still sets the tooltip,
        // but add() refuses it.
        const QString text = m_info.ShortCuts[e.index];
        if (text.isEmpty())
            continue;
        e.button->setToolTip(text);
        // Hotkey ids are the shortcut index plus one.
        m_hotkeys.add(e.index + 1, parseShortCut(text), e.action);
    }
}

void TFMain::refresh()
{
    setWindowTitle(m_terminal.caption());
    LBWindow->setText(m_terminal.LBWindow());
    Label1->setText(m_terminal.Label1());
    BTCall->setEnabled(m_terminal.callEnabled());
    BTReCall->setEnabled(m_terminal.callEnabled());
    BTPause->setEnabled(m_terminal.pauseEnabled());
    BTPause->setText(m_terminal.pauseCaption());
    // The tooltip follows the pause button's caption: "返回" means the next press resumes.
    BTPause->setToolTip(m_terminal.pauseCaption() == QStringLiteral("返回") ? QStringLiteral("系统返回受理状态！")
                                                                            : QStringLiteral("系统进入暂停状态！"));
    btnApp->setEnabled(m_terminal.ratingEnabled());
    LTime->setVisible(m_terminal.timingService());
    // The elapsed seconds show only while a timed service is running.
    LTime->setText(m_terminal.timingService() ? QString::number(m_terminal.serviceSeconds()) : QString());
}

void TFMain::applySkin(int skin)
{
    // Clamping keeps any stored value inside kSkins: 0 becomes 1 and 9 becomes 4.
    m_skin = qBound(1, skin, 4);
    setStyleSheet(QString::fromUtf8(kSkins[m_skin - 1]));
}

void TFMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show positions the window, so restoring it after minimizing does not move it.
    if (m_positioned)
        return;
    m_positioned = true;
    const FormState s = loadFormState(m_info.AppDir);
    // A terminal that never saved its place goes to its window's own spot on the screen,
    // so the terminals of one computer do not open on top of each other.
    if (foundation::IniFile(m_info.AppDir + QStringLiteral("CallSys.ini"))
            .valueExists(QStringLiteral("System"), QStringLiteral("FormLeft"))
        || !screen())
        move(s.left, s.top);
    else
        move(widgets::tiledPosition(m_info.Address.toInt() - 1, frameGeometry().size(), screen()->availableGeometry()));
    applySkin(s.skin);
}

void TFMain::ShowSystemForm()
{
    TFSystem form(m_info, m_gateway, m_dialogs, m_login, this);
    form.exec();
    // A new window number shows in the caption at once.
    setWindowTitle(form.captionChanged() ? m_info.Address + QStringLiteral("号窗口终端") : windowTitle());
}

void TFMain::closeEvent(QCloseEvent *event)
{
    // When the terminal refuses to exit, the window stays open and nothing is saved.
    if (!m_terminal.exitTerminal()) {
        event->ignore();
        return;
    }
    // The position and the current skin are saved before the hotkeys are released.
    saveFormState(m_info.AppDir, {x(), y(), m_skin});
    m_hotkeys.clear();
    event->accept();
}

} // namespace terminal
