#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QtEndian>
#include <cstring>

namespace foundation {

// A CBOR encoder for definite-length items straight into a byte array: data packets are
// written value by value, and QCborStreamWriter's device layer costs more than the
// encoding itself there. Writes the same bytes QCborStreamWriter would.
class CborWriter {
public:
    explicit CborWriter(QByteArray *out) : m_out(out) {}

    void startArray(quint64 n) { head(4, n); }
    void startMap(quint64 n) { head(5, n); }
    void endArray() {}
    void endMap() {}
    void append(std::nullptr_t) { m_out->append(char(0xf6)); }
    void append(bool b) { m_out->append(char(b ? 0xf5 : 0xf4)); }
    void append(qint64 v)
    {
        if (v >= 0)
            head(0, quint64(v));
        else
            head(1, quint64(-1 - v));
    }
    void append(double d)
    {
        char buf[9];
        buf[0] = char(0xfb);
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        qToBigEndian(bits, buf + 1);
        m_out->append(buf, 9);
    }
    void append(QLatin1String s)
    {
        // Our keys are ASCII, which is UTF-8 as it stands.
        head(3, quint64(s.size()));
        m_out->append(s.data(), s.size());
    }
    void append(const QString &s)
    {
        const qsizetype n = s.size();
        const QChar *c = s.constData();
        qsizetype i = 0;
        while (i < n && c[i].unicode() < 0x80)
            ++i;
        if (i == n) { // ASCII, the common case: no conversion buffer
            head(3, quint64(n));
            const qsizetype at = m_out->size();
            m_out->resize(at + n);
            char *d = m_out->data() + at;
            for (qsizetype k = 0; k < n; ++k)
                d[k] = char(c[k].unicode());
            return;
        }
        const QByteArray u = s.toUtf8();
        head(3, quint64(u.size()));
        m_out->append(u);
    }
    void append(const QByteArray &b)
    {
        head(2, quint64(b.size()));
        m_out->append(b);
    }

private:
    void head(int major, quint64 n)
    {
        const char m = char(major << 5);
        char buf[9];
        if (n < 24) {
            m_out->append(char(m | char(n)));
        } else if (n <= 0xff) {
            buf[0] = char(m | 24);
            buf[1] = char(n);
            m_out->append(buf, 2);
        } else if (n <= 0xffff) {
            buf[0] = char(m | 25);
            qToBigEndian(quint16(n), buf + 1);
            m_out->append(buf, 3);
        } else if (n <= 0xffffffffu) {
            buf[0] = char(m | 26);
            qToBigEndian(quint32(n), buf + 1);
            m_out->append(buf, 5);
        } else {
            buf[0] = char(m | 27);
            qToBigEndian(n, buf + 1);
            m_out->append(buf, 9);
        }
    }
    QByteArray *m_out;
};

} // namespace foundation
