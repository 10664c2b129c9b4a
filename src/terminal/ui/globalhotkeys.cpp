/*
 * Grabs keys system-wide on X11 and runs a callback when a grabbed key is pressed. add converts a
 * Qt key to an X keysym and then to a keycode. It grabs that keycode on the root window once for
 * each Caps Lock and Num Lock combination and stores the entry without the lock bits.
 * nativeEventFilter checks each key press against the stored keycode and Shift/Ctrl/Alt state.
 * clear releases every grab it made. When the application is not on X11, m_display stays null and
 * every call does nothing.
 */
#include "globalhotkeys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace terminal {

namespace {

KeySym keysymOf(int qtKey)
{
    // The keys handled here are the ones parseShortCut can produce. Letters map to the lowercase
    // keysyms.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return XK_F1 + KeySym(qtKey - Qt::Key_F1);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + KeySym(qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return XK_0 + KeySym(qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Space:
        return XK_space;
    case Qt::Key_Return:
        return XK_Return;
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Tab:
        return XK_Tab;
    case Qt::Key_Insert:
        return XK_Insert;
    case Qt::Key_Delete:
        return XK_Delete;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_PageUp:
        return XK_Page_Up;
    case Qt::Key_PageDown:
        return XK_Page_Down;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Down:
        return XK_Down;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    default:
        return NoSymbol;
    }
}

// Caps Lock and Num Lock must not stop a hotkey: each is grabbed with them too.
const unsigned kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

} // namespace

GlobalHotKeys::GlobalHotKeys(QObject *parent) : QObject(parent)
{
    // Without a GUI application, or without the X11 interface (for example offscreen or Wayland),
    // no display is stored and no filter is installed.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        m_display = x11->display();
        if (m_display) {
            m_root = DefaultRootWindow(static_cast<Display *>(m_display));
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
}

GlobalHotKeys::~GlobalHotKeys()
{
    clear();
    if (m_display)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool GlobalHotKeys::add(int id, const ShortCutKey &key, std::function<void()> action)
{
    if (!m_display || !key.valid())
        return false;
    auto *dpy = static_cast<Display *>(m_display);
    const KeySym sym = keysymOf(key.key);
    if (sym == NoSymbol)
        return false;
    // A keysym that the current keyboard map cannot type has keycode 0 and is refused.
    const unsigned code = XKeysymToKeycode(dpy, sym);
    if (!code)
        return false;
    // Alt is grabbed as Mod1.
    const unsigned mods = (key.shift ? ShiftMask : 0u) | (key.ctrl ? ControlMask : 0u) | (key.alt ? Mod1Mask : 0u);
    for (unsigned lock : kLockMasks)
        XGrabKey(dpy, int(code), mods | lock, m_root, True, GrabModeAsync, GrabModeAsync);
    // XSync pushes the grab requests to the server before add returns.
    XSync(dpy, False);
    // Only the bare modifiers are stored. The lock bits are added back when clear ungrabs.
    m_entries.push_back({id, code, mods, std::move(action)});
    return true;
}

void GlobalHotKeys::clear()
{
    if (!m_display)
        return;
    auto *dpy = static_cast<Display *>(m_display);
    for (const Entry &e : qAsConst(m_entries))
        for (unsigned lock : kLockMasks)
            XUngrabKey(dpy, int(e.keycode), e.modifiers | lock, m_root);
    XSync(dpy, False);
    m_entries.clear();
}

bool GlobalHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    // Clearing the 0x80 bit, which X sets on events sent with SendEvent, lets those presses match
    // too.
    if ((ev->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
    // Only Shift, Ctrl and Alt are compared. Ctrl+F5 pressed with Num Lock on has the state
    // ControlMask|Mod2Mask, which masks down to ControlMask and matches.
    const unsigned state = key->state & (ShiftMask | ControlMask | Mod1Mask);
    bool handled = false;
    // Every entry that matches runs, in registration order.
    for (const Entry &e : qAsConst(m_entries))
        if (e.keycode == key->detail && e.modifiers == state) {
            e.action();
            handled = true;
        }
    // Returning true stops Qt from handling a press that ran an action.
    return handled;
}

} // namespace terminal
