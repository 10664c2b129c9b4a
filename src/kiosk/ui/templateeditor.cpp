/*
 * Edits a ticket template as raw JSON text beside a live preview. Every text change renders the
 * whole template for the sample ticket into a 320-pixel-wide image, and any render error is shown
 * in the status line. The text starts as the template file's contents, or as the built-in template
 * when the file cannot be opened. Saving writes the text unchecked through a save file that
 * replaces the old file only when it commits.
 */
#include "templateeditor.h"

#include "kiosk/ticketrender.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace kiosk {

TemplateEditor::TemplateEditor(QString file, TicketData sample, QWidget *parent)
    : QDialog(parent), m_file(std::move(file)), m_sample(std::move(sample))
{
    setWindowTitle(QStringLiteral("打印模板设置"));
    m_text = new QPlainTextEdit;
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_text->setFont(mono);
    QFile f(m_file);
    m_text->setPlainText(QString::fromUtf8(f.open(QIODevice::ReadOnly) ? f.readAll() : builtInTemplate()));
    m_preview = new QLabel;
    m_preview->setMinimumWidth(340);
    m_preview->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_status = new QLabel;
    auto *save = new QPushButton(QStringLiteral("保存"));
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto *split = new QHBoxLayout;
    split->addWidget(m_text, 1);
    split->addWidget(m_preview);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(split, 1);
    layout->addLayout(buttons);
    resize(900, 560);
    connect(m_text, &QPlainTextEdit::textChanged, this, &TemplateEditor::preview);
    connect(save, &QPushButton::clicked, this, [this] {
        if (this->save())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // setPlainText ran before textChanged was connected, so the first preview is drawn explicitly.
    preview();
}

void TemplateEditor::preview()
{
    const QByteArray templ = m_text->toPlainText().toUtf8();
    const QSize units = templatePageSize(templ);
    // The page keeps the template's aspect ratio at 320 wide, with at least 100 rows. For example,
    // a 320 by 400 template gives a 320 by 400 image, and a width of 0 is guarded by qMax(1, ...).
    QImage page(320, qMax(100, units.height() * 320 / qMax(1, units.width())), QImage::Format_RGB32);
    page.fill(Qt::white);
    QString error;
    {
        // The painter sits in its own scope so it ends on the image before the image becomes a
        // pixmap.
        QPainter p(&page);
        renderTemplate(p, templ, m_sample, 320, &error);
    }
    m_preview->setPixmap(QPixmap::fromImage(page));
    m_status->setText(error);
}

bool TemplateEditor::save()
{
    QSaveFile f(m_file);
    // The old file is left as it was unless open, write and commit all succeed; on failure the
    // dialog stays open with the reason.
    if (!f.open(QIODevice::WriteOnly) || f.write(m_text->toPlainText().toUtf8()) < 0 || !f.commit()) {
        m_status->setText(QStringLiteral("模板保存失败：") + f.errorString());
        return false;
    }
    return true;
}

} // namespace kiosk
