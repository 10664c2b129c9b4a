#pragma once

#include "printsysinfo.h"
#include "ticket.h"

#include "foundation/gateway.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTime>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>

namespace foundation {
class ChangeSubscription;
class Dialogs;
} // namespace foundation

namespace kiosk {

struct TOperation {
    QString ServiceTypeID, ServiceType, servicedescription, Identifier;
    int QueueNum = 1, AMEndNum = 0, PMEndNum = 0;
    QString Status;
};

struct TOperBtn {
    bool Used = false;
    int OperIndex = -1;
    QString ButtonName;
    QString caption;
    bool visible = false;
    bool enabled = false;
    int top = 0, left = 0; // saved position; 0 keeps the designed one
};

struct TQueueWin {
    int WindowID = 0;
    QString ServiceTypes[20];
};

struct TWorkTime {
    QTime AMStartTime, AMEndTime, PMStartTime, PMEndTime;
};

// What the prompt box shows after an issue.
struct Prompt {
    QString LBNum, LBOper, LBWin, LBIden, LBWait, LBTime;
    bool visible = false;
    bool yellow = true;
};

// The kiosk's logic behind its touch screen: the store's model, issuing, the day's
// bookkeeping, the business-hours gate, the prompt, the exit gesture and position mode.
class KioskCore : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // the kiosk computer's clock
    KioskCore(foundation::Gateway &gateway, KioskSettings &settings, KioskLayout &layout, foundation::Dialogs &dialogs,
              TicketPrinter &printer, QString appDir, Clock clock = {}, QObject *parent = nullptr);
    ~KioskCore() override;

    // FormCreate from the store check on: true when the service runs. False and
    // settingsNeeded() when the store does not exist.
    bool createService();
    void StartService();
    void StopService();
    void RefreshWin();
    void RefreshOper();
    void RefreshPrint();
    void RefreshTime();
    void InitQueue();

    void TakeTicketed(int slot); // 1 … 12
    void TimerTimeTimer();
    void TimerPropmtTimer();
    // While an alert is up: is the server back, or has the alert been up long enough?
    // Either takes it away, so an unattended kiosk recovers by itself.
    void AlertTimerTimer();
    void dismissAlert(); // the person tapped it away
    static constexpr int kAlertSeconds = 10;
    static constexpr int kAlertProbeMs = 2000;
    // The corner buttons 1 … 4; true when the keypad is to be shown.
    bool endButton(int n);
    void setPositionMode(bool on) { m_positionMode = on; }
    bool positionMode() const { return m_positionMode; }
    void savePosition(int slot, int top, int left);
    // "打印模板设置": the designer's sample ticket (windows "无", waiting "0").
    TicketData sampleTicket();
    QString templateFile() const;

    const QVector<TOperBtn> &buttonSlots() const { return m_slots; }
    const QVector<TOperation> &operations() const { return m_ops; }
    const QVector<TQueueWin> &windows() const { return m_wins; }
    const TWorkTime &workTime() const { return m_work; }
    const QStringList &printLines() const { return m_printLines; }
    const Prompt &prompt() const { return m_prompt; }
    QString endTimeText() const { return m_endTime; } // empty: hidden
    QDate serverDate() const { return m_serverDate; }
    QTime lastCheckTime() const { return m_lastCheck; }
    bool serviceRunning() const { return m_running; }
    bool timerTimeRunning() const { return m_running && m_settings.info.PrintTimeFlag == 1; }
    const TicketData &lastTicket() const { return m_lastTicket; }
    // A message box that goes away by itself (empty: none); caption "提示".
    QString alertText() const { return m_alert; }
    QString storeName() const { return m_storeName; } // from the store check

signals:
    void changed();
    void settingsNeeded();

private:
    void message(const QString &text, const QString &caption = QStringLiteral("提示"));
    void alert(const QString &text);
    bool serverClockAnswers();
    void showUsedButtons();
    // The steps of issuing a ticket, in the order its statements run.
    struct ServerNow {
        QString date, time, day; // yyyy-MM-dd, HH:mm:ss, yyyyMMdd
    };
    void issueTicket(TOperBtn &slot);
    bool readServerNow(ServerNow *now);
    bool drawNumber(const QString &day, const TOperation &op, QString *number);
    QString waitingText(const TOperation &op, int *count); // IsOtherWait: the text; else the count
    QString staffedWindows(const TOperation &op);
    bool staffingWatched();
    void readStaffing();
    void recordTicket(TOperBtn &slot, TOperation &op, const QString &id, const QString &number, int limit);
    void printTicket(const TOperation &op, const QString &number, const QString &windows, const QString &id,
                     const QString &paperWaitText);
    bool startOfDayCheck();
    TicketData ticketFromQuery(const foundation::RecordSet &row);
    void placeLines(TicketData &t) const;
    QString ticketUrl(const QString &id);
    QString waitEstimateText(const TOperation &op, int before, int windows);

    foundation::Gateway &m_gateway;
    KioskSettings &m_settings;
    KioskLayout &m_layout;
    foundation::Dialogs &m_dialogs;
    TicketPrinter &m_printer;
    QString m_appDir;
    Clock m_clock;
    QVector<TOperBtn> m_slots;
    QVector<TOperation> m_ops;
    QVector<TQueueWin> m_wins;
    TWorkTime m_work;
    QStringList m_printLines;
    Prompt m_prompt;
    int m_promptTicks = 0;
    QString m_endTime;
    QDate m_serverDate;
    QTime m_lastCheck;
    int m_gestureTop = 0, m_gestureBottom = 0;
    bool m_positionMode = false;
    bool m_running = false;
    TicketData m_lastTicket;
    QString m_alert;
    QDateTime m_alertSince;
    QTimer m_alertTimer;
    QString m_storeName;
    QByteArray m_ticketSecret;
    // Whether a window has a clerk, as read for earlier tickets, kept while the server
    // watches the store's window rows for this kiosk: any change to them empties it.
    // Kept for a minute at most, for a clerk logged in beside the server (not announced).
    static constexpr int kStaffedTrustMs = 60000;
    QHash<int, bool> m_staffed;
    QElapsedTimer m_staffedSince;
    std::unique_ptr<foundation::ChangeSubscription> m_windowsWatch;
};

} // namespace kiosk
