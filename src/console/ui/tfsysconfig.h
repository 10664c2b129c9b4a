/*
 * Declares the system configuration dialog, a QDialog built on a SysConfig, with public widgets
 * for its pages and the handler for one button. Private builders make the print, voice and hours
 * pages; showStore and toConfig sit between the widgets and the configuration.
 */
#pragma once

#include "console/sysconfig.h"

#include <QDialog>

class QAbstractItemDelegate;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace foundation {
class RecordSetModel;
}

namespace console {

// "系统配置": the store list on the left, the three pages on the right.
class TFSysConfig : public QDialog {
    Q_OBJECT
public:
    TFSysConfig(SysConfig &config, QWidget *parent = nullptr);

    QTableWidget *grd1 = nullptr;
    QTabWidget *PgeMain = nullptr;
    QPlainTextEdit *RichEdit1 = nullptr;
    QSpinBox *SPEDWomanGuo = nullptr, *SPEDManGuo = nullptr, *SPEDWomanYue = nullptr, *SPEDManYue = nullptr;
    QComboBox *CBBSoundMode = nullptr;
    QTableView *DBGridEh1 = nullptr;
    QPushButton *SpeedButton5 = nullptr, *SpeedButton6 = nullptr;

    void SpeedButton5Click();

private:
    QWidget *printPage();
    QWidget *voicePage();
    QWidget *hoursPage();
    void showStore();
    void toConfig();

    // Held by reference, so the SysConfig handed to the constructor must outlive the dialog.
    SysConfig &m_config;
    foundation::RecordSetModel *m_hours = nullptr;
    QAbstractItemDelegate *m_storeNames = nullptr;
};

} // namespace console
