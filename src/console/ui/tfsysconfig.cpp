/*
 * System-configuration dialog over a SysConfig. A store list sits on the left, and tabs hold the
 * ticket print text, the voice repeat counts and call mode, and the store's hour records. Choosing
 * a store row calls SysConfig::selectStore; its storeLoaded signal makes showStore copy the loaded
 * values into the widgets and rebind the hours grid. OK copies the widgets back with toConfig and
 * saves, passing the current tab index; cancel rejects without writing. Grid rows follow the row
 * order of SysConfig::stores(), so a grid row number is used directly as a store row.
 */
#include "tfsysconfig.h"
#include "picklistdelegate.h"

#include "foundation/recordsetmodel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace console {

namespace {

// The hours' kinds as their texts, read-only.
class HourNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        static const QStringList texts{QStringLiteral("上午取号开始时间"), QStringLiteral("上午取号结束时间"),
                                       QStringLiteral("下午取号开始时间"), QStringLiteral("下午取号结束时间")};
        // Position i in hourNames() shows texts[i], so the two lists must stay in the same order.
        // A value not in hourNames() shows as stored.
        const int i = int(SysConfig::hourNames().indexOf(value.toString()));
        return i >= 0 ? texts.at(i) : QStyledItemDelegate::displayText(value, locale);
    }
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // No editor is returned, so the kind column cannot be edited.
        return nullptr;
    }
};

// The time column offers the usual times and takes any text.
class TimeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The editable list offers the usual times. Whatever text is typed is stored unchecked.
        auto *box = new QComboBox(parent);
        box->setEditable(true);
        box->addItems({QStringLiteral("08:00:00"), QStringLiteral("12:00:00"), QStringLiteral("14:00:00"),
                       QStringLiteral("20:00:00")});
        return box;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The edit text is set directly, so a stored time that is not among the four offered still
        // appears in the editor.
        static_cast<QComboBox *>(editor)->setEditText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QComboBox *>(editor)->currentText());
    }
};

} // namespace

TFSysConfig::TFSysConfig(SysConfig &config, QWidget *parent) : QDialog(parent), m_config(config)
{
    setWindowTitle(QStringLiteral("系统配置"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    resize(611, 409);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    grd1 = new QTableWidget(0, 1);
    grd1->setHorizontalHeaderLabels({QStringLiteral("门店名称")});
    grd1->horizontalHeader()->setStretchLastSection(true);
    grd1->verticalHeader()->hide();
    grd1->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd1->setSelectionMode(QAbstractItemView::SingleSelection);
    grd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd1->setFixedWidth(150);
    top->addWidget(grd1);
    PgeMain = new QTabWidget;
    PgeMain->addTab(printPage(), QStringLiteral("票据打印配置"));
    PgeMain->addTab(voicePage(), QStringLiteral("提示声音配置"));
    PgeMain->addTab(hoursPage(), QStringLiteral("取号时间配置"));
    top->addWidget(PgeMain);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    SpeedButton5 = new QPushButton(QStringLiteral("确    定"));
    SpeedButton6 = new QPushButton(QStringLiteral("取    消"));
    buttons->addStretch();
    buttons->addWidget(SpeedButton5);
    buttons->addWidget(SpeedButton6);
    layout->addLayout(buttons);
    connect(SpeedButton5, &QPushButton::clicked, this, &TFSysConfig::SpeedButton5Click);
    connect(SpeedButton6, &QPushButton::clicked, this, &QDialog::reject);

    // The pages, and DBGridEh1 with them, are built before this point; the store-name delegate
    // below takes DBGridEh1 as its parent.
    const foundation::RecordSet &stores = m_config.stores();
    QHash<QString, QString> names;
    // Maps LocateID to LocateNM; if an ID appears twice, the later name is kept.
    for (int r = 0; r < stores.rowCount(); ++r)
        names.insert(stores.text(r, QStringLiteral("LocateID")), stores.text(r, QStringLiteral("LocateNM")));
    m_storeNames = new PickListDelegate(names, DBGridEh1);
    grd1->setRowCount(stores.rowCount());
    for (int r = 0; r < stores.rowCount(); ++r)
        grd1->setItem(r, 0, new QTableWidgetItem(stores.text(r, QStringLiteral("LocateNM"))));
    connect(&m_config, &SysConfig::storeLoaded, this, &TFSysConfig::showStore);
    connect(grd1, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Row -1, and the row already loaded, are ignored. This covers showStore moving the
        // selection, which would otherwise load the same store again.
        if (row >= 0 && row != m_config.storeRow())
            m_config.selectStore(row);
    });
    // Fills the widgets from whichever store SysConfig has already loaded.
    showStore();
}

QWidget *TFSysConfig::printPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->addWidget(
        new QLabel(QStringLiteral("提示：\n1、每输入一行要键入回车；\n2、输入内容不可超过五行；\n3、空行也算一行；")));
    l->addWidget(new QLabel(QStringLiteral("内容：")));
    RichEdit1 = new QPlainTextEdit;
    l->addWidget(RichEdit1);
    return page;
}

QWidget *TFSysConfig::voicePage()
{
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    // Each spin-box member is paired with its label so all four are made in one loop. Their order
    // is the counts[] index used by showStore and toConfig.
    const struct {
        QSpinBox **box;
        const char *label;
    } spins[] = {
        {&SPEDWomanGuo, "女声国语"}, {&SPEDManGuo, "男声国语"}, {&SPEDWomanYue, "女声粤语"}, {&SPEDManYue, "男声粤语"}};
    int row = 0;
    for (const auto &s : spins) {
        *s.box = new QSpinBox;
        (*s.box)->setRange(-999, 999);
        g->addWidget(new QLabel(QString::fromUtf8(s.label)), row, 0);
        g->addWidget(*s.box, row, 1);
        g->addWidget(new QLabel(QStringLiteral("次")), row, 2);
        ++row;
    }
    CBBSoundMode = new QComboBox;
    CBBSoundMode->setEditable(true);
    CBBSoundMode->addItems(SysConfig::soundModes());
    CBBSoundMode->setMinimumWidth(140);
    g->addWidget(new QLabel(QStringLiteral("叫号模式")), row, 0);
    g->addWidget(CBBSoundMode, row, 1);
    // The stretch row keeps the fields at the top of the page.
    g->setRowStretch(row + 1, 1);
    g->setColumnStretch(3, 1);
    return page;
}

QWidget *TFSysConfig::hoursPage()
{
    DBGridEh1 = new QTableView;
    // The model belongs to the dialog; it receives its record set in showStore.
    m_hours = new foundation::RecordSetModel(this);
    m_hours->setCaption(QStringLiteral("TheName"), QStringLiteral("时间类型"));
    m_hours->setCaption(QStringLiteral("TheNumber"), QStringLiteral("时间"));
    m_hours->setCaption(QStringLiteral("Remark"), QStringLiteral("说明"));
    m_hours->setCaption(QStringLiteral("LocateID"), QStringLiteral("所属门店"));
    DBGridEh1->setModel(m_hours);
    DBGridEh1->setItemDelegateForColumn(0, new HourNameDelegate(DBGridEh1));
    DBGridEh1->setItemDelegateForColumn(1, new TimeDelegate(DBGridEh1));
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    return DBGridEh1;
}

void TFSysConfig::showStore()
{
    // The row is selected only when it differs from the current one. The currentCellChanged that
    // follows then meets the guard and does not reload.
    if (m_config.storeRow() >= 0 && grd1->currentRow() != m_config.storeRow())
        grd1->selectRow(m_config.storeRow());
    RichEdit1->setPlainText(m_config.printText);
    QSpinBox *boxes[] = {SPEDWomanGuo, SPEDManGuo, SPEDWomanYue, SPEDManYue};
    for (int i = 0; i < 4; ++i)
        boxes[i]->setValue(m_config.counts[i]);
    CBBSoundMode->setEditText(m_config.soundMode);
    // The model points at SysConfig's record set, and reload makes it show the rows of the newly
    // loaded store.
    m_hours->setRecordSet(&m_config.hours());
    m_hours->reload();
    // The LocateID column is looked up in the current record set after each load, so it can move;
    // when it is missing (-1), the default display stays.
    const int store = m_config.hours().fieldIndex(QStringLiteral("LocateID"));
    if (store >= 0)
        DBGridEh1->setItemDelegateForColumn(store, m_storeNames);
    DBGridEh1->resizeColumnsToContents();
}

void TFSysConfig::toConfig()
{
    m_config.printText = RichEdit1->toPlainText();
    QSpinBox *boxes[] = {SPEDWomanGuo, SPEDManGuo, SPEDWomanYue, SPEDManYue};
    for (int i = 0; i < 4; ++i)
        m_config.counts[i] = boxes[i]->value();
    m_config.soundMode = CBBSoundMode->currentText();
}

void TFSysConfig::SpeedButton5Click()
{
    toConfig();
    // Saving does not close the dialog; only 取消 or the window's close does.
    m_config.save(PgeMain->currentIndex());
}

} // namespace console
