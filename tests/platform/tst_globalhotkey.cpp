// Desktop-wide hot keys on a real X server (Xvfb): the key reaches the client
// while a window of another program has the focus; a key that another program
// holds is reported as not grabbed; the grab is released with the object.

#include "platform/GlobalHotKey.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

using qor::platform::GlobalHotKey;

namespace {

constexpr xcb_keysym_t kAltL = 0xFFE9;
constexpr xcb_keysym_t kTwo = 0x32;
constexpr xcb_keysym_t kF12 = 0xFFC9;

// Another program on the same display: its own connection and a window that
// holds the input focus.
class OtherClient {
public:
    OtherClient()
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
    ~OtherClient()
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

} // namespace

class TestGlobalHotKey : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keyReachesClientWhileOtherWindowHasFocus_data();
    void keyReachesClientWhileOtherWindowHasFocus();
    void keyHeldByOtherProgramIsNotGrabbed();
    void grabIsReleasedWithTheObject();
};

void TestGlobalHotKey::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the X11 platform (run under Xvfb)");
}

void TestGlobalHotKey::keyReachesClientWhileOtherWindowHasFocus_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("sym");
    QTest::newRow("Alt+2") << int(Qt::Key_2) << uint(kTwo);
    QTest::newRow("Alt+F12") << int(Qt::Key_F12) << uint(kF12);
}

void TestGlobalHotKey::keyReachesClientWhileOtherWindowHasFocus()
{
    QFETCH(int, key);
    QFETCH(uint, sym);
    GlobalHotKey hotKey(QKeyCombination(Qt::AltModifier, Qt::Key(key)));
    QVERIFY2(hotKey.IsGrabbed(), qPrintable(hotKey.Error()));
    OtherClient other;
    QVERIFY(other.Ok());
    QVERIFY(other.TakeFocus());
    QSignalSpy activated(&hotKey, &GlobalHotKey::Activated);
    other.SendAlt(sym);
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.count(), 1);

    // Without Alt the key is not ours: the plain key, then Alt with it, give
    // one activation (the events arrive in order).
    other.Send(sym);
    other.SendAlt(sym);
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.count(), 2);
}

void TestGlobalHotKey::keyHeldByOtherProgramIsNotGrabbed()
{
    OtherClient other;
    QVERIFY(other.Ok());
    QVERIFY(other.Grab(kTwo));
    GlobalHotKey hotKey(QKeyCombination(Qt::AltModifier, Qt::Key_2));
    QVERIFY(!hotKey.IsGrabbed());
    QVERIFY(!hotKey.Error().isEmpty());
    other.Ungrab(kTwo);
    // Our partial grabs were given back: the other program can take the key again.
    QVERIFY(other.Grab(kTwo));
}

void TestGlobalHotKey::grabIsReleasedWithTheObject()
{
    OtherClient other;
    QVERIFY(other.Ok());
    {
        GlobalHotKey hotKey(QKeyCombination(Qt::AltModifier, Qt::Key_F12));
        QVERIFY(hotKey.IsGrabbed());
        QVERIFY(!other.Grab(kF12)); // ours while the object lives
    }
    QVERIFY(other.Grab(kF12));
    other.Ungrab(kF12);
}

QTEST_MAIN(TestGlobalHotKey)
#include "tst_globalhotkey.moc"
