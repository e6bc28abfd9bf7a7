// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The keyboard of a test's X display: keys pressed through XTest, so that they
// reach the program as a person's keys do (through the X server, the platform
// layer and any input method), into whichever window has the input focus.
// Header-only; a test using it links xcb and xcb-xtest.

#include <QString>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace qortest {

constexpr xcb_keysym_t kKeyTab = 0xFF09;
constexpr xcb_keysym_t kKeyReturn = 0xFF0D;
constexpr xcb_keysym_t kKeyEscape = 0xFF1B;
constexpr xcb_keysym_t kKeySpace = 0x20;
constexpr xcb_keysym_t kKeyShiftL = 0xFFE1;
constexpr xcb_keysym_t kKeyControlL = 0xFFE3;

class XTestKeyboard {
public:
    XTestKeyboard() : FConn(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(FConn))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
    }
    ~XTestKeyboard() { xcb_disconnect(FConn); }
    XTestKeyboard(const XTestKeyboard &) = delete;
    XTestKeyboard &operator=(const XTestKeyboard &) = delete;

    bool Ok() const { return !xcb_connection_has_error(FConn); }

    // The key code that gives sym without a modifier; 0 when there is none.
    xcb_keycode_t KeyCode(xcb_keysym_t sym) const
    {
        const xcb_setup_t *setup = xcb_get_setup(FConn);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
            FConn, xcb_get_keyboard_mapping(FConn, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        xcb_keycode_t code = 0;
        if (reply) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count && !code; ++i)
                if (syms[i * reply->keysyms_per_keycode] == sym)
                    code = static_cast<xcb_keycode_t>(setup->min_keycode + i);
            free(reply);
        }
        return code;
    }

    // Presses and releases a key, with a modifier key held when one is given.
    // False when the keyboard has no such key.
    bool Press(xcb_keysym_t sym, xcb_keysym_t modifier = 0)
    {
        const xcb_keycode_t key = KeyCode(sym);
        const xcb_keycode_t mod = modifier ? KeyCode(modifier) : 0;
        if (!key || (modifier && !mod))
            return false;
        if (mod)
            Fake(XCB_KEY_PRESS, mod);
        Fake(XCB_KEY_PRESS, key);
        Fake(XCB_KEY_RELEASE, key);
        if (mod)
            Fake(XCB_KEY_RELEASE, mod);
        xcb_flush(FConn);
        return true;
    }

    // Types text of lower-case letters, digits and spaces, key by key.
    bool Type(const QString &text)
    {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            const bool plain = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u' ';
            if (!plain || !Press(static_cast<xcb_keysym_t>(u)))
                return false;
        }
        return true;
    }

private:
    void Fake(uint8_t type, xcb_keycode_t code)
    {
        xcb_test_fake_input(FConn, type, code, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
    }

    xcb_connection_t *FConn;
    xcb_window_t FRoot = 0;
};

} // namespace qortest
