/*
 * Plays the person at the screen in tests. Each dialog call appends one line to shown and takes
 * its reply from the front of its own queue (answers, inputs or files). A test queues replies in
 * the order the code will ask, runs the code, then compares shown.
 */
#pragma once

#include "foundation/dialogs.h"

#include <QStringList>

// Dialogs for tests: records what would have been shown ("caption|text") and answers
// from a script (IdOk when the script is empty).
class ScriptedDialogs : public foundation::Dialogs {
public:
    int messageBox(const QString &text, const QString &caption, int flags) override
    {
        shown << caption + QLatin1Char('|') + text;
        lastFlags = flags;
        if (answers.isEmpty())
            return (flags & 0xF) == foundation::MbYesNo ? foundation::IdYes : foundation::IdOk;
        return answers.takeFirst();
    }
    bool input(const QString &caption, const QString &prompt, QString &value, bool) override
    {
        shown << caption + QLatin1Char('|') + prompt;
        // An empty queue reads as a cancelled prompt, and value is left as it was.
        if (inputs.isEmpty())
            return false;
        value = inputs.takeFirst();
        return true;
    }

    bool chooseFile(const QString &title, const QString &, const QString &fileName, QString &chosen) override
    {
        shown << QStringLiteral("file|") + title + QLatin1Char('|') + fileName;
        if (files.isEmpty())
            return false;  // cancelled
        chosen = files.takeFirst();
        return true;
    }

    QStringList shown;
    QStringList files;
    QList<int> answers;
    QStringList inputs;
    // Stays -1 until the first messageBox call, so a test can tell that no box was shown.
    int lastFlags = -1;
};
