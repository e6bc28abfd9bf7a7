// SPDX-License-Identifier: GPL-2.0-or-later
// The password dialog against devserver: the new password's length rule and
// the confirmation, the order of the checks of "提交", success (the password
// sent as typed) and the service's refusal.

#include "DialogTestCase.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/dialogs/UFrmChangePwd.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

// Drives TFrmChangePwd through child widgets found by object name; the fields are filled by focus
// and insert, like typing.
class TestFrmChangePwd : public DialogTestCase {
    Q_OBJECT

    template <typename T = QWidget>
    static T *Find(QWidget *dlg, const QString &name)
    {
        return dlg->findChild<T *>(name);
    }
    static QString Page(TFrmChangePwd &dlg)
    {
        return Find<QStackedWidget>(&dlg, QStringLiteral("pg_Control"))->currentWidget()->objectName();
    }
    static void Type(TFrmChangePwd &dlg, const QString &field, const QString &text)
    {
        auto *e = Find<QLineEdit>(&dlg, field);
        e->setFocus();
        QTRY_VERIFY(e->hasFocus());
        e->selectAll();
        e->insert(text);
        // Focus then moves to another field, edtPwd after the old password and edtOldPwd after any
        // other, and the wait for focus loss makes sure whatever the dialog does on leaving a
        // field has run before the checks.
        Find<QLineEdit>(&dlg, field == QLatin1String("edtOldPwd") ? QStringLiteral("edtPwd")
                                                                  : QStringLiteral("edtOldPwd"))->setFocus();
        QTRY_VERIFY(!e->hasFocus());
    }
    void Open(TFrmChangePwd &dlg)
    {
        dlg.ShowCentredOn(nullptr);
        QVERIFY(Activate(&dlg));
    }

protected:
    void Prepare() override
    {
        DialogTestCase::Prepare();
        GUserInfo->SetCID(QStringLiteral("10003")); // freeuser, password demo1234
        // GUserInfo's password is set as well; changes expects the dialog to replace it with the
        // new one.
        GUserInfo->SetPassword(QStringLiteral("demo1234"));
    }

private slots:
    void rules_data();
    void rules();
    void submitChecks_data();
    void submitChecks();
    void changes();
    void refused();
};

void TestFrmChangePwd::rules_data()
{
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("again");
    QTest::addColumn<bool>("pwdMark");
    QTest::addColumn<bool>("pwdMessage");
    QTest::addColumn<bool>("againMark");
    QTest::addColumn<bool>("againMessage");
    // Mark means the image beside a valid field, message the label under it. Lengths 5 to 15 pass,
    // so "abcd" (4) and 16 "a"s show the message, while 5 and 15 show the mark; five Chinese
    // characters count as 5.
    QTest::newRow("4 characters") << "abcd" << "" << false << true << false << false;
    QTest::newRow("5") << "abcde" << "abcde" << true << false << true << false;
    QTest::newRow("15") << QString(15, QLatin1Char('a')) << "" << true << false << false << false;
    QTest::newRow("16") << QString(16, QLatin1Char('a')) << "" << false << true << false << false;
    QTest::newRow("chinese allowed") << "中文密码好" << "中文密码好" << true << false << true << false;
    // "  ab  " is 6 characters with its blanks, so it passes the length rule, and "  ab" differs
    // from it, so the confirmation shows its message.
    QTest::newRow("blanks count") << "  ab  " << "  ab" << true << false << false << true;
    QTest::newRow("differ") << "abcde" << "abcdf" << true << false << false << true;
}

void TestFrmChangePwd::rules()
{
    QFETCH(QString, pwd);
    QFETCH(QString, again);
    QFETCH(bool, pwdMark);
    QFETCH(bool, pwdMessage);
    QFETCH(bool, againMark);
    QFETCH(bool, againMessage);

    TFrmChangePwd dlg;
    Open(dlg);
    Type(dlg, QStringLiteral("edtPwd"), pwd);
    // An empty confirmation is never typed, so neither its mark nor its message may appear.
    if (!again.isEmpty())
        Type(dlg, QStringLiteral("edtPwdAgain"), again);
    QCOMPARE(Find(&dlg, QStringLiteral("imgIPwd"))->isVisible(), pwdMark);
    QCOMPARE(Find(&dlg, QStringLiteral("lblIPwd"))->isVisible(), pwdMessage);
    QCOMPARE(Find(&dlg, QStringLiteral("imgIPwdAgain"))->isVisible(), againMark);
    QCOMPARE(Find(&dlg, QStringLiteral("lblIPwdAgain"))->isVisible(), againMessage);
    // The message texts are fixed; only whether they are visible depends on the input.
    QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lblIPwd"))->text(), QStringLiteral("长度为5到15位"));
    QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lblIPwdAgain"))->text(), QStringLiteral("两次输入不一致"));
    if (pwdMessage && againMessage)
        Shot(&dlg, QStringLiteral("change-password"));
    // Typing hides a field's mark and message.
    Find<QLineEdit>(&dlg, QStringLiteral("edtPwd"))->insert(QStringLiteral("x"));
    // insert is called without focus here, and the mark and message still hide.
    QVERIFY(!Find(&dlg, QStringLiteral("imgIPwd"))->isVisible());
    QVERIFY(!Find(&dlg, QStringLiteral("lblIPwd"))->isVisible());
}

void TestFrmChangePwd::submitChecks_data()
{
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("message");
    // Submit checks run in order: old password, new, confirmation, then the rules. The first
    // failure gives the one message box. A blank old password counts as empty, and too short or
    // differing input shares one message.
    QTest::newRow("nothing") << "" << "" << "" << "请输入旧密码!";
    QTest::newRow("blank old") << "   " << "abcde" << "abcde" << "请输入旧密码!";
    QTest::newRow("no new") << "demo1234" << "" << "" << "请输入新密码!";
    QTest::newRow("no confirmation") << "demo1234" << "abcde" << "" << "请输入确认密码!";
    QTest::newRow("too short") << "demo1234" << "abcd" << "abcd" << "请输入规范资料";
    QTest::newRow("different") << "demo1234" << "abcde" << "abcdx" << "请输入规范资料";
}

void TestFrmChangePwd::submitChecks()
{
    QFETCH(QString, old);
    QFETCH(QString, pwd);
    QFETCH(QString, again);
    QFETCH(QString, message);

    TFrmChangePwd dlg;
    Open(dlg);
    Type(dlg, QStringLiteral("edtOldPwd"), old);
    Type(dlg, QStringLiteral("edtPwd"), pwd);
    Type(dlg, QStringLiteral("edtPwdAgain"), again);
    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnOK"))->click();
    // The catcher answered exactly one box; the page stays on input and no request reached
    // devserver.
    QCOMPARE(catcher.messages, QStringList{message});
    QCOMPARE(Page(dlg), QStringLiteral("rs_Change"));
    QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/modifyPassword")), 0);
}

void TestFrmChangePwd::changes()
{
    TFrmChangePwd dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    // Sent exactly as typed, blanks included.
    Type(dlg, QStringLiteral("edtOldPwd"), QStringLiteral("demo1234"));
    // Blanks at both ends are kept, to show that nothing trims the new password.
    Type(dlg, QStringLiteral("edtPwd"), QStringLiteral(" new pw1 "));
    Type(dlg, QStringLiteral("edtPwdAgain"), QStringLiteral(" new pw1 "));
    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnOK"))->click();
    // The request starts at once; the animation page shows before the answer arrives.
    QCOMPARE(Page(dlg), QStringLiteral("rs_Animation"));
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
    // Exactly one box, the success message; GUserInfo then holds the new password as typed.
    QCOMPARE(catcher.messages, QStringList{QStringLiteral("修改密码成功！")});
    QCOMPARE(GUserInfo->Password(), QStringLiteral(" new pw1 "));
    // Asked with a service client of the test's own (the runners share GInterface).
    TKXInterface api(GConfig->UserUrl());
    QString cid, current, token;
    // The service itself now accepts the new password and refuses the old one with its own
    // message, so the change reached the service and not only GUserInfo.
    QVERIFY(api.Login(QStringLiteral("freeuser"), QStringLiteral(" new pw1 "), cid, current, token, true).ok);
    const TServiceResult old =
        api.Login(QStringLiteral("freeuser"), QStringLiteral("demo1234"), cid, current, token, true);
    QVERIFY(!old.ok);
    QCOMPARE(old.message, QStringLiteral("密码错误"));
}

void TestFrmChangePwd::refused()
{
    TFrmChangePwd dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    // A wrong old password passes every local check, so the refusal can only come from the
    // service.
    Type(dlg, QStringLiteral("edtOldPwd"), QStringLiteral("not-the-one"));
    Type(dlg, QStringLiteral("edtPwd"), QStringLiteral("abcdef"));
    Type(dlg, QStringLiteral("edtPwdAgain"), QStringLiteral("abcdef"));
    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnOK"))->click();
    auto *info = Find<QLabel>(&dlg, QStringLiteral("lblInfo"));
    // The refusal shows in lblInfo, not in a box, and the page returns to rs_Change.
    QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), 30000);
    QCOMPARE(info->text(), QStringLiteral("原密码错误"));
    QCOMPARE(Page(dlg), QStringLiteral("rs_Change"));
    QVERIFY(catcher.messages.isEmpty());
    QCOMPARE(closed.count(), 0);
    // GUserInfo keeps the old password, the dialog stays open, and no box is shown.
    QCOMPARE(GUserInfo->Password(), QStringLiteral("demo1234"));
    Shot(&dlg, QStringLiteral("change-password-refused"));
}

QTEST_MAIN(TestFrmChangePwd)
#include "tst_frmchangepwd.moc"
