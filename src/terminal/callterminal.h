#pragma once

#include "callinfo.h"

#include "foundation/gateway.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace foundation {
class ChangeSubscription;
class ChangeWatcher;
class Dialogs;
} // namespace foundation

namespace terminal {

// The number being served.
struct TQueue {
    QString CallType;
    QString CallNumber;
    QString QueueID;
};

// The rating device's port; a serial port in the program, a fake in tests.
class RatingPort {
public:
    virtual ~RatingPort() = default;
    virtual bool isOpen() const = 0;
    virtual bool writeByte(char byte) = 0;
};

// The main form's logic: the window binding, the calling protocol with the controller
// through WindowFlag, the waiting count, the service timer and its reminder, transfer
// and ratings. What it shows is state (texts, enabled flags) with a change signal.
class CallTerminal : public QObject {
    Q_OBJECT
public:
    // Unanswered: a call is pending but the poll fails (the server is away) or the
    // controller has not answered within kAnswerWaitSeconds. The clerk may act again;
    // the row is still watched, so an answer that comes late reaches the clerk.
    enum class State { NotReady, Ready, Calling, Serving, Recalling, AutoCalling, Idle, Paused, Closed, Unanswered };
    using Clock = std::function<QDateTime()>;

    // How long a call waits for the controller before the clerk is told. The controller
    // answers within a tick (400 ms) when it runs; a slow remote tick takes seconds.
    static constexpr int kAnswerWaitSeconds = 15;
    // Poll interval while unanswered: the row is still watched, at a pace that does
    // not hammer a server that is coming back.
    static constexpr int kRecoveryPollMs = 1000;
    // With answers pushed by the server: the row is read when it changes, and at this
    // pace besides while a request stands, in case a change went by unannounced (a
    // writer beside the server), and because a call whose ticket another window took
    // meanwhile is left standing by the controller: this reading tells the clerk that
    // nobody waits (at 2 s, one clerk's call in a hundred waited that long for it).
    static constexpr int kPushedPollMs = 500;
    // A ticket announced: the waiting windows look within this spread. Wide enough for
    // the controller to answer the first window's request before most others look
    // (they then find nothing and do not ask), no wider: it is the clerk's wait too.
    static constexpr int kTicketSpreadMs = 300;
    // A window waiting for an announced ticket reads its count at every this many ticks
    // of the 30 s refresh (2 min), not at every one.
    static constexpr int kQuietWaitTicks = 4;
    // A request's answer comes no sooner: the controller gathers the requests it hears
    // of for 40 ms before it reads them.
    static constexpr int kOwnRequestMs = 40;

    CallTerminal(foundation::Gateway &gateway, TCallnfo &info, const foundation::LoginValues &login,
                 foundation::Dialogs &dialogs, QObject *parent = nullptr);
    ~CallTerminal() override;

    // The clock the answer wait is measured with (tests move it).
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // InitTerminal: caption, status, business types, waiting count; then the window
    // binding starts one second later (TimerInit).
    void start(RatingPort *port);

    // Operations behind the buttons and hotkeys. The actions are numbered as the
    // CallFlag requests they write.
    enum CallAction : int { ActionCall = 5, ActionRecall = 6, ActionPause = 7 };
    void DoCallAction(int action);
    void TransferCurrent();
    void RequestRating();
    // A byte from the rating device.
    void ratingReceived(char byte);
    // Exit: asks; true when the window was released and the program may end.
    bool exitTerminal();

    // Timer handlers (public so tests can step them without waiting).
    void TimerInitTimer();
    void TimerShowTimer();
    void TimerWaitTimer();
    void RefreshWaitCount();
    void TDoTimeTimer();

    // The business letter to call (cbbType); empty = any.
    QString callType;

    State state() const { return m_state; }
    QString caption() const { return m_caption; }
    QString LBWindow() const { return m_lbWindow; }
    QString Label1() const { return m_label1; }
    QString pauseCaption() const { return m_pauseCaption; }
    bool callEnabled() const { return m_callEnabled; }
    bool pauseEnabled() const { return m_pauseEnabled; }
    bool ratingEnabled() const { return m_port && m_port->isOpen(); }
    bool polling() const { return m_timerShow.isActive(); }
    // Automatic calling found nothing and waits for a ticket to arrive before asking
    // again (only with answers pushed by the server).
    bool awaitingTicket() const { return m_awaitingTicket; }
    bool timingService() const { return m_doTime.isActive(); }
    int serviceSeconds() const { return m_serviceSeconds; }
    bool autoCall() const { return m_autoCall; }
    const TQueue &current() const { return m_current; }
    const QStringList &serviceTypes() const { return m_types; }
    QString lastNotice() const { return m_notice; }

    static QString ratingText(char byte); // empty when the byte is no rating

signals:
    void changed();
    void reminderDue();               // show TFAutoAwoke
    void notice(const QString &text); // a dissatisfied customer

private:
    bool SetCallFlag(const QString &code, const QString &remark);
    bool unreachable(const foundation::Outcome<QString> &lookUp);
    void setServiceTimer(bool on);
    void startPolling();
    int pollInterval() const;
    void watchChanges();
    void ticketAnnounced();
    QStringList windowBusinesses();
    void rowChanged();
    void pushLost();
    void awaitTicket();
    void askAgain();
    void checkTickets();
    bool ticketsAnnounced() const;
    void pollFailed(const QString &detail);
    void answerOverdue();
    void numberGiven(const foundation::RecordSet &r);
    void nothingWaiting();
    void LoadServiceTypes();
    void set(State s, const QString &status);

    foundation::Gateway &m_gateway;
    TCallnfo &m_info;
    const foundation::LoginValues &m_login;
    foundation::Dialogs &m_dialogs;
    RatingPort *m_port = nullptr;
    QTimer m_timerInit, m_timerShow, m_timerWait, m_doTime;
    QTimer m_ticketWait;           // a ticket announced: this window's moment to look
    bool m_awaitingTicket = false; // automatic calling, until a ticket arrives
    int m_quietWaitTicks = 0;      // count refreshes left out while awaiting
    bool m_ticketsHeard = false;   // a ticket was announced since the last request
    foundation::ChangeWatcher *m_watcher = nullptr;
    std::unique_ptr<foundation::ChangeSubscription> m_rowWatch, m_ticketWatch;
    std::vector<std::unique_ptr<foundation::ChangeSubscription>> m_businessWatches;
    State m_state = State::NotReady;
    QString m_caption, m_lbWindow, m_label1;
    QString m_pauseCaption = QStringLiteral("暂停");
    bool m_callEnabled = false, m_pauseEnabled = false;
    bool m_autoCall = false;
    bool m_waitAnswered = false; // the clerk chose to wait for the controller
    bool m_lastCallRemarked = false;
    QString m_lastRemark;
    TQueue m_current;
    QStringList m_types;
    QHash<QString, QString> m_typeMinutes;
    int m_standardMinutes = 0;
    int m_serviceSeconds = 0;
    QString m_notice;
    Clock m_clock;
    QDateTime m_requestTime;               // when the pending request was written
    QString m_lastPollError;               // logged once per outage
    State m_pendingState = State::Calling; // what an outage interrupted
    QString m_pendingStatus;
    bool m_serverAway = false; // unanswered because the poll failed
};

} // namespace terminal
