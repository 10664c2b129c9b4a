#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVector>

namespace console {

// One entry of the main window's menu.
struct MenuEntry {
    enum Kind { Tab, Modal, Action };
    QString menu;    // the top-level menu's caption
    QString submenu; // a cascade inside it, or empty
    QString caption;
    QString key; // what the entry opens or does (a form class, an action)
    Kind kind = Action;
    int grouping = -1; // the summary report's grouping item, for its three entries
};

// The main window's menu, in order.
const QVector<MenuEntry> &mainMenu();
// The caption of the form a menu entry opens (a form class), empty when unknown.
QString formCaption(const QString &key);

// The tab bookkeeping of the work area: a counter that hands out tab numbers (never
// reused), the tabs in order, and the one open instance of each form class.
class WorkArea : public QObject {
    Q_OBJECT
public:
    struct Tab {
        int tag = -1;
        QString caption;
        QString key;
    };

    // Opening a form class: a new tab when it is not open, else its tab is selected.
    // Returns the tab number; *created tells whether a form must be made.
    int open(const QString &key, const QString &caption, bool *created);
    // A form closed itself: its tab goes, its class may be opened anew.
    void closed(int tag);
    void select(int tag);

    const QVector<Tab> &tabs() const { return m_tabs; }
    int currentTag() const { return m_current; }
    int indexOf(int tag) const;
    int tagOf(const QString &key) const { return m_open.value(key.toLower(), -1); }
    int counter() const { return m_counter; }

signals:
    void tabAdded(int tag);
    void tabRemoved(int tag);
    void tabSelected(int tag);

private:
    QVector<Tab> m_tabs;
    QHash<QString, int> m_open; // lower-cased key → tab number
    int m_counter = 0;
    int m_current = -1;
};

} // namespace console
