// SPDX-License-Identifier: GPL-2.0-or-later
// The sign-in dialog with no secret store reachable: "记住密码" still
// remembers the account name, the password is kept for this run only, and the
// dialog says so under the boxes.

#include "DialogTestCase.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/config/UserInfo.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestFrmLoginNoStore : public DialogTestCase {
    Q_OBJECT

    template <typename T = QWidget>
    static T *Find(QWidget *dlg, const char *name)
    {
        return dlg->findChild<T *>(QString::fromLatin1(name));
    }

private slots:
    void rememberedForThisRun();
};

void TestFrmLoginNoStore::rememberedForThisRun()
{
    QVERIFY(!GConfig->PasswordStoreAvailable());
    TFrmLogin dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    dlg.ShowCentredOn(nullptr);
    QVERIFY(Activate(&dlg));
    auto *note = Find<QLabel>(&dlg, "lblStoreNote");
    auto *remember = Find<QCheckBox>(&dlg, "rzchckPwd");
    // Nothing to say while the password is not to be remembered.
    QVERIFY(!remember->isChecked());
    QVERIFY(!note->isVisible());
    remember->click();
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("系统密钥环不可用，密码仅在本次运行中记住"));
    // Under the boxes, inside the dialog, clear of the button.
    QVERIFY(note->geometry().top() >= remember->geometry().bottom());
    QVERIFY(note->parentWidget()->rect().contains(note->geometry()));
    QVERIFY(!note->geometry().intersects(Find(&dlg, "btnLogin")->geometry()));
    Find<QLineEdit>(&dlg, "edtUser")->setText(QStringLiteral("demo"));
    Find<QLineEdit>(&dlg, "edtPwd")->setText(QStringLiteral("demo1234"));
    Shot(&dlg, QStringLiteral("login-no-keyring"));

    Find<QPushButton>(&dlg, "btnLogin")->click();
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrOk));
    QCOMPARE(GConfig->UserName(), QStringLiteral("demo"));
    QCOMPARE(IniValue(QStringLiteral("UserName")), QStringLiteral("demo"));
    QCOMPARE(IniValue(QStringLiteral("RemeberPwd")), QStringLiteral("1"));
    // In memory for this run, never in the settings file.
    QCOMPARE(GConfig->Pwd(), QStringLiteral("demo1234"));
    QCOMPARE(IniValue(QStringLiteral("Pwd")), QStringLiteral("<missing>"));

    // Showing again fills both fields from this run's memory.
    dlg.ShowCentredOn(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(Find<QLineEdit>(&dlg, "edtPwd")->text(), QStringLiteral("demo1234"));
    QVERIFY(note->isVisible());
    remember->click();
    QVERIFY(!note->isVisible());
}

QTEST_MAIN(TestFrmLoginNoStore)
#include "tst_frmlogin_nostore.moc"
