/*
 * Declares the system form. The settings pages work on the m_settings copy, the queue page on the
 * m_list rows, and captionChanged() reports to the opener whether the window address was replaced.
 */
#pragma once

#include "terminal/callinfo.h"
#include "terminal/queuelist.h"

#include "foundation/recordsetmodel.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace terminal {

// "排队系统呼叫终端" system form: queue list and explanations, window number and
// reminder, rating device, hotkeys.
class TFSystem : public QDialog {
    Q_OBJECT
public:
    TFSystem(TCallnfo &info, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
             const foundation::LoginValues &login, QWidget *parent = nullptr);
    // True only after the window page saved a non-empty new address.
    bool captionChanged() const { return m_captionChanged; }

    QTabWidget *pages = nullptr;
    QTableView *grid = nullptr;
    QComboBox *CBStatus = nullptr, *cbbLevel = nullptr;
    void query();
    void openExplanation(int row);

private:
    QWidget *queuePage();
    QWidget *explanationPage();
    QWidget *windowPage();
    QWidget *ratingPage();
    QWidget *shortcutPage();

    TCallnfo &m_info;
    foundation::Gateway &m_gateway;
    foundation::Dialogs &m_dialogs;
    const foundation::LoginValues &m_login;
    // Loaded once in the constructor and shared by the window, rating and shortcut pages.
    SystemSettings m_settings;
    QString m_window; // the window shown on the first page when the form was created
    // Owned here; m_model only points at it, so it must stay a member.
    foundation::RecordSet m_list;
    foundation::RecordSetModel m_model;
    ExplanationEditor m_explain;
    QDateEdit *m_begin = nullptr, *m_end = nullptr;
    QLabel *m_footer = nullptr;
    QPlainTextEdit *m_memo1 = nullptr, *m_memo2 = nullptr;
    QLineEdit *m_result = nullptr, *m_handler = nullptr, *m_password = nullptr;
    // -1 until openExplanation() accepts a row; the save button does nothing while it is -1.
    int m_explainRow = -1;
    int m_explainPage = -1;
    bool m_captionChanged = false;
};

} // namespace terminal
