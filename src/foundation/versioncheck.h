#pragma once

#include <QString>
#include <QStringList>

namespace foundation {

class Dialogs;
class Gateway;

struct VersionCheckResult {
    bool newer = false;
    QString error; // the check failed; the caller decides what to tell
    bool ok() const { return error.isEmpty(); }
};

// Whether UpdateFile holds a newer version of fileName (an executable's name without
// path) than AppDir/UpdateFile.ini records as installed. RemoteCallMode is "1" during
// the query and "0" again afterwards on every path.
VersionCheckResult VersionCheck(Gateway &gateway, const QString &fileName);

// Starting a program beside this one; a fake in tests.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
};

// The login's offer: asks, and on Yes starts the updater (AppDir + "Quillet", when it
// exists) with the file name. True when the program should end.
bool OfferUpdate(Dialogs &dialogs, Launcher &launcher, const QString &appDir, const QString &fileName);

} // namespace foundation
