/*
 * Login dialog that connects its widgets to ConsoleLogin. Once shown, activate asks ConsoleLogin
 * to prepare from the registry, and then either runs the database setup or fills the name list.
 * Entering a name looks up its store, and m_lookedUp records which name was looked up. OK runs the
 * version check and then confirm. Enter in the name box moves to the password, and Enter in the
 * password box acts as OK.
 */
#include "tflogin.h"

#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace console {

TfLogin::TfLogin(ConsoleLogin &login, foundation::Registry &registry, std::function<void()> databaseSetup,
                 std::function<bool()> beforeLogin, QWidget *parent)
    : QDialog(parent), m_login(login), m_registry(registry), m_databaseSetup(std::move(databaseSetup)),
      m_beforeLogin(std::move(beforeLogin))
{
    setWindowTitle(QStringLiteral("系统登陆"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请输入登录姓名口令:")));
    auto *form = new QFormLayout;
    cbxID = new QComboBox;
    cbxID->setEditable(true);
    cbxID->setMinimumWidth(200);
    cbxID->setToolTip(QStringLiteral("系统管理员口令默认为空,切记修改口令!"));
    edtDept = new QLineEdit;
    edtDept->setReadOnly(true);
    edtPwd = new QLineEdit;
    edtPwd->setEchoMode(QLineEdit::Password);
    edtPwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    auto label = [](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label(QStringLiteral("姓名(&N):"), cbxID), cbxID);
    form->addRow(label(QStringLiteral("门店(&P):"), edtDept), edtDept);
    form->addRow(label(QStringLiteral("口令(&P):"), edtPwd), edtPwd);
    layout->addLayout(form);
    btnOK = new QPushButton(QStringLiteral("确认"));
    btnOK->setToolTip(QStringLiteral("登录系统"));
    btnCancel = new QPushButton(QStringLiteral("取消"));
    btnCancel->setToolTip(QStringLiteral("取消登录，退出系统"));
    btnSetDatabase = new QPushButton(QStringLiteral("配置"));
    btnSetDatabase->setToolTip(QStringLiteral("进行数据库配置"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnSetDatabase);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // With no auto-default button, Enter is not taken by a button; eventFilter handles it instead.
    for (QPushButton *b : {btnOK, btnCancel, btnSetDatabase})
        b->setAutoDefault(false);
    // The dialog is fixed at the size its layout asks for once all widgets are in place.
    setFixedSize(sizeHint());
    cbxID->installEventFilter(this); // the combo box takes the keys of its line edit
    // Completion in place: a pop-up list would take the Enter that moves to the password.
    cbxID->completer()->setCompletionMode(QCompleter::InlineCompletion);
    edtPwd->installEventFilter(this);
    connect(btnOK, &QPushButton::clicked, this, &TfLogin::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // After the setup dialog, activate runs again, so the name list is reread with the settings
    // the setup may have changed.
    connect(btnSetDatabase, &QPushButton::clicked, this, [this] {
        m_databaseSetup();
        activate();
    });
    // The store is looked up when a name is chosen or typed in full, not at every key:
    // a half-typed name has no store, and its message would stop the typing.
    connect(cbxID, &QComboBox::textActivated, this, [this](const QString &text) {
        m_lookedUp = text.trimmed();
        edtDept->setText(m_login.nameChanged(text));
    });
    // editingFinished can follow textActivated for the same name. The m_lookedUp check stops a
    // second lookup: choosing "A" sets m_lookedUp to "A", and leaving the box then finds the same
    // text and skips.
    connect(cbxID->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (cbxID->currentText().trimmed() != m_lookedUp)
            edtDept->setText(m_login.nameChanged(cbxID->currentText()));
        m_lookedUp = cbxID->currentText().trimmed();
    });
}

void TfLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // After the window is on screen, so that a message box has a parent to sit on.
    QTimer::singleShot(0, this, &TfLogin::activate);
}

void TfLogin::activate()
{
    // When ConsoleLogin asks for setup, the setup runs and the name list is left as it was.
    if (m_login.activate(m_registry) == ConsoleLogin::Activation::Setup) {
        m_databaseSetup();
        return;
    }
    const QString typed = cbxID->currentText();
    // Signals are blocked so refilling the list emits no combo-box signals. The typed text is put
    // back so a refresh keeps what the person had entered.
    cbxID->blockSignals(true);
    cbxID->clear();
    cbxID->addItems(m_login.names());
    cbxID->setEditText(typed);
    cbxID->blockSignals(false);
}

void TfLogin::btnOKClick()
{
    // A name typed and confirmed without leaving the box has not been looked up yet, so the lookup
    // is done here first.
    if (cbxID->currentText().trimmed() != m_lookedUp) {
        m_lookedUp = cbxID->currentText().trimmed();
        edtDept->setText(m_login.nameChanged(cbxID->currentText()));
    }
    // The version check returning false closes the dialog as rejected, and main then exits.
    if (m_beforeLogin && !m_beforeLogin()) {
        reject();
        return;
    }
    if (m_login.confirm(cbxID->currentText(), edtPwd->text())) {
        accept();
        return;
    }
    (m_login.focus() == ConsoleLogin::Field::Password ? static_cast<QWidget *>(edtPwd) : cbxID)->setFocus();
}

bool TfLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The key is consumed, so QDialog's own Enter handling never runs for these two boxes.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == cbxID)
                edtPwd->setFocus();
            else
                btnOKClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace console
