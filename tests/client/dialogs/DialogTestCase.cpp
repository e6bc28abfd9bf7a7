// SPDX-License-Identifier: GPL-2.0-or-later
#include "DialogTestCase.h"

#include "common/Base_Thread.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/config/PasswordStore.h"
#include "client/config/UserInfo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

// Polls every 20 ms instead of hooking the dialogs' own code, so it only sees a popup while the
// event loop runs and while the popup is visible.
PopupCatcher::PopupCatcher()
{
    connect(&FTimer, &QTimer::timeout, this, &PopupCatcher::Poll);
    FTimer.start(20);
}

void PopupCatcher::Poll()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        // The qorCaught property marks a window that was already recorded, so a box or tip that
        // stays visible over several polls is counted once; hidden windows are skipped and left
        // unmarked.
        if (!w->isVisible() || w->property("qorCaught").toBool())
            continue;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            w->setProperty("qorCaught", true);
            messages << box->text();
            // The click is queued with a zero delay, so it runs from the event loop after this
            // poll has recorded the text, not inside the poll.
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                QTimer::singleShot(0, ok, &QAbstractButton::click);
        } else if (w->objectName() == QLatin1String("balloonTip")) {
            w->setProperty("qorCaught", true);
            const auto *text = w->findChild<QLabel *>(QStringLiteral("balloonText"));
            const auto *title = w->findChild<QLabel *>(QStringLiteral("balloonTitle"));
            // A tip that lacks either label still adds a null string to both lists, so tips and
            // tipTitles stay the same length and in step.
            tips << (text ? text->text() : QString());
            tipTitles << (title ? title->text() : QString());
        }
    }
}

void DialogTestCase::Prepare()
{
    // Waits for every runner started by an earlier test to end first, so a late result cannot land
    // in the state cleared below.
    QVERIFY(RunnersEnded());
    GUserInfo->Clear();
    GConfig->SetAutoLogin(false);
    GConfig->SetRememberPwd(false);
    GConfig->SetUserName(QString());
    GConfig->SetPwd(QString());
}

bool DialogTestCase::RunnersEnded()
{
    // Polls TBaseThread::LiveCount() while processing events until it reaches 0, for up to 60 s;
    // returns false on timeout.
    return QTest::qWaitFor([] { return TBaseThread::LiveCount() == 0; }, 60000);
}

void DialogTestCase::Shot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("QOR_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

QString DialogTestCase::IniValue(const QString &key) const
{
    // Reads the file on disk, not through GConfig, and returns the text after the first line
    // beginning with "key=", ignoring sections. A longer key such as "PwdX" never matches "Pwd"
    // because "=" must follow.
    QFile f(GConfig->FileName());
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QStringLiteral("<missing>");
}

QString DialogTestCase::StoredPassword()
{
    // Three outcomes: "<error>" when the store fails, an empty string when nothing is stored,
    // otherwise the stored text.
    const PasswordStore::Result r = PasswordStore::Read(TConfig::PasswordStoreService(), GConfig->PasswordStoreKey());
    if (!r.ok)
        return QStringLiteral("<error>");
    return r.found ? r.text : QString();
}

bool DialogTestCase::Activate(QWidget *w)
{
    // Activation is asynchronous, so the result reports whether w actually became active within
    // qWaitForWindowActive's timeout.
    w->raise();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}
