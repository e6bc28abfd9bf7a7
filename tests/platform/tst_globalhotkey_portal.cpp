// SPDX-License-Identifier: GPL-2.0-or-later
// Desktop-wide hot keys in a Wayland session (no X11), through the desktop
// portal's global shortcuts on the test's session bus: the key is bound in a
// session of the portal and each press the portal reports reaches the program;
// the binding ends with the object; a refusal by the user and a session whose
// portal offers no global shortcuts leave the key ungrabbed with the reason.

#include "platform/GlobalHotKey.h"
#include "tests/support/ShortcutsPortal.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using qor::platform::GlobalHotKey;

class TestGlobalHotKeyPortal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void triggers_data();
    void triggers();
    void boundThroughThePortal();
    void refused_data();
    void refused();
};

void TestGlobalHotKeyPortal::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
}

void TestGlobalHotKeyPortal::triggers_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("Alt+2") << QKeyCombination(Qt::AltModifier, Qt::Key_2) << "ALT+2";
    QTest::newRow("Alt+F12") << QKeyCombination(Qt::AltModifier, Qt::Key_F12) << "ALT+F12";
    QTest::newRow("Ctrl+Shift+A") << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A)
                                  << "CTRL+SHIFT+a";
    QTest::newRow("Meta+F1") << QKeyCombination(Qt::MetaModifier, Qt::Key_F1) << "LOGO+F1";
    QTest::newRow("no name") << QKeyCombination(Qt::AltModifier, Qt::Key_Space) << "";
}

void TestGlobalHotKeyPortal::triggers()
{
    QFETCH(QKeyCombination, key);
    QFETCH(QString, trigger);
    QCOMPARE(GlobalHotKey::PortalTrigger(key), trigger);
}

void TestGlobalHotKeyPortal::boundThroughThePortal()
{
    qortest::ShortcutsPortal portal;
    QVERIFY2(portal.Running(), qPrintable(portal.Error()));
    auto key = std::make_unique<GlobalHotKey>(QKeyCombination(Qt::AltModifier, Qt::Key_F12), nullptr,
                                              QStringLiteral("QorDevToolKey"));
    QSignalSpy ready(key.get(), &GlobalHotKey::Ready);
    QSignalSpy activated(key.get(), &GlobalHotKey::Activated);
    QVERIFY(key->IsPending());
    QVERIFY(!key->IsGrabbed());
    QVERIFY(ready.wait());
    QCOMPARE(ready.first().first().toBool(), true);
    QVERIFY(key->IsGrabbed());
    QVERIFY(!key->IsPending());
    QVERIFY(key->Error().isEmpty());
    QCOMPARE(portal.Bindings().size(), 1);
    const qortest::ShortcutsPortal::Binding binding = portal.Bindings().first();
    QCOMPARE(binding.id, QStringLiteral("QorDevToolKey"));
    QCOMPARE(binding.trigger, QStringLiteral("ALT+F12"));

    // The user presses the key: the portal tells the program.
    portal.Press(binding);
    QVERIFY(activated.wait());
    QCOMPARE(activated.size(), 1);
    // A key of another session or another id is not this one.
    qortest::ShortcutsPortal::Binding other = binding;
    other.id = QStringLiteral("QorHotKey");
    portal.Press(other);
    other = binding;
    other.session += QStringLiteral("x");
    portal.Press(other);
    portal.Press(binding); // ends the waiting below
    QVERIFY(activated.wait());
    QCOMPARE(activated.size(), 2);

    // The binding ends with the object: its session is closed.
    key.reset();
    QTRY_VERIFY(portal.Bindings().first().closed);
}

void TestGlobalHotKeyPortal::refused_data()
{
    // 1: a portal whose user declines; 0: none of the test's own, so the bus
    // starts the system's portal where one is installed (Debian 12's offers no
    // global shortcuts) or answers that there is none. Last: once started, the
    // system's portal holds the name for the rest of the test.
    QTest::addColumn<int>("portal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("declined") << 1 << "the user declined";
    QTest::newRow("no global shortcuts") << 0 << "no global shortcuts from the desktop portal";
}

void TestGlobalHotKeyPortal::refused()
{
    QFETCH(int, portal);
    QFETCH(QString, reason);
    std::unique_ptr<qortest::ShortcutsPortal> server;
    if (portal == 1) {
        server = std::make_unique<qortest::ShortcutsPortal>(true);
        QVERIFY2(server->Running(), qPrintable(server->Error()));
    }
    GlobalHotKey key(QKeyCombination(Qt::AltModifier, Qt::Key_2));
    QSignalSpy ready(&key, &GlobalHotKey::Ready);
    QVERIFY(key.IsPending());
    QVERIFY(ready.wait());
    QCOMPARE(ready.first().first().toBool(), false);
    QVERIFY(!key.IsGrabbed());
    QVERIFY(!key.IsPending());
    QVERIFY2(key.Error().contains(reason), qPrintable(key.Error()));
    QVERIFY(key.Error().contains(QStringLiteral("no X11 display connection")));
}

QTEST_MAIN(TestGlobalHotKeyPortal)
#include "tst_globalhotkey_portal.moc"
