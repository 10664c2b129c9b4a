#pragma once

#include <QString>

// What a waiting call on the application server can watch: the server announces these
// keys for the rows written through it, and the programs name them when they wait.
namespace foundation::changekeys {

// Store and window identifiers as the rows hold them, compared as the database does
// (without regard to case; "05" is window 5).
inline QString storePart(const QString &locateId) { return locateId.trimmed().toLower(); }
inline QString windowPart(const QString &windowId)
{
    bool number = false;
    const qlonglong n = windowId.trimmed().toLongLong(&number);
    return number ? QString::number(n) : windowId.trimmed().toLower();
}

// One window's WindowFlag row (the terminal's answer).
inline QString windowFlag(const QString &locateId, const QString &windowId)
{
    return QStringLiteral("W:") + storePart(locateId) + QLatin1Char('/') + windowPart(windowId);
}
// Any WindowFlag row of the store.
inline QString storeFlags(const QString &locateId) { return QStringLiteral("S:") + storePart(locateId); }
// A WindowFlag row of the store written with anything but an answer: the controller's
// requests, without the answers it and the terminals' readings write.
inline QString storeRequests(const QString &locateId) { return QStringLiteral("R:") + storePart(locateId); }
// Any WindowStatus_Config row of the store (which windows have a clerk).
inline QString storeWindows(const QString &locateId) { return QStringLiteral("C:") + storePart(locateId); }
// A ticket of the store waits that did not before (a new one, or one back in the line).
inline QString storeTickets(const QString &locateId) { return QStringLiteral("Q:") + storePart(locateId); }
// The same for one business of the store (a window hears only of tickets it may take).
inline QString businessTickets(const QString &locateId, const QString &serviceTypeId)
{
    return QStringLiteral("B:") + storePart(locateId) + QLatin1Char('/') + serviceTypeId.trimmed().toLower();
}

} // namespace foundation::changekeys
