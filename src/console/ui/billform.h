#pragma once

#include "tfbase.h"

#include "console/tfbasebill.h"

#include <QHash>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;
class QToolBar;
class QFormLayout;

namespace foundation {
class RecordSetModel;
}

namespace console {

// How a field of the detail page is edited.
struct FieldSpec {
    enum Kind { Text, Memo, Password, Check, Choice, Lookup, ReadOnly, Heading };
    FieldSpec(QString f, QString l, Kind k = Text, QStringList choiceKeys = {}, QStringList choiceNames = {})
        : field(std::move(f)), label(std::move(l)), kind(k), keys(std::move(choiceKeys)), names(std::move(choiceNames))
    {}
    QString field;
    QString label;
    Kind kind = Text;
    QStringList keys, names;                       // Choice
    const foundation::RecordSet *lookup = nullptr; // Lookup: rows offering key and text
    QString lookupKey, lookupText, lookupCode;
    bool sameStore = false; // Lookup: only rows of the record's store
    QString hint;
};

// A column of the grid page; keys/names or a lookup show a key as its text.
struct GridColumn {
    GridColumn(QString f, QString t, QStringList k = {}, QStringList n = {},
               const foundation::RecordSet *rows = nullptr, QString key = {}, QString text = {})
        : field(std::move(f)), title(std::move(t)), keys(std::move(k)), names(std::move(n)), lookup(rows),
          lookupKey(std::move(key)), lookupText(std::move(text))
    {}
    QString field;
    QString title;
    QStringList keys, names;
    const foundation::RecordSet *lookup = nullptr;
    QString lookupKey, lookupText;
};

struct FilterSpec {
    bool region = false, store = false, code = false;
    QString codeLabel = QString();
};

// The window of every master-data editor: the toolbar, the grid page with its filter
// strip and footer, the detail page of edit controls. It binds them to a TFBaseBill
// and forwards every action; the rules live in the editor.
class BillForm : public TfBase {
    Q_OBJECT
public:
    BillForm(std::unique_ptr<TFBaseBill> editor, const QVector<GridColumn> &columns, const QVector<FieldSpec> &fields,
             const FilterSpec &filters, QWidget *parent = nullptr);
    ~BillForm() override;

    TFBaseBill &editor() { return *m_editor; }
    bool queryClose() override;

    QAction *atnExit, *atnFirst, *atnPrev, *atnNext, *atnLast, *atnRefresh, *atnNew, *atnDelete, *atnCancel, *atnSave;
    QToolBar *RzToolbar1 = nullptr;
    QTabWidget *PageInput = nullptr;
    QTableView *GridMaster = nullptr;
    QWidget *RzPanel2 = nullptr; // the filter strip
    QWidget *RzPanel1 = nullptr; // the detail page's controls
    QLabel *footer = nullptr;
    QComboBox *ediLocate = nullptr, *edtregion = nullptr;
    QLineEdit *ECode = nullptr;
    QWidget *editorFor(const QString &field) const { return m_editors.value(field.toLower()); }

protected:
    void showEvent(QShowEvent *event) override;
    // Extra controls below the detail page's fields (the business variants).
    QWidget *detailArea() const { return m_detailArea; }
    virtual void recordShown() {}

private:
    void buildToolbar();
    void buildGridPage(const FilterSpec &filters);
    void buildDetailPage();
    void updateActions();
    void showRecord();
    void reloadGrid();
    void commit(const QString &field, const QVariant &value);
    void fillLookup(QComboBox *box, const FieldSpec &field);
    void fillStores(QComboBox *box, bool clearable);

    std::unique_ptr<TFBaseBill> m_editor;
    QVector<GridColumn> m_columns;
    QVector<FieldSpec> m_fields;
    foundation::RecordSetModel *m_model = nullptr;
    QHash<QString, QWidget *> m_editors; // lower-cased field → control
    QWidget *m_detailArea = nullptr;
    QFormLayout *m_form = nullptr;
    bool m_loading = false;
    bool m_shown = false;
};

} // namespace console
