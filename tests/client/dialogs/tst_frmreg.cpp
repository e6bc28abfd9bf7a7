// SPDX-License-Identifier: GPL-2.0-or-later
// The registration dialog against devserver: the field rules, the order of
// the checks of "注册", success (with and without remembering), the service's
// refusals, the agent field's hint, cancel and the links.

#include "DialogTestCase.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/dialogs/UFrmReg.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

// Data-driven tests of TFrmReg: each slot builds a fresh dialog, drives it through widgets found
// by object name, and checks the widgets, the popups caught, the settings and the requests FServer
// recorded.
class TestFrmReg : public DialogTestCase {
    Q_OBJECT

    template <typename T = QWidget>
    static T *Find(QWidget *dlg, const QString &name)
    {
        // findChild searches all descendants and returns null when no child has that name and
        // type; callers use the result with no null check, so every name passed in must exist in
        // the dialog's form.
        return dlg->findChild<T *>(name);
    }
    static QLineEdit *Edit(QWidget *dlg, const QString &name) { return Find<QLineEdit>(dlg, name); }
    // Returns the object name of the page the stacked widget "pg_Control" shows; the tests expect
    // "rs_Reg" for the form and "rs_Animation" for the waiting page.
    static QString Page(TFrmReg &dlg)
    {
        return Find<QStackedWidget>(&dlg, QStringLiteral("pg_Control"))->currentWidget()->objectName();
    }
    // QVERIFY inside this void helper returns only from the helper, so a failed activation marks
    // the test failed while the calling slot keeps running.
    void Open(TFrmReg &dlg)
    {
        dlg.ShowCentredOn(nullptr);
        QVERIFY(Activate(&dlg));
    }
    // Types text into a field and leaves it, as a user does.
    static void Type(TFrmReg &dlg, const QString &field, const QString &text)
    {
        QLineEdit *e = Edit(&dlg, field);
        // The field takes the focus first so that moving the focus away afterwards leaves it the
        // way a user does, which is when the marks and messages the tests check appear.
        e->setFocus();
        // Focus changes arrive through events, so the check polls until the focus has really
        // moved.
        QTRY_VERIFY(e->hasFocus());
        // Selecting all and inserting replaces whatever the field holds, including the grey hint
        // of "edtTjr"; inserting an empty string leaves the field empty.
        e->selectAll();
        e->insert(text);
        // The focus goes to "edtEmail" when the field is "edtUser" and to "edtUser" otherwise, so
        // it never lands on the field just typed into.
        Edit(&dlg, field == QLatin1String("edtUser") ? QStringLiteral("edtEmail") : QStringLiteral("edtUser"))
            ->setFocus();
        // Waits until the focus-out has been processed, so the caller inspects marks and messages
        // only after the field was left.
        QTRY_VERIFY(!e->hasFocus());
    }
    void FillValid(TFrmReg &dlg, const QString &user)
    {
        Type(dlg, QStringLiteral("edtUser"), user);
        Type(dlg, QStringLiteral("edtEmail"), user + QStringLiteral("@mail.example"));
        Type(dlg, QStringLiteral("edtPwd"), QStringLiteral("secret12"));
        Type(dlg, QStringLiteral("edtPwdAgain"), QStringLiteral("secret12"));
    }

private slots:
    void form();
    void fieldRules_data();
    void fieldRules();
    void typingHidesMark();
    void registerChecks_data();
    void registerChecks();
    void registers_data();
    void registers();
    void refused_data();
    void refused();
    void cancel();
    void links();
};

void TestFrmReg::form()
{
    TFrmReg dlg;
    // The size, title and frame flags are read before the dialog is ever shown.
    QCOMPARE(dlg.size(), QSize(366, 296));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("注册"));
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(dlg.windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("Label4"))->text(), QStringLiteral("已经有QorTessaro账号，"));
    QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lblLogin"))->text(), QStringLiteral("立即登录"));
    QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lblLoginInfo"))->text(), QStringLiteral("正在注册,请稍后"));
    // The agent field holds its grey hint as real text, so text() returns the hint until the field
    // is typed into.
    QCOMPARE(Edit(&dlg, QStringLiteral("edtTjr"))->text(), QStringLiteral("如有服务商ID请填写"));
    // Both boxes are checked at every showing, whatever the settings say.
    Find<QCheckBox>(&dlg, QStringLiteral("rzRemkPwd"))->setChecked(false);
    // Showing the dialog resets "rzRemkPwd" to checked even though it was unchecked just above.
    Open(dlg);
    QVERIFY(Find<QCheckBox>(&dlg, QStringLiteral("rzRemkPwd"))->isChecked());
    QVERIFY(Find<QCheckBox>(&dlg, QStringLiteral("rzchckAutoLogin"))->isChecked());
    // The boxes keep their rule: unchecking "记住密码" unchecks "自动登录", and back.
    Find<QCheckBox>(&dlg, QStringLiteral("rzRemkPwd"))->setChecked(false);
    QVERIFY(!Find<QCheckBox>(&dlg, QStringLiteral("rzchckAutoLogin"))->isChecked());
    Find<QCheckBox>(&dlg, QStringLiteral("rzchckAutoLogin"))->setChecked(true);
    QVERIFY(Find<QCheckBox>(&dlg, QStringLiteral("rzRemkPwd"))->isChecked());
    // ... without writing the settings.
    QCOMPARE(GConfig->AutoLogin(), false);

    // These texts leave an e-mail with no dot after "@", a password with Chinese characters and a
    // confirmation that differs, so the screenshot shows messages beside several fields.
    Type(dlg, QStringLiteral("edtUser"), QStringLiteral("newcomer"));
    Type(dlg, QStringLiteral("edtEmail"), QStringLiteral("newcomer@mail"));
    Type(dlg, QStringLiteral("edtPwd"), QStringLiteral("abc中文de"));
    Type(dlg, QStringLiteral("edtPwdAgain"), QStringLiteral("abc"));
    Shot(&dlg, QStringLiteral("register"));
}

// An empty message means the message label must stay hidden; a row may expect neither mark nor
// message, as for a blank account.
void TestFrmReg::fieldRules_data()
{
    // The field left, its text (the password field is filled first with
    // "pwd"), then the mark or the message shown beside it.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<QString>("message");

    const QString user = QStringLiteral("edtUser"), mail = QStringLiteral("edtEmail"), pwd = QStringLiteral("edtPwd"),
                  again = QStringLiteral("edtPwdAgain");
    // Rows that end in an e-mail form or a word run pass; "abcd!?" passing shows that four word
    // characters at the start are enough.
    QTest::newRow("account: four word characters") << user << "abcd" << "" << true << "";
    QTest::newRow("account: three") << user << "abc" << "" << false << "账号无效";
    QTest::newRow("account: e-mail form") << user << "a.b@c.example" << "" << true << "";
    QTest::newRow("account: e-mail without dot") << user << "ab@c" << "" << false << "账号无效";
    QTest::newRow("account: four word characters then others") << user << "abcd!?" << "" << true << "";
    // Blanks around the account do not make it invalid, so the account is judged without them.
    QTest::newRow("account: blanks around") << user << "  abcd  " << "" << true << "";
    QTest::newRow("account: chinese") << user << "张伟账号" << "" << false << "账号无效";
    QTest::newRow("account: 50 characters") << user << QString(50, QLatin1Char('a')) << "" << true << "";
    // The 50-character limit: 50 passes, 51 fails with the length message.
    QTest::newRow("account: 51 characters") << user << QString(51, QLatin1Char('a')) << "" << false << "长度为1-50位";
    // When both the length and the pattern fail, the length message wins.
    QTest::newRow("account: 51, pattern fails") << user << QString(51, QLatin1Char('!')) << "" << false
                                                << "长度为1-50位";
    // Blanks only count as empty: neither the mark nor a message shows.
    QTest::newRow("account: empty") << user << "   " << "" << false << "";
    QTest::newRow("e-mail: plain") << mail << "li.ming@mail.example.cn" << "" << true << "";
    QTest::newRow("e-mail: dashes") << mail << "a-b@c-d.example" << "" << true << "";
    QTest::newRow("e-mail: no dot after @") << mail << "a@b" << "" << false << "无效的邮箱";
    QTest::newRow("e-mail: no @") << mail << "ab.example" << "" << false << "无效的邮箱";
    QTest::newRow("e-mail: chinese") << mail << "张@b.example" << "" << false << "无效的邮箱";
    QTest::newRow("password: 4") << pwd << "abcd" << "" << false << "长度为5到15位";
    QTest::newRow("password: 5") << pwd << "abcde" << "" << true << "";
    QTest::newRow("password: 15") << pwd << QString(15, QLatin1Char('x')) << "" << true << "";
    QTest::newRow("password: 16") << pwd << QString(16, QLatin1Char('x')) << "" << false << "长度为5到15位";
    QTest::newRow("password: digits only") << pwd << "12345" << "" << true << "";
    QTest::newRow("password: blank inside") << pwd << "pass word" << "" << true << "";
    QTest::newRow("password: other letters") << pwd << "Ωßäé-1" << "" << true << "";
    QTest::newRow("password: full-width") << pwd << "ＡＢＣ１２" << "" << true << "";
    QTest::newRow("password: chinese") << pwd << "abc中文de" << "" << false << "不能为中文";
    QTest::newRow("password: one chinese") << pwd << "口ord1" << "" << false << "不能为中文";
    // The Chinese check covers characters up to U+9FA5; U+9FA6 in the next row is accepted.
    QTest::newRow("password: last of the range") << pwd << "abcd\u9fa5" << "" << false << "不能为中文";
    QTest::newRow("password: after the range") << pwd << "abcd\u9fa6" << "" << true << "";
    // Four Chinese characters are too short as well, and the length message is shown rather than
    // the Chinese one.
    QTest::newRow("password: 4 chinese, length first") << pwd << "中文中文" << "" << false << "长度为5到15位";
    QTest::newRow("confirmation: equal") << again << "secret12" << "secret12" << true << "";
    QTest::newRow("confirmation: case") << again << "Secret12" << "secret12" << false << "两次输入不一致";
    QTest::newRow("confirmation: trailing blank") << again << "secret12 " << "secret12" << false << "两次输入不一致";
    // With no password typed, leaving the confirmation shows neither the mark nor a message.
    QTest::newRow("confirmation: password empty") << again << "secret12" << "" << false << "";
}

void TestFrmReg::fieldRules()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, pwd);
    QFETCH(bool, mark);
    QFETCH(QString, message);

    TFrmReg dlg;
    Open(dlg);
    // The password is typed first only when the row gives one, so confirmation rows are judged
    // against it.
    if (!pwd.isEmpty())
        Type(dlg, QStringLiteral("edtPwd"), pwd);
    Type(dlg, field, text);
    // mid(3) drops "edt": "edtPwdAgain" gives "PwdAgain", hence the mark "imgIPwdAgain" and the
    // label "lblIPwdAgain".
    const QString suffix = field.mid(3); // "User", "Email", "Pwd", "PwdAgain"
    QWidget *markWidget = Find(&dlg, QStringLiteral("imgI") + suffix);
    auto *messageLabel = Find<QLabel>(&dlg, QStringLiteral("lblI") + suffix);
    QCOMPARE(markWidget->isVisible(), mark);
    // isVisible is meaningful only because Open showed the dialog; a hidden dialog would report
    // false for every child.
    QCOMPARE(messageLabel->isVisible(), !message.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(messageLabel->text(), message);
}

void TestFrmReg::typingHidesMark()
{
    TFrmReg dlg;
    Open(dlg);
    FillValid(dlg, QStringLiteral("newcomer"));
    QVERIFY(Find(&dlg, QStringLiteral("imgIUser"))->isVisible());
    // Typing after the mark hides it until the field is left again.
    Edit(&dlg, QStringLiteral("edtUser"))->setFocus();
    QTRY_VERIFY(Edit(&dlg, QStringLiteral("edtUser"))->hasFocus());
    // A real key press is used, not setText, so the dialog sees the field being typed into again.
    QTest::keyClick(Edit(&dlg, QStringLiteral("edtUser")), Qt::Key_X);
    QVERIFY(!Find(&dlg, QStringLiteral("imgIUser"))->isVisible());
    // The catcher is created just before the click, so it holds only the popups raised by "注册".
    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnReg"))->click();
    // With the changed account not yet left and checked again, "注册" refuses with the general
    // message and no registration request reaches the server.
    QCOMPARE(catcher.messages, QStringList{QStringLiteral("请输入规范资料")});
    QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/regiestuser")), 0);
}

void TestFrmReg::registerChecks_data()
{
    // How many of the four fields are filled validly, the agent typed, the message.
    QTest::addColumn<int>("filled");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << 0 << "" << "请输入账号!";
    QTest::newRow("account") << 1 << "" << "请输入邮箱!";
    QTest::newRow("account, e-mail") << 2 << "" << "请输入密码!";
    QTest::newRow("no confirmation") << 3 << "" << "请输入确认密码!";
    // All four fields valid but an agent containing a letter: "注册" still refuses, with the general
    // message.
    QTest::newRow("agent with a letter") << 4 << "80a1" << "请输入规范资料";
}

void TestFrmReg::registerChecks()
{
    QFETCH(int, filled);
    QFETCH(QString, agent);
    QFETCH(QString, message);

    TFrmReg dlg;
    Open(dlg);
    const QStringList fields{QStringLiteral("edtUser"), QStringLiteral("edtEmail"), QStringLiteral("edtPwd"),
                             QStringLiteral("edtPwdAgain")};
    const QStringList texts{QStringLiteral("newcomer"), QStringLiteral("n@mail.example"), QStringLiteral("secret12"),
                            QStringLiteral("secret12")};
    for (int i = 0; i < filled; ++i)
        Type(dlg, fields.at(i), texts.at(i));
    if (!agent.isEmpty()) {
        Type(dlg, QStringLiteral("edtTjr"), agent);
        // Leaving the agent field with an invalid ID shows "lblAgent" at once, before any click on
        // "注册".
        QVERIFY(Find(&dlg, QStringLiteral("lblAgent"))->isVisible());
        QCOMPARE(Find<QLabel>(&dlg, QStringLiteral("lblAgent"))->text(), QStringLiteral("服务商ID不合法"));
    }
    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnReg"))->click();
    QCOMPARE(catcher.messages, QStringList{message});
    // A refusal keeps the form page; the waiting page is never reached.
    QCOMPARE(Page(dlg), QStringLiteral("rs_Reg"));
    QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/regiestuser")), 0);
}

void TestFrmReg::registers_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("agent");
    // Rows cover remembering with auto-login, remembering without it plus a valid agent, and
    // remembering nothing.
    QTest::newRow("remember, auto, no agent") << true << true << "";
    QTest::newRow("remember only, agent") << true << false << "8001";
    QTest::newRow("nothing remembered") << false << false << "";
}

void TestFrmReg::registers()
{
    QFETCH(bool, remember);
    QFETCH(bool, autoLogin);
    QFETCH(QString, agent);

    // A saved account name and a session CID are set first, so the checks below can tell what
    // registration overwrites and what it clears.
    GConfig->SetUserName(QStringLiteral("earlier"));
    GUserInfo->SetCID(QStringLiteral("10001"));
    TFrmReg dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    FillValid(dlg, QStringLiteral("newcomer"));
    if (!agent.isEmpty()) {
        Type(dlg, QStringLiteral("edtTjr"), agent);
        QVERIFY(Find(&dlg, QStringLiteral("imgAgent"))->isVisible());
    } else {
        // Entered and left empty: back to the grey hint, which sends no agent.
        Type(dlg, QStringLiteral("edtTjr"), QString());
        QCOMPARE(Edit(&dlg, QStringLiteral("edtTjr"))->text(), QStringLiteral("如有服务商ID请填写"));
    }
    // The boxes are set last, after all typing, so the form's coupling between them has already
    // run when "注册" reads them.
    Find<QCheckBox>(&dlg, QStringLiteral("rzRemkPwd"))->setChecked(remember);
    Find<QCheckBox>(&dlg, QStringLiteral("rzchckAutoLogin"))->setChecked(autoLogin);

    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnReg"))->click();
    // The waiting page shows as soon as the button is clicked, before any reply comes back.
    QCOMPARE(Page(dlg), QStringLiteral("rs_Animation"));
    // Closed is emitted only after the service replies, so the check polls for up to 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrOk));
    QCOMPARE(catcher.messages, QStringList{QStringLiteral("欢迎注册Tessaro！")});
    // The session record is cleared and names the new account.
    QVERIFY(GUserInfo->CID().isEmpty());
    QCOMPARE(GUserInfo->UserName(), QStringLiteral("newcomer"));
    // The saved account name changes only when the password is remembered; otherwise "earlier"
    // stays.
    QCOMPARE(GConfig->UserName(), remember ? QStringLiteral("newcomer") : QStringLiteral("earlier"));
    QCOMPARE(StoredPassword(), remember ? QStringLiteral("secret12") : QString());
    QCOMPARE(GConfig->AutoLogin(), autoLogin);
    // Even when remembering, the settings file yields "<missing>" for "Pwd" in every row.
    QCOMPARE(IniValue(QStringLiteral("Pwd")), QStringLiteral("<missing>"));
    // The account exists now, with the agent asked for.
    const auto requests = FServer.Requests(QStringLiteral("/api/gzuser/regiestuser")).requests;
    QCOMPARE(requests.size(), 1);
    // Asked with a service client of the test's own (the runners share GInterface).
    TKXInterface api(GConfig->UserUrl());
    bool valid = true;
    QCOMPARE(api.GetUserNameValid(QStringLiteral("newcomer"), valid).message, QStringLiteral("用户名已存在"));
    QString cid, current, token;
    QVERIFY(api.Login(QStringLiteral("newcomer"), QStringLiteral("secret12"), cid, current, token, true).ok);
    TUserInfo info;
    api.GetAllInfo(cid, info);
    // The account has an agent company exactly when an agent ID was typed.
    QCOMPARE(info.AgentCompany().isEmpty(), agent.isEmpty());
}

void TestFrmReg::refused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("text");
    // "demo" is refused as already taken and agent "9999" as unknown; both refusals arrive as text
    // in "lblInfo".
    QTest::newRow("taken name") << "demo" << "" << "用户名已存在";
    QTest::newRow("unknown agent") << "newcomer2" << "9999" << "服务商不存在";
}

void TestFrmReg::refused()
{
    QFETCH(QString, user);
    QFETCH(QString, agent);
    QFETCH(QString, text);

    GUserInfo->SetCID(QStringLiteral("10001"));
    TFrmReg dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    FillValid(dlg, user);
    if (!agent.isEmpty())
        Type(dlg, QStringLiteral("edtTjr"), agent);
    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnReg"))->click();
    auto *info = Find<QLabel>(&dlg, QStringLiteral("lblInfo"));
    // The refusal comes from the service, so the check waits for up to 30 seconds for the label to
    // show.
    QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), 30000);
    QCOMPARE(info->text(), text);
    QCOMPARE(Page(dlg), QStringLiteral("rs_Reg"));
    // After a refusal the form page returns with what was typed still in place; no popup is raised
    // and the dialog is not closed.
    QCOMPARE(Edit(&dlg, QStringLiteral("edtUser"))->text(), user);
    QVERIFY(catcher.messages.isEmpty());
    QCOMPARE(closed.count(), 0);
    // Cleared whatever the outcome; no setting written.
    QVERIFY(GUserInfo->CID().isEmpty());
    QCOMPARE(GConfig->UserName(), QString());
    QCOMPARE(GConfig->AutoLogin(), false);
    Shot(&dlg, QStringLiteral("register-refused"));
}

void TestFrmReg::cancel()
{
    // The fault delays the reply to the registration request by 1500 ms, long enough to try
    // closing the waiting page and to cancel while the request is still unanswered.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/regiestuser")).Delay(1500)));
    TFrmReg dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    FillValid(dlg, QStringLiteral("newcomer"));
    PopupCatcher catcher;
    Find<QPushButton>(&dlg, QStringLiteral("btnReg"))->click();
    QCOMPARE(Page(dlg), QStringLiteral("rs_Animation"));
    Shot(&dlg, QStringLiteral("register-waiting"));
    // The waiting page's close button and Escape do nothing.
    Find<QPushButton>(&dlg, QStringLiteral("btn3"))->click();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    // Neither "btn3" nor Escape hid the dialog.
    QVERIFY(dlg.isVisible());
    // Waits until the server has received the request, so the cancel below happens while it is in
    // flight.
    QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/api/gzuser/regiestuser")), 1, 30000);
    // "btnCancel" brings back the form page at once, without waiting for the delayed reply.
    Find<QPushButton>(&dlg, QStringLiteral("btnCancel"))->click();
    QCOMPARE(Page(dlg), QStringLiteral("rs_Reg"));
    QVERIFY(RunnersEnded());
    QCoreApplication::processEvents(); // what the ended runner left queued
    QVERIFY(catcher.messages.isEmpty());
    QCOMPARE(closed.count(), 0);
    // No reply text and no saved account name after a cancel.
    QVERIFY(!Find(&dlg, QStringLiteral("lblInfo"))->isVisible());
    QCOMPARE(GConfig->UserName(), QString());
}

void TestFrmReg::links()
{
    TFrmReg dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Open(dlg);
    // A click on the "立即登录" label closes the dialog with mrAbort.
    QTest::mouseClick(Find(&dlg, QStringLiteral("lblLogin")), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrAbort));
    // The same dialog is shown again, so the spy's second entry belongs to "btn2".
    Open(dlg);
    // "btn2" closes with mrNone and hides the dialog.
    Find<QPushButton>(&dlg, QStringLiteral("btn2"))->click();
    QCOMPARE(closed.count(), 2);
    QCOMPARE(closed.at(1).at(0).toInt(), int(TAccountDialog::mrNone));
    QVERIFY(!dlg.isVisible());
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestFrmReg)
#include "tst_frmreg.moc"
