#pragma once

#include "engine.h"

#include <QHash>
#include <functional>

namespace database {

// What a routine sees: the call's arguments and the connection it runs on. Routines
// write T-SQL through the same bridge as the programs, so one body serves every engine.
class RoutineContext {
public:
    RoutineContext(Engine &engine, const RoutineCall &call, bool writable)
        : m_engine(engine), m_call(call), m_writable(writable)
    {}

    QString arg(int i) const { return i < m_call.args.size() ? m_call.args.at(i).toString() : QString(); }
    QVariant named(const QString &name) const { return m_call.named.value(name.toLower()); }
    int argCount() const { return m_call.args.size(); }
    Result exec(const QString &tsql) { return m_engine.execute(tsql); }
    Result exec(const SqlStatement &statement) { return m_engine.executeStatement(statement); }
    Engine &engine() { return m_engine; }

    // A routine started as a reader that finds it must write asks to be run again
    // under the write lock; it is then re-run from the start, atomically.
    bool writable() const { return m_writable; }
    Result needWrite()
    {
        m_wantsWrite = true;
        return Result::failure(QStringLiteral("routine needs the write lock"));
    }
    bool wantsWrite() const { return m_wantsWrite; }

private:
    Engine &m_engine;
    const RoutineCall &m_call;
    bool m_writable;
    bool m_wantsWrite = false;
};

struct Routine {
    enum Access { Read, Write };
    Access access = Read;
    int minArgs = 0;
    std::function<Result(RoutineContext &)> body;
    // The argument naming the store the routine writes in; kAnyStore when it may write
    // anywhere (it then waits for every other writer); kTicketRows when it writes only
    // rows of the ticket it names, whatever its store (it waits for a writer of the whole
    // database only).
    static constexpr int kAnyStore = -1;
    static constexpr int kTicketRows = -2;
    int storeArg = kAnyStore;
    // A few short statements on one store's rows, asked for all the time by the hall's
    // programs: the application server may run it among other calls in one transaction
    // of its writing connection. Long reading routines (the reports) run on their own.
    bool brief = false;
};

// Routines by name, matched without regard to case.
class RoutineRegistry {
public:
    void add(const QString &name, Routine routine) { m_routines.insert(name.toLower(), std::move(routine)); }
    const Routine *find(const QString &name) const
    {
        auto it = m_routines.constFind(name.toLower());
        return it == m_routines.constEnd() ? nullptr : &it.value();
    }
    QStringList names() const { return m_routines.keys(); }

    // Every routine of the "Queue" database.
    static const RoutineRegistry &standard();

private:
    QHash<QString, Routine> m_routines;
};

// Runs a routine in one transaction: all of its effects or none.
Result runRoutine(Engine &engine, const QString &name, const Routine &routine, const RoutineCall &call);

} // namespace database
