#pragma once

#include "terminal/shortcut.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QVector>
#include <functional>

namespace terminal {

// System-wide hotkeys on X11: each key is grabbed on the root window and its presses
// come through the native event filter. Without X11 (offscreen, Wayland) nothing is
// registered and nothing is said about it.
class GlobalHotKeys : public QObject, public QAbstractNativeEventFilter {
public:
    explicit GlobalHotKeys(QObject *parent = nullptr);
    ~GlobalHotKeys() override;
    // Registers key under id; false when it names no key or cannot be grabbed.
    bool add(int id, const ShortCutKey &key, std::function<void()> action);
    void clear();
    bool available() const { return m_display != nullptr; }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Entry {
        int id;
        unsigned keycode;
        unsigned modifiers;
        std::function<void()> action;
    };
    void *m_display = nullptr;
    unsigned long m_root = 0;
    QVector<Entry> m_entries;
};

} // namespace terminal
