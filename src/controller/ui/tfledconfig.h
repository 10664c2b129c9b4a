/*
 * Declares the settings dialog, which owns its LedConfig and the AutoStart that LedConfig is
 * given.
 */
#pragma once

#include "controller/ledconfig.h"

#include "foundation/registry.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace controller {

// "系统设置": binds the controls to LedConfig; "确认" writes and ends the program.
class TfLedConfig : public QDialog {
    Q_OBJECT
public:
    TfLedConfig(const QString &appDir, foundation::Gateway &gateway, foundation::Dialogs &dialogs,
                const QString &executable, const QString &currentStore, QWidget *parent = nullptr);
    ~TfLedConfig() override;
    LedConfig &config() { return *m_config; }
    QComboBox *CboLocateNM = nullptr;
    QLineEdit *Edit1 = nullptr;

private:
    void fromValues();
    void toValues();

    // This must stay declared before m_config: members initialise in declaration order, and
    // m_config's LedConfig receives this object.
    foundation::AutoStart m_autoStart;
    std::unique_ptr<LedConfig> m_config;
    // The constructor's helpers fill these in parallel, one pair per control.
    QVector<std::function<void()>> m_load, m_store;
};

} // namespace controller
