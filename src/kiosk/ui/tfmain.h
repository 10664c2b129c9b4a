/*
 * Declares the kiosk's main touch dialog. It works on a KioskCore held by reference, so the core
 * must outlive the dialog. The two optional callbacks in Actions are handed in at construction and
 * kept by value. Callers reach the child widgets through accessors: buttons and corners are
 * numbered from 1, the prompt box and the day timer's state are exposed, and the alert box is held
 * through a QPointer, which reads null once the box is destroyed.
 */
#pragma once

#include "kiosk/kioskcore.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;

namespace kiosk {

class TFPass;

// The kiosk's full-screen touch form: title, notice, twelve business buttons, the prompt
// box, invisible corner buttons and the staff's popup menu.
class TFMain : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> settings;       // "参数设置"
        std::function<void()> templateEditor; // "打印模板设置"
    };
    TFMain(KioskCore &core, const KioskLayout &layout, const QString &appDir, Actions actions,
           QWidget *parent = nullptr);
    ~TFMain() override;

    // Slot 1 is the first element; at() asserts in debug builds when slot is 0 or past the list's
    // size.
    QPushButton *button(int slot) const { return m_buttons.at(slot - 1); }
    QPushButton *corner(int n) const { return m_corners.at(n - 1); }
    QGroupBox *prompt() const { return m_prompt; }
    bool dayTimerRunning() const { return m_timerTime.isActive(); }
    QMessageBox *alertBox() const { return m_alertBox; }
    void togglePositionMode();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refresh();
    void placeButtons();
    void showAlert();

    KioskCore &m_core;
    Actions m_actions;
    QString m_title;
    QLabel *m_background = nullptr, *m_title1 = nullptr, *m_title2 = nullptr, *m_notice = nullptr, *m_endTime = nullptr;
    QVector<QPushButton *> m_buttons;
    QVector<QPushButton *> m_corners;
    QGroupBox *m_prompt = nullptr;
    QLabel *m_num = nullptr, *m_oper = nullptr, *m_win = nullptr, *m_iden = nullptr, *m_wait = nullptr,
           *m_hint = nullptr, *m_time = nullptr;
    QTimer m_timerPropmt, m_timerTime;
    TFPass *m_pass = nullptr;
    QPoint m_dragOffset;
    QPixmap m_backPixmap;
    QPointer<QMessageBox> m_alertBox;
};

} // namespace kiosk
