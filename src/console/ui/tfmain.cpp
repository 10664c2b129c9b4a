/*
 * Main window. Every open form is a direct child of PanelMain, stacked over the background label.
 * Each tab in the bottom strip stores in its data the WorkArea tag of one form, and TfBase::TabNo
 * holds the same tag. The menu is built from mainMenu(), and choosing an entry goes through run. A
 * Tab entry opens or reselects a form made by the factory registered under its lower-cased key, a
 * Modal entry calls a dialog factory, and the remaining entries are handled by key. WorkArea hands
 * out tags; tabs are removed on its tabRemoved signal, and a form's formClosed reports the tag to
 * it.
 */
#include "tfmain.h"

#include "console/ui/reportpages.h"

#include "editorforms.h"
#include "tfsysconfig.h"

#include "console/consolelogin.h"
#include "console/maintenance.h"

#include "foundation/dialogs.h"
#include "foundation/password.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

namespace console {

TFMain::TFMain(const EditorContext &context, ConsoleLogin &login, QWidget *parent)
    : QMainWindow(parent), m_context(context), m_login(login), m_appDir(context.appDir)
{
    setWindowTitle(context.appTitle);
    // A default size only; main sets the geometry to the whole available screen before showing the
    // window.
    resize(1024, 700);
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PanelMain = new QWidget;
    PanelMain->installEventFilter(this);
    // Image5 is not in a layout: eventFilter resizes it, and every form, to the panel on each
    // resize.
    Image5 = new QLabel(PanelMain);
    Image5->setScaledContents(true);
    layout->addWidget(PanelMain, 1);
    frmTab = new QTabBar;
    frmTab->setShape(QTabBar::RoundedSouth);
    frmTab->setFixedHeight(24);
    frmTab->setExpanding(false);
    layout->addWidget(frmTab);
    setCentralWidget(central);

    statusVersion = new QLabel(kVersionText);
    statusVersion->setFixedWidth(300);
    statusUser = new QLabel(QStringLiteral("当前用户:") + context.login.UserName + QStringLiteral("  所属门店:")
                            + context.login.LocateNM);
    statusUser->setMinimumWidth(50);
    statusBar()->addWidget(statusVersion);
    statusBar()->addWidget(statusUser, 1);

    connect(frmTab, &QTabBar::currentChanged, this, &TFMain::frmTabChange);
    // Removes each tab whose data equals the tag that WorkArea reports as removed.
    connect(&m_area, &WorkArea::tabRemoved, this, [this](int tag) {
        for (int i = 0; i < frmTab->count(); ++i)
            if (frmTab->tabData(i).toInt() == tag)
                frmTab->removeTab(i);
    });
    registerDefaults();
    buildMenu();

    // The navigation page is always the first tab.
    bool created = false;
    // The navigation key is opened in WorkArea first to get the tag under which its page is shown.
    const int tag = m_area.open(QStringLiteral("TfrmShip"), formCaption(QStringLiteral("TfrmShip")), &created);
    // Its panel is empty: the background picture shows through.
    auto *ship = new TfPlainPage(QString());
    ship->setWindowTitle(formCaption(QStringLiteral("TfrmShip")));
    ShowInTab(ship, tag);
}

TFMain::~TFMain() = default;

void TFMain::registerForm(const QString &key, FormFactory factory)
{
    // Keys are lower-cased both here and at lookup, so "TFSysConfig" and "tfsysconfig" name the
    // same factory.
    m_forms.insert(key.toLower(), std::move(factory));
}

void TFMain::registerDialog(const QString &key, DialogFactory factory)
{
    m_dialogs.insert(key.toLower(), std::move(factory));
}

void TFMain::registerDefaults()
{
    for (const MenuEntry &e : mainMenu()) {
        if (e.kind != MenuEntry::Tab)
            continue;
        const QString key = e.key;
        // Each Tab entry gets a factory that first tries an editor form and otherwise falls back
        // to a page showing only the caption.
        registerForm(key, [this, key](QWidget *parent) -> TfBase * {
            if (BillForm *f = createEditorForm(key, m_context, parent))
                return f;
            return new TfPlainPage(formCaption(key), parent);
        });
    }
    registerDialog(QStringLiteral("TFSysConfig"), [this](QWidget *parent) {
        SysConfig config(m_context.gateway, m_context.login, m_context.dialogs);
        config.create();
        TFSysConfig dialog(config, parent);
        dialog.exec();
    });
    registerDialog(QStringLiteral("TFaboutForm"), [](QWidget *parent) {
        TFaboutForm about(parent);
        about.exec();
    });
    // This runs last: QHash::insert replaces any entry with the same key, so the report factories
    // take precedence over the default ones.
    registerReportForms(*this, m_context);
}

void TFMain::buildMenu()
{
    QHash<QString, QMenu *> menus;
    for (const MenuEntry &e : mainMenu()) {
        // The password-change entry is only added for the built-in account.
        if (e.key == QLatin1String("ChangeBuiltInPassword") && m_context.login.UserCode != foundation::kBuiltInAccount)
            continue;
        // Menus are cached by name and submenus by "menu/submenu", so entries sharing a menu go
        // into one QMenu, in mainMenu() order.
        QMenu *&top = menus[e.menu];
        if (!top)
            top = menuBar()->addMenu(e.menu);
        QMenu *target = top;
        if (!e.submenu.isEmpty()) {
            QMenu *&sub = menus[e.menu + QLatin1Char('/') + e.submenu];
            if (!sub)
                sub = top->addMenu(e.submenu);
            target = sub;
        }
        // The lambda keeps its own copy of the entry, so it does not depend on the list being
        // iterated.
        const MenuEntry entry = e;
        target->addAction(e.caption, this, [this, entry] { run(entry); });
    }
}

bool TFMain::trigger(const QString &caption)
{
    // The first entry whose caption matches wins. This also reaches the password entry that
    // buildMenu leaves out for other accounts.
    for (const MenuEntry &e : mainMenu())
        if (e.caption == caption) {
            run(e);
            return true;
        }
    return false;
}

void TFMain::run(const MenuEntry &entry)
{
    foundation::Dialogs &d = m_context.dialogs;
    // Tab entries are checked first, then Modal entries that have a registered dialog. Anything
    // else is matched by key, so a Modal entry without a factory falls through to the key checks,
    // and an unknown key does nothing.
    if (entry.kind == MenuEntry::Tab)
        openTab(entry);
    else if (entry.kind == MenuEntry::Modal && m_dialogs.contains(entry.key.toLower()))
        m_dialogs.value(entry.key.toLower())(this);
    else if (entry.key == QLatin1String("Exit"))
        close();
    else if (entry.key == QLatin1String("UpgradeDatabase"))
        d.messageBox(upgradeDatabase(m_context.gateway), m_context.appTitle,
                     foundation::MbOk | foundation::MbIconInformation);
    else if (entry.key == QLatin1String("ChangeBuiltInPassword"))
        m_login.changeBuiltInPassword();
    else if (entry.key == QLatin1String("Calculator"))
        startTool(calculatorPrograms(), QStringLiteral("本机没有安装计算器程序。"));
    else if (entry.key == QLatin1String("Notepad"))
        startTool(textEditorPrograms(), QStringLiteral("本机没有安装记事本程序。"));
}

void TFMain::startTool(const QStringList &programs, const QString &none)
{
    const QString program = findDesktopTool(programs, qEnvironmentVariable("PATH"));
    // If no program is found on PATH, or starting it fails, the same message is shown.
    if (program.isEmpty() || !QProcess::startDetached(program, {}))
        m_context.dialogs.messageBox(none, QStringLiteral("提示"), foundation::MbOk);
}

void TFMain::openTab(const MenuEntry &entry)
{
    bool created = false;
    // A negative tag means the key is not open yet.
    const int existing = m_area.tagOf(entry.key);
    if (existing >= 0) {
        TfBase *form = formOfTab(existing);
        if (form && entry.grouping >= 0)
            form->setProperty("grouping", entry.grouping); // set before its tab is selected
        m_area.open(entry.key, QString(), &created);
        for (int i = 0; i < frmTab->count(); ++i)
            if (frmTab->tabData(i).toInt() == existing) {
                frmTab->setCurrentIndex(i);
                frmTabChange(i);
            }
        return;
    }
    // A key with no factory opens nothing.
    const auto factory = m_forms.value(entry.key.toLower());
    if (!factory)
        return;
    // The form is made without a parent; ShowInTab reparents it into PanelMain.
    TfBase *form = factory(nullptr);
    if (entry.grouping >= 0)
        form->setProperty("grouping", entry.grouping);
    const int tag = m_area.open(entry.key, form->caption(), &created);
    ShowInTab(form, tag);
}

void TFMain::ShowInTab(TfBase *form, int tabNo)
{
    // Before a new form is added, forms whose TabNo has no tab left are deleted.
    DropUntabbedForms();
    form->setParent(PanelMain);
    form->setGeometry(0, 0, PanelMain->width(), PanelMain->height());
    form->TabNo = tabNo;
    form->HostTabs = frmTab;
    connect(form, &TfBase::formClosed, this, [this](int tag) { m_area.closed(tag); });
    const int index = frmTab->addTab(form->caption());
    frmTab->setTabData(index, tabNo);
    form->show();
    form->raise();
    // Selecting the new tab emits currentChanged, and frmTabChange then raises the form.
    frmTab->setCurrentIndex(index);
}

void TFMain::DropUntabbedForms()
{
    // A form is kept only if some tab's data equals its TabNo.
    for (TfBase *form : PanelMain->findChildren<TfBase *>(QString(), Qt::FindDirectChildrenOnly)) {
        bool tabbed = false;
        for (int i = 0; i < frmTab->count(); ++i)
            tabbed = tabbed || frmTab->tabData(i).toInt() == form->TabNo;
        if (!tabbed)
            delete form;
    }
}

TfBase *TFMain::formOfTab(int tabNo) const
{
    // Linear search over the panel's direct children; returns the first match, or null if there is
    // none.
    for (TfBase *form : PanelMain->findChildren<TfBase *>(QString(), Qt::FindDirectChildrenOnly))
        if (form->TabNo == tabNo)
            return form;
    return nullptr;
}

void TFMain::frmTabChange(int index)
{
    // The index is -1 when the strip has no tabs.
    if (index < 0)
        return;
    if (TfBase *form = formOfTab(frmTab->tabData(index).toInt())) {
        form->show();
        form->raise();
        form->setFocus();
    }
}

void TFMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The app directory is joined directly, so it must end with a separator: "/opt/hq/" gives
    // "/opt/hq/Main.Bmp".
    const QString file = m_appDir + QStringLiteral("Main.Bmp");
    if (QFile::exists(file)) {
        QPixmap picture;
        if (picture.load(file)) // an unreadable picture is ignored
            Image5->setPixmap(picture);
    }
}

bool TFMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelMain && event->type() == QEvent::Resize) {
        Image5->setGeometry(PanelMain->rect());
        for (TfBase *form : PanelMain->findChildren<TfBase *>(QString(), Qt::FindDirectChildrenOnly))
            form->setGeometry(PanelMain->rect());
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFMain::closeEvent(QCloseEvent *event)
{
    // Logout comes first. Every form is then deleted and the close is always accepted.
    m_login.logout();
    // The forms go without their own close questions: unsaved edits are dropped.
    for (TfBase *form : PanelMain->findChildren<TfBase *>(QString(), Qt::FindDirectChildrenOnly))
        delete form;
    event->accept();
}

TFaboutForm::TFaboutForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // A frame of its own: without a window manager nothing else sets it off.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame;
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    outer->addWidget(frame);
    auto *l = new QVBoxLayout(frame);
    auto *icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48)
                                                        : QApplication::windowIcon().pixmap(48));
    icon->setAlignment(Qt::AlignCenter);
    l->addWidget(icon);
    auto *title = new QLabel(QApplication::applicationDisplayName());
    title->setAlignment(Qt::AlignCenter);
    l->addWidget(title);
    auto *version = new QLabel(kVersionText);
    version->setAlignment(Qt::AlignCenter);
    l->addWidget(version);
    auto *close = new QPushButton(QStringLiteral("关 闭"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    l->addWidget(close, 0, Qt::AlignCenter);
    // At least 300 by 180, larger if the contents need it.
    setFixedSize(sizeHint().expandedTo(QSize(300, 180)));
}

} // namespace console
