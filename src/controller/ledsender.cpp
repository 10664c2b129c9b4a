/*
 * Provides two LedSender targets. FrameDirSender saves each screen image as one PNG file per
 * address. SerialLedSender encodes the image as a frame and writes it to a serial port, which it
 * opens on first use and keeps open. Both report failures through a LedWarning callback that may
 * be empty.
 */
#include "ledsender.h"

#include <QDir>
#include <QSaveFile>
#include <QSerialPort>
#include <QtEndian>

namespace controller {

FrameDirSender::FrameDirSender(QString folder, QString kind, LedWarning warn)
    : m_folder(std::move(folder)), m_kind(std::move(kind)), m_warn(std::move(warn))
{
    // Creates the folder and any parents up front; if that fails, the later saves fail and warn.
    QDir().mkpath(m_folder);
}

QString FrameDirSender::framePath(int address) const
{
    return m_folder + QLatin1Char('/') + m_kind + QLatin1Char('-') + QString::number(address) + QStringLiteral(".png");
}

// Port, baud and size are ignored, and the image is saved at its own size. QSaveFile writes to a
// temporary file and commit renames it into place, so a reader never sees a half-written PNG.
void FrameDirSender::dispLed(const QImage &image, int, int, int address, int, int)
{
    QSaveFile f(framePath(address));
    if (!f.open(QIODevice::WriteOnly) || !image.save(&f, "PNG") || !f.commit()) {
        if (m_warn)
            m_warn(QStringLiteral("屏幕画面写入失败：%1").arg(framePath(address)));
    }
}

SerialLedSender::SerialLedSender(PortMap devices, LedWarning warn)
    : m_devices(std::move(devices)), m_warn(std::move(warn))
{}

SerialLedSender::~SerialLedSender() { qDeleteAll(m_ports); }

QByteArray SerialLedSender::frame(const QImage &image, int address, int width, int height)
{
    // A zero or negative size still yields a 1x1 frame.
    const int w = qMax(1, width), h = qMax(1, height);
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    // Four pixels a byte, rounded up: width 10 gives 3 bytes a row, and the last byte holds two
    // pixels and four zero bits.
    const int rowBytes = (w + 3) / 4;
    QByteArray payload(rowBytes * h, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixels beyond the image's own size are sent black.
            const QRgb c = (x < img.width() && y < img.height()) ? img.pixel(x, y) : qRgb(0, 0, 0);
            // Each channel is cut at 128. Orange (255,165,0) gives red and green, 3, which is
            // yellow; blue is dropped.
            const int bits = (qRed(c) >= 128 ? 2 : 0) | (qGreen(c) >= 128 ? 1 : 0);
            // Pixel x lands at shift 6-2*(x%4): x=0 in bits 7-6 and x=3 in bits 1-0.
            payload[y * rowBytes + x / 4] = char(payload.at(y * rowBytes + x / 4) | (bits << (6 - 2 * (x % 4))));
        }
    }
    QByteArray out;
    out.append(char(0x55)).append(char(0xAA));
    const qsizetype start = out.size();
    out.append(char(address & 0xff));
    char buf[4];
    qToBigEndian(quint16(w), buf);
    out.append(buf, 2);
    qToBigEndian(quint16(h), buf);
    out.append(buf, 2);
    out.append(char(0x01));
    qToBigEndian(quint32(payload.size()), buf);
    out.append(buf, 4);
    out.append(payload);
    char sum = 0;
    for (qsizetype i = start; i < out.size(); ++i)
        sum = char(sum ^ out.at(i));
    out.append(sum);
    return out;
}

void SerialLedSender::dispLed(const QImage &image, int port, int baud, int address, int width, int height)
{
    // A port that failed to open is tried again on every call, but m_failed allows only one
    // warning for it. The baud rate of the first successful open stays in use.
    QSerialPort *sp = m_ports.value(port);
    if (!sp) {
        sp = new QSerialPort;
        sp->setPortName(m_devices(port));
        sp->setBaudRate(baud);
        if (!sp->open(QIODevice::WriteOnly)) {
            if (!m_failed.value(port) && m_warn)
                m_warn(QStringLiteral("COM%1 (%2) 无法打开：%3").arg(port).arg(sp->portName(), sp->errorString()));
            m_failed.insert(port, true);
            delete sp;
            return;
        }
        m_ports.insert(port, sp);
    }
    sp->write(frame(image, address, width, height));
    // Blocks up to two seconds so frames are not queued faster than the line drains. Its result is
    // not checked.
    sp->waitForBytesWritten(2000);
}

} // namespace controller
