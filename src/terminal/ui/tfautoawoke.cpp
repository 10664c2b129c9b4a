/*
 * Shows a borderless reminder with a greeting and enlarged, word-wrapped text. A one-second timer
 * ticks a Reminder built from backTime and closes the dialog when tick() returns true.
 */
#include "tfautoawoke.h"

#include <QLabel>
#include <QVBoxLayout>

namespace terminal {

TFAutoAwoke::TFAutoAwoke(const QString &userName, const QString &text, int backTime, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_reminder(backTime)
{
    setFixedSize(359, 132);
    setStyleSheet(QStringLiteral(
        "QDialog { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff6d5, stop:1 #f7c948); }"
        "QLabel { color: #5a3b00; }"));
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(userName + QStringLiteral(",您好！"));
    auto *str = new QLabel(text);
    str->setWordWrap(true);
    QFont f = str->font();
    // The message text is three points larger than the default font.
    f.setPointSize(f.pointSize() + 3);
    str->setFont(f);
    layout->addWidget(name);
    layout->addWidget(str, 1);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_reminder.tick())
            close();
    });
    m_timer.start();
}

} // namespace terminal
