#pragma once

#include <QWidget>

class QTabBar;

namespace console {

// Every form that lives in the main window's work area: a plain widget with a
// caption, the tab number the main window gave it and the tab strip that shows it.
class TfBase : public QWidget {
    Q_OBJECT
public:
    explicit TfBase(const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return windowTitle(); }
    bool Embedded = true;
    int TabNo = -1;
    QTabBar *HostTabs = nullptr;

    // The form closes itself (its "返回" button): the close question first.
    void closeForm();
    // The main window's own close frees forms without asking.
    virtual bool queryClose() { return true; }

signals:
    void formClosed(int tabNo);
};

// A page that shows only its caption: the navigation page, and the report pages until
// their forms are there.
class TfPlainPage : public TfBase {
    Q_OBJECT
public:
    explicit TfPlainPage(const QString &caption, QWidget *parent = nullptr);
};

} // namespace console
