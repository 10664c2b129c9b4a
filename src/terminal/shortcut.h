#pragma once

#include <QString>

namespace terminal {

// A menu-shortcut text ("F5", "Ctrl+Shift+F9", "Alt+C") as key and modifiers.
struct ShortCutKey {
    int key = 0; // Qt::Key; 0 = names no key (never fires)
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool valid() const { return key != 0; }
    // The modifier mask of the hotkey registration: Shift 4, Ctrl 2, Alt 1.
    int modifierMask() const { return (shift ? 4 : 0) | (ctrl ? 2 : 0) | (alt ? 1 : 0); }
};
ShortCutKey parseShortCut(const QString &text);

} // namespace terminal
