/*
 * Builds the window for editing one kind of master data on top of a TFBaseBill editor. It has a
 * toolbar of actions, a grid page that lists the editor's master rows under an optional filter
 * strip and above a row-count footer, and a detail page of controls built from FieldSpec entries.
 * Editor signals drive reloadGrid, showRecord and updateActions, and user edits in the controls
 * flow back through commit to the editor's setValue. The m_loading flag is shared by showRecord,
 * commit and the grid's row handler, so filling controls from the record never writes back into
 * it. The filter combos and the grid are filled only on the first show, after the editor's show().
 */
#include "billform.h"
#include "picklistdelegate.h"

#include "console/masterdata.h"

#include "foundation/recordsetmodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace console {

namespace {

// Builds the key-to-text map for a grid column. Fixed keys/names pairs go in first, stopping at
// the shorter list, so keys {"1","0"} with names {"是"} map only "1". Every lookup row is inserted
// after them and overwrites any fixed entry with the same key.
QHash<QString, QString> pickTexts(const GridColumn &c)
{
    QHash<QString, QString> t;
    for (int i = 0; i < c.keys.size() && i < c.names.size(); ++i)
        t.insert(c.keys.at(i), c.names.at(i));
    // A null lookup fails the loop condition at once, so columns with fixed pairs only still work.
    for (int r = 0; c.lookup && r < c.lookup->rowCount(); ++r)
        t.insert(c.lookup->text(r, c.lookupKey), c.lookup->text(r, c.lookupText));
    return t;
}

} // namespace

// The editor must be non-null, because caption() is read in the initializer list before the
// pointer is moved into m_editor.
BillForm::BillForm(std::unique_ptr<TFBaseBill> editor, const QVector<GridColumn> &columns,
                   const QVector<FieldSpec> &fields, const FilterSpec &filters, QWidget *parent)
    : TfBase(editor->caption(), parent), m_editor(std::move(editor)), m_columns(columns), m_fields(fields)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildToolbar();
    layout->addWidget(RzToolbar1);
    // PageInput must exist before the two page builders run. They add the grid page as tab 0 and
    // the detail page as tab 1, and the focus handler below relies on that order.
    PageInput = new QTabWidget;
    layout->addWidget(PageInput);
    buildGridPage(filters);
    buildDetailPage();

    TFBaseBill &e = *m_editor;
    connect(&e, &TFBaseBill::actionsChanged, this, &BillForm::updateActions);
    connect(&e, &TFBaseBill::pageChanged, PageInput, &QTabWidget::setCurrentIndex);
    connect(&e, &TFBaseBill::dataReset, this, &BillForm::reloadGrid);
    connect(&e, &TFBaseBill::currentChanged, this, &BillForm::showRecord);
    // Switches to the detail tab before focusing, since a control on a hidden tab cannot show
    // focus. A field name with no registered control gives null and is ignored.
    connect(&e, &TFBaseBill::focusRequested, this, [this](const QString &field) {
        if (QWidget *w = editorFor(field)) {
            PageInput->setCurrentIndex(1);
            w->setFocus();
        }
    });
    // User tab switches are reported to the editor through setPage, and the editor can switch tabs
    // itself through pageChanged.
    connect(PageInput, &QTabWidget::currentChanged, &e, &TFBaseBill::setPage);
    // Sets the initial enabled states before the editor emits any actionsChanged.
    updateActions();
}

BillForm::~BillForm() = default;

// Table-driven. Each entry creates one action, stores it in the named member through the
// pointer-to-pointer, and, when run is set, calls that TFBaseBill member on the editor when the
// action is triggered.
void BillForm::buildToolbar()
{
    RzToolbar1 = new QToolBar;
    RzToolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    RzToolbar1->setIconSize(QSize(20, 20));
    struct A {
        QAction **action;
        const char *caption;
        const char *hint;
        QKeySequence key;
        QStyle::StandardPixmap icon;
        void (TFBaseBill::*run)();
    };
    // Exit has no run member because closing depends on the editor's answer, so it is wired
    // separately after the loop.
    const A all[] = {
        {&atnExit, "返回&X", "退出", QKeySequence(Qt::Key_F12), QStyle::SP_DialogCloseButton, nullptr},
        {&atnFirst, "最前", "最前", {}, QStyle::SP_MediaSkipBackward, &TFBaseBill::atnFirst},
        {&atnPrev, "前条", "前条", {}, QStyle::SP_MediaSeekBackward, &TFBaseBill::atnPrev},
        {&atnNext, "后条", "后条", {}, QStyle::SP_MediaSeekForward, &TFBaseBill::atnNext},
        {&atnLast, "最后", "最后", {}, QStyle::SP_MediaSkipForward, &TFBaseBill::atnLast},
        {&atnRefresh, "刷新", "", {}, QStyle::SP_BrowserReload, &TFBaseBill::atnRefresh},
        {&atnNew, "新增&A", "新增", QKeySequence(Qt::Key_F5), QStyle::SP_FileIcon, &TFBaseBill::atnNew},
        {&atnDelete, "删除&D", "删除", QKeySequence(Qt::Key_F6), QStyle::SP_TrashIcon, &TFBaseBill::atnDelete},
        {&atnCancel, "取消&Z", "取消当前记录的修改", QKeySequence(Qt::Key_F2), QStyle::SP_DialogCancelButton,
         &TFBaseBill::atnCancel},
        {&atnSave, "保存&Z", "保存在本地", QKeySequence(Qt::Key_F8), QStyle::SP_DialogSaveButton, &TFBaseBill::atnSave},
    };
    for (const A &a : all) {
        QAction *act = new QAction(style()->standardIcon(a.icon), QString::fromUtf8(a.caption), this);
        act->setToolTip(QString::fromUtf8(a.hint));
        act->setShortcut(a.key);
        // Combined with addAction on the form below, this keeps the shortcut active while focus is
        // anywhere inside the form, not just on the toolbar.
        act->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        *a.action = act;
        addAction(act);
        if (a.run) {
            // A local copy of the member pointer is captured by value, so each lambda keeps its
            // own target after the table goes out of scope.
            const auto run = a.run;
            connect(act, &QAction::triggered, this, [this, run] {
                // A pending entry in the focused control reaches the record first.
                if (QWidget *f = focusWidget())
                    f->clearFocus();
                (m_editor.get()->*run)();
            });
        }
    }
    // The form closes only when the editor's atnExit returns true; on false it stays open.
    connect(atnExit, &QAction::triggered, this, [this] {
        if (m_editor->atnExit())
            closeForm();
    });
    // The null entries mark separators. This list, not the table above, sets the toolbar's order:
    // ten actions in five groups.
    const QList<QAction *> order{atnExit,    nullptr, atnFirst, atnPrev,   atnNext, atnLast,   nullptr,
                                 atnRefresh, nullptr, atnNew,   atnDelete, nullptr, atnCancel, atnSave};
    for (QAction *a : order) {
        if (!a) {
            RzToolbar1->addSeparator();
            continue;
        }
        RzToolbar1->addAction(a);
        // The guard skips any widget that is not a QToolButton, instead of dereferencing a null
        // cast.
        if (auto *b = qobject_cast<QToolButton *>(RzToolbar1->widgetForAction(a)))
            b->setMinimumSize(50, 40);
    }
}

// Each item shows the store name and code joined by two spaces, so LocateNM "A" with Code "01"
// reads "A  01", and carries LocateID as its data. With clearable set, a blank first item with
// empty data lets a filter be reset to empty.
void BillForm::fillStores(QComboBox *box, bool clearable)
{
    box->clear();
    if (clearable)
        box->addItem(QString(), QString());
    const foundation::RecordSet &s = m_editor->stores();
    for (int r = 0; r < s.rowCount(); ++r)
        box->addItem(s.text(r, QStringLiteral("LocateNM")) + QStringLiteral("  ") + s.text(r, QStringLiteral("Code")),
                     s.text(r, QStringLiteral("LocateID")));
}

// Each filter control is created only when its flag is set, and the member stays null otherwise,
// which showEvent checks. The region and store combos only store the chosen ID into the editor's
// filter fields and do not refresh. The code box stores the trimmed text and refreshes on Enter.
// QComboBox::activated fires only on user choice, so filling the combos from code leaves the
// filters untouched.
void BillForm::buildGridPage(const FilterSpec &filters)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    RzPanel2 = new QWidget;
    auto *strip = new QHBoxLayout(RzPanel2);
    strip->setContentsMargins(4, 2, 4, 2);
    if (filters.region) {
        edtregion = new QComboBox;
        strip->addWidget(new QLabel(QStringLiteral("区域：")));
        strip->addWidget(edtregion);
        connect(edtregion, &QComboBox::activated, this,
                [this] { m_editor->filterRegionID = edtregion->currentData().toString(); });
    }
    if (filters.store) {
        ediLocate = new QComboBox;
        ediLocate->setMinimumWidth(180);
        strip->addWidget(new QLabel(QStringLiteral("店柜：")));
        strip->addWidget(ediLocate);
        connect(ediLocate, &QComboBox::activated, this,
                [this] { m_editor->filterLocateID = ediLocate->currentData().toString(); });
    }
    if (filters.code) {
        ECode = new QLineEdit;
        ECode->setToolTip(QStringLiteral("回车查询"));
        if (!filters.codeLabel.isEmpty())
            strip->addWidget(new QLabel(filters.codeLabel));
        strip->addWidget(ECode);
        connect(ECode, &QLineEdit::returnPressed, this, [this] {
            m_editor->filterCode = ECode->text().trimmed();
            m_editor->atnRefresh();
        });
    }
    strip->addStretch();
    // The strip is hidden when no filter was requested.
    RzPanel2->setVisible(filters.region || filters.store || filters.code);
    layout->addWidget(RzPanel2);

    GridMaster = new QTableView;
    // Captions are set by field name here, but the record set is bound only in reloadGrid.
    m_model = new foundation::RecordSetModel(this);
    m_model->setReadOnly(true);
    for (const GridColumn &c : qAsConst(m_columns))
        m_model->setCaption(c.field, c.title);
    GridMaster->setModel(m_model);
    GridMaster->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridMaster->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The grid is display-only; values are changed on the detail page.
    GridMaster->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridMaster->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    GridMaster->horizontalHeader()->setMinimumHeight(40);
    GridMaster->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    GridMaster->verticalHeader()->setDefaultSectionSize(22);
    connect(GridMaster, &QTableView::doubleClicked, m_editor.get(), &TFBaseBill::gridDoubleClick);
    // Ignored while m_loading, because showRecord's selectRow would otherwise call setCurrent back
    // on the editor that supplied the row.
    connect(GridMaster->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (!m_loading && i.isValid())
            m_editor->setCurrent(i.row());
    });
    layout->addWidget(GridMaster);
    footer = new QLabel;
    footer->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(footer);
    PageInput->addTab(page, QStringLiteral("数据列表"));
}

// Creates one control per FieldSpec and registers it in m_editors under the lower-cased field
// name, which is why editorFor ignores case. Each control commits by field name. QLineEdit uses
// textEdited, which fires only on user edits. QPlainTextEdit::textChanged and QCheckBox::toggled
// also fire when showRecord sets them, and commit's m_loading guard drops those.
void BillForm::buildDetailPage()
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    RzPanel1 = new QWidget;
    auto *outer = new QVBoxLayout(RzPanel1);
    m_form = new QFormLayout;
    outer->addLayout(m_form);
    for (const FieldSpec &f : qAsConst(m_fields)) {
        QWidget *w = nullptr;
        const QString field = f.field;
        switch (f.kind) {
        // A heading has no field, so continue skips the hint, the form row and the registration
        // below.
        case FieldSpec::Heading: {
            auto *heading = new QLabel(f.label);
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            m_form->addRow(heading);
            continue;
        }
        case FieldSpec::Memo: {
            auto *m = new QPlainTextEdit;
            m->setMaximumHeight(70);
            connect(m, &QPlainTextEdit::textChanged, this, [this, m, field] { commit(field, m->toPlainText()); });
            w = m;
            break;
        }
        // The label sits inside the check box, so the form row gets an empty label and the code
        // adds the row itself before continuing.
        case FieldSpec::Check: {
            auto *c = new QCheckBox(f.label);
            connect(c, &QCheckBox::toggled, this,
                    [this, field](bool on) { commit(field, on ? QStringLiteral("1") : QStringLiteral("0")); });
            m_form->addRow(QString(), c);
            m_editors.insert(field.toLower(), c);
            continue;
        }
        case FieldSpec::Choice:
        case FieldSpec::Lookup: {
            auto *c = new QComboBox;
            c->setMinimumWidth(220);
            // Item text comes from names at the same index and falls back to the key when names is
            // shorter: keys {"a","b"} with names {"A"} give "A" and "b". Lookup combos start empty
            // and are refilled for each record by showRecord.
            if (f.kind == FieldSpec::Choice)
                for (int i = 0; i < f.keys.size(); ++i)
                    c->addItem(f.names.value(i, f.keys.at(i)), f.keys.at(i));
            connect(c, &QComboBox::activated, this, [this, c, field] { commit(field, c->currentData().toString()); });
            w = c;
            break;
        }
        // Text, Password and ReadOnly all land here.
        default: {
            auto *e = new QLineEdit;
            if (f.kind == FieldSpec::Password) {
                e->setEchoMode(QLineEdit::Password);
                e->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
            }
            // A ReadOnly field is still filled by showRecord but cannot be typed into.
            e->setReadOnly(f.kind == FieldSpec::ReadOnly);
            connect(e, &QLineEdit::textEdited, this, [this, field](const QString &t) { commit(field, t); });
            w = e;
        }
        }
        // Every case that reaches this point has set w, because Heading and Check leave through
        // continue.
        if (!f.hint.isEmpty())
            w->setToolTip(f.hint);
        m_form->addRow(f.label, w);
        m_editors.insert(field.toLower(), w);
    }
    // An empty zero-margin container below the fields, returned by detailArea() for subclasses.
    // The stretch added after it keeps the controls at the top.
    m_detailArea = new QWidget;
    new QVBoxLayout(m_detailArea);
    m_detailArea->layout()->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_detailArea);
    outer->addStretch();
    scroll->setWidget(RzPanel1);
    PageInput->addTab(scroll, QStringLiteral("详细资料"));
}

// Runs its body only on the first show; m_shown turns later shows into no-ops. Regions come only
// from a TfLocate editor, so for any other editor the region combo holds just its blank item.
void BillForm::showEvent(QShowEvent *event)
{
    TfBase::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (ediLocate)
        fillStores(ediLocate, true);
    if (edtregion) {
        edtregion->addItem(QString(), QString());
        if (auto *locate = qobject_cast<TfLocate *>(m_editor.get()); locate)
            for (int r = 0; r < locate->regions().rowCount(); ++r)
                edtregion->addItem(locate->regions().text(r, QStringLiteral("RegionNM")),
                                   locate->regions().text(r, QStringLiteral("RegionID")));
    }
    // reloadGrid runs after the editor's show(), so it binds whatever master() holds at that
    // point.
    m_editor->show();
    reloadGrid();
}

// Rebinds the model to the master record set, hides every column, then unhides only the configured
// columns. The code treats model column numbers as the record set's field indexes. Each shown
// column is moved to the visual position of its index in m_columns. Columns whose field is missing
// are skipped, and their position then belongs to a hidden column.
void BillForm::reloadGrid()
{
    m_model->setRecordSet(&m_editor->master());
    m_model->reload();
    QHeaderView *h = GridMaster->horizontalHeader();
    const foundation::RecordSet &rs = m_editor->master();
    for (int f = 0; f < rs.fieldCount(); ++f)
        GridMaster->setColumnHidden(f, true);
    for (int i = 0; i < m_columns.size(); ++i) {
        const int f = rs.fieldIndex(m_columns.at(i).field);
        if (f < 0)
            continue;
        GridMaster->setColumnHidden(f, false);
        h->moveSection(h->visualIndex(f), i);
        const GridColumn &c = m_columns.at(i);
        if (!c.keys.isEmpty() || c.lookup) {
            // This runs on every dataReset, and the view does not own delegates, so the previous
            // one is deleted before a new delegate, parented to the grid, takes its place.
            // Deleting a null delegate does nothing.
            delete GridMaster->itemDelegateForColumn(f);
            GridMaster->setItemDelegateForColumn(f, new PickListDelegate(pickTexts(c), GridMaster));
        }
    }
    footer->setText(QStringLiteral("合计：%1 条记录").arg(rs.rowCount()));
    // Re-syncs the grid selection and the detail controls with the editor's current row.
    showRecord();
}

// Rebuilt for each record, because with sameStore set the choices depend on the record's LocateID.
// A blank first item allows no choice. With lookupCode set, code "01" and text "X" read "01  X";
// without it only the text is shown. The item data is the lookupKey value.
void BillForm::fillLookup(QComboBox *box, const FieldSpec &field)
{
    box->clear();
    box->addItem(QString(), QString());
    const QString store = m_editor->text(QStringLiteral("LocateID"));
    for (int r = 0; field.lookup && r < field.lookup->rowCount(); ++r) {
        if (field.sameStore && field.lookup->text(r, QStringLiteral("LocateID")) != store)
            continue;
        const QString code =
            field.lookupCode.isEmpty() ? QString() : field.lookup->text(r, field.lookupCode) + QStringLiteral("  ");
        box->addItem(code + field.lookup->text(r, field.lookupText), field.lookup->text(r, field.lookupKey));
    }
}

void BillForm::showRecord()
{
    // Set for the whole fill, so control signals and the grid's row handler do not write the
    // loaded values back.
    m_loading = true;
    const int row = m_editor->current();
    // A row of -1 leaves the grid selection as it is, and the row is reselected only when it
    // differs from the grid's.
    if (row >= 0 && GridMaster->currentIndex().row() != row)
        GridMaster->selectRow(row);
    for (const FieldSpec &f : qAsConst(m_fields)) {
        // Heading specs have no registered control, so none of the casts below match them.
        QWidget *w = editorFor(f.field);
        const QString value = m_editor->text(f.field);
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setText(value);
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            m->setPlainText(value);
        else if (auto *c = qobject_cast<QCheckBox *>(w))
            c->setChecked(value == QLatin1String("1"));
        else if (auto *b = qobject_cast<QComboBox *>(w)) {
            if (f.kind == FieldSpec::Lookup)
                fillLookup(b, f);
            // findData returns -1 for a value that is not listed, and setCurrentIndex(-1) then
            // shows the combo blank.
            const int i = b->findData(value);
            b->setCurrentIndex(i);
        }
    }
    m_loading = false;
    // Called after m_loading is cleared, so a subclass hook sees a finished record.
    recordShown();
}

// Writes a user edit into the editor, then reports the whole current row of the model as changed
// so the grid repaints the new value.
void BillForm::commit(const QString &field, const QVariant &value)
{
    if (m_loading)
        return;
    m_editor->setValue(field, value);
    const int row = m_editor->current();
    if (row >= 0)
        emit m_model->dataChanged(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    // A new LocateID changes which rows sameStore lookups may offer, so the whole record is shown
    // again to refill them.
    if (field.compare(QLatin1String("LocateID"), Qt::CaseInsensitive) == 0)
        showRecord(); // lookups of the record's store
}

// Copies the editor's ten Actions flags onto the matching toolbar actions.
void BillForm::updateActions()
{
    const TFBaseBill::Actions a = m_editor->actions();
    atnExit->setEnabled(a.exit);
    atnFirst->setEnabled(a.first);
    atnPrev->setEnabled(a.prev);
    atnNext->setEnabled(a.next);
    atnLast->setEnabled(a.last);
    atnRefresh->setEnabled(a.refresh);
    atnNew->setEnabled(a.newRecord);
    atnDelete->setEnabled(a.remove);
    atnCancel->setEnabled(a.cancel);
    atnSave->setEnabled(a.save);
}

// Whether the form may close is left to the editor's closeQuery.
bool BillForm::queryClose() { return m_editor->closeQuery(); }

} // namespace console
