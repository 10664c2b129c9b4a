/*
 * Declares the Qt-backed Dialogs. m_parent is set at construction or later through setParent, and
 * becomes the parent of each dialog the three overrides open; it may be null, which leaves those
 * dialogs unowned.
 */
#pragma once

#include "foundation/dialogs.h"

class QWidget;

namespace widgets {

// The programs' Dialogs: Qt message boxes, input and file dialogs.
class QtDialogs : public foundation::Dialogs {
public:
    explicit QtDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    int messageBox(const QString &text, const QString &caption, int flags) override;
    bool input(const QString &caption, const QString &prompt, QString &value, bool password) override;
    bool chooseFile(const QString &title, const QString &startDir, const QString &fileName, QString &chosen) override;

private:
    QWidget *m_parent;
};

} // namespace widgets
