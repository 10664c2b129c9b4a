#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A field of a process's /proc status in kB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline long statusKb(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Resident memory of a process in kB, from /proc; -1 when it cannot be read.
inline long rssKb(qint64 pid) { return statusKb(pid, "VmRSS:"); }
