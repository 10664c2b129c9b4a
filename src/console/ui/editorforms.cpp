/*
 * Builds the concrete master-data windows. Each factory creates one kind of editor, calls create()
 * on it, describes its grid columns, detail fields and filters, and passes them all to BillForm.
 * createEditorForm picks the factory by lower-cased key and returns null for unknown keys. Lookup
 * fields and columns keep pointers to record sets held by the editor, and those stay valid because
 * the form owns the editor through a unique_ptr. ServerConfigForm adds a table of per-business
 * member rows that it refreshes after each shown record and on detailChanged.
 */
#include "editorforms.h"

#include "console/hallconfig.h"
#include "console/masterdata.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTableWidget>

namespace console {

namespace {

// Attached by memo() as the tooltip of every memo field.
const QString kMemoHint = QStringLiteral("提示：按 Ctrl + Enter 可换行。");

// A LocateID column that the grid shows as store names, looked up in the editor's stores.
GridColumn storeColumn(const TFBaseBill &e, const QString &title)
{
    GridColumn c{QStringLiteral("LocateID"), title, {}, {}, &e.stores(), QStringLiteral("LocateID"),
                 QStringLiteral("LocateNM")};
    return c;
}

// A store combo whose items read "code  name" and carry LocateID. It lists every store, since
// sameStore stays false.
FieldSpec storeField(const TFBaseBill &e)
{
    FieldSpec f{QStringLiteral("LocateID"), QStringLiteral("所属店柜："), FieldSpec::Lookup};
    f.lookup = &e.stores();
    f.lookupKey = QStringLiteral("LocateID");
    f.lookupText = QStringLiteral("LocateNM");
    f.lookupCode = QStringLiteral("Code");
    return f;
}

FieldSpec memo(const QString &field, const QString &label)
{
    FieldSpec f{field, label, FieldSpec::Memo};
    f.hint = kMemoHint;
    return f;
}

// The business editor's page adds the member-level variants below the fields.
class ServerConfigForm : public BillForm {
public:
    // Filters by store and by business code, with the code box labelled.
    ServerConfigForm(std::unique_ptr<TFServerConfig> editor, const QVector<GridColumn> &columns,
                     const QVector<FieldSpec> &fields, QWidget *parent)
        : BillForm(std::move(editor), columns, fields, FilterSpec{false, true, true, QStringLiteral("业务代码：")},
                   parent)
    {
        // editor() returns the object passed to this constructor, which is a TFServerConfig, so
        // the downcast matches its real type.
        config = static_cast<TFServerConfig *>(&this->editor());
        // The seven columns follow detailFields() in order, and cellChanged relies on that to turn
        // a column index into a field name.
        GrdDetail = new QTableWidget(0, 7);
        GrdDetail->setHorizontalHeaderLabels({QStringLiteral("会员业务代码"), QStringLiteral("会员业务名称"),
                                              QStringLiteral("会员类型"), QStringLiteral("短售预警时长(分)"),
                                              QStringLiteral("标准等候时长(分)"), QStringLiteral("标准办理时间(分)"),
                                              QStringLiteral("会员说明")});
        GrdDetail->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        GrdDetail->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
        GrdDetail->horizontalHeader()->setMinimumHeight(40);
        GrdDetail->setMinimumHeight(160);
        // With ActionsContextMenu, right-clicking the table shows the two actions added below.
        GrdDetail->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto *add = new QAction(QStringLiteral("新增明细"), GrdDetail);
        auto *remove = new QAction(QStringLiteral("删除明细"), GrdDetail);
        GrdDetail->addActions({add, remove});
        connect(add, &QAction::triggered, this, [this] { config->appendDetail(); });
        // Table row r is mapped to a detail row through detailRows(). A current row of -1, or one
        // past the list, deletes nothing.
        connect(remove, &QAction::triggered, this, [this] {
            const int r = GrdDetail->currentRow();
            const QVector<int> rows = config->detailRows();
            if (r >= 0 && r < rows.size())
                config->deleteDetail(rows.at(r));
        });
        // Skipped while fillDetail is writing items, so loading does not echo into the editor. The
        // VIPTypeCode column holds a combo instead of an item, and its edits arrive through that
        // combo's own handler.
        connect(GrdDetail, &QTableWidget::cellChanged, this, [this](int r, int c) {
            const QVector<int> rows = config->detailRows();
            if (m_filling || r >= rows.size())
                return;
            config->setDetailValue(rows.at(r), detailFields()[c], GrdDetail->item(r, c)->text());
        });
        connect(GrdDetail, &QTableWidget::cellDoubleClicked, config, &TFBaseBill::gridDoubleClick);
        // Any change to the detail rows in the editor rebuilds the whole table.
        connect(config, &TFServerConfig::detailChanged, this, &ServerConfigForm::fillDetail);
        // The label and table go into detailArea, below the detail page's fields.
        detailArea()->layout()->addWidget(new QLabel(QStringLiteral("会员业务：")));
        detailArea()->layout()->addWidget(GrdDetail);
    }
    QTableWidget *GrdDetail = nullptr;

protected:
    // Runs after every showRecord, so the table follows the current record.
    void recordShown() override { fillDetail(); }

private:
    static QStringList detailFields()
    {
        return {QStringLiteral("Code"),         QStringLiteral("VIPName"),  QStringLiteral("VIPTypeCode"),
                QStringLiteral("OverWaitTime"), QStringLiteral("WaitTime"), QStringLiteral("DoTime"),
                QStringLiteral("Remark")};
    }
    // Rebuilds every cell for the rows detailRows() returns, with m_filling set so cellChanged
    // ignores the new items. Each VIPTypeCode cell gets a fresh combo from vipKeys and vipNames,
    // with names falling back to keys. It selects the stored value, or shows blank when the value
    // is not listed.
    void fillDetail()
    {
        m_filling = true;
        const QVector<int> rows = config->detailRows();
        GrdDetail->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < detailFields().size(); ++c) {
                const QString field = detailFields().at(c);
                if (field == QLatin1String("VIPTypeCode")) {
                    auto *box = new QComboBox;
                    for (int i = 0; i < config->vipKeys.size(); ++i)
                        box->addItem(config->vipNames.value(i, config->vipKeys.at(i)), config->vipKeys.at(i));
                    box->setCurrentIndex(box->findData(config->detail().text(rows.at(r), field)));
                    // The combo captures the detail row, not the table row, so its edits reach the
                    // right record.
                    const int detailRow = rows.at(r);
                    connect(box, &QComboBox::activated, this, [this, box, detailRow] {
                        config->setDetailValue(detailRow, QStringLiteral("VIPTypeCode"), box->currentData());
                    });
                    GrdDetail->setCellWidget(r, c, box);
                } else {
                    GrdDetail->setItem(r, c, new QTableWidgetItem(config->detail().text(rows.at(r), field)));
                }
            }
        m_filling = false;
    }

    TFServerConfig *config = nullptr;
    bool m_filling = false;
};

// The default FilterSpec leaves every filter off, so the filter strip stays hidden.
BillForm *regionForm(const EditorContext &c, QWidget *parent)
{
    auto e = std::make_unique<TfRegion>(c);
    e->create();
    return new BillForm(std::move(e),
                        {{QStringLiteral("Code"), QStringLiteral("区域编号")},
                         {QStringLiteral("RegionNM"), QStringLiteral("区域名称")},
                         {QStringLiteral("Des"), QStringLiteral("备注")},
                         {QStringLiteral("ModifyDTM"), QStringLiteral("修改时间")}},
                        {{QStringLiteral("Code"), QStringLiteral("区域代码：")},
                         {QStringLiteral("RegionNM"), QStringLiteral("区域名称：")},
                         memo(QStringLiteral("Des"), QStringLiteral("备    注："))},
                        {}, parent);
}

BillForm *locateForm(const EditorContext &c, QWidget *parent)
{
    auto e = std::make_unique<TfLocate>(c);
    e->create();
    // The editor's record sets are referenced before e is moved into the form. The pointers stay
    // valid because the editor object itself does not move.
    const TfLocate &x = *e;
    // The region combo lists every region as "code  name" and stores RegionID.
    FieldSpec region{QStringLiteral("RegionID"), QStringLiteral("所属区域："), FieldSpec::Lookup};
    region.lookup = &x.regions();
    region.lookupKey = QStringLiteral("RegionID");
    region.lookupText = QStringLiteral("RegionNM");
    region.lookupCode = QStringLiteral("Code");
    GridColumn regionColumn{QStringLiteral("RegionID"), QStringLiteral("所属区域"), {}, {}, &x.regions(),
                            QStringLiteral("RegionID"), QStringLiteral("RegionNM")};
    return new BillForm(std::move(e),
                        {{QStringLiteral("Code"), QStringLiteral("门店编号")},
                         {QStringLiteral("LocateNM"), QStringLiteral("门店名称")},
                         regionColumn,
                         {QStringLiteral("Des"), QStringLiteral("备注")},
                         {QStringLiteral("modifyDTM"), QStringLiteral("修改时间")}},
                        {{QStringLiteral("Code"), QStringLiteral("门店代码：")},
                         {QStringLiteral("LocateNM"), QStringLiteral("门店名称：")},
                         region,
                         {QStringLiteral("LinkMen"), QStringLiteral("联系人：")},
                         {QStringLiteral("Telephone"), QStringLiteral("联系人电话：")},
                         {QStringLiteral("shopArea"), QStringLiteral("面积：")},
                         {QStringLiteral("shopPerson"), QStringLiteral("人数：")},
                         memo(QStringLiteral("Des"), QStringLiteral("备    注："))},
                        FilterSpec{true, true, false, {}}, parent);
}

// The store column and store field are built in separate statements before the call. In a
// constructor call, the unique_ptr parameter may take e before the other arguments are evaluated,
// which would leave *e null.
BillForm *userForm(const EditorContext &c, QWidget *parent)
{
    auto e = std::make_unique<TfPub_User>(c);
    e->create();
    const QStringList levels = TfPub_User::levels();
    // The same list serves as keys and names, so the stored level is exactly the text shown. The
    // grid's Levels column has no pairs and shows the raw value.
    FieldSpec level{QStringLiteral("Levels"), QStringLiteral("用户级别："), FieldSpec::Choice, levels, levels};
    GridColumn store = storeColumn(*e, QStringLiteral("所属门店"));
    FieldSpec storeBox = storeField(*e);
    return new BillForm(std::move(e),
                        {{QStringLiteral("Code"), QStringLiteral("用户代码")},
                         {QStringLiteral("UserName"), QStringLiteral("用户名称")},
                         {QStringLiteral("Levels"), QStringLiteral("用户级别")},
                         store},
                        {{QStringLiteral("Code"), QStringLiteral("用户代码：")},
                         {QStringLiteral("UserName"), QStringLiteral("用户名称：")},
                         level,
                         storeBox,
                         {QStringLiteral("PASSSTR"), QStringLiteral("用户密码："), FieldSpec::Password},
                         {QStringLiteral("AllowUsed"), QStringLiteral("允许使用"), FieldSpec::Check},
                         memo(QStringLiteral("Remark"), QStringLiteral("备    注："))},
                        FilterSpec{false, true, true, QStringLiteral("用户代码：")}, parent);
}

// Status uses the editor's key and name lists both in the grid column and in the detail combo. The
// mobile column shows "1" and "0" as 是 and 否.
BillForm *serverForm(const EditorContext &c, QWidget *parent)
{
    auto e = std::make_unique<TFServerConfig>(c);
    e->create();
    const QStringList keys = TFServerConfig::statusKeys(), names = TFServerConfig::statusNames();
    FieldSpec status{QStringLiteral("Status"), QStringLiteral("状态："), FieldSpec::Choice, keys, names};
    GridColumn statusColumn{QStringLiteral("Status"), QStringLiteral("当前状态"), keys, names};
    GridColumn mobile{QStringLiteral("bIsMobile"),
                      QStringLiteral("是否录入手机号码"),
                      {QStringLiteral("1"), QStringLiteral("0")},
                      {QStringLiteral("是"), QStringLiteral("否")}};
    GridColumn store = storeColumn(*e, QStringLiteral("所属店柜"));
    FieldSpec storeBox = storeField(*e);
    return new ServerConfigForm(std::move(e),
                                {{QStringLiteral("ServiceType"), QStringLiteral("业务编号")},
                                 {QStringLiteral("servicedescription"), QStringLiteral("业务名称")},
                                 {QStringLiteral("AMEndNum"), QStringLiteral("上午结束号码")},
                                 {QStringLiteral("PMEndNum"), QStringLiteral("下午结束号码")},
                                 statusColumn,
                                 mobile,
                                 {QStringLiteral("ModifyDTM"), QStringLiteral("修改时间")},
                                 store},
                                {{QStringLiteral("ServiceType"), QStringLiteral("业务代码：")},
                                 {QStringLiteral("servicedescription"), QStringLiteral("业务名称：")},
                                 memo(QStringLiteral("Identifier"), QStringLiteral("业务说明：")),
                                 {QStringLiteral("AMEndNum"), QStringLiteral("上午结束号码：")},
                                 {QStringLiteral("PMEndNum"), QStringLiteral("下午结束号码：")},
                                 status,
                                 {QStringLiteral("QueueNum"), QStringLiteral("当前号码："), FieldSpec::ReadOnly},
                                 {QStringLiteral("bIsMobile"), QStringLiteral("是否需号码验证"), FieldSpec::Check},
                                 {QStringLiteral("WaitTime"), QStringLiteral("标准等候时长(分)：")},
                                 {QStringLiteral("DoTime"), QStringLiteral("标准办理时长(分)：")},
                                 {QStringLiteral("OverWaitTime"), QStringLiteral("短信预警时长(分)：")},
                                 storeBox},
                                parent);
}

// Starts with the fixed window fields and a heading, then appends the business slots in the loop
// below.
BillForm *windowForm(const EditorContext &c, QWidget *parent)
{
    auto e = std::make_unique<TFwindowConfig>(c);
    e->create();
    QVector<FieldSpec> fields{{QStringLiteral("WindowID"), QStringLiteral("窗口号：")},
                              storeField(*e),
                              {QStringLiteral("First"), QStringLiteral("是否优先"), FieldSpec::Check},
                              {QStringLiteral("LEDAddr"), QStringLiteral("条屏地址：")},
                              {QStringLiteral("AllowUsed"), QStringLiteral("是否使用"), FieldSpec::Check},
                              {QString(), QStringLiteral("窗口所受理的业务"), FieldSpec::Heading}};
    // Adds ten Lookup fields, ServiceType0 to ServiceType9, labelled 1 to 10; i = 0 gives field
    // "ServiceType0" with number 1 in its label. Each lists only the businesses of the record's
    // store, keyed by ServiceTypeID and shown as "ServiceType  servicedescription".
    for (int i = 0; i < 10; ++i) {
        FieldSpec s{QStringLiteral("ServiceType%1").arg(i), QStringLiteral("业理业务%1：").arg(i + 1),
                    FieldSpec::Lookup};
        s.lookup = &e->businesses();
        s.lookupKey = QStringLiteral("ServiceTypeID");
        s.lookupText = QStringLiteral("servicedescription");
        s.lookupCode = QStringLiteral("ServiceType");
        s.sameStore = true;
        fields << s;
    }
    GridColumn store = storeColumn(*e, QStringLiteral("所属门店"));
    // Shows the First flag's "1" and "0" as 是 and 否 in the grid.
    GridColumn first{QStringLiteral("First"),
                     QStringLiteral("是否优先"),
                     {QStringLiteral("1"), QStringLiteral("0")},
                     {QStringLiteral("是"), QStringLiteral("否")}};
    return new BillForm(std::move(e),
                        {{QStringLiteral("WindowID"), QStringLiteral("窗口号")},
                         store,
                         first,
                         {QStringLiteral("LEDAddr"), QStringLiteral("条屏地址")}},
                        fields, FilterSpec{false, true, true, QStringLiteral("窗口号：")}, parent);
}

// Filters by store and by window number. The store column shows names instead of LocateID.
BillForm *displayForm(const EditorContext &c, QWidget *parent)
{
    auto e = std::make_unique<TFwindowDisPlay>(c);
    e->create();
    GridColumn store = storeColumn(*e, QStringLiteral("门店名称"));
    FieldSpec storeBox = storeField(*e);
    return new BillForm(std::move(e),
                        {{QStringLiteral("WindowID"), QStringLiteral("窗口号")},
                         store,
                         {QStringLiteral("DisplayText"), QStringLiteral("显示内容")},
                         {QStringLiteral("Remark"), QStringLiteral("说明")}},
                        {{QStringLiteral("WindowID"), QStringLiteral("窗口号：")},
                         storeBox,
                         {QStringLiteral("DisplayText"), QStringLiteral("显示内容：")},
                         {QStringLiteral("Remark"), QStringLiteral("备注：")}},
                        FilterSpec{false, true, true, QStringLiteral("窗口号：")}, parent);
}

} // namespace

// The key is matched case-insensitively because it is lower-cased before lookup. The table is a
// function-local static, built on the first call. An unknown key returns null without creating an
// editor.
BillForm *createEditorForm(const QString &key, const EditorContext &context, QWidget *parent)
{
    using Factory = BillForm *(*)(const EditorContext &, QWidget *);
    static const QHash<QString, Factory> factories = {
        {QStringLiteral("tfregion"), regionForm},       {QStringLiteral("tflocate"), locateForm},
        {QStringLiteral("tfpub_user"), userForm},       {QStringLiteral("tfserverconfig"), serverForm},
        {QStringLiteral("tfwindowconfig"), windowForm}, {QStringLiteral("tfwindowdisplay"), displayForm},
    };
    const Factory f = factories.value(key.toLower());
    return f ? f(context, parent) : nullptr;
}

} // namespace console
