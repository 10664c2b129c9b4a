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
// CPU time a process has used (user and system), in clock ticks (sysconf(_SC_CLK_TCK)
// per second); 0 when it cannot be read.
inline qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // utime and stime are the 14th and 15th fields, counted after the ")" that ends the name.
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}
