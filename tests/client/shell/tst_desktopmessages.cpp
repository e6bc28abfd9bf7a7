// Messages from outside the client's windows, on the X11 platform: the line
// "MAIN-UPDATED" on the local socket, and the desktop-wide hot keys, sent by
// XTest while a window of another program has the focus, with their fallback
// to the client's own shortcuts when another program holds the key.

#include "client/shell/DesktopMessages.h"

#include <QApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

#include <unistd.h>

namespace {

// Another program on the display: a window with the focus, and its own grabs.
class OtherClient {
public:
    OtherClient()
    {
        FConn = xcb_connect(nullptr, nullptr);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data;
        FRoot = screen->root;
        FWindow = xcb_generate_id(FConn);
        xcb_create_window(FConn, XCB_COPY_FROM_PARENT, FWindow, FRoot, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(FConn, FWindow);
        xcb_flush(FConn);
    }
    ~OtherClient() { xcb_disconnect(FConn); }

    bool TakeFocus()
    {
        for (int i = 0; i < 50; ++i) {
            xcb_set_input_focus(FConn, XCB_INPUT_FOCUS_POINTER_ROOT, FWindow, XCB_CURRENT_TIME);
            xcb_get_input_focus_reply_t *r = xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr);
            const bool mine = r && r->focus == FWindow;
            free(r);
            if (mine)
                return true;
            QTest::qWait(20);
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
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < count && !code; ++i)
            if (syms[i * reply->keysyms_per_keycode] == sym)
                code = static_cast<xcb_keycode_t>(setup->min_keycode + i);
        free(reply);
        return code;
    }
    void SendAlt(xcb_keysym_t sym)
    {
        const xcb_keycode_t alt = KeyCode(0xFFE9), key = KeyCode(sym);
        for (auto [type, code] : {std::pair{XCB_KEY_PRESS, alt}, std::pair{XCB_KEY_PRESS, key},
                                  std::pair{XCB_KEY_RELEASE, key}, std::pair{XCB_KEY_RELEASE, alt}})
            xcb_test_fake_input(FConn, static_cast<uint8_t>(type), code, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
        xcb_flush(FConn);
    }
    bool Grab(xcb_keysym_t sym)
    {
        xcb_generic_error_t *e = xcb_request_check(
            FConn, xcb_grab_key_checked(FConn, 1, FRoot, XCB_MOD_MASK_1, KeyCode(sym), XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC));
        free(e);
        return e == nullptr;
    }

private:
    xcb_connection_t *FConn;
    xcb_window_t FRoot, FWindow;
};

constexpr xcb_keysym_t kTwo = 0x32;
constexpr xcb_keysym_t kF12 = 0xFFC9;

} // namespace

class TestDesktopMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mainUpdated();
    void hotKeysForTheWholeDesktop_data();
    void hotKeysForTheWholeDesktop();
    void keyHeldElsewhereFallsBackToShortcut();
    void keysReleasedAtUnregister();
};

void TestDesktopMessages::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the X11 platform (run under Xvfb)");
}

void TestDesktopMessages::mainUpdated()
{
    TDesktopMessages messages(nullptr);
    QVERIFY(messages.StartLocalServer());
    QVERIFY(TDesktopMessages::LocalSocketName().endsWith(QStringLiteral("QorKavo-") + QString::number(::getuid())));
    QSignalSpy updated(&messages, &TDesktopMessages::MainUpdated);
    QLocalSocket socket;
    socket.connectToServer(TDesktopMessages::LocalSocketName());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("HELLO\nMAIN-UPDATED-NOT\n");
    QVERIFY(socket.waitForBytesWritten(5000));
    socket.write("MAIN-UPDATED\n");
    QVERIFY(socket.waitForBytesWritten(5000));
    QVERIFY(updated.wait(5000));
    QCOMPARE(updated.count(), 1);

    // A line without end that grows too long ends the connection.
    socket.write(QByteArray(5000, 'x'));
    QVERIFY(socket.waitForBytesWritten(5000));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(updated.count(), 1);
}

void TestDesktopMessages::hotKeysForTheWholeDesktop_data()
{
    QTest::addColumn<uint>("sym");
    QTest::addColumn<bool>("testMode");
    QTest::newRow("Alt+2: test mode") << uint(kTwo) << true;
    QTest::newRow("Alt+F12: developer tools") << uint(kF12) << false;
}

void TestDesktopMessages::hotKeysForTheWholeDesktop()
{
    QFETCH(uint, sym);
    QFETCH(bool, testMode);
    QWidget window;
    TDesktopMessages messages(&window);
    messages.RegisterHotKeys();
    QVERIFY(messages.TestModeKeyGrabbed());
    QVERIFY(messages.DevToolKeyGrabbed());
    QSignalSpy test(&messages, &TDesktopMessages::TestModeKey);
    QSignalSpy dev(&messages, &TDesktopMessages::DevToolKey);
    OtherClient other;
    QVERIFY(other.TakeFocus());
    other.SendAlt(sym);
    QTRY_COMPARE(test.count() + dev.count(), 1);
    QCOMPARE(test.count(), testMode ? 1 : 0);
}

void TestDesktopMessages::keyHeldElsewhereFallsBackToShortcut()
{
    OtherClient other;
    QVERIFY(other.Grab(kTwo));
    QWidget window;
    window.resize(200, 100);
    TDesktopMessages messages(&window);
    messages.RegisterHotKeys();
    QVERIFY(!messages.TestModeKeyGrabbed());
    QVERIFY(messages.DevToolKeyGrabbed());
    // The key works in the client's own windows.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow(); // no window manager activates it
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy test(&messages, &TDesktopMessages::TestModeKey);
    QTest::keyClick(&window, Qt::Key_2, Qt::AltModifier);
    QCOMPARE(test.count(), 1);
}

void TestDesktopMessages::keysReleasedAtUnregister()
{
    QWidget window;
    TDesktopMessages messages(&window);
    messages.RegisterHotKeys();
    QVERIFY(messages.TestModeKeyGrabbed());
    OtherClient other;
    QVERIFY(!other.Grab(kTwo));
    messages.UnregisterHotKeys();
    QVERIFY(!messages.TestModeKeyGrabbed());
    QVERIFY(other.Grab(kTwo));
    QVERIFY(other.Grab(kF12));
}

int main(int argc, char *argv[])
{
    // The local socket lives in a runtime folder of this test alone.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QApplication app(argc, argv);
    TestDesktopMessages t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_desktopmessages.moc"
