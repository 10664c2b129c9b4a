#pragma once

#include "terminal/queuelist.h"

#include <QDialog>
#include <QTimer>

namespace terminal {

// The overtime reminder: borderless, on top; closes by itself after AwokeBackTime + 1
// seconds, or at a click or key.
class TFAutoAwoke : public QDialog {
    Q_OBJECT
public:
    TFAutoAwoke(const QString &userName, const QString &text, int backTime, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *) override { close(); }
    void keyPressEvent(QKeyEvent *) override { close(); }

private:
    Reminder m_reminder;
    QTimer m_timer;
};

} // namespace terminal
