#pragma once

#include "database/engine.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>

namespace server {

// What the holder of one key may send. A program class (kiosk, terminal, controller,
// console, reports) sends only the statement shapes of its list; the administrator's
// class and the single key of a server without a keys file send any data statement.
// No class sends schema statements, PRAGMA or catalogue commands.
struct CallerClass {
    QString name;         // "kiosk", "kiosk+terminal", "admin", "any"
    bool anyData = false; // not bound to a list
    QSet<quint64> shapes; // statementShapeHash of the listed shapes and method entries
};

// The shape of a call of a method that takes no statement: "@savedata region regionid".
QString methodEntry(const QString &method, const QString &detail = QString());

// Keys and the classes they stand for. Read once at start; read-only afterwards, so the
// workers share it without locks.
class AccessPolicy {
public:
    // Today's single key (or none): every data statement.
    static AccessPolicy singleKey(const QString &key);
    // A keys file: one "class key" per line ("#" comments; "kiosk+terminal key" for a
    // tool that acts as several programs; class "admin" for queue-sql). Each program
    // class reads its list <listsDir>/<class>.txt, or the lists built into the server
    // when listsDir is empty. False with *error when a file or a list is missing.
    // With learning set a missing list counts as empty (it is about to be made).
    bool load(const QString &keysFile, const QString &listsDir, QString *error, bool learning = false);

    // The class of key; null when the key is wrong (or missing while one is needed).
    const CallerClass *classFor(const QString &key) const;
    bool keyRequired() const { return !m_keys.isEmpty(); }
    bool perProgram() const { return m_perProgram; }

    // Learning mode (regenerating the lists): unlisted shapes pass and are written to
    // file as "class<TAB>shape" lines, once each.
    bool record(const QString &file, QString *error);
    bool recording() const { return m_record != nullptr; }
    void noteShape(const CallerClass &caller, const QString &shape) const;

private:
    struct Key {
        QString key;
        std::shared_ptr<CallerClass> caller;
    };
    QVector<Key> m_keys;
    std::shared_ptr<CallerClass> m_open; // no key configured
    bool m_perProgram = false;
    struct Recorder;
    std::shared_ptr<Recorder> m_record;
};

// The gate of one client statement: refuses what no client may send, and for a caller
// bound to a list what is not in it.
class ClientGate final : public database::StatementGate {
public:
    ClientGate(const CallerClass &caller, bool learning) : m_caller(caller), m_learning(learning) {}
    QString admit(const database::Translation &t) const override;
    // Why the gate refused the statement, for the log; empty when it did not.
    mutable QString refusal;

private:
    const CallerClass &m_caller;
    bool m_learning;
};

} // namespace server
