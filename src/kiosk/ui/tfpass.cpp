#include "tfpass.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kiosk {

TFPass::TFPass(QString password, std::function<void()> onRight, QWidget *parent)
    // A title bar without system menu, minimise, maximise or close box: the keypad goes
    // away only with the right password.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_password(std::move(password)), m_onRight(std::move(onRight))
{
    setWindowTitle(QStringLiteral("身份验证"));
    setStyleSheet(QStringLiteral("QDialog { background: maroon; } QLabel { color: white; font-size: 16px; } "
                                 "QPushButton { min-width: 64px; min-height: 48px; font-size: 18px; }"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("请输入系统管理员密码：")), 0, 0, 1, 3);
    Edit1 = new QLineEdit;
    Edit1->setEchoMode(QLineEdit::Password);
    grid->addWidget(Edit1, 1, 0, 1, 3);
    const QStringList keys{QStringLiteral("1"), QStringLiteral("2"),     QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5"), QStringLiteral("6"),     QStringLiteral("7"), QStringLiteral("8"),
                           QStringLiteral("9"), QStringLiteral("取 消"), QStringLiteral("0"), QStringLiteral("确 认")};
    for (int i = 0; i < keys.size(); ++i) {
        auto *b = new QPushButton(keys.at(i));
        b->setAutoDefault(false);
        grid->addWidget(b, 2 + i / 3, i % 3);
        connect(b, &QPushButton::clicked, this, [this, key = keys.at(i)] { press(key); });
    }
}

void TFPass::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Edit1->clear();
}

void TFPass::reject()
{
    // Escape does not close the keypad: it stays until the right password is confirmed.
}

void TFPass::closeEvent(QCloseEvent *event)
{
    // A window manager's close request (or Alt+F4) is refused for the same reason, and so
    // never reaches the kiosk behind it.
    if (!m_confirmed)
        event->ignore();
}

void TFPass::press(const QString &key)
{
    if (key == QStringLiteral("取 消")) {
        Edit1->clear();
    } else if (key == QStringLiteral("确 认")) {
        if (Edit1->text().trimmed() == m_password) {
            m_confirmed = true;
            close();
            m_confirmed = false;
            m_onRight();
        }
    } else {
        Edit1->setText(Edit1->text() + key);
    }
}

} // namespace kiosk
