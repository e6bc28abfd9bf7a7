// SPDX-License-Identifier: GPL-2.0-or-later
// Desktop-wide hot keys on a real X server (Xvfb): the key reaches the client
// while a window of another program has the focus; a key that another program
// holds is reported as not grabbed; the grab is released with the object.

#include "platform/GlobalHotKey.h"
#include "tests/support/OtherX11Client.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using qor::platform::GlobalHotKey;

namespace {

using qortest::OtherX11Client;

constexpr xcb_keysym_t kTwo = 0x32;
constexpr xcb_keysym_t kF12 = 0xFFC9;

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
    OtherX11Client other;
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
    OtherX11Client other;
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
    OtherX11Client other;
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
