// SPDX-License-Identifier: GPL-2.0-or-later
// Desktop-wide keys on X11: a passive grab of the key on the root window of the
// client's own display connection. The key press then reaches the client as an
// event of the root window, which Qt hands to the native event filters before
// it drops it. The grab is made for every state of the lock modifiers (Caps
// Lock, Num Lock, Scroll Lock), so that they do not hide the key.

#include "platform/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <vector>

namespace qor::platform {

namespace {

// The keysym of a Qt key for the keys a hot key may use: digits, letters and
// the function keys.
xcb_keysym_t KeySym(Qt::Key key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 0x30 + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 0x61 + (key - Qt::Key_A); // the lower-case letter is on the key
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xFFBE + (key - Qt::Key_F1);
    return 0;
}

uint16_t Modifiers(Qt::KeyboardModifiers mods)
{
    uint16_t m = 0;
    if (mods & Qt::ShiftModifier)
        m |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier)
        m |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::AltModifier)
        m |= XCB_MOD_MASK_1;
    if (mods & Qt::MetaModifier)
        m |= XCB_MOD_MASK_4;
    return m;
}

// Every key code that produces the keysym (without modifiers).
std::vector<xcb_keycode_t> KeyCodes(xcb_connection_t *c, xcb_keysym_t sym)
{
    std::vector<xcb_keycode_t> out;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!reply)
        return out;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < per && j < 2; ++j)
            if (syms[i * per + j] == sym) {
                out.push_back(static_cast<xcb_keycode_t>(first + i));
                break;
            }
    free(reply);
    return out;
}

// Lock modifiers that must not stop the key: Caps Lock, Num Lock (Mod2) and
// Scroll Lock (Mod5 on common layouts), in every combination.
std::vector<uint16_t> LockVariants()
{
    const uint16_t locks[] = {XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_5};
    std::vector<uint16_t> out;
    for (int bits = 0; bits < 8; ++bits) {
        uint16_t m = 0;
        for (int i = 0; i < 3; ++i)
            if (bits & (1 << i))
                m |= locks[i];
        out.push_back(m);
    }
    return out;
}

constexpr uint16_t kLockMask = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_5;

} // namespace

class GlobalHotKey::Impl : public QAbstractNativeEventFilter {
public:
    explicit Impl(GlobalHotKey *owner) : FOwner(owner) {}
    ~Impl() override { Release(); }

    bool Grab(QKeyCombination key, QString *error)
    {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        FConn = x11 ? x11->connection() : nullptr;
        if (!FConn) {
            *error = QStringLiteral("no X11 display connection");
            return false;
        }
        const xcb_keysym_t sym = KeySym(key.key());
        FCodes = sym ? KeyCodes(FConn, sym) : std::vector<xcb_keycode_t>{};
        if (FCodes.empty()) {
            *error = QStringLiteral("the key has no key code on this keyboard");
            return false;
        }
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
        FMods = Modifiers(key.keyboardModifiers());
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t code : FCodes)
            for (uint16_t lock : LockVariants())
                cookies.push_back(xcb_grab_key_checked(FConn, 1, FRoot, FMods | lock, code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        for (const xcb_void_cookie_t &cookie : cookies)
            if (xcb_generic_error_t *e = xcb_request_check(FConn, cookie)) {
                ok = false;
                free(e);
            }
        if (!ok) {
            // Another program holds the key (BadAccess): give back what we got.
            Ungrab();
            *error = QStringLiteral("the key is grabbed by another program");
            return false;
        }
        FGrabbed = true;
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    void Release()
    {
        if (!FGrabbed)
            return;
        FGrabbed = false;
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        Ungrab();
    }

    bool Grabbed() const { return FGrabbed; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!FGrabbed || eventType != "xcb_generic_event_t")
            return false;
        auto *ev = static_cast<xcb_generic_event_t *>(message);
        if ((ev->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
        if (key->event != FRoot || (key->state & ~kLockMask & 0xFF) != FMods)
            return false;
        for (xcb_keycode_t code : FCodes)
            if (key->detail == code) {
                QMetaObject::invokeMethod(FOwner, &GlobalHotKey::Activated, Qt::QueuedConnection);
                return true;
            }
        return false;
    }

private:
    void Ungrab()
    {
        for (xcb_keycode_t code : FCodes)
            for (uint16_t lock : LockVariants())
                xcb_ungrab_key(FConn, code, FRoot, FMods | lock);
        xcb_flush(FConn);
    }

    GlobalHotKey *FOwner;
    xcb_connection_t *FConn = nullptr;
    xcb_window_t FRoot = 0;
    uint16_t FMods = 0;
    std::vector<xcb_keycode_t> FCodes;
    bool FGrabbed = false;
};

GlobalHotKey::GlobalHotKey(QKeyCombination key, QObject *parent)
    : QObject(parent), FKey(key), FImpl(std::make_unique<Impl>(this))
{
    if (!FImpl->Grab(key, &FError))
        FImpl.reset();
}

GlobalHotKey::~GlobalHotKey() = default;

bool GlobalHotKey::IsGrabbed() const
{
    return FImpl && FImpl->Grabbed();
}

} // namespace qor::platform
