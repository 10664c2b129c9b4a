#pragma once

#include "kiosk/ticket.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace kiosk {

// "打印模板设置": the ticket template as text beside a live preview of a sample ticket;
// saving writes the template file the kiosk prints with.
class TemplateEditor : public QDialog {
    Q_OBJECT
public:
    TemplateEditor(QString file, TicketData sample, QWidget *parent = nullptr);
    QPlainTextEdit *text() const { return m_text; }
    bool save();

private:
    void preview();
    QString m_file;
    TicketData m_sample;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_preview = nullptr, *m_status = nullptr;
};

} // namespace kiosk
