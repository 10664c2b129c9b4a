#pragma once

#include "led.h"

#include <QHash>
#include <memory>

class QSerialPort;

namespace controller {

// A virtual screen: each drawing replaces <folder>/<kind>-<address>.png, which any
// browser or TV can show.
class FrameDirSender : public LedSender {
public:
    FrameDirSender(QString folder, QString kind, LedWarning warn);
    void dispLed(const QImage &image, int port, int baud, int address, int width, int height) override;
    QString framePath(int address) const;

private:
    QString m_folder;
    QString m_kind;
    LedWarning m_warn;
};

// An LED controller on a serial line. "COMn" maps to a device path ([LED] Com<n> in
// QueueSys.ini, else /dev/ttyS<n-1>). The frame (docs/led-frame.md):
//   0x55 0xAA, address (1 byte), width (2 bytes, big-endian), height (2), format 0x01,
//   payload length (4), payload, XOR of every byte from the address to the payload's end.
//   Format 0x01: 2 bits a pixel (bit 1 red, bit 0 green; yellow = both, black = none),
//   rows top to bottom, 4 pixels a byte, first pixel in the high bits, rows padded to a byte.
class SerialLedSender : public LedSender {
public:
    using PortMap = std::function<QString(int port)>;
    SerialLedSender(PortMap devices, LedWarning warn);
    ~SerialLedSender() override;
    void dispLed(const QImage &image, int port, int baud, int address, int width, int height) override;

    static QByteArray frame(const QImage &image, int address, int width, int height);

private:
    PortMap m_devices;
    LedWarning m_warn;
    QHash<int, QSerialPort *> m_ports;
    QHash<int, bool> m_failed; // warned once per port
};

} // namespace controller
