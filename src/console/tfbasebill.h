#pragma once

#include "foundation/gateway.h"

#include <QObject>
#include <QStringList>

namespace foundation {
class Dialogs;
}

namespace console {

// What every work-area editor is given: the gateway, who is logged in, the person,
// the application's title (the caption of its questions) and its folder.
struct EditorContext {
    foundation::Gateway &gateway;
    foundation::LoginValues &login;
    foundation::Dialogs &dialogs;
    QString appTitle;
    QString appDir;
};

// The fixed editing pattern of every master-data editor: one master record set,
// browse / edit / insert, the actions with their questions, and seven operations each
// editor fills in. A failed submission keeps its changes pending, so the person can
// retry or cancel; the grid never shows what the database does not hold.
class TFBaseBill : public QObject {
    Q_OBJECT
public:
    enum class State { Browse, Edit, Insert };
    struct Actions {
        bool exit = true, first = false, prev = false, next = false, last = false, refresh = true;
        bool newRecord = false, remove = false, cancel = false, save = false;
        bool operator==(const Actions &o) const;
    };

    explicit TFBaseBill(const EditorContext &context, QObject *parent = nullptr);
    ~TFBaseBill() override;

    virtual QString caption() const = 0;
    // Creation: after the subclass is built (the lookups are virtual).
    void create();
    // Show: the master when not open, the actions, the grid page, AfterShow.
    void show();

    // The toolbar.
    void atnSave();
    void atnCancel();
    void atnDelete();
    void atnNew();
    void atnRefresh();
    void atnFirst() { moveTo(0); }
    void atnPrev() { moveTo(m_current - 1); }
    void atnNext() { moveTo(m_current + 1); }
    void atnLast() { moveTo(m_master.rowCount() - 1); }
    // True when the form should close (page 0); page 1 goes back to the grid first.
    bool atnExit();
    // The close question; true when the form may close.
    bool closeQuery();
    void gridDoubleClick();

    // The current record and its fields (an edit puts the record in edit state).
    foundation::RecordSet &master() { return m_master; }
    const foundation::RecordSet &master() const { return m_master; }
    int current() const { return m_current; }
    void setCurrent(int row);
    QVariant value(const QString &field) const;
    QString text(const QString &field) const;
    virtual bool setValue(const QString &field, const QVariant &value);
    // Ends edit or insert state (the record stays pending until saved).
    void post();
    // Called by a grid that edits the record set itself.
    void recordEdited();

    State state() const { return m_state; }
    int page() const { return m_page; }
    void setPage(int page);
    Actions actions() const { return m_actions; }
    virtual int pendingChanges() const { return m_master.changeCount(); }
    bool masterOpen() const { return m_master.isOpen(); }

    // The filter strip: a store (LocateID), a region (RegionID) and the code box.
    QString filterLocateID, filterRegionID, filterCode;
    // Stores of the lookups (LocateID, Code, LocateNM …), loaded on creation.
    const foundation::RecordSet &stores() const { return m_stores; }

    bool IsNew = false;
    QString TableName, KeyFields, CodeField;

    bool HasDuplicate(const QString &table, const QString &column, const QString &extraCondition);
    bool IsValueFree(const QString &table, const QString &column, const QString &oldValue, const QString &newValue,
                     const QString &extraCondition = QString());

signals:
    void actionsChanged();
    void pageChanged(int page);
    void currentChanged(int row);
    void dataReset(); // the master was loaded, undone or relocated
    void focusRequested(const QString &field);

protected:
    // The seven slots, in their order.
    virtual void SetActionStates();
    virtual void LoadMaster() {}
    virtual void LoadLookups();
    virtual bool CanDelete() { return true; }
    virtual bool ValidateRecord() { return true; }
    // True when the changes reached the database (or there were none).
    virtual bool ApplyToDatabase() { return true; }
    virtual void AfterShow() {}

    // A new record's defaults.
    virtual void initRecord(int /*row*/) {}
    // Detail rows of the current master, deleted before it.
    virtual void deleteDetails() {}
    virtual void undoDetails() {}
    virtual void mergeDetails() {}

    // The common patterns: load a query into the master; submit through SaveDelta and
    // move back to the record by its relocation fields.
    bool loadQuery(const QString &sql);
    bool applyCommon(const QStringList &relocateBy);
    bool submit(const foundation::RecordSet &data);
    void relocate(const QStringList &fields, const QStringList &values);
    void replaceMaster(const foundation::RecordSet &rs);

    // A number column holding text that is no number: refused before the editor's own
    // checks, so that nothing reaches the database the programs cannot read.
    bool numbersValid();
    bool isBuiltIn() const;
    // " and LocateID='…'": the chosen store, else the login store for all but the
    // built-in account.
    QString storeCondition() const;
    // The login store for all but the built-in account, who may keep any store.
    bool ownStoreOnly(const QString &message);
    // The store a new record starts with: the chosen one, else the login's.
    QString defaultStore() const;
    bool refuse(const QString &message, const QString &focusField);
    void tell(const QString &message);
    // The column's old value ("" for a new record) and new value ("" when unchanged).
    QPair<QString, QString> oldAndNew(const QString &field) const;
    void setModifyTime();
    void loadStores();

    const EditorContext &ctx() const { return m_ctx; }
    foundation::Gateway &gateway() const { return m_ctx.gateway; }
    const foundation::LoginValues &login() const { return m_ctx.login; }

    foundation::RecordSet m_master;
    foundation::RecordSet m_stores;

private:
    void moveTo(int row);
    int ask(const QString &text, int flags);

    EditorContext m_ctx;
    int m_current = -1;
    int m_page = 0;
    State m_state = State::Browse;
    Actions m_actions;
};

} // namespace console
