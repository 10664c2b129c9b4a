#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;

namespace kiosk {

// "身份验证": the administrator's exit password on a touch keypad.
class TFPass : public QDialog {
    Q_OBJECT
public:
    TFPass(QString password, std::function<void()> onRight, QWidget *parent = nullptr);
    QLineEdit *Edit1 = nullptr;
    void press(const QString &key); // "0" … "9", "确 认", "取 消"

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QString m_password;
    std::function<void()> m_onRight;
    bool m_confirmed = false;
};

} // namespace kiosk
