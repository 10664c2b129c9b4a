#pragma once

#include "foundation/gateway.h"

#include <QDate>

namespace foundation {
class Dialogs;
}

namespace terminal {

// The queue list of the system form: its filter (quoted for the procedure) and query.
struct QueueListFilter {
    QString store;
    QString window;
    int status = 0; // 0 "未办理", 1 "已办理", 2 "全部"
    QString level;  // rating, or empty
    QDate begin, end;
};
QString queueListCondition(const QueueListFilter &f);
QString queueListStatement(const QueueListFilter &f);

// Explanations of a dissatisfied customer, and their handler check.
struct Explanation {
    QString reason;   // Memo1 → Content
    QString handling; // Memo2 → Locatething
    QString result;   // Edit3 → Result
    QString handler;  // EDID → UserID
    QString password; // EDPass
};

class ExplanationEditor {
public:
    enum class Field { None, Reason, Handling, Result, Handler, Password };
    ExplanationEditor(foundation::Gateway &gateway, foundation::Dialogs &dialogs)
        : m_gateway(gateway), m_dialogs(dialogs)
    {}

    // The stored explanation of a row (empty fields when there is none).
    Explanation load(const QString &queueId, const QString &store);
    // Checks, the handler's staff number and password, then replaces the row's
    // explanation. False with focus() set when something is refused.
    bool save(const QString &queueId, const QString &store, const Explanation &e);
    Field focus() const { return m_focus; }

private:
    foundation::Gateway &m_gateway;
    foundation::Dialogs &m_dialogs;
    Field m_focus = Field::None;
};

// The overtime reminder's clock: closes after more than AwokeBackTime ticks.
class Reminder {
public:
    explicit Reminder(int backTime) : m_backTime(backTime) {}
    // One second passed; true when the reminder should close.
    bool tick()
    {
        if (++m_count > m_backTime) {
            m_count = 0;
            return true;
        }
        return false;
    }

private:
    int m_backTime;
    int m_count = 0;
};

} // namespace terminal
