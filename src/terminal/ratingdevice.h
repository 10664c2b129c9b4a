#pragma once

#include "callterminal.h"

#include <QSerialPort>

namespace terminal {

// The rating device on a serial line: 9600 baud 8N1, XON/XOFF, DTR and RTS on. "COMn"
// is the device [SYSTEM] COMDevice when set, else /dev/ttyS<n-1>; a path is used as it is.
class SerialRatingPort : public QObject, public RatingPort {
    Q_OBJECT
public:
    explicit SerialRatingPort(QObject *parent = nullptr);
    static QString devicePath(const QString &comPort, const QString &configuredDevice);
    bool open(const QString &device);
    void close() { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    bool writeByte(char byte) override;

signals:
    void byteReceived(char byte); // the first byte of each block

private:
    QSerialPort m_port;
};

} // namespace terminal
