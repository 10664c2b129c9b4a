#pragma once

// What the TLS tests share: the server's certificate made as the set-up makes it, a
// capture relay, and a thread for the test's own servers (the programs' client blocks
// the test's thread while it waits).

#include "foundation/wire.h"

#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <memory>

// Makes DIR/server.crt and DIR/server.key with scripts/server-cert; the fingerprint the
// clients pin (empty on failure).
inline QString makeServerCertificate(const QString &dir)
{
    QProcess make;
    make.start(qEnvironmentVariable("HQ_SOURCE_DIR") + QStringLiteral("/scripts/server-cert"), {dir});
    if (!make.waitForFinished(30000) || make.exitCode() != 0)
        return {};
    return QString::fromLatin1(make.readAllStandardOutput()).trimmed();
}

// A stand-in server's answer to a request: its first argument as the result, framed.
inline QByteArray echoFrame(const QByteArray &payload)
{
    wire::Request request;
    QString error;
    wire::decodeRequest(payload, &request, &error);
    wire::Reply reply;
    reply.result = request.args.at(0);
    reply.args = request.args;
    return wire::frame(wire::encodeReply(reply));
}

// A relay that keeps every byte the client sent, as a capture on the wire would.
class CaptureRelay : public QTcpServer {
public:
    explicit CaptureRelay(quint16 target) : m_target(target) {}
    QByteArray captured() const
    {
        QMutexLocker lock(&m_mutex);
        return m_captured;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *in = new QTcpSocket(this);
        auto *out = new QTcpSocket(this);
        in->setSocketDescriptor(descriptor);
        out->connectToHost(QHostAddress::LocalHost, m_target);
        connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
            const QByteArray bytes = in->readAll();
            {
                QMutexLocker lock(&m_mutex);
                m_captured += bytes;
            }
            out->write(bytes);
        });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
    }

private:
    quint16 m_target;
    mutable QMutex m_mutex;
    QByteArray m_captured;
};

// Servers of the test (the relay, stand-ins) on one thread of their own; they are
// deleted there.
class ServerThread {
public:
    ~ServerThread()
    {
        for (QTcpServer *s : m_servers)
            QMetaObject::invokeMethod(
                s, [s] { delete s; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // Listens on 127.0.0.1 and moves the server to the thread; its port.
    template <typename Server>
    Server *add(std::unique_ptr<Server> server)
    {
        server->listen(QHostAddress::LocalHost);
        server->moveToThread(&m_thread);
        if (!m_thread.isRunning())
            m_thread.start();
        m_servers.push_back(server.get());
        return server.release();
    }

private:
    QThread m_thread;
    std::vector<QTcpServer *> m_servers;
};
