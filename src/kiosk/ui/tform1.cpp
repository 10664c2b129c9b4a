/*
 * Builds the store-selection settings dialog over a KioskConfig it creates and loads, seeding one
 * editor per setting from it. Choosing a store asks the config for that store's number. Only on OK
 * are the editors copied back into the config, and the dialog closes only when confirm() succeeds.
 */
#include "tform1.h"

#include "widgets/confirmrow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kiosk {

// m_autoStart is declared before m_config, so it is built first and is ready when the config
// receives it; for executable /opt/k/kiosk and appDir /data the command line is "/opt/k/kiosk"
// --app-dir "/data".
TForm1::TForm1(const QString &appDir, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
               const QString &executable, int backTime, QWidget *parent)
    : QDialog(parent), m_autoStart(foundation::AutoStart::defaultConfigDir()),
      m_config(std::make_unique<KioskConfig>(appDir, gateway, dialogs, m_autoStart,
                                             QStringLiteral("\"%1\" --app-dir \"%2\"").arg(executable, appDir)))
{
    setWindowTitle(QStringLiteral("选取门店"));
    KioskConfig &c = *m_config;
    c.BackTime = backTime;
    c.load();
    c.loadStores();
    ComboBox1 = new QComboBox;
    ComboBox1->addItems(c.stores);
    ComboBox1->setCurrentText(c.storeName);
    Edit1 = new QLineEdit(c.storeNumber);
    Edit1->setReadOnly(true);
    auto *spin = new QSpinBox;
    // QSpinBox clamps setValue to this range, so a loaded value of 0 shows as 1 and is saved as 1
    // on OK.
    spin->setRange(1, 1000);
    spin->setValue(c.BackTime);
    spin->setSuffix(QStringLiteral(" 秒"));
    auto *text = new QLineEdit(c.messageText);
    auto *chk = new QCheckBox(QStringLiteral("系统启动时自动运行程序"));
    chk->setChecked(c.autoStart);
    auto *chkPrint = new QCheckBox(QStringLiteral("是否使用自定义打印模板打印"));
    chkPrint->setChecked(c.Print);
    auto *chkWait = new QCheckBox(QStringLiteral("是否显示其它业务等候人数"));
    chkWait->setChecked(c.IsOtherWait);
    auto *waitType = new QComboBox;
    waitType->addItems({QStringLiteral("各个业务汇总统计"), QStringLiteral("所有业务汇总统计")});
    waitType->setCurrentIndex(c.WaitType);
    auto *mobile = new QLineEdit(c.MobileText);
    auto *host = new QLineEdit(c.HostName);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("门店名称："), ComboBox1);
    form->addRow(QStringLiteral("门店编号："), Edit1);
    form->addRow(QStringLiteral("还原时间："), spin);
    form->addRow(QStringLiteral("提示内容："), text);
    form->addRow(chk);
    form->addRow(chkPrint);
    form->addRow(chkWait);
    form->addRow(QStringLiteral("等候人数统计方式："), waitType);
    form->addRow(QStringLiteral("输入号码文字："), mobile);
    form->addRow(QStringLiteral("中间层地址："), host);
    const widgets::ConfirmRow row;
    QPushButton *ok = row.ok, *cancel = row.cancel;
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(row.layout);
    // textActivated fires only on a user's choice, not on the setCurrentText above, so
    // constructing the dialog does not call storeChosen.
    connect(ComboBox1, &QComboBox::textActivated, this, [this](const QString &name) {
        m_config->storeChosen(name);
        Edit1->setText(m_config->storeNumber);
    });
    // The widget pointers are copied into the lambda and c is taken by reference; c lives in
    // m_config, which is owned by this dialog, and this dialog is also the connection's context.
    connect(ok, &QPushButton::clicked, this, [=, &c] {
        c.BackTime = spin->value();
        c.messageText = text->text();
        c.autoStart = chk->isChecked();
        c.Print = chkPrint->isChecked();
        c.IsOtherWait = chkWait->isChecked();
        c.WaitType = waitType->currentIndex();
        c.MobileText = mobile->text();
        c.HostName = host->text();
        c.storeName = ComboBox1->currentText();
        c.storeNumber = Edit1->text();
        // When confirm() fails the dialog stays open, but the edited values have already been
        // written into c.
        if (c.confirm())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TForm1::~TForm1() = default;

} // namespace kiosk
