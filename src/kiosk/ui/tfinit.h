#pragma once

#include <QDialog>
#include <QTime>
#include <QTimer>
#include <functional>

class QLabel;

namespace kiosk {

// "取号终端" start window: connects (every 2 s until it works), then runs the main
// screen for the day.
class TFInit : public QDialog {
    Q_OBJECT
public:
    // connect(): empty on success. runMain(): shows the main screen modally.
    TFInit(std::function<QString()> connect, std::function<void()> runMain, std::function<void()> databaseSetup,
           QWidget *parent = nullptr);
    QLabel *LError = nullptr;
    QLabel *LBTittle = nullptr;
    int attempts() const { return m_attempts; }
    void TimerInitTimer();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void setup();
    std::function<QString()> m_connect;
    std::function<void()> m_runMain, m_databaseSetup;
    QTimer m_timerInit;
    QTime m_start;
    int m_attempts = 0;
    QLabel *m_elapsed = nullptr;
};

} // namespace kiosk
