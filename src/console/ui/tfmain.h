#pragma once

#include "tfbase.h"

#include "console/tfbasebill.h"
#include "console/workarea.h"

#include <QDialog>
#include <QMainWindow>
#include <functional>

class QLabel;
class QTabBar;

namespace console {

class ConsoleLogin;

// The console's main window: the menu, the work area with a tab per open form, the
// status bar. Forms are made by key through one registry, so a screen of another part
// of the console plugs in with one registration.
class TFMain : public QMainWindow {
    Q_OBJECT
public:
    using FormFactory = std::function<TfBase *(QWidget *parent)>;
    using DialogFactory = std::function<void(QWidget *parent)>;

    TFMain(const EditorContext &context, ConsoleLogin &login, QWidget *parent = nullptr);
    ~TFMain() override;

    void registerForm(const QString &key, FormFactory factory);
    void registerDialog(const QString &key, DialogFactory factory);
    // A menu entry by its caption (as the person would choose it).
    bool trigger(const QString &caption);

    void ShowInTab(TfBase *form, int tabNo);
    WorkArea &workArea() { return m_area; }
    TfBase *formOfTab(int tabNo) const;

    QWidget *PanelMain = nullptr;
    QLabel *Image5 = nullptr;
    QTabBar *frmTab = nullptr;
    QLabel *statusVersion = nullptr, *statusUser = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    void run(const MenuEntry &entry);
    void openTab(const MenuEntry &entry);
    void DropUntabbedForms();
    void frmTabChange(int index);
    void startTool(const QStringList &programs, const QString &none);
    void registerDefaults();

    EditorContext m_context;
    ConsoleLogin &m_login;
    WorkArea m_area;
    QHash<QString, FormFactory> m_forms;     // lower-cased key
    QHash<QString, DialogFactory> m_dialogs; // lower-cased key
    QString m_appDir;
};

// "关于....": title, version and icon; "关 闭" closes it.
class TFaboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TFaboutForm(QWidget *parent = nullptr);
};

inline const QString kVersionText = QStringLiteral("版本号：V3.01 (Build 2010-12-01)");

} // namespace console
