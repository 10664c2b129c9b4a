#include "batchwriter.h"

#include "changehub.h"
#include "queueserver.h"

#include "database/sqliteengine.h"

namespace server {

namespace {

QString stoppingError() { return QStringLiteral("The server is stopping."); }

} // namespace

std::unique_ptr<database::Engine> openServerConnection(const ServerConfig &config,
                                                       std::unique_ptr<database::SqliteChangeFeed> *feed,
                                                       QString *error)
{
    database::OpenOptions o;
    o.busyTimeoutMs = config.busyTimeoutMs;
    std::unique_ptr<database::Engine> db = database::openDatabase(config.location, error, o);
    if (!db)
        return nullptr;
    db->setLimits(config.limits);
    *feed = database::SqliteChangeFeed::install(*db, error);
    if (!error->isEmpty())
        return nullptr;
    return db;
}

BatchWriter::BatchWriter(const ServerConfig &config, const RequestHandler &handler, ChangeHub &hub)
    : m_config(config), m_handler(handler), m_hub(hub)
{}

BatchWriter::~BatchWriter() { stop(); }

void BatchWriter::start()
{
    m_thread = std::thread([this] { run(); });
}

void BatchWriter::submit(wire::Request request, Done done)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_stopping) {
            m_jobs.push_back(Job{std::move(request), std::move(done), {}, {}, std::chrono::steady_clock::now()});
            m_ready.notify_one();
            return;
        }
    }
    wire::Reply r;
    r.error = stoppingError();
    done(r, QString());
}

void BatchWriter::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_ready.notify_one();
    std::lock_guard<std::mutex> lock(m_dbLock);
    if (m_db)
        m_db->interrupt();
}

quint64 BatchWriter::stop()
{
    if (!m_thread.joinable())
        return m_calls;
    interrupt();
    m_thread.join();
    return m_calls;
}

void BatchWriter::run()
{
    for (;;) {
        std::vector<Job> jobs;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                jobs.assign(std::make_move_iterator(m_jobs.begin()), std::make_move_iterator(m_jobs.end()));
                m_jobs.clear();
            } else {
                const std::size_t n = std::min<std::size_t>(m_jobs.size(), kMaxBatch);
                jobs.assign(std::make_move_iterator(m_jobs.begin()), std::make_move_iterator(m_jobs.begin() + n));
                m_jobs.erase(m_jobs.begin(), m_jobs.begin() + n);
            }
        }
        if (jobs.empty())
            break; // stopping, and nothing was left
        const auto start = std::chrono::steady_clock::now();
        runBatch(jobs);
        const auto end = std::chrono::steady_clock::now();
        const auto us = [](auto d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
        ++m_batches;
        m_longestBatchUs = std::max<qint64>(m_longestBatchUs, us(end - start));
        m_longestWaitUs = std::max<qint64>(m_longestWaitUs, us(end - jobs.front().queued));
        for (Job &j : jobs)
            j.done(j.reply, j.refusal);
        // Announced once committed, so that whoever is woken reads the rows as written,
        // and once the batch is answered: a clerk whose call found no ticket hears of the
        // ticket written later in the same batch only after that answer, as it would
        // had the calls run one by one (told before it, its program would take the news
        // for what the answer already covered, and wait for the next change).
        m_hub.announce(m_feed ? m_feed->take() : QVector<database::RowChange>());
    }
    std::lock_guard<std::mutex> lock(m_dbLock);
    m_db.reset(); // before the feed its triggers write to
    m_feed.reset();
}

QString BatchWriter::summary() const
{
    return QStringLiteral("%1 calls written in %2 batches (the longest %3 ms; a call waited at most %4 ms)")
        .arg(m_calls)
        .arg(m_batches)
        .arg(m_longestBatchUs / 1000.0, 0, 'f', 1)
        .arg(m_longestWaitUs / 1000.0, 0, 'f', 1);
}

bool BatchWriter::openConnection(QString *error)
{
    std::lock_guard<std::mutex> lock(m_dbLock);
    if (m_stopping) {
        *error = stoppingError();
        return false;
    }
    if (m_db)
        return true;
    m_db = openServerConnection(m_config, &m_feed, error);
    m_sqlite = dynamic_cast<database::SqliteEngine *>(m_db.get());
    if (!m_sqlite) {
        if (error->isEmpty())
            *error = QStringLiteral("Calls are batched on the embedded database only.");
        m_db.reset();
        m_feed.reset();
        return false;
    }
    return true;
}

void BatchWriter::runBatch(std::vector<Job> &jobs)
{
    const auto failAll = [&jobs](std::size_t from, std::size_t to, const QString &why) {
        for (std::size_t i = from; i < to; ++i)
            if (jobs[i].reply.error.isEmpty() && jobs[i].refusal.isEmpty()) {
                jobs[i].reply = wire::Reply();
                jobs[i].reply.error = why;
            }
    };
    QString error;
    if (!openConnection(&error)) {
        failAll(0, jobs.size(), error);
        return;
    }
    // A connection of this process waiting for the write lock (a report writing its
    // month sums) goes first: the batches would otherwise follow each other without a gap.
    database::SqliteEngine::yieldToWaiters(5);
    database::Result open = m_sqlite->beginBatch();
    std::size_t first = 0; // the first call of the open transaction
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!open.ok()) {
            failAll(i, jobs.size(), open.error);
            return;
        }
        Job &j = jobs[i];
        ++m_calls;
        if (!m_sqlite->beginBatchCall()) {
            m_sqlite->abandonBatch();
            failAll(first, jobs.size(), QStringLiteral("The database \"%1\" could not take the call.").arg(m_db->location()));
            return;
        }
        j.reply = m_handler.handle(j.request, *m_db, &j.refusal, nullptr);
        if (m_sqlite->endBatchCall(j.reply.error.isEmpty()))
            continue;
        // The file's error (a full disk, an I/O error) took the transaction, and with it
        // what the calls before this one wrote: they are told so, and the rest go on in
        // a new transaction.
        const QString why = j.reply.error.isEmpty()
                                ? QStringLiteral("The database \"%1\" could not keep the call.").arg(m_db->location())
                                : j.reply.error;
        failAll(first, i + 1, why);
        m_sqlite->abandonBatch();
        m_feed->take();
        first = i + 1;
        if (first < jobs.size())
            open = m_sqlite->beginBatch();
    }
    if (first < jobs.size()) {
        const database::Result c = m_sqlite->commitBatch();
        if (!c.ok())
            failAll(first, jobs.size(), c.error);
    }
}

} // namespace server
