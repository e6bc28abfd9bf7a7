// SPDX-License-Identifier: GPL-2.0-or-later
// The tray icon's menu and the auto-start entry, against the autostart folder
// of a private home.

#include "client/shell/TrayIcon.h"

#include "platform/Desktop.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

class TestTrayIcon : public QObject {
    Q_OBJECT
private slots:
    void menuItems();
    void autoStart();
};

void TestTrayIcon::menuItems()
{
    QWidget window;
    TTrayIcon tray(&window);
    auto *menu = window.findChild<QMenu *>(QStringLiteral("pm1"));
    QVERIFY(menu);
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("打开主窗口"), QStringLiteral("开机启动"), QStringLiteral("退出")}));
    QSignalSpy restore(&tray, &TTrayIcon::RestoreRequested);
    QSignalSpy exit(&tray, &TTrayIcon::ExitRequested);
    window.findChild<QAction *>(QStringLiteral("N_Main"))->trigger();
    window.findChild<QAction *>(QStringLiteral("N_Exit"))->trigger();
    QCOMPARE(restore.count(), 1);
    QCOMPARE(exit.count(), 1);
}

void TestTrayIcon::autoStart()
{
    QWidget window;
    TTrayIcon tray(&window);
    auto *menu = window.findChild<QMenu *>(QStringLiteral("pm1"));
    auto *item = window.findChild<QAction *>(QStringLiteral("N_AutoStart"));
    const QString file = qor::platform::AutostartFile(QStringLiteral("QorTessaro"));
    QVERIFY(file.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    QFile::remove(file);
    emit menu->aboutToShow();
    QVERIFY(!item->isChecked());

    item->trigger();
    QVERIFY(item->isChecked());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
    f.close();
    QVERIFY(TTrayIcon::IsAutoStart());

    // The menu shows the real state when it opens.
    item->setChecked(false);
    emit menu->aboutToShow();
    QVERIFY(item->isChecked());

    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!QFile::exists(file));

    // An entry that cannot be written: the mark follows the click all the same,
    // and the next opening shows the real state.
    const QString folder = QFileInfo(file).absolutePath();
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    item->trigger();
    QVERIFY(item->isChecked());
    const bool written = QFile::exists(file); // root writes anyway
    emit menu->aboutToShow();
    QCOMPARE(item->isChecked(), written);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::remove(file);
}

int main(int argc, char *argv[])
{
    // A private home and XDG folders for this test alone.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = home.path() + QLatin1Char('/') + QLatin1String(v);
        QDir().mkpath(dir);
        qputenv(v, dir.toUtf8());
    }
    QDir().mkpath(home.path() + QStringLiteral("/XDG_CONFIG_HOME/autostart"));
    QApplication app(argc, argv);
    TestTrayIcon t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_trayicon.moc"
