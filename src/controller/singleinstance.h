#pragma once

#include <QLocalServer>
#include <QObject>

namespace controller {

// One controller per computer: the first instance listens on a local socket; a second
// one asks it to show itself and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject *parent = nullptr);
    // True when this process is the only instance (and now listens); false when another
    // one runs (it has been asked to restore its window).
    bool claim();
    // Per user (the same computer may host several logins); $HALLQUEUE_INSTANCE scopes it
    // further for tests and demos that run side by side.
    static QString defaultName();

signals:
    void restoreRequested();

private:
    QString m_name;
    QLocalServer m_server;
};

} // namespace controller
