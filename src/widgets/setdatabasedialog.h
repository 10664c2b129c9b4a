#pragma once

#include "foundation/databasesetup.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace widgets {

// "数据库连接设置": binds the edits to DatabaseSetup and forwards the buttons.
class TfrmSetDatabase : public QDialog {
    Q_OBJECT
public:
    TfrmSetDatabase(foundation::Registry &registry, foundation::Dialogs &dialogs, const QString &appDir,
                    QWidget *parent = nullptr);
    foundation::DatabaseSetup &setup() { return m_setup; }

    QLineEdit *edtServerName = nullptr;
    QLineEdit *edtDatabaseName = nullptr;
    QLineEdit *edtUserID = nullptr;
    QLineEdit *edtPassword = nullptr;
    QComboBox *cbxID = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnCreate = nullptr, *btnRestore = nullptr;
    QPushButton *btnOdbc = nullptr, *btnStartSql = nullptr, *btnManager = nullptr, *btnAttach = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void toSetup();
    void fromSetup();
    void focusField();

    foundation::DatabaseSetup m_setup;
};

// Creates the dialog without owner, shows it modally and frees it.
void ShowDatabaseSetup(foundation::Registry &registry, foundation::Dialogs &dialogs, const QString &appDir);

} // namespace widgets
