/*
 * Base behaviour for work-area forms. The constructor sets the caption as the window title.
 * closeForm asks queryClose, then emits formClosed with TabNo so the main window can release the
 * tab, and then schedules deletion. TfPlainPage shows the caption as a large bold label in a
 * sunken panel.
 */
#include "tfbase.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace console {

TfBase::TfBase(const QString &caption, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(caption);
    // A form covers the pages behind it and the background picture.
    setAutoFillBackground(true);
}

void TfBase::closeForm()
{
    if (!queryClose())
        return;
    emit formClosed(TabNo);
    // The deletion is deferred because closeForm is usually reached from a signal of a widget
    // inside this form.
    deleteLater();
}

TfPlainPage::TfPlainPage(const QString &caption, QWidget *parent) : TfBase(caption, parent)
{
    // With an empty caption the page paints no background, so the main window's picture shows
    // through it.
    setAutoFillBackground(!caption.isEmpty());
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QFrame;
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto *inner = new QVBoxLayout(panel);
    auto *title = new QLabel(caption);
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    title->setFont(f);
    inner->addWidget(title);
    layout->addWidget(panel);
}

} // namespace console
