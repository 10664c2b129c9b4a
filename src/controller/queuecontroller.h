#pragma once

#include "contrsysinfo.h"
#include "winfo.h"

#include "foundation/recordset.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace foundation {
class ChangeSubscription;
class Dialogs;
class Gateway;
} // namespace foundation

namespace controller {

// The controller's logic behind its main window: it answers the windows' requests in
// WindowFlag, chooses tickets, drives the screens and the voice, and keeps the monitor
// lines. Every statement goes through the gateway.
class QueueController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QTime()>;
    // With requests pushed by the server, the store's flags are read when one of them
    // changes, and at this pace besides (a change that went by unannounced).
    static constexpr int kPushedReadMs = 5000;
    // A change is read this long after it arrived, so that the requests a clerk writes in
    // quick succession (a recall, then a call) are read together, as a timer tick would.
    static constexpr int kCoalesceMs = 40;
    // Reads driven by changes come at most this often: a store whose clerks write many
    // requests is read in rounds. Short, as a clerk waits for the reading: when a ticket
    // is announced, the first waiting window's request is answered before most of the
    // others have looked (the terminals' spread), and they find it taken instead of
    // asking for nothing.
    static constexpr int kMinReadGapMs = 100;
    QueueController(foundation::Gateway &gateway, ControllerSettings &settings, Screens &screens, Announcer &voice,
                    Clock clock = {}, QObject *parent = nullptr);
    ~QueueController() override;

    // Announcement tables, idle flags, business and display tables. False on a
    // database failure (the monitor then says so).
    bool loadConfiguration();
    // The store's windows; false when none is configured or on a failure.
    bool loadWindowTable();
    // What the main window's creation does in one protected block: configuration, the
    // screens' start pictures (for the drivers that exist and are switched on), the
    // window table. True when polling should run; the monitor says why not otherwise.
    bool start(class TSelfLed *big, class TSelfLed *small);
    // Exit: the terminals see the controller as gone.
    void exitFlags();

    // One tick of TimerMain: every pending request of the store. Errors are caught
    // here and shown in the status text; the next tick tries again. With requests
    // pushed, a tick reads the flags only when they changed (or kPushedReadMs passed);
    // a change arriving between the timer's ticks runs a tick at once.
    void TimerMainTimer();
    // Ticks read the flags, push or not (false: pushed, and nothing changed or the last
    // reading is less than kMinReadGapMs old).
    bool readsFlags() const;

    // "初始化": asks for the password; true when the program should close.
    bool resetWindowFlags(foundation::Dialogs &dialogs);

    const QVector<TWinInfo> &windows() const { return m_windows; }
    const QStringList &monitor() const { return m_monitor; }
    QString status() const { return m_status; }
    int screenMode() const { return m_screenMode; }
    int emptyCalls() const { return m_emptyCalls; }
    void monitorMessage(const QString &line);

signals:
    void monitorChanged();
    void statusChanged(const QString &text);

private:
    // A database failure inside a tick; caught once per tick.
    struct Failure {
        QString message;
    };
    // The request handlers, run by the tick; read is the CallFlag as the tick read it.
    void welcome(const QString &windowId, const QString &read);
    TCorvin callNext(const QString &windowId, const QString &requested);
    TCorvin recall(const QString &windowId, const QString &read);
    void pause(const QString &windowId, const QString &read);
    void clear(const QString &queueId, const QString &read);

    TWinInfo *window(const QString &id);
    foundation::RecordSet open(const QString &sql);
    QString scalar(const QString &sql);
    void exec(const QString &sql);
    QString requestedBusiness(const QString &remark) const;
    QString letterOf(const QString &serviceTypeId) const;
    // The ticket a call gives the window: the requested business, an over-waited
    // ticket, then the window's own businesses. found holds it (one row).
    bool findTicket(const TWinInfo &w, const QString &requested, foundation::RecordSet *found);
    bool firstRow(const QString &sql, foundation::RecordSet *found);
    bool oldestOfWindow(const TWinInfo &w, foundation::RecordSet *found);
    bool firstBySlots(const TWinInfo &w, foundation::RecordSet *found);
    void answer(const TWinInfo &w, const QString &read); // CallFlag "3" over the request read
    void finishServing(TWinInfo &w);                     // the ticket the window served is finished
    void refreshMonitor(const TWinInfo *changed = nullptr);
    QString monitorLine(const TWinInfo &w) const;
    void setStatus(const QString &text);
    void watchRequests();
    bool lineKnownEmpty() const;
    void flagsChanged();
    QString windowDisplay(const QString &windowId, const QString &column, const QString &fallback) const;
    QString displayText(const QString &windowId, const QString &fallback) const;
    QString remarkText(const QString &windowId, const QString &fallback) const;

    foundation::Gateway &m_gateway;
    ControllerSettings &m_settings;
    Screens &m_screens;
    Announcer &m_voice;
    Clock m_clock;
    QVector<TWinInfo> m_windows;
    foundation::RecordSet m_cdsType;
    foundation::RecordSet m_cdsWindowDisplay;
    QStringList m_monitor;
    QStringList m_lines; // the windows' lines, in window order
    QString m_status;
    int m_screenMode = 0;
    int m_emptyCalls = 0;
    bool m_calledThisTick = false;
    std::unique_ptr<foundation::ChangeSubscription> m_flagsWatch, m_ticketsWatch;
    bool m_lineSeenEmpty = false;      // the store's whole line read empty this round (pushed only)
    // A call request of the last reading found no ticket and stands: the next ticket
    // announced is for it (pushed only; polling reads at every tick anyway).
    bool m_callStanding = false;
    bool m_flagsChanged = true;
    QElapsedTimer m_lastRead; // the flags' last reading
    QElapsedTimer m_lastTick; // the timer's last tick: it runs (while ticks come)
    QTimer m_changeTick;
};

} // namespace controller
