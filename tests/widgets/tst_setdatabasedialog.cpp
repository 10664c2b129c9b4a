/*
 * Drives the database connection dialog through its widgets and keys, with a Registry on a fresh
 * ini file and ScriptedDialogs, whose shown list records each message as title and text joined by
 * a bar.
 */
#include "scripteddialogs.h"

#include "widgets/setdatabasedialog.h"

#include "foundation/registry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace widgets;

class TestSetDatabaseDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void showsDefaultsAndOnlyItsFourButtons()
    {
        foundation::Registry registry(m_dir.filePath(QStringLiteral("reg.ini")));
        ScriptedDialogs dialogs;
        TfrmSetDatabase f(registry, dialogs, m_dir.path() + QLatin1Char('/'));
        f.show();
        QCOMPARE(f.windowTitle(), QStringLiteral("数据库连接设置"));
        QCOMPARE(f.edtServerName->text(), QStringLiteral("(local)"));
        QCOMPARE(f.edtDatabaseName->text(), QStringLiteral("Queue"));
        QCOMPARE(f.edtUserID->text(), QStringLiteral("sa"));
        QCOMPARE(f.edtPassword->text(), QStringLiteral("7315"));
        QCOMPARE(f.edtPassword->echoMode(), QLineEdit::Password);
        // With one connection type, the list cannot move off index 0.
        QCOMPARE(f.cbxID->count(), 1);
        for (QPushButton *b : {f.btnOK, f.btnCancel, f.btnCreate, f.btnRestore})
            QVERIFY(b->isVisible());
        // These four stay hidden once the dialog is shown.
        for (QPushButton *b : {f.btnOdbc, f.btnStartSql, f.btnManager, f.btnAttach})
            QVERIFY(!b->isVisible());
        // How it looks, for the eye.
        const QString shot = qEnvironmentVariable("HQ_SCREENSHOT_DIR", QDir::tempPath()) + QStringLiteral("/setdatabase.png");
        QVERIFY(f.grab().save(shot));
    }

    void keysAndTypeList()
    {
        foundation::Registry registry(m_dir.filePath(QStringLiteral("reg2.ini")));
        ScriptedDialogs dialogs;
        TfrmSetDatabase f(registry, dialogs, m_dir.path() + QLatin1Char('/'));
        f.show();
        // Picking the type clears the server and sets the login.
        f.edtUserID->setText(QStringLiteral("clerk"));
        // Emitting activated mimics the user picking entry 0, so the handler runs although the
        // index is already 0.
        emit f.cbxID->activated(0);
        QCOMPARE(f.edtServerName->text(), QString());
        QCOMPARE(f.edtUserID->text(), QStringLiteral("sa"));
        // Enter presses "确认": the empty server is refused and focused.
        QTest::keyClick(f.edtDatabaseName, Qt::Key_Return);
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("提示|服务器名称不能为空!")});
        // The refusal leaves the dialog open.
        QVERIFY(f.isVisible());
        // Typing into the type list is discarded; Escape cancels.
        QTest::keyClick(f.cbxID, Qt::Key_Down);
        QCOMPARE(f.cbxID->currentIndex(), 0);
        QTest::keyClick(f.edtPassword, Qt::Key_Escape);
        QCOMPARE(f.result(), int(QDialog::Rejected));
        QVERIFY(!f.isVisible());
    }
};

// QTEST_MAIN creates the QApplication that widgets need.
QTEST_MAIN(TestSetDatabaseDialog)
#include "tst_setdatabasedialog.moc"
