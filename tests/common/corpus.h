#pragma once

#include <QFile>
#include <QStringList>

// The statement corpus (tests/database/corpus.sql): every statement text the programs
// send, as batches separated by lines holding only GO.
inline QStringList corpusStatements()
{
    QFile file(qEnvironmentVariable("HQ_SOURCE_DIR") + QStringLiteral("/tests/database/corpus.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList batches;
    QString current;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed() == QLatin1String("GO")) {
            batches << current;
            current.clear();
        } else {
            current += line + QLatin1Char('\n');
        }
    }
    return batches;
}
