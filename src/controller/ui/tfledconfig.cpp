/*
 * Settings dialog that edits a LedConfig. The text, number, check and combo helpers each create
 * one control and register a load closure and a store closure bound to a field of LedConfig's
 * values. After LedConfig::load fills those values, fromValues runs every load closure. On 确认,
 * toValues runs every store closure, and the dialog is accepted only if LedConfig::confirm returns
 * true. Changing the store combo calls storeChanged and shows the resulting store number.
 */
#include "tfledconfig.h"

#include "widgets/confirmrow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace controller {

namespace {

// "Com1" … "Com5", each with the device it stands for on this computer.
QStringList comPorts(const QString &appDir)
{
    QStringList ports;
    for (int n = 1; n <= 5; ++n)
        ports << QStringLiteral("Com%1 (%2)").arg(n).arg(ledComDevice(appDir, n));
    return ports;
}

} // namespace

// m_autoStart is initialised before m_config (declaration order), so LedConfig receives a
// reference to a constructed object. The last argument is the quoted command line: executable
// /opt/q/ctl with app dir /opt/q/ gives "/opt/q/ctl" --app-dir "/opt/q/".
TfLedConfig::TfLedConfig(const QString &appDir, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
                         const QString &executable, const QString &currentStore, QWidget *parent)
    : QDialog(parent), m_autoStart(foundation::AutoStart::defaultConfigDir()),
      m_config(std::make_unique<LedConfig>(appDir, gateway, dialogs, m_autoStart,
                                           QStringLiteral("\"%1\" --app-dir \"%2\"").arg(executable, appDir)))
{
    setWindowTitle(QStringLiteral("系统设置"));
    LedConfigValues &v = m_config->values;

    // One line per control: how it shows a value and how it gives it back.
    const auto text = [this](QFormLayout *form, const char *label, QString *field, bool readOnly = false) {
        auto *e = new QLineEdit;
        e->setReadOnly(readOnly);
        form->addRow(QString::fromUtf8(label), e);
        // The closures hold raw pointers to the control and into m_config->values; both live as
        // long as the dialog, which owns m_config.
        m_load << [e, field] { e->setText(*field); };
        m_store << [e, field] { *field = e->text(); };
        return e;
    };
    const auto number = [this](QFormLayout *form, const char *label, int *field) {
        auto *s = new QSpinBox;
        // -1 is the lowest value allowed, so a field holding -1 survives a load and store
        // unchanged; values outside -1..100000 are clamped by the spin box on load.
        s->setRange(-1, 100000);
        form->addRow(QString::fromUtf8(label), s);
        m_load << [s, field] { s->setValue(*field); };
        m_store << [s, field] { *field = s->value(); };
    };
    const auto check = [this](QFormLayout *form, const char *label, bool *field) {
        auto *c = new QCheckBox(QString::fromUtf8(label));
        form->addRow(c);
        m_load << [c, field] { c->setChecked(*field); };
        m_store << [c, field] { *field = c->isChecked(); };
    };
    const auto combo = [this](QFormLayout *form, const char *label, const QStringList &items, int *index) {
        auto *c = new QComboBox;
        c->addItems(items);
        form->addRow(QString::fromUtf8(label), c);
        m_load << [c, index] { c->setCurrentIndex(*index); };
        m_store << [c, index] { *index = c->currentIndex(); };
    };
    // With two entries, the type fields are saved as index 0 or 1.
    const QStringList types{QStringLiteral("公司"), QString()};

    auto *top = new QFormLayout;
    CboLocateNM = new QComboBox;
    Edit1 = new QLineEdit;
    Edit1->setReadOnly(true);
    top->addRow(QStringLiteral("门店编号："), Edit1);
    top->addRow(QStringLiteral("门店名称："), CboLocateNM);
    check(top, "系统启动时自动运行程序", &v.AutoStart);

    auto *pages = new QTabWidget;
    auto *led = new QTabWidget;
    auto *bigPage = new QWidget;
    auto *big = new QFormLayout(bigPage);
    text(big, "大屏地址：", &v.BigAddr)->setToolTip(QStringLiteral("控制器不使用此值；集中屏的发送地址是“大屏地址2”"));
    text(big, "大屏地址2：", &v.BigAddr1)->setToolTip(QStringLiteral("集中屏的发送地址"));
    combo(big, "集中COM口：", comPorts(appDir), &v.BigPortIndex);
    text(big, "宽度：", &v.BigLedWidth);
    text(big, "高度：", &v.BigLedHeight);
    number(big, "左边距：", &v.BigLedLeft);
    number(big, "行高：", &v.BigLineHeight);
    number(big, "上边距：", &v.BigLedTop);
    number(big, "显示行数：", &v.ShowLine);
    combo(big, "集中屏类型：", types, &v.BigLedType);
    check(big, "是否使用集中屏1", &v.UsedBigLed);
    check(big, "是否写入等离子数据", &v.IsShowPDP);
    led->addTab(bigPage, QStringLiteral("集中屏"));
    auto *smallPage = new QWidget;
    auto *small = new QFormLayout(smallPage);
    combo(small, "条屏COM口：", comPorts(appDir), &v.SmallPortIndex);
    check(small, "是否使用条屏", &v.UsedLed);
    combo(small, "条屏类型：", types, &v.LedType);
    check(small, "是否显示窗口号码", &v.IsWinID);
    combo(small, "显示行数：", {QStringLiteral("一行"), QStringLiteral("二行")}, &v.SmallLineIndex);
    text(small, "宽度：", &v.SmallWidth);
    number(small, "左边距：", &v.SmallLeft);
    text(small, "高度：", &v.SmallHeight);
    number(small, "上边距：", &v.SmallTop);
    number(small, "字体大小：", &v.SmallFont);
    number(small, "条屏初始化时间：", &v.LedTime);
    led->addTab(smallPage, QStringLiteral("条屏"));
    pages->addTab(led, QStringLiteral("LED设置"));
    auto *smsPage = new QWidget;
    auto *sms = new QFormLayout(smsPage);
    check(sms, "是否使用短信功能", &v.UsedSMS);
    check(sms, "短信与排队系统使用同一个数据库", &v.UserLocal);
    pages->addTab(smsPage, QStringLiteral("短信发送"));
    auto *vipPage = new QWidget;
    auto *vip = new QFormLayout(vipPage);
    text(vip, "VIP窗口：", &v.VipWindow);
    pages->addTab(vipPage, QStringLiteral("VIP设置"));
    auto *hidden = new QFormLayout;
    // HostName gets a hidden editor so its value still passes through the load/store pair.
    text(hidden, "", &v.HostName, true)->setVisible(false);

    const widgets::ConfirmRow row;
    QPushButton *ok = row.ok, *cancel = row.cancel;
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pages);
    layout->addLayout(row.layout);

    // Order matters here. load fills values.stores and storeIndex, the combo is then filled,
    // fromValues selects the saved store, and only after that is currentIndexChanged connected, so
    // setup never calls storeChanged.
    m_config->load(currentStore);
    CboLocateNM->addItems(v.stores);
    fromValues();
    connect(CboLocateNM, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        m_config->storeChanged(i);
        Edit1->setText(m_config->values.storeNumber);
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        toValues();
        // If confirm returns false, the dialog stays open with the edited values already copied
        // back.
        if (m_config->confirm())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfLedConfig::~TfLedConfig() = default;

void TfLedConfig::fromValues()
{
    for (const auto &f : qAsConst(m_load))
        f();
    CboLocateNM->setCurrentIndex(m_config->values.storeIndex);
    // On the constructor's call the combo signal is not yet connected, so Edit1 is filled here
    // from the loaded values.
    Edit1->setText(m_config->values.storeNumber);
}

void TfLedConfig::toValues()
{
    for (const auto &f : qAsConst(m_store))
        f();
    m_config->values.storeIndex = CboLocateNM->currentIndex();
}

} // namespace controller
