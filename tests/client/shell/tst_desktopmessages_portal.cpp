// SPDX-License-Identifier: GPL-2.0-or-later
// The client's two hot keys in a Wayland session: where the desktop portal
// binds them they come from the portal, and the shortcuts of the client's
// windows that served while the portal was asked are gone; where the user
// declines, the shortcuts stay, and the log says why once for both keys.

#include "client/shell/DesktopMessages.h"

#include "common/FileFun.h"
#include "tests/support/ShortcutsPortal.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QShortcut>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

namespace {

QByteArray TodaysLog()
{
    QFile f(FileFun::GetAppPath() + QStringLiteral("log/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
            + QStringLiteral(".LOG"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDesktopMessagesPortal : public QObject {
    Q_OBJECT
private slots:
    void keysFromThePortal();
    void declinedKeysStayShortcuts();
};

void TestDesktopMessagesPortal::keysFromThePortal()
{
    qortest::ShortcutsPortal portal;
    QVERIFY2(portal.Running(), qPrintable(portal.Error()));
    QWidget window;
    window.show();
    TDesktopMessages messages(&window);
    QSignalSpy testMode(&messages, &TDesktopMessages::TestModeKey);
    QSignalSpy devTool(&messages, &TDesktopMessages::DevToolKey);
    messages.RegisterHotKeys();
    // While the portal is asked, the keys work in the client's windows.
    QVERIFY(!messages.TestModeKeyGrabbed());
    QCOMPARE(window.findChildren<QShortcut *>().size(), 2);
    QTRY_VERIFY(messages.TestModeKeyGrabbed() && messages.DevToolKeyGrabbed());
    QTRY_COMPARE(window.findChildren<QShortcut *>().size(), 0);

    QCOMPARE(portal.Bindings().size(), 2);
    for (const qortest::ShortcutsPortal::Binding &b : portal.Bindings()) {
        const bool test = b.id == QLatin1String("QorHotKey");
        QCOMPARE(b.trigger, test ? QStringLiteral("ALT+2") : QStringLiteral("ALT+F12"));
        portal.Press(b);
        QSignalSpy &spy = test ? testMode : devTool;
        QVERIFY(spy.wait());
    }
    QCOMPARE(testMode.size(), 1);
    QCOMPARE(devTool.size(), 1);

    messages.UnregisterHotKeys();
    QTRY_VERIFY(portal.Bindings()[0].closed && portal.Bindings()[1].closed);
    QVERIFY(!messages.TestModeKeyGrabbed());
}

void TestDesktopMessagesPortal::declinedKeysStayShortcuts()
{
    qortest::ShortcutsPortal portal(true);
    QVERIFY2(portal.Running(), qPrintable(portal.Error()));
    QWidget window;
    window.show();
    TDesktopMessages messages(&window);
    const int logged = int(TodaysLog().count("hot keys:"));
    messages.RegisterHotKeys();
    QVERIFY(messages.HotKeysPending());
    QTRY_VERIFY(!messages.HotKeysPending());
    // Both answers are in: the reason, the same for both keys, is said once.
    QCOMPARE(int(TodaysLog().count("hot keys:")), logged + 1);
    QVERIFY(TodaysLog().contains("the user declined"));
    QVERIFY(!messages.TestModeKeyGrabbed() && !messages.DevToolKeyGrabbed());
    const QList<QShortcut *> shortcuts = window.findChildren<QShortcut *>();
    QCOMPARE(shortcuts.size(), 2);
    for (QShortcut *s : shortcuts)
        QCOMPARE(s->context(), Qt::ApplicationShortcut);
}

QTEST_MAIN(TestDesktopMessagesPortal)
#include "tst_desktopmessages_portal.moc"
