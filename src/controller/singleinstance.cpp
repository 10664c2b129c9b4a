#include "singleinstance.h"

#include <QLocalSocket>
#include <unistd.h>

namespace controller {

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            emit restoreRequested();
        }
    });
}

QString SingleInstance::defaultName()
{
    // Tests and demos running side by side name their own instance.
    const QString scope = qEnvironmentVariable("HALLQUEUE_INSTANCE");
    return QStringLiteral("hallqueue-ondrell-%1%2")
        .arg(getuid())
        .arg(scope.isEmpty() ? QString() : QLatin1Char('-') + scope);
}

bool SingleInstance::claim()
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(500)) {
        probe.write("restore\n");
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket file left by a crashed instance is stale.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

} // namespace controller
