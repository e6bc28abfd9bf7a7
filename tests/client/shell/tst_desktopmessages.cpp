// SPDX-License-Identifier: GPL-2.0-or-later
// Messages from outside the client's windows, on the X11 platform: the line
// "MAIN-UPDATED" on the local socket, and the desktop-wide hot keys, sent by
// XTest while a window of another program has the focus, with their fallback
// to the client's own shortcuts when another program holds the key.

#include "client/shell/DesktopMessages.h"
#include "tests/support/OtherX11Client.h"

#include <QApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <unistd.h>

namespace {

using qortest::OtherX11Client;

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
    OtherX11Client other;
    QVERIFY(other.TakeFocus());
    other.SendAlt(sym);
    QTRY_COMPARE(test.count() + dev.count(), 1);
    QCOMPARE(test.count(), testMode ? 1 : 0);
}

void TestDesktopMessages::keyHeldElsewhereFallsBackToShortcut()
{
    OtherX11Client other;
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
    OtherX11Client other;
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
