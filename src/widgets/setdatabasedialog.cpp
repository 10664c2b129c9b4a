/*
 * Implements the database connection dialog as a thin view over DatabaseSetup, which holds the
 * values and does the work. Each button handler first copies the edits into m_setup through
 * toSetup, then calls the setup. fromSetup copies values back only at construction and after a
 * type pick. focusField moves the cursor to whichever field the setup names. An event filter on
 * the edits and the combo box turns Escape into Cancel and Enter into OK.
 */
#include "setdatabasedialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

TfrmSetDatabase::TfrmSetDatabase(foundation::Registry &registry, foundation::Dialogs &dialogs, const QString &appDir,
                                 QWidget *parent)
    : QDialog(parent), m_setup(registry, dialogs, appDir)
{
    setWindowTitle(QStringLiteral("数据库连接设置"));
    cbxID = new QComboBox(this);
    cbxID->addItem(QStringLiteral("SQL Server"));
    cbxID->setEditable(false);
    edtDatabaseName = new QLineEdit(this);
    edtServerName = new QLineEdit(this);
    edtUserID = new QLineEdit(this);
    edtPassword = new QLineEdit(this);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("数据库类型"), cbxID);
    form->addRow(QStringLiteral("数据库名称"), edtDatabaseName);
    form->addRow(QStringLiteral("服务器名称"), edtServerName);
    form->addRow(QStringLiteral("登录用户"), edtUserID);
    form->addRow(QStringLiteral("登录密码"), edtPassword);

    btnOK = new QPushButton(QStringLiteral("确认"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCreate = new QPushButton(QStringLiteral("建立数据库"), this);
    btnRestore = new QPushButton(QStringLiteral("恢复数据库"), this);
    // Tools of another platform; kept on the form, never shown.
    btnOdbc = new QPushButton(QStringLiteral("ODBC配置"), this);
    btnStartSql = new QPushButton(QStringLiteral("启动SQL"), this);
    btnManager = new QPushButton(QStringLiteral("企业管理器"), this);
    btnAttach = new QPushButton(QStringLiteral("附加数据库"), this);
    for (QPushButton *hidden : {btnOdbc, btnStartSql, btnManager, btnAttach})
        hidden->hide();

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnCreate, btnRestore})
        buttons->addWidget(b);
    buttons->addStretch();
    for (QPushButton *b : {btnOK, btnCancel})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    for (QWidget *w : std::initializer_list<QWidget *>{edtDatabaseName, edtServerName, edtUserID, edtPassword, cbxID})
        w->installEventFilter(this);
    // OK and Cancel are not auto-default buttons, so Enter in a field reaches OK only through
    // eventFilter.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    // The order toSetup, typePicked, fromSetup lets the setup see the current edits and then shows
    // any values it changed.
    connect(cbxID, QOverload<int>::of(&QComboBox::activated), this, [this] {
        toSetup();
        m_setup.typePicked();
        fromSetup();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        toSetup();
        // A refused confirm keeps the dialog open and puts the cursor on the field the setup
        // points at.
        if (m_setup.confirm())
            accept();
        else
            focusField();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCreate, &QPushButton::clicked, this, [this] {
        toSetup();
        m_setup.createDatabase();
        focusField();
    });
    connect(btnRestore, &QPushButton::clicked, this, [this] {
        toSetup();
        m_setup.restoreDatabase();
    });
    // The attach button is hidden, so only a programmatic click() reaches this handler.
    connect(btnAttach, &QPushButton::clicked, this, [this] {
        toSetup();
        m_setup.attachDatabase();
    });
    // Filled last, once every edit exists, with the values the setup was constructed with.
    fromSetup();
}

void TfrmSetDatabase::toSetup()
{
    m_setup.serverName = edtServerName->text();
    m_setup.databaseName = edtDatabaseName->text();
    m_setup.userId = edtUserID->text();
    m_setup.password = edtPassword->text();
}

void TfrmSetDatabase::fromSetup()
{
    edtServerName->setText(m_setup.serverName);
    edtDatabaseName->setText(m_setup.databaseName);
    edtUserID->setText(m_setup.userId);
    edtPassword->setText(m_setup.password);
}

void TfrmSetDatabase::focusField()
{
    using Field = foundation::DatabaseSetup::Field;
    switch (m_setup.focus()) {
    case Field::Server:
        edtServerName->setFocus();
        break;
    case Field::Database:
        edtDatabaseName->setFocus();
        break;
    case Field::User:
        edtUserID->setFocus();
        break;
    // With no field named, focus stays where it is.
    case Field::None:
        break;
    }
}

bool TfrmSetDatabase::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Escape acts as Cancel in every watched widget, the type list included.
    if (key == Qt::Key_Escape) {
        btnCancel->click();
        return true;
    }
    // Every other key pressed on the type list is swallowed, Enter included, so Enter there does
    // not confirm.
    if (watched == cbxID)
        return true; // the type list takes no typing
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        btnOK->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowDatabaseSetup(foundation::Registry &registry, foundation::Dialogs &dialogs, const QString &appDir)
{
    // The dialog has no parent and is deleted right after exec() returns; whether it was accepted
    // is not reported to the caller.
    auto *dialog = new TfrmSetDatabase(registry, dialogs, appDir);
    dialog->exec();
    delete dialog;
}

} // namespace widgets
