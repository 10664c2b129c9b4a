/*
 * Turns a menu-shortcut text such as "Ctrl+Shift+F9" into a ShortCutKey. The text is split on '+',
 * every part before the last must be a modifier name, and the last part must name a key. Matching
 * ignores case and surrounding spaces. Any text the parser cannot read gives a key of 0, which
 * valid() reports as no key.
 */
#include "shortcut.h"

#include <QStringList>
#include <Qt>

namespace terminal {

ShortCutKey parseShortCut(const QString &text)
{
    ShortCutKey k;
    QStringList parts = text.trimmed().split(QLatin1Char('+'));
    // An empty or blank text returns the default ShortCutKey, whose key is 0.
    if (text.trimmed().isEmpty() || parts.isEmpty())
        return k;
    // "Ctrl++" names the plus key.
    if (text.trimmed().endsWith(QLatin1String("++"))) {
        parts.removeLast();
        parts.last() = QStringLiteral("+");
    }
    const QString key = parts.takeLast().trimmed();
    for (const QString &m : parts) {
        const QString mod = m.trimmed().toLower();
        if (mod == QLatin1String("shift"))
            k.shift = true;
        else if (mod == QLatin1String("ctrl"))
            k.ctrl = true;
        else if (mod == QLatin1String("alt"))
            k.alt = true;
        else
            return {}; // not a shortcut
    }
    const QString upper = key.toUpper();
    // For example, "F5" gives n = 5 and Qt::Key_F1 + 4. A bare "F" is too short for this branch
    // and becomes the letter key below. "F25" is out of range and falls through to the name table,
    // which does not hold it.
    if (upper.size() >= 2 && upper.startsWith(QLatin1Char('F'))) {
        bool ok = false;
        const int n = upper.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24) {
            k.key = Qt::Key_F1 + n - 1;
            return k;
        }
    }
    if (upper.size() == 1) {
        const QChar c = upper.at(0);
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            k.key = c.unicode(); // Qt::Key_A … Key_Z and Key_0 … Key_9 are the characters
            return k;
        }
    }
    static const struct {
        const char *name;
        int key;
    } named[] = {{"SPACE", Qt::Key_Space},   {"ENTER", Qt::Key_Return}, {"ESC", Qt::Key_Escape},
                 {"TAB", Qt::Key_Tab},       {"INS", Qt::Key_Insert},   {"DEL", Qt::Key_Delete},
                 {"HOME", Qt::Key_Home},     {"END", Qt::Key_End},      {"PGUP", Qt::Key_PageUp},
                 {"PGDN", Qt::Key_PageDown}, {"UP", Qt::Key_Up},        {"DOWN", Qt::Key_Down},
                 {"LEFT", Qt::Key_Left},     {"RIGHT", Qt::Key_Right},  {"BKSP", Qt::Key_Backspace}};
    for (const auto &n : named)
        if (upper == QLatin1String(n.name)) {
            k.key = n.key;
            return k;
        }
    // An unknown key name, such as "Ctrl+Foo", gives no key.
    return {};
}

} // namespace terminal
