/*
 * Builds the routine registry once, on first use, from the queue and report routines. `runCall`
 * dispatches each call. `sp_attach_db` goes to the catalogue hook, a registered name goes to
 * `runRoutine`, and an unknown name in a scalar select runs as a native query. `runRoutine` wraps
 * each body in one transaction. A reader that asks for the write lock is rolled back and run again
 * from the start as a writer.
 */
#include "routines.h"

#include "queueroutines.h"
#include "reportroutines.h"

namespace database {

const RoutineRegistry &RoutineRegistry::standard()
{
    static const RoutineRegistry registry = [] {
        RoutineRegistry r;
        registerQueueRoutines(r);
        registerReportRoutines(r);
        return r;
    }();
    return registry;
}

Result runRoutine(Engine &engine, const QString &name, const Routine &routine, const RoutineCall &call)
{
    // Only too few arguments are refused. Extra arguments reach the body, and `arg()` past the end
    // gives empty text.
    if (call.args.size() < routine.minArgs)
        return Result::failure(QStringLiteral("Procedure or function '%1' expects %2 parameters; %3 were supplied.")
                                   .arg(name)
                                   .arg(routine.minArgs)
                                   .arg(call.args.size()));
    bool write = routine.access == Routine::Write;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Example: with `storeArg` 1 and args ("7", " S01 "), the lock scope is store "S01".
        // `kAnyStore`, or an index beyond the supplied arguments, gives the default scope.
        const WriteScope scope = routine.storeArg == Routine::kTicketRows ? WriteScope::rows()
                                 : routine.storeArg >= 0 && routine.storeArg < call.args.size()
                                     ? WriteScope(call.args.at(routine.storeArg).toString().trimmed())
                                     : WriteScope();
        Result r = engine.begin(write, scope);
        if (!r.ok())
            return r;
        RoutineContext ctx(engine, call, write);
        r = routine.body(ctx);
        // This is tested before `r.ok()` because `needWrite` returns a failure. Testing `r.ok()`
        // first would report that failure instead of retrying. The retry happens only when the
        // routine did not already hold the write lock.
        if (ctx.wantsWrite() && !write) {
            engine.rollback();
            write = true;
            continue;
        }
        if (!r.ok()) {
            engine.rollback();
            return r;
        }
        // A failed commit replaces the body's result, so no caller sees rows from effects that
        // were not kept.
        const Result c = engine.commit();
        if (!c.ok())
            return c;
        return r;
    }
    return Result::failure(QStringLiteral("Procedure '%1' could not take the write lock").arg(name));
}

Result Engine::runCall(const Translation &t)
{
    const RoutineCall &call = t.call;
    // `sp_attach_db` skips the registry and `runRoutine`'s transaction entirely.
    if (call.name.compare(QLatin1String("sp_attach_db"), Qt::CaseInsensitive) == 0)
        return runCatalog(nullptr, &call);
    const Routine *routine = RoutineRegistry::standard().find(call.name);
    if (!routine) {
        // select fn(…) naming no routine of ours is an ordinary query (GetDate() …).
        if (call.scalar)
            return executeNative(t.sql, t.binds);
        return Result::failure(QStringLiteral("Could not find stored procedure '%1'.").arg(call.name));
    }
    Result r = runRoutine(*this, call.name, *routine, call);
    if (r.ok() && call.scalar && r.hasResultSet && !r.columns.isEmpty())
        r.columns[0].name = QString(); // select fn(…) yields one unnamed column
    return r;
}

Result Engine::runCatalog(const CatalogCommand *cmd, const RoutineCall *call)
{
    if (!m_catalog)
        return Result::failure(QStringLiteral("CREATE DATABASE, RESTORE DATABASE and sp_attach_db must be run "
                                              "on the master database of a server."));
    if (inTransaction())
        return Result::failure(QStringLiteral("A catalogue statement cannot run inside a transaction."));
    // Only one input carries meaning. With a command, the call pointer is null; otherwise a
    // default `CatalogCommand` accompanies the call.
    return m_catalog(cmd ? *cmd : CatalogCommand(), cmd ? nullptr : call);
}

} // namespace database
