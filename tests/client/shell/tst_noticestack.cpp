// SPDX-License-Identifier: GPL-2.0-or-later
// The notice pop-ups on the X11 platform: stacking from the bottom right corner
// of the work area, the text as plain text, the self-closing timers, and the
// freeing of closed pop-ups; the pop-up stays also where the desktop offers a
// notification service (the client can place its windows here).

#include "client/shell/NoticeStack.h"
#include "client/shell/UFrmNotice.h"

#include "tests/support/NotificationServer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QtTest>

class TestNoticeStack : public QObject {
    Q_OBJECT
private slots:
    void stacking();
    void closedPopupIsFreed_data();
    void closedPopupIsFreed();
    void emptyNotice();
    void viewLink();
    void popupBesideNotificationService();
};

void TestNoticeStack::stacking()
{
    TNoticeStack stack;
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    stack.ShowNoticeWindow(nullptr, QStringLiteral("<b>一</b>"), QString(), false);
    stack.ShowNoticeWindow(nullptr, QStringLiteral("二"), QStringLiteral("http://example.invalid/"), true);
    stack.ShowNoticeWindow(nullptr, QString(), QStringLiteral("http://example.invalid/3"), false);
    const QList<TFrmNotice *> w = stack.FrmNotice();
    QCOMPARE(w.size(), 3);
    for (int n = 0; n < 3; ++n) {
        QTRY_VERIFY(w[n]->isVisible());
        QTRY_COMPARE(w[n]->pos(), QPoint(a.x() + a.width() - 260 - 5, a.y() + a.height() - (n + 1) * 180 - n - 2));
    }
    QCOMPARE(w[2]->y(), a.y() + a.height() - 3 * 180 - 4);
    // The text is shown as it is, never as markup.
    QCOMPARE(w[0]->lblInfo->text(), QStringLiteral("<b>一</b>"));
    QCOMPARE(w[0]->lblInfo->textFormat(), Qt::PlainText);
    QVERIFY(!w[0]->tmr1->isActive() && !w[0]->tmrClose->isActive());
    QVERIFY(w[1]->tmr1->isActive() && w[1]->tmrClose->isActive());
    QCOMPARE(w[2]->Url(), QStringLiteral("http://example.invalid/3"));

    // A new one takes the place above the two still showing.
    w[0]->close();
    stack.ShowNoticeWindow(nullptr, QStringLiteral("四"), QString(), false);
    QTRY_COMPARE(stack.FrmNotice().size(), 3);
    QTRY_COMPARE(stack.FrmNotice().last()->pos(), TNoticeStack::NoticePosition(a, QSize(260, 180), 2));
}

void TestNoticeStack::closedPopupIsFreed_data()
{
    QTest::addColumn<int>("how"); // 0 close button, 1 its close timer, 2 "查看"
    QTest::newRow("close button") << 0;
    QTest::newRow("close timer") << 1;
    QTest::newRow("view link") << 2;
}

void TestNoticeStack::closedPopupIsFreed()
{
    QFETCH(int, how);
    TNoticeStack stack;
    stack.ShowNoticeWindow(nullptr, QStringLiteral("一"), QString(), true);
    stack.ShowNoticeWindow(nullptr, QStringLiteral("二"), QString(), true);
    QPointer<TFrmNotice> first = stack.FrmNotice().first();
    QTRY_VERIFY(first->isVisible());
    QVERIFY(first->tmr1->isActive() && first->tmrClose->isActive());
    if (how == 0)
        first->btnCloseClick();
    else if (how == 1)
        first->tmrCloseTimer();
    else
        first->lblLinkClick();
    // Closed: its timers stop at once, and it is freed.
    if (first) {
        QVERIFY(!first->isVisible());
        QVERIFY(!first->tmr1->isActive() && !first->tmrClose->isActive());
    }
    QTRY_VERIFY(first.isNull());
    QCOMPARE(stack.FrmNotice().size(), 1);
    QVERIFY(stack.FrmNotice().first()->isVisible());
}

void TestNoticeStack::emptyNotice()
{
    TNoticeStack stack;
    stack.ShowNoticeWindow(nullptr, QStringLiteral("一"), QString(), false);
    QPointer<TFrmNotice> shown = stack.FrmNotice().first();
    QTRY_VERIFY(shown->isVisible());
    // While one shows an empty notice frees nothing.
    stack.ShowNoticeWindow(nullptr, QString(), QString(), false);
    QCOMPARE(stack.FrmNotice().size(), 1);
    // One made but hidden (never closed) goes with the next empty notice.
    shown->hide();
    stack.ShowNoticeWindow(nullptr, QString(), QString(), false);
    QVERIFY(shown.isNull());
    QVERIFY(stack.FrmNotice().isEmpty());
}

void TestNoticeStack::viewLink()
{
    TNoticeStack stack;
    QStringList shown;
    stack.SetOnViewLink([&shown](const QString &url) { shown << url; });
    stack.ShowNoticeWindow(nullptr, QStringLiteral("一"), QStringLiteral("http://example.invalid/a"), false);
    stack.FrmNotice().first()->lblLinkClick();
    QCOMPARE(shown, QStringList{QStringLiteral("http://example.invalid/a")});
}

void TestNoticeStack::popupBesideNotificationService()
{
    qortest::NotificationServer service;
    QVERIFY2(service.Running(), qPrintable(service.Error()));
    TNoticeStack stack;
    QVERIFY(!stack.UsesDesktopNotifications());
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    stack.ShowNoticeWindow(nullptr, QStringLiteral("一"), QStringLiteral("http://example.invalid/a"), true);
    QCOMPARE(stack.FrmNotice().size(), 1);
    QTRY_VERIFY(stack.FrmNotice().first()->isVisible());
    QTRY_COMPARE(stack.FrmNotice().first()->pos(), TNoticeStack::NoticePosition(a, QSize(260, 180), 0));
    QCOMPARE(stack.DesktopNotificationCount(), 0);
    QVERIFY(service.Messages().isEmpty());
}

QTEST_MAIN(TestNoticeStack)
#include "tst_noticestack.moc"
