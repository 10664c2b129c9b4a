/*
 * Runs the login dialog on top of TerminalLogin. Each show clears the fields and queues
 * activate(), which retries the connection until it succeeds. Enter in the staff-number field
 * fills in the store and moves on to the password. Enter in the other fields, or pressing OK,
 * calls TerminalLogin::confirm. The setup button reconnects and looks up the store again.
 */
#include "tflogin.h"

#include "foundation/dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace terminal {

TFLogin::TFLogin(TerminalLogin &login, std::function<QString()> connect, std::function<void()> databaseSetup,
                 foundation::Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_login(login), m_connect(std::move(connect)), m_databaseSetup(std::move(databaseSetup)),
      m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("排队系统呼叫终端"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请输入登录工号口令:")));
    auto *form = new QFormLayout;
    EDID = new QLineEdit;
    Edit1 = new QLineEdit;
    Edit1->setReadOnly(true);
    EDPass = new QLineEdit;
    EDPass->setEchoMode(QLineEdit::Password);
    EDPass->setStyleSheet(QStringLiteral("lineedit-password-character: 35")); // "#"
    form->addRow(QStringLiteral("工号："), EDID);
    form->addRow(QStringLiteral("门店："), Edit1);
    form->addRow(QStringLiteral("密码："), EDPass);
    layout->addLayout(form);
    auto *ok = new QPushButton(QStringLiteral("确定"));
    auto *back = new QPushButton(QStringLiteral("退出"));
    auto *setup = new QPushButton(QStringLiteral("配置"));
    setup->setToolTip(QStringLiteral("进行数据库配置"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(setup);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(back);
    layout->addLayout(buttons);
    // With auto-default off, Enter does not press a button. The event filter below handles Return
    // and Enter instead.
    for (QPushButton *b : {ok, back, setup})
        b->setAutoDefault(false);
    for (QLineEdit *e : {EDID, Edit1, EDPass})
        e->installEventFilter(this);
    QObject::connect(ok, &QPushButton::clicked, this, &TFLogin::confirm);
    QObject::connect(back, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(setup, &QPushButton::clicked, this, [this] {
        m_databaseSetup();
        // Clearing the flag makes activate() connect again after the setup.
        m_activated = false;
        activate();
        // The store is looked up again where the new connection leads.
        if (!EDID->text().trimmed().isEmpty())
            Edit1->setText(m_login.storeNameFor(EDID->text()));
    });
    // editingFinished also fires when the field loses focus, so leaving the field refreshes the
    // store.
    QObject::connect(EDID, &QLineEdit::editingFinished, this,
                     [this] { Edit1->setText(m_login.storeNameFor(EDID->text())); });
}

void TFLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    EDID->clear();
    EDPass->clear();
    EDID->setFocus();
    // The zero-delay timer runs activate() after the dialog has appeared, so any connection error
    // shows over a visible form.
    QTimer::singleShot(0, this, &TFLogin::activate);
}

void TFLogin::activate()
{
    // Once a connection has opened, later shows do not reconnect.
    if (m_activated)
        return;
    // Until the database opens: the message, the setup dialog, another try.
    for (;;) {
        const QString error = m_connect();
        if (error.isEmpty())
            break;
        m_dialogs.messageBox(QStringLiteral("连接数据库失败！") + error, QStringLiteral("提示"), foundation::MbOk);
        m_databaseSetup();
    }
    m_activated = true;
}

void TFLogin::confirm()
{
    if (m_login.confirm(EDID->text(), EDPass->text(), Edit1->text(), TerminalLogin::computerName())) {
        accept();
        return;
    }
    (m_login.focus() == TerminalLogin::Field::Password ? EDPass : EDID)->setFocus();
}

bool TFLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == EDID) {
                Edit1->setText(m_login.storeNameFor(EDID->text()));
                EDPass->setFocus();
            } else {
                confirm();
            }
            // The key press is consumed, so neither the line edit nor the dialog sees it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace terminal
