#pragma once

#include <QString>

namespace foundation {

// Message-box flags and answers with the values the programs have always passed.
enum MessageBoxFlag : int {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbYesNoCancel = 0x3,
    MbYesNo = 0x4,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconWarning = 0x30,
    MbIconInformation = 0x40,
};
enum MessageBoxAnswer : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

// Everything a program asks or tells a person goes through here: a Qt implementation
// in the programs, a scripted one in tests.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows text with caption; flags choose buttons and icon. Returns the answer.
    virtual int messageBox(const QString &text, const QString &caption, int flags) = 0;
    // Asks for one line of text; false when cancelled. password hides what is typed.
    virtual bool input(const QString &caption, const QString &prompt, QString &value, bool password = false) = 0;
    // An open-file dialog; false when cancelled. chosen may come back empty.
    virtual bool chooseFile(const QString &title, const QString &startDir, const QString &fileName,
                            QString &chosen) = 0;

    void inform(const QString &text, const QString &caption) { messageBox(text, caption, MbOk | MbIconInformation); }
    void warn(const QString &text, const QString &caption) { messageBox(text, caption, MbOk | MbIconWarning); }
    bool ask(const QString &text, const QString &caption)
    {
        return messageBox(text, caption, MbYesNo | MbIconQuestion) == IdYes;
    }
};

} // namespace foundation
