#pragma once

#include "controller/queuecontroller.h"
#include "kiosk/kioskcore.h"
#include "terminal/callterminal.h"

#include "foundation/dialogs.h"
#include "foundation/gateway.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <memory>
#include <vector>

namespace sim {

struct Options {
    int stores = 1;               // stores created by the simulation (S0001 …); 0: the demo store 000001
    int firstStore = 1;           // number of the first created store: several simulations share one server
    QString latencyFile;          // when set, every call latency (ms) is written there, one per line
    int windows = 3;              // windows per created store
    double minutes = 1;           // how long customers arrive
    double arrivalsPerMinute = 6; // per business and store
    double serviceSeconds = 20;   // mean service time
    bool controllers = true;      // run a controller per store inside the simulation
    bool quiet = false;           // no road lines, only progress and summary
    bool autoCall = false;        // clerks accept automatic calling when nobody waits
    double rampSeconds = 0;       // clerks reach their desks over this time; measured after it
    quint32 seed = 1;
};

// Answers every question a clerk or the kiosk is asked: wait for the controller, no
// automatic calling (the clerk calls again a little later) unless autoCall.
class AutoDialogs : public foundation::Dialogs {
public:
    bool autoCall = false;
    int messageBox(const QString &text, const QString &, int flags) override;
    bool input(const QString &, const QString &, QString &, bool) override { return false; }
    bool chooseFile(const QString &, const QString &, const QString &, QString &) override { return false; }
    QStringList messages;
};

// A hall (or many) driven by the real core classes of the kiosk, the terminals and the
// controller, against one gateway.
class Simulation : public QObject {
    Q_OBJECT
public:
    // printer: where the kiosks' tickets go; none prints nothing.
    Simulation(foundation::Gateway &gateway, Options options, QTextStream &out,
               kiosk::TicketPrinter *printer = nullptr);
    ~Simulation() override;
    // Creates the stores (when asked), logs the clerks in and starts the day.
    QString prepare();
    void start();
    // The summary; true when the run was sound (no ticket twice, served tickets in order).
    bool summary();

signals:
    void finished();

private:
    struct Desk;
    struct Store;
    QString createStore(const QString &id);
    QString openStore(const QString &id);
    QString seatClerks(Store &s);
    void road(const QString &line);
    void arrive(Store &s, int business);
    void scheduleArrival(Store &s, int business);
    void deskChanged(Desk &d);
    void nextCall(Desk &d, int delayMs);
    double exponential(double mean);
    quint64 serverCalls();

    foundation::Gateway &m_gateway;
    Options m_options;
    kiosk::TicketPrinter *m_printer;
    QTextStream &m_out;
    AutoDialogs m_dialogs;
    QRandomGenerator m_random;
    QTemporaryDir m_kioskDir; // the kiosks' PrintSys.ini: every business on a button
    std::vector<std::unique_ptr<Store>> m_stores;
    QElapsedTimer m_clock;
    QTimer m_progress;
    qint64 m_lastProgressMs = 0;
    quint64 m_lastProgressCalls = 0;
    qint64 m_lastProgressWaitNs = 0;
    QTimer m_end;
    bool m_arriving = false;
    bool m_closing = false;
    int m_issued = 0, m_called = 0, m_finishedServices = 0;
    int m_notIssued = 0; // taps the kiosk answered without a ticket (server away)
    std::vector<double> m_callLatency, m_waiting;
    std::vector<double> m_autoLatency; // automatic calling: ticket issued → number shown
    // When each of them came, in ms after the ramp: the span after it shows whether the
    // start-up left a backlog behind.
    std::vector<qint64> m_callAt, m_autoAt;
    QStringList m_committed;           // tickets whose issue reported no failure
    quint64 m_callsAtRampEnd = 0, m_callsAtDoorClose = 0; // calls to the server, watcher's included
    qint64 m_rampEndMs = 0, m_doorCloseMs = 0;
    qint64 m_startEpochMs = 0;
    QHash<QString, QString> m_calledAt; // ticket → store and window that called it first
    int m_calledTwice = 0;              // tickets a second window called as well
};

} // namespace sim
