/*
 * Declares the store-selection dialog, which owns its KioskConfig and hands it out by reference
 * through config(); the store combo and its read-only number edit are public.
 */
#pragma once

#include "kiosk/kioskconfig.h"

#include "foundation/registry.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLineEdit;

namespace kiosk {

// "选取门店": the kiosk's settings dialog over KioskConfig.
class TForm1 : public QDialog {
    Q_OBJECT
public:
    TForm1(const QString &appDir, foundation::Gateway &gateway, foundation::Dialogs &dialogs, const QString &executable,
           int backTime, QWidget *parent = nullptr);
    ~TForm1() override;
    KioskConfig &config() { return *m_config; }
    QComboBox *ComboBox1 = nullptr;
    QLineEdit *Edit1 = nullptr;

private:
    foundation::AutoStart m_autoStart;
    std::unique_ptr<KioskConfig> m_config;
};

} // namespace kiosk
