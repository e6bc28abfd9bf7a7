// SPDX-License-Identifier: GPL-2.0-or-later
// The balloon tip: plain-text title and text, the icon, where its tail points, and
// that it is gone once the time has passed.

#include "common/widgets/BalloonTip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace FileFun;

class TestBalloonTip : public QObject {
    Q_OBJECT
private slots:
    void balloonTip_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("hasIcon");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("information") << 1 << true;
        QTest::newRow("warning") << 2 << true;
        QTest::newRow("error") << 3 << true;
        QTest::newRow("out of range") << 7 << false;
        QTest::newRow("negative") << -1 << false;
    }

    void balloonTip()
    {
        QFETCH(int, icon);
        QFETCH(bool, hasIcon);
        QWidget window;
        window.setGeometry(200, 150, 400, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        struct Seen {
            bool found = false;
            QString title, text;
            Qt::TextFormat format = Qt::AutoText;
            bool icon = false;
            QPoint tip;
        } seen;
        QTimer::singleShot(50, [&seen] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->objectName() != QLatin1String("balloonTip") || !w->isVisible())
                    continue;
                seen.found = true;
                const auto *title = w->findChild<QLabel *>(QStringLiteral("balloonTitle"));
                const auto *text = w->findChild<QLabel *>(QStringLiteral("balloonText"));
                seen.title = title ? title->text() : QString();
                seen.text = text ? text->text() : QString();
                seen.format = text ? text->textFormat() : Qt::AutoText;
                seen.icon = w->findChild<QLabel *>(QStringLiteral("balloonIcon")) != nullptr;
                seen.tip = w->pos();
            }
        });
        const QString text = QStringLiteral("<b>请输入Qor账号</b>");
        QElapsedTimer t;
        t.start();
        ShowBalloonTip(&window, text, QStringLiteral("Qor安全卫士登录"), 300, icon);
        QVERIFY(t.elapsed() >= 300);

        QVERIFY(seen.found);
        QCOMPARE(seen.title, QStringLiteral("Qor安全卫士登录"));
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.icon, hasIcon);
        // The balloon's tail points at a quarter of the width and half the height; the
        // tail's tip sits a fixed distance from the balloon's left edge, at its top.
        const QPoint anchor = window.mapToGlobal(QPoint(400 / 4, 240 / 2));
        QCOMPARE(seen.tip.y(), anchor.y());
        QVERIFY(seen.tip.x() < anchor.x() && seen.tip.x() > anchor.x() - 40);

        // Gone afterwards.
        QCoreApplication::processEvents();
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(w->objectName() != QLatin1String("balloonTip"));
    }
};

QTEST_MAIN(TestBalloonTip)
#include "tst_balloontip.moc"
