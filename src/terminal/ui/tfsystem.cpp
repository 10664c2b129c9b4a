/*
 * Builds the terminal's tabbed system form. The queue tab sends the current filters through the
 * gateway, keeps the rows in m_list and shows them through m_model. Double-clicking a row rated
 * "不满意" opens a hidden tab where an explanation is loaded and saved for that row's ID and
 * LocateID. The remaining tabs edit one copy of the settings, read once from the application
 * directory, and each saves it with its own save function. A successful change of window number
 * sets captionChanged() so the opener can react.
 */
#include "tfsystem.h"

#include "foundation/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace terminal {

namespace {

// Caption of every message box raised by this form.
const QString kCaption = QStringLiteral("排队系统");

// The new button has no parent until the layout it joins is installed on a widget, which then owns
// it.
QPushButton *button(const char *text, QLayout *into)
{
    auto *b = new QPushButton(QString::fromUtf8(text));
    into->addWidget(b);
    return b;
}

// "确定" and "退出" under a settings page; "退出" closes the form.
QPushButton *okAndQuit(QFormLayout *form, QDialog *dialog)
{
    auto *buttons = new QHBoxLayout;
    QPushButton *ok = button("确定", buttons);
    // Only "退出" is wired here; the caller connects "确定", because each page saves different fields.
    QObject::connect(button("退出", buttons), &QPushButton::clicked, dialog, &QDialog::close);
    form->addRow(buttons);
    return ok;
}

} // namespace

// m_settings is read before any page is built, because every settings page fills its controls from
// it. m_window keeps the address as it was at construction, so the queue query does not follow a
// later change of window.
TFSystem::TFSystem(TCallnfo &info, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
                   const foundation::LoginValues &login, QWidget *parent)
    : QDialog(parent), m_info(info), m_gateway(gateway), m_dialogs(dialogs), m_login(login),
      m_settings(loadSystemSettings(info.AppDir)), m_window(info.Address), m_explain(gateway, dialogs)
{
    setWindowTitle(QStringLiteral("排队系统呼叫终端"));
    pages = new QTabWidget;
    pages->addTab(queuePage(), QStringLiteral("查询队列"));
    // The tab index is kept so openExplanation() and the page's own "退出" can show and hide the
    // tab; it stays hidden until a row is opened.
    m_explainPage = pages->addTab(explanationPage(), QStringLiteral("处理信息"));
    pages->setTabVisible(m_explainPage, false);
    pages->addTab(windowPage(), QStringLiteral("修改窗口编号"));
    pages->addTab(ratingPage(), QStringLiteral("评比设置"));
    pages->addTab(shortcutPage(), QStringLiteral("快捷键设置"));
    pages->addTab(new QLabel(QStringLiteral("排队系统呼叫终端  V3.01 (Build 2010-12-01)")), QStringLiteral("关于"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    resize(860, 460);
    pages->setCurrentIndex(0);
}

QWidget *TFSystem::queuePage()
{
    auto *page = new QWidget;
    auto *filters = new QHBoxLayout;
    // Both dates default to today, so a first query covers only the current day.
    m_begin = new QDateEdit(QDate::currentDate());
    m_end = new QDateEdit(QDate::currentDate());
    for (QDateEdit *d : {m_begin, m_end}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    CBStatus = new QComboBox;
    // The status goes into the filter as an index, so this order (0 not served, 1 served, 2 all)
    // is part of the query.
    CBStatus->addItems({QStringLiteral("未办理"), QStringLiteral("已办理"), QStringLiteral("全部")});
    cbbLevel = new QComboBox;
    // The first entry is empty text, and currentText() goes into the filter unchanged.
    cbbLevel->addItems({QString(), QStringLiteral("满意"), QStringLiteral("一般"), QStringLiteral("不满意")});
    filters->addWidget(new QLabel(QStringLiteral("日期：")));
    filters->addWidget(m_begin);
    filters->addWidget(new QLabel(QStringLiteral("至")));
    filters->addWidget(m_end);
    filters->addWidget(new QLabel(QStringLiteral("状态：")));
    filters->addWidget(CBStatus);
    filters->addWidget(new QLabel(QStringLiteral("评价结果：")));
    filters->addWidget(cbbLevel);
    QPushButton *find = button("查询", filters);
    QPushButton *quit = button("退出", filters);
    grid = new QTableView;
    // The view is bound to the model before any data exists; rows appear once query() hands the
    // model m_list.
    grid->setModel(&m_model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model.setReadOnly(true);
    // Pairs of field name and header text; setCaption() matches them by field name, so a field
    // missing from a result simply has no caption.
    const char *titles[][2] = {{"ServiceType", "业务类型"},
                               {"servicedescription", "业务名称"},
                               {"QueueNum", "号码"},
                               {"InDateTime", "取号时间"},
                               {"StartDateTime", "开始办理时间"},
                               {"EndDateTime", "结束时间"},
                               {"WaitTime", "等候时间(秒)"},
                               {"DOTime", "办理时间(秒)"},
                               {"WindowID", "办理窗口号"},
                               {"WorkerID", "受理员工"},
                               {"Levels", "评价结果"}};
    for (const auto &t : titles)
        m_model.setCaption(QLatin1String(t[0]), QString::fromUtf8(t[1]));
    m_footer = new QLabel(QStringLiteral("记录数：0"));
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(filters);
    layout->addWidget(grid, 1);
    layout->addWidget(m_footer);
    connect(find, &QPushButton::clicked, this, &TFSystem::query);
    connect(quit, &QPushButton::clicked, this, &QDialog::close);
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { openExplanation(i.row()); });
    return page;
}

void TFSystem::query()
{
    // The filter is rebuilt from the controls on every query; only the window number is fixed from
    // construction.
    const QueueListFilter f{m_login.LocateID,        m_window,        CBStatus->currentIndex(),
                            cbbLevel->currentText(), m_begin->date(), m_end->date()};
    const foundation::Outcome<foundation::RecordSet> o = m_gateway.OpenSql(queueListStatement(f));
    // On failure the previous rows, grid and record count are left as they were.
    if (!o.ok()) {
        m_dialogs.messageBox(o.error, kCaption, foundation::MbOk | foundation::MbIconError);
        return;
    }
    // The rows are kept in a member and the model is given its address, so the model never points
    // at a temporary.
    m_list = o.value;
    m_model.setRecordSet(&m_list);
    // ID and LocateID are hidden, not dropped: openExplanation() and the save step read them from
    // m_list. The match ignores case, so "id" is hidden too.
    for (int c = 0; c < m_list.fieldCount(); ++c) {
        const QString name = m_list.fields().at(c).name;
        grid->setColumnHidden(c, name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0
                                     || name.compare(QLatin1String("LocateID"), Qt::CaseInsensitive) == 0);
    }
    grid->resizeColumnsToContents();
    m_footer->setText(QStringLiteral("记录数：%1").arg(m_list.rowCount()));
}

QWidget *TFSystem::explanationPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    m_memo1 = new QPlainTextEdit;
    m_memo2 = new QPlainTextEdit;
    m_result = new QLineEdit;
    m_handler = new QLineEdit;
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 35"));
    form->addRow(QStringLiteral("不满原因"), m_memo1);
    form->addRow(QStringLiteral("现场处理情况"), m_memo2);
    form->addRow(QStringLiteral("处理结果"), m_result);
    form->addRow(QStringLiteral("处理人工号："), m_handler);
    form->addRow(QStringLiteral("密码："), m_password);
    auto *buttons = new QHBoxLayout;
    QPushButton *ok = button("确定", buttons);
    QPushButton *back = button("退出", buttons);
    form->addRow(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        // Nothing is saved until a row has been opened.
        if (m_explainRow < 0)
            return;
        const Explanation e{m_memo1->toPlainText(), m_memo2->toPlainText(), m_result->text(), m_handler->text(),
                            m_password->text()};
        // When the save fails, focus() picks the field to focus by its position in this array.
        // Entry 0 is null, so a value of 0 moves focus nowhere.
        if (!m_explain.save(m_list.text(m_explainRow, QStringLiteral("ID")),
                            m_list.text(m_explainRow, QStringLiteral("LocateID")), e)) {
            QWidget *focus[] = {nullptr, m_memo1, m_memo2, m_result, m_handler, m_password};
            if (QWidget *w = focus[int(m_explain.focus())])
                w->setFocus();
        }
    });
    connect(back, &QPushButton::clicked, this, [this] {
        // Hides the tab again and returns to the queue list; the form's fields keep their text
        // until the next row is opened.
        pages->setTabVisible(m_explainPage, false);
        pages->setCurrentIndex(0);
    });
    return page;
}

void TFSystem::openExplanation(int row)
{
    // Out-of-range rows and rows whose rating is anything other than "不满意" are ignored without a
    // message.
    if (row < 0 || row >= m_list.rowCount() || m_list.text(row, QStringLiteral("Levels")) != QStringLiteral("不满意"))
        return;
    m_explainRow = row;
    const Explanation e =
        m_explain.load(m_list.text(row, QStringLiteral("ID")), m_list.text(row, QStringLiteral("LocateID")));
    m_memo1->setPlainText(e.reason);
    m_memo2->setPlainText(e.handling);
    m_result->setText(e.result);
    m_handler->setText(e.handler);
    // The password is never loaded; it is cleared each time so it must be typed for every save.
    m_password->clear();
    pages->setTabVisible(m_explainPage, true);
    pages->setCurrentIndex(m_explainPage);
}

QWidget *TFSystem::windowPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // The current window is shown read-only. The new one starts empty, and leaving it empty keeps
    // the current window.
    auto *current = new QLineEdit(m_settings.Address);
    current->setReadOnly(true);
    auto *next = new QLineEdit;
    auto *flash = new QCheckBox(QStringLiteral("界面总显示在最上方"));
    flash->setChecked(m_settings.UserFlash);
    auto *awoke = new QCheckBox(QStringLiteral("使用办理超时提醒"));
    awoke->setChecked(m_settings.UseAwoke);
    auto *text = new QLineEdit(m_settings.OverDoTimeStr);
    auto *back = new QSpinBox;
    // QSpinBox clamps to 0–3600 seconds, so a stored 5000 shows and saves as 3600.
    back->setRange(0, 3600);
    back->setValue(m_settings.AwokeBackTime);
    back->setSuffix(QStringLiteral(" 秒"));
    form->addRow(QStringLiteral("当前窗口："), current);
    form->addRow(QStringLiteral("修改窗口为："), next);
    form->addRow(flash);
    form->addRow(awoke);
    form->addRow(QStringLiteral("提醒内容："), text);
    form->addRow(QStringLiteral("提醒返回时间："), back);
    QPushButton *ok = okAndQuit(form, this);
    // The lambda captures this and the page's widget pointers by value. The widgets belong to the
    // page, so they live as long as the form.
    connect(ok, &QPushButton::clicked, this, [=] {
        m_settings.UserFlash = flash->isChecked();
        m_settings.UseAwoke = awoke->isChecked();
        m_settings.OverDoTimeStr = text->text();
        m_settings.AwokeBackTime = back->value();
        const QString address = next->text().trimmed();
        // The other settings are saved even when the address is empty. Only a non-empty address,
        // trimmed so " 5 " becomes "5", changes m_info and marks the caption changed.
        const bool saved = saveWindowPage(m_info.AppDir, address, m_settings);
        if (saved && !address.isEmpty()) {
            m_info.Address = address; // the next statement already goes out for it
            m_captionChanged = true;
        }
        m_dialogs.messageBox(saved ? QStringLiteral("参数配置成功！") : QStringLiteral("参数配置出错！"), kCaption,
                             foundation::MbOk);
        // The form closes after either message.
        close();
    });
    return page;
}

QWidget *TFSystem::ratingPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    auto *addr = new QLineEdit(m_settings.AppAddr);
    auto *port = new QComboBox;
    port->addItems({QStringLiteral("Com1"), QStringLiteral("Com2"), QStringLiteral("Com3"), QStringLiteral("Com4")});
    // MatchFixedString compares without case, so a stored "COM3" selects "Com3". An unknown value
    // gives -1, which qMax turns into "Com1". An empty value is handled below and leaves no
    // selection.
    port->setCurrentIndex(qMax(0, int(port->findText(m_settings.COMPORT, Qt::MatchFixedString))));
    if (m_settings.COMPORT.isEmpty())
        port->setCurrentIndex(-1);
    auto *use = new QCheckBox(QStringLiteral("是否使用评比功能"));
    use->setChecked(m_settings.UsesComPort);
    form->addRow(QStringLiteral("评比地址："), addr);
    form->addRow(QStringLiteral("评比COM"), port);
    form->addRow(use);
    QPushButton *ok = okAndQuit(form, this);
    connect(ok, &QPushButton::clicked, this, [=] {
        m_settings.AppAddr = addr->text();
        // Saved upper-case, so "Com2" is stored as "COM2". With no selection the text is empty.
        m_settings.COMPORT = port->currentText().toUpper();
        m_settings.UsesComPort = use->isChecked();
        // On success only the rating address is copied into m_info, and the form stays open. On
        // failure the form closes.
        if (saveRatingPage(m_info.AppDir, m_settings)) {
            m_info.AppAddr = m_settings.AppAddr;
            m_dialogs.messageBox(QStringLiteral("参数配置成功！"), kCaption, foundation::MbOk);
        } else {
            m_dialogs.messageBox(QStringLiteral("参数配置出错！"), kCaption, foundation::MbOk);
            close();
        }
    });
    return page;
}

QWidget *TFSystem::shortcutPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // Each row pairs a slot of m_settings.ShortCuts with its label, so the Sc* constants must be
    // valid indexes into it.
    const struct {
        int index;
        const char *label;
    } rows[] = {{ScCall, "呼叫："}, {ScReCall, "复呼："}, {ScPause, "暂停："},
                {ScAppr, "评比："}, {ScSystem, "系统："}, {ScMove, "转移："}};
    // Shared so the "确定" lambda keeps the list of edits after this function returns.
    auto edits = std::make_shared<QVector<QPair<int, QKeySequenceEdit *>>>();
    for (const auto &r : rows) {
        auto *e = new QKeySequenceEdit(QKeySequence::fromString(m_settings.ShortCuts[r.index]));
        e->setToolTip(QStringLiteral("修改完成后需移开光标才能生效"));
        form->addRow(QString::fromUtf8(r.label), e);
        edits->push_back({r.index, e});
    }
    QPushButton *ok = okAndQuit(form, this);
    connect(ok, &QPushButton::clicked, this, [this, edits] {
        // Every slot listed is overwritten, so a cleared edit stores empty text. PortableText
        // matches what QKeySequence::fromString reads back above.
        for (const auto &[index, edit] : *edits)
            m_settings.ShortCuts[index] = edit->keySequence().toString(QKeySequence::PortableText);
        // The form stays open after saving shortcuts, whatever the outcome.
        m_dialogs.messageBox(saveShortCutPage(m_info.AppDir, m_settings) ? QStringLiteral("快捷键设置成功！")
                                                                         : QStringLiteral("快捷键设置出错！"),
                             kCaption, foundation::MbOk);
    });
    return page;
}

} // namespace terminal
