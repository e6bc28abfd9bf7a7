// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Another program on the X11 display of a test: a connection of its own, a window
// that can take the input focus, keys sent through XTest and key grabs on the
// root window. Header-only; a test using it links xcb and xcb-xtest.

#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <utility>

namespace qortest {

constexpr xcb_keysym_t kAltL = 0xFFE9;

// Another program on the same display: its own connection and a window that
// holds the input focus.
class OtherX11Client {
public:
    OtherX11Client()
    {
        FConn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConn))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
        FRoot = screen->root;
        FWindow = xcb_generate_id(FConn);
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(FConn, XCB_COPY_FROM_PARENT, FWindow, FRoot, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(FConn, FWindow);
        xcb_flush(FConn);
    }
    ~OtherX11Client()
    {
        if (FConn)
            xcb_disconnect(FConn);
    }

    bool Ok() const { return FConn && !xcb_connection_has_error(FConn); }

    // Gives this client's window the input focus and checks that it has it.
    bool TakeFocus()
    {
        for (int i = 0; i < 50; ++i) {
            xcb_set_input_focus(FConn, XCB_INPUT_FOCUS_POINTER_ROOT, FWindow, XCB_CURRENT_TIME);
            xcb_get_input_focus_reply_t *r = xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr);
            const bool mine = r && r->focus == FWindow;
            free(r);
            if (mine)
                return true;
            QTest::qWait(20); // the window is not viewable yet
        }
        return false;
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

    // Presses and releases the key with Alt held, as the keyboard would.
    void SendAlt(xcb_keysym_t sym)
    {
        const xcb_keycode_t alt = KeyCode(kAltL);
        const xcb_keycode_t key = KeyCode(sym);
        for (auto [type, code] : {std::pair{XCB_KEY_PRESS, alt}, std::pair{XCB_KEY_PRESS, key},
                                  std::pair{XCB_KEY_RELEASE, key}, std::pair{XCB_KEY_RELEASE, alt}})
            xcb_test_fake_input(FConn, static_cast<uint8_t>(type), code, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        xcb_flush(FConn);
    }

    // Presses and releases the key alone.
    void Send(xcb_keysym_t sym)
    {
        const xcb_keycode_t key = KeyCode(sym);
        xcb_test_fake_input(FConn, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        xcb_test_fake_input(FConn, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        xcb_flush(FConn);
    }

    // Grabs Alt+key on the root window as another program would; true when it got it.
    bool Grab(xcb_keysym_t sym)
    {
        xcb_generic_error_t *e = xcb_request_check(
            FConn, xcb_grab_key_checked(FConn, 1, FRoot, XCB_MOD_MASK_1, KeyCode(sym), XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC));
        free(e);
        return e == nullptr;
    }
    void Ungrab(xcb_keysym_t sym)
    {
        xcb_ungrab_key(FConn, KeyCode(sym), FRoot, XCB_MOD_MASK_1);
        xcb_flush(FConn);
    }

private:
    xcb_connection_t *FConn = nullptr;
    xcb_window_t FRoot = 0;
    xcb_window_t FWindow = 0;
};

} // namespace qortest
