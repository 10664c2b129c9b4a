#pragma once

#include <QHBoxLayout>
#include <QPushButton>

namespace widgets {

// The settings dialogs' bottom row: "确认" and "取消" at the right.
struct ConfirmRow {
    QPushButton *ok = new QPushButton(QStringLiteral("确认"));
    QPushButton *cancel = new QPushButton(QStringLiteral("取消"));
    QHBoxLayout *layout = new QHBoxLayout;

    ConfirmRow()
    {
        layout->addStretch();
        layout->addWidget(ok);
        layout->addWidget(cancel);
    }
};

} // namespace widgets
