#pragma once

#include <QString>

// HQ_PUSH=0 (the tests' polling runs): the programs poll their rows, as before answers
// were pushed.
inline bool pushAnswers()
{
    return qEnvironmentVariable("HQ_PUSH") != QLatin1String("0");
}
// The MidSys.ini [Connect] line that says so.
inline QString pushSetting()
{
    return QStringLiteral("PushAnswers=%1\n").arg(pushAnswers() ? 1 : 0);
}
