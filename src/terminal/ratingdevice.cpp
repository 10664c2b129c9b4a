/*
 * Wraps a serial port that talks to the rating device. It maps a configured COM name to a device
 * path, opens the line, writes single bytes and passes on each incoming byte.
 */
#include "ratingdevice.h"

namespace terminal {

SerialRatingPort::SerialRatingPort(QObject *parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        const QByteArray block = m_port.readAll();
        if (!block.isEmpty())
            emit byteReceived(block.at(0)); // the rest of a block is ignored
    });
}

QString SerialRatingPort::devicePath(const QString &comPort, const QString &configuredDevice)
{
    if (!configuredDevice.isEmpty())
        return configuredDevice;
    if (comPort.startsWith(QLatin1Char('/')))
        return comPort;
    // The digits after the first three characters are read as a port number, which counts from 1.
    // For example, "COM3" becomes /dev/ttyS2. Text that does not parse, or a number of 0 or below,
    // falls back to /dev/ttyS0.
    bool ok = false;
    const int n = comPort.mid(3).toInt(&ok);
    return QStringLiteral("/dev/ttyS%1").arg(ok && n > 0 ? n - 1 : 0);
}

bool SerialRatingPort::open(const QString &device)
{
    // The port is closed first so that opening it again applies the new name and settings.
    m_port.close();
    m_port.setPortName(device);
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::SoftwareControl);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    // DTR and RTS can only be raised on an open port.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    return true;
}

bool SerialRatingPort::writeByte(char byte)
{
    if (!m_port.isOpen())
        return false;
    // A partial or failed write returns false.
    if (m_port.write(&byte, 1) != 1)
        return false;
    m_port.flush(); // hand it to the line now, not at the next turn of the event loop
    return true;
}

} // namespace terminal
