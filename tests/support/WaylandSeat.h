// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The seat of the test's Wayland compositor (scripts/test-launcher --wayland):
// the compositor runs on a private X server whose pointer and keyboard are its
// seat, so XTest on that server moves and presses them as a person does. The
// compositor's screen starts at the X server's top left corner, so a point
// here is a point on the compositor's screen. Header-only; a test using it
// links xcb and xcb-xtest.

#include <QString>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace qortest {

class WaylandSeat {
public:
    WaylandSeat()
    {
        const QByteArray display = qgetenv("QOR_WAYLAND_SEAT_DISPLAY");
        if (display.isEmpty())
            return;
        FConn = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(FConn))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
    }
    ~WaylandSeat()
    {
        if (FConn)
            xcb_disconnect(FConn);
    }
    WaylandSeat(const WaylandSeat &) = delete;
    WaylandSeat &operator=(const WaylandSeat &) = delete;

    bool Ok() const { return FConn && !xcb_connection_has_error(FConn) && FRoot; }

    void MoveTo(QPoint p)
    {
        FAt = p;
        xcb_test_fake_input(FConn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, static_cast<int16_t>(p.x()),
                            static_cast<int16_t>(p.y()), 0);
        Sync();
    }
    // Moves in small steps, as a hand does, so that a drag is seen on its way.
    void DragTo(QPoint p)
    {
        const QPoint from = FAt;
        for (int i = 1; i <= 10; ++i)
            MoveTo(from + (p - from) * i / 10);
    }
    QPoint At() const { return FAt; }
    void Press(uint8_t button = 1) { Fake(XCB_BUTTON_PRESS, button); }
    void Release(uint8_t button = 1) { Fake(XCB_BUTTON_RELEASE, button); }
    void Click(QPoint p)
    {
        MoveTo(p);
        Press();
        Release();
    }

    // Types text of the keys of a US keyboard without shift (letters, digits).
    void Type(const QString &text)
    {
        for (QChar c : text) {
            const xcb_keycode_t code = KeyCode(c.toLower().unicode());
            Fake(XCB_KEY_PRESS, code);
            Fake(XCB_KEY_RELEASE, code);
        }
    }
    // Presses and releases one key (keysym as X names it: Return is 0xFF0D).
    void Key(xcb_keysym_t sym)
    {
        const xcb_keycode_t code = KeyCode(sym);
        Fake(XCB_KEY_PRESS, code);
        Fake(XCB_KEY_RELEASE, code);
    }
    // The key with Alt held (keysym as X names it: '2' is 0x32, F12 0xFFC9).
    void Alt(xcb_keysym_t sym)
    {
        const xcb_keycode_t alt = KeyCode(0xFFE9);
        const xcb_keycode_t key = KeyCode(sym);
        Fake(XCB_KEY_PRESS, alt);
        Fake(XCB_KEY_PRESS, key);
        Fake(XCB_KEY_RELEASE, key);
        Fake(XCB_KEY_RELEASE, alt);
    }

private:
    void Fake(uint8_t type, uint8_t detail)
    {
        xcb_test_fake_input(FConn, type, detail, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        Sync();
    }
    // The X server has taken the input once it answers a request sent after it.
    void Sync()
    {
        free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
    }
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

    xcb_connection_t *FConn = nullptr;
    xcb_window_t FRoot = 0;
    QPoint FAt;
};

} // namespace qortest
