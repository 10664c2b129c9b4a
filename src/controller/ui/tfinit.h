#pragma once

#include "controller/startsequence.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class QLabel;

namespace controller {

// "排队系统控制后台" start window: retries the database connection every second and
// then hands over to the main window.
class TFInit : public QDialog {
    Q_OBJECT
public:
    using MainFactory = std::function<void()>; // creates and runs the main window
    TFInit(StartSequence &sequence, const QString &appDir, MainFactory startMain, std::function<void()> databaseSetup,
           QWidget *parent = nullptr);
    QLabel *warning() const { return m_warning; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void TimerInitTimer();

    StartSequence &m_sequence;
    MainFactory m_startMain;
    std::function<void()> m_databaseSetup;
    QTimer m_timerPro, m_timerInit;
    QLabel *m_progress[2] = {};
    QLabel *m_state[2] = {};
    QLabel *m_warning = nullptr;
};

} // namespace controller
