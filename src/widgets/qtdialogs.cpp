/*
 * Implements the programs' Dialogs with modal Qt dialogs, each parented to m_parent. messageBox
 * reads flags in two parts: the upper four bits choose the icon and the lower four choose the
 * button set. It relabels the buttons in Chinese and turns the pressed Qt button back into the
 * caller's Id value. input and chooseFile return false on cancel and write their out-parameter
 * only on acceptance.
 */
#include "qtdialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace widgets {

int QtDialogs::messageBox(const QString &text, const QString &caption, int flags)
{
    using namespace foundation;
    QMessageBox box(m_parent);
    box.setWindowTitle(caption);
    // Texts carry "\r" line breaks.
    QString shown = text;
    // "\r\n" is replaced first; otherwise it would turn into two line breaks.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(shown);
    // Only the icon bits are compared, so a flag value with no matching icon case shows no icon at
    // all.
    switch (flags & 0xF0) {
    case MbIconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case MbIconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case MbIconWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MbIconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Button {
        QMessageBox::StandardButton qt;
        int id;
        const char *text;
    };
    QVector<Button> buttons;
    // Any button-set value other than the three listed falls back to a lone OK button.
    switch (flags & 0xF) {
    case MbOkCancel:
        buttons = {{QMessageBox::Ok, IdOk, "确定"}, {QMessageBox::Cancel, IdCancel, "取消"}};
        break;
    case MbYesNoCancel:
        buttons = {
            {QMessageBox::Yes, IdYes, "是"}, {QMessageBox::No, IdNo, "否"}, {QMessageBox::Cancel, IdCancel, "取消"}};
        break;
    case MbYesNo:
        buttons = {{QMessageBox::Yes, IdYes, "是"}, {QMessageBox::No, IdNo, "否"}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IdOk, "确定"}};
    }
    // The standard buttons must exist on the box before button() below can return them for
    // relabelling.
    QMessageBox::StandardButtons all;
    for (const Button &b : buttons)
        all |= b.qt;
    box.setStandardButtons(all);
    for (const Button &b : buttons)
        box.button(b.qt)->setText(QString::fromUtf8(b.text));
    // The first entry, OK or Yes, is the default button, so Enter confirms.
    box.setDefaultButton(buttons.first().qt);
    // exec() returns the StandardButton that was pressed, which is matched against the set shown.
    const int pressed = box.exec();
    for (const Button &b : buttons)
        if (pressed == b.qt)
            return b.id;
    // When the result matches no shown button, a Yes/No box answers IdNo and every other set
    // answers IdCancel, even the set with only OK.
    return (flags & 0xF) == MbYesNo ? IdNo : IdCancel;
}

bool QtDialogs::input(const QString &caption, const QString &prompt, QString &value, bool password)
{
    // Built by hand rather than with getText() so its buttons speak the programs' language.
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(value);
    dialog.setOkButtonText(QString::fromUtf8("确定"));
    dialog.setCancelButtonText(QString::fromUtf8("取消"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // value keeps the caller's text when the dialog is cancelled.
    value = dialog.textValue();
    return true;
}

bool QtDialogs::chooseFile(const QString &title, const QString &startDir, const QString &fileName, QString &chosen)
{
    QFileDialog dialog(m_parent, title, startDir);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // An accepted dialog with no selection gives an empty string, because value(0) returns a
    // default on an empty list.
    chosen = dialog.selectedFiles().value(0);
    return true;
}

} // namespace widgets
