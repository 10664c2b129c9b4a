#pragma once

#include "requesthandler.h"

#include "database/changefeed.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace database {
class SqliteEngine;
}

namespace server {

class ChangeHub;
struct ServerConfig;

// Opens a worker's or the writer's connection as the server configures it, with the
// feed of what it writes on the embedded database (null on PostgreSQL, whose changes
// come by its listener). Null with *error on failure.
std::unique_ptr<database::Engine> openServerConnection(const ServerConfig &config,
                                                       std::unique_ptr<database::SqliteChangeFeed> *feed,
                                                       QString *error);

// The embedded database lets one connection write at a time, whatever the threads: the
// workers' connections took turns at its write lock, each paying for the turn (the
// lock, the log's shared memory, a page cache dropped whenever another had written),
// and the server never used more than one core. With this writer (--write-batches) the
// workers hand every write call, and every brief routine of the hall, to one thread and
// its one connection, and keep the network and the reading of statements. The calls that queue up meanwhile run
// in one transaction, each in a savepoint of its own (a failing call is undone alone),
// and are answered after the common commit: an answer never reports what a crash could
// still take back. The rows, and the order of the calls, are as if each ran alone.
class BatchWriter {
public:
    using Done = std::function<void(const wire::Reply &reply, const QString &refusal)>;

    BatchWriter(const ServerConfig &config, const RequestHandler &handler, ChangeHub &hub);
    ~BatchWriter();

    void start();
    // From any thread: done is called once, from the writer's thread, with the answer.
    void submit(wire::Request request, Done done);
    // From the stopping thread: the statement running now ends, the calls still queued
    // are answered that the server stops.
    void interrupt();
    // Returns the calls run.
    quint64 stop();
    // For the server's stop line: batches run, and the longest a call waited for its
    // answer from being handed over (ms).
    QString summary() const;

    // The most calls of one transaction: a long queue is taken in turns, so that the
    // first of it is answered soon.
    static constexpr int kMaxBatch = 128;

private:
    struct Job {
        wire::Request request;
        Done done;
        wire::Reply reply;
        QString refusal;
        std::chrono::steady_clock::time_point queued;
    };
    void run();
    void runBatch(std::vector<Job> &jobs);
    bool openConnection(QString *error);

    const ServerConfig &m_config;
    const RequestHandler &m_handler;
    ChangeHub &m_hub;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
    std::mutex m_dbLock; // m_db is made and used in the writer's thread, interrupted from the stopping one
    std::unique_ptr<database::Engine> m_db;
    database::SqliteEngine *m_sqlite = nullptr; // m_db as the embedded engine
    std::unique_ptr<database::SqliteChangeFeed> m_feed;
    quint64 m_calls = 0;
    quint64 m_batches = 0;
    qint64 m_longestWaitUs = 0, m_longestBatchUs = 0;
};

} // namespace server
