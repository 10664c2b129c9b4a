#pragma once

#include <QHash>
#include <QStyledItemDelegate>

namespace console {

// Shows a key column as its text (a store ID as the store's name).
class PickListDelegate : public QStyledItemDelegate {
public:
    PickListDelegate(QHash<QString, QString> texts, QObject *parent)
        : QStyledItemDelegate(parent), m_texts(std::move(texts))
    {}
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        const auto it = m_texts.constFind(value.toString());
        return it != m_texts.constEnd() ? *it : QStyledItemDelegate::displayText(value, locale);
    }

private:
    QHash<QString, QString> m_texts;
};

} // namespace console
