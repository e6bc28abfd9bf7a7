// SPDX-License-Identifier: GPL-2.0-or-later
// The sign-in dialog against devserver: field hints, Return key, success and
// failure, cancel during a sign-in, the two boxes and what they write, links,
// and the windows it disables while it is open.

#include "DialogTestCase.h"

#include "common/Base_Thread.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/config/UserInfo.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

// Drives TFrmLogin through child widgets found by object name; fields are filled with setText,
// without focus or typing.
class TestFrmLogin : public DialogTestCase {
    Q_OBJECT

    template <typename T>
    static T *Find(QWidget *dlg, const char *name)
    {
        // Names are converted with fromLatin1, so boxes converts its data column back with
        // toLatin1 before calling this.
        return dlg->findChild<T *>(QString::fromLatin1(name));
    }
    static QString Page(TFrmLogin &dlg)
    {
        return Find<QStackedWidget>(&dlg, "pg_Control")->currentWidget()->objectName();
    }
    static QLabel *Info(TFrmLogin &dlg) { return Find<QLabel>(&dlg, "lblInfo"); }

    void Open(TFrmLogin &dlg)
    {
        dlg.ShowCentredOn(nullptr);
        QVERIFY(Activate(&dlg));
    }
    void Fill(TFrmLogin &dlg, const QString &user, const QString &pwd)
    {
        Find<QLineEdit>(&dlg, "edtUser")->setText(user);
        Find<QLineEdit>(&dlg, "edtPwd")->setText(pwd);
    }

private slots:
    void form();
    void hints_data();
    void hints();
    void signIn();
    void failure_data();
    void failure();
    void cancel_data();
    void cancel();
    void closeWhileSigningIn();
    void boxes_data();
    void boxes();
    void showFills_data();
    void showFills();
    void links();
    void disablesOtherWindows();
    void drag();
};

void TestFrmLogin::form()
{
    TFrmLogin dlg;
    QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    // Fixed size and positions are checked before the dialog is shown.
    QCOMPARE(dlg.size(), QSize(370, 225));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("登录"));
    QCOMPARE(Find<QLineEdit>(&dlg, "edtPwd")->echoMode(), QLineEdit::Password);
    QCOMPARE(Find<QCheckBox>(&dlg, "rzchckPwd")->text(), QStringLiteral("记住密码"));
    QCOMPARE(Find<QCheckBox>(&dlg, "rzchckAutoLogin")->text(), QStringLiteral("自动登录"));
    QCOMPARE(Find<QLabel>(&dlg, "lblReg")->text(), QStringLiteral("注册账号"));
    QCOMPARE(Find<QLabel>(&dlg, "lblforgetPwd")->text(), QStringLiteral("忘记密码"));
    QCOMPARE(Find<QPushButton>(&dlg, "btnLogin")->text(), QStringLiteral("登录"));
    QCOMPARE(Find<QPushButton>(&dlg, "btnCancel")->text(), QStringLiteral("取消"));
    QCOMPARE(Find<QLabel>(&dlg, "lblLoginInfo")->text(), QStringLiteral("正在登录,请稍后"));
    QCOMPARE(Find<QLineEdit>(&dlg, "edtUser")->geometry(), QRect(77, 38, 193, 21));
    QCOMPARE(Find<QPushButton>(&dlg, "btnLogin")->geometry(), QRect(278, 131, 62, 25));
    // The tab order runs name, password, the boxes, the button.
    GConfig->SetRememberPwd(true);
    // Focus is expected to start in the name field, so one Tab must land on the password.
    Open(dlg);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Find<QLineEdit>(&dlg, "edtPwd"));
    QCOMPARE(Page(dlg), QStringLiteral("rs_Login"));
    QVERIFY(!Info(dlg)->isVisible());
    // Keyring reachable: no note under the boxes.
    QVERIFY(!Find<QLabel>(&dlg, "lblStoreNote")->isVisible());
    Fill(dlg, QStringLiteral("demo"), QStringLiteral("demo1234"));
    Shot(&dlg, QStringLiteral("login"));
    // The failure text is put on the label by hand only to take a picture; no sign-in runs in this
    // test.
    Info(dlg)->setText(QStringLiteral("密码错误"));
    Info(dlg)->show();
    Shot(&dlg, QStringLiteral("login-failed"));
}

void TestFrmLogin::hints_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("focus");

    // Blank name or password count as missing. The Return rows also move focus to the field that
    // is missing.
    QTest::newRow("no name") << "" << "demo1234" << false << "请输入Qor账号" << "";
    QTest::newRow("blank name") << "   " << "demo1234" << false << "请输入Qor账号" << "";
    QTest::newRow("no password") << "demo" << "" << false << "请输入密码" << "";
    QTest::newRow("blank password") << "demo" << "  " << false << "请输入密码" << "";
    QTest::newRow("return, no password") << "demo" << "" << true << "请输入密码" << "edtPwd";
    QTest::newRow("return, no name") << "" << "demo1234" << true << "请输入Qor账号" << "edtUser";
}

void TestFrmLogin::hints()
{
    QFETCH(QString, user);
    QFETCH(QString, pwd);
    QFETCH(bool, byReturn);
    QFETCH(QString, tip);
    QFETCH(QString, focus);

    TFrmLogin dlg;
    Open(dlg);
    Fill(dlg, user, pwd);
    PopupCatcher catcher;
    // Return goes to the name field, the same key that starts a sign-in when both fields are
    // filled (see signIn).
    if (byReturn) {
        Find<QLineEdit>(&dlg, "edtUser")->setFocus();
        QTest::keyClick(Find<QLineEdit>(&dlg, "edtUser"), Qt::Key_Return);
    } else {
        Find<QPushButton>(&dlg, "btnLogin")->click();
    }
    QCOMPARE(catcher.tips, QStringList{tip});
    QCOMPARE(catcher.tipTitles, QStringList{QStringLiteral("Qor安全卫士登录")});
    QCOMPARE(Page(dlg), QStringLiteral("rs_Login"));
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    // Nothing was sent.
    QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/tokenlogin")), 0);
    // A failed check keeps the dialog open on the input page.
    QVERIFY(dlg.isVisible());
}

void TestFrmLogin::signIn()
{
    // Remember is on, so after success the password goes to the secret store.
    GConfig->SetRememberPwd(true);
    TFrmLogin dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    QSignalSpy tickets(&dlg, &TFrmLogin::RequestActiveTicket);
    // The lambda runs when RequestActiveTicket is emitted and records whether the ticket and CID
    // are already in GUserInfo at that moment, so the request must come after both are set.
    bool ticketsInRecord = false;
    connect(&dlg, &TFrmLogin::RequestActiveTicket, this,
            [&] { ticketsInRecord = !GUserInfo->SPTicket().isEmpty() && !GUserInfo->CID().isEmpty(); });
    Open(dlg);
    Find<QCheckBox>(&dlg, "rzchckAutoLogin")->setChecked(false);
    // Both values are padded: the greeting must show the name as typed, while the sent and stored
    // values must be trimmed.
    Fill(dlg, QStringLiteral("  demo "), QStringLiteral(" demo1234  "));
    // Return in the name field with both fields filled starts the sign-in.
    Find<QLineEdit>(&dlg, "edtUser")->setFocus();
    QTest::keyClick(Find<QLineEdit>(&dlg, "edtUser"), Qt::Key_Return);
    QCOMPARE(Page(dlg), QStringLiteral("rs_Animation"));
    // The greeting shows the name as typed.
    QCOMPARE(Find<QLabel>(&dlg, "lblHello")->text(), QStringLiteral("你好,  demo "));
    // While waiting, img2 carries a movie.
    QVERIFY(Find<QLabel>(&dlg, "img2")->movie());
    Shot(&dlg, QStringLiteral("login-waiting"));

    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
    // Success closes with mrOk, hides the dialog and emits exactly one ticket request; 10001 is
    // the CID devserver gives this account.
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrOk));
    QCOMPARE(dlg.ModalResult(), int(TAccountDialog::mrOk));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(tickets.count(), 1);
    QVERIFY(ticketsInRecord);
    QCOMPARE(GUserInfo->CID(), QStringLiteral("10001"));
    // Trimmed name and password are sent and stored.
    QCOMPARE(GUserInfo->UserName(), QStringLiteral("demo"));
    QCOMPARE(GConfig->UserName(), QStringLiteral("demo"));
    QCOMPARE(GConfig->Pwd(), QStringLiteral("demo1234"));
    QCOMPARE(StoredPassword(), QStringLiteral("demo1234"));
    QCOMPARE(IniValue(QStringLiteral("UserName")), QStringLiteral("demo"));
    // The auto box was unchecked before the sign-in, so "0" is written.
    QCOMPARE(IniValue(QStringLiteral("AutoLogin")), QStringLiteral("0"));
    // The password never enters the settings file.
    QCOMPARE(IniValue(QStringLiteral("Pwd")), QStringLiteral("<missing>"));
    // After closing, the dialog is back on the input page for its next showing.
    QCOMPARE(Page(dlg), QStringLiteral("rs_Login"));
}

void TestFrmLogin::failure_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("text");
    QTest::newRow("wrong password") << "demo" << "wrongpass" << "密码错误";
    QTest::newRow("unknown account") << "nobody_here" << "demo1234" << "用户不存在";
}

void TestFrmLogin::failure()
{
    QFETCH(QString, user);
    QFETCH(QString, pwd);
    QFETCH(QString, text);

    // Earlier settings that a failed attempt must leave as they are.
    GConfig->SetRememberPwd(true);
    GConfig->SetUserName(QStringLiteral("earlier"));
    GConfig->SetPwd(QStringLiteral("earlier-pass"));
    TFrmLogin dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    QSignalSpy tickets(&dlg, &TFrmLogin::RequestActiveTicket);
    Open(dlg);
    // Checking the box writes AutoLogin at once (see boxes), so the final checks leave that
    // setting out.
    Find<QCheckBox>(&dlg, "rzchckAutoLogin")->setChecked(true);
    Fill(dlg, user, pwd);
    Find<QPushButton>(&dlg, "btnLogin")->click();
    QTRY_VERIFY_WITH_TIMEOUT(Info(dlg)->isVisible(), 30000);
    QCOMPARE(Info(dlg)->text(), text);
    QCOMPARE(Page(dlg), QStringLiteral("rs_Login"));
    // Both fields keep exactly what was typed, so the user can correct them.
    QCOMPARE(Find<QLineEdit>(&dlg, "edtUser")->text(), user);
    QCOMPARE(Find<QLineEdit>(&dlg, "edtPwd")->text(), pwd);
    QVERIFY(dlg.isVisible());
    QCOMPARE(closed.count(), 0);
    QCOMPARE(tickets.count(), 0);
    QVERIFY(GUserInfo->CID().isEmpty());
    // No setting changed by the failed attempt (the box did set AutoLogin).
    QCOMPARE(GConfig->UserName(), QStringLiteral("earlier"));
    QCOMPARE(StoredPassword(), QStringLiteral("earlier-pass"));
}

void TestFrmLogin::cancel_data()
{
    // Where the sign-in is held up when "取消" is clicked.
    QTest::addColumn<QString>("slowPath");
    QTest::addColumn<bool>("ticketsFirst");
    // The delayed path picks the stage to cancel in: the sign-in request itself, or a later
    // request made after RequestActiveTicket has been emitted.
    QTest::newRow("sign-in request") << "/api/gzuser/tokenlogin" << false;
    QTest::newRow("after the tickets") << "/wss/InterFace-checkCompanyInfo.html" << true;
}

void TestFrmLogin::cancel()
{
    QFETCH(QString, slowPath);
    QFETCH(bool, ticketsFirst);

    // A 1.5 s delay keeps the run in the chosen stage long enough to cancel it there.
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(slowPath).Delay(1500)));
    TFrmLogin dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    QSignalSpy tickets(&dlg, &TFrmLogin::RequestActiveTicket);
    Open(dlg);
    Fill(dlg, QStringLiteral("demo"), QStringLiteral("demo1234"));
    Find<QPushButton>(&dlg, "btnLogin")->click();
    QCOMPARE(Page(dlg), QStringLiteral("rs_Animation"));
    // Cancel only after the run has reached the slowed stage: for the later stage the ticket
    // signal shows it, for the earlier one devserver's count for that path.
    if (ticketsFirst)
        QTRY_COMPARE_WITH_TIMEOUT(tickets.count(), 1, 30000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(slowPath), 1, 30000);
    Find<QPushButton>(&dlg, "btnCancel")->click();
    // Back to the input page at once.
    QCOMPARE(Page(dlg), QStringLiteral("rs_Login"));
    QVERIFY(!Info(dlg)->isVisible());

    // The abandoned runner ends by itself and its result never shows.
    QVERIFY(RunnersEnded());
    QCoreApplication::processEvents(); // what the ended runner left queued
    QCOMPARE(Page(dlg), QStringLiteral("rs_Login"));
    QVERIFY(!Info(dlg)->isVisible());
    QVERIFY(dlg.isVisible());
    QCOMPARE(closed.count(), 0);
    // A ticket request emitted before the cancel stays counted; none is added after it.
    QCOMPARE(tickets.count(), ticketsFirst ? 1 : 0);
    QVERIFY(GUserInfo->CID().isEmpty());
    // Prepare cleared the name, so it still being empty shows that the abandoned run stored
    // nothing.
    QCOMPARE(GConfig->UserName(), QString());

    // A new attempt afterwards works as usual.
    Find<QPushButton>(&dlg, "btnLogin")->click();
    // The fields still hold demo and demo1234, so the second click signs in without refilling them
    // and closes with mrOk.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrOk));
}

void TestFrmLogin::closeWhileSigningIn()
{
    QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/api/gzuser/tokenlogin")).Delay(1500)));
    // The spy is created on the heap and lives past the dialog, which is destroyed at the end of
    // the block while its runner still waits on the delayed request.
    QSignalSpy *closed = nullptr;
    {
        TFrmLogin dlg;
        closed = new QSignalSpy(&dlg, &TAccountDialog::Closed);
        Open(dlg);
        Fill(dlg, QStringLiteral("demo"), QStringLiteral("demo1234"));
        Find<QPushButton>(&dlg, "btnLogin")->click();
        QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/api/gzuser/tokenlogin")), 1, 30000);
        // btn3 closes the dialog during the sign-in, with mrNone.
        Find<QPushButton>(&dlg, "btn3")->click();
        QCOMPARE(closed->count(), 1);
        QCOMPARE(closed->at(0).at(0).toInt(), int(TAccountDialog::mrNone));
        QVERIFY(!dlg.isVisible());
    }
    // The dialog is gone before the runner ends: nothing may reach it.
    QVERIFY(RunnersEnded());
    // No CID shows that the runner's result was dropped and did not reach GUserInfo.
    QVERIFY(GUserInfo->CID().isEmpty());
    delete closed;
}

void TestFrmLogin::boxes_data()
{
    // Settings before showing, the box clicked, then the boxes and settings.
    QTest::addColumn<bool>("autoBefore");
    QTest::addColumn<bool>("rememberBefore");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("autoAfter");
    QTest::addColumn<bool>("rememberAfter");

    // Checking auto also checks remember, unchecking remember also unchecks auto, and unchecking
    // auto leaves remember as it was.
    QTest::newRow("check auto") << false << false << "rzchckAutoLogin" << true << true;
    QTest::newRow("check remember") << false << false << "rzchckPwd" << false << true;
    QTest::newRow("uncheck remember") << true << true << "rzchckPwd" << false << false;
    QTest::newRow("uncheck auto") << true << true << "rzchckAutoLogin" << false << true;
    QTest::newRow("uncheck remember only") << false << true << "rzchckPwd" << false << false;
}

void TestFrmLogin::boxes()
{
    QFETCH(bool, autoBefore);
    QFETCH(bool, rememberBefore);
    QFETCH(QString, click);
    QFETCH(bool, autoAfter);
    QFETCH(bool, rememberAfter);

    GConfig->SetRememberPwd(rememberBefore);
    GConfig->SetAutoLogin(autoBefore);
    GConfig->SetUserName(QStringLiteral("demo"));
    GConfig->SetPwd(QStringLiteral("demo1234"));
    TFrmLogin dlg;
    Open(dlg);
    auto *autoBox = Find<QCheckBox>(&dlg, "rzchckAutoLogin");
    auto *rememberBox = Find<QCheckBox>(&dlg, "rzchckPwd");
    QCOMPARE(autoBox->isChecked(), autoBefore);
    QCOMPARE(rememberBox->isChecked(), rememberBefore);

    // A real mouse click rather than setChecked, so the dialog's own click handling runs.
    QTest::mouseClick(Find<QCheckBox>(&dlg, click.toLatin1().constData()), Qt::LeftButton, {}, QPoint(8, 9));
    QCOMPARE(autoBox->isChecked(), autoAfter);
    QCOMPARE(rememberBox->isChecked(), rememberAfter);
    // Written at once, whether or not a sign-in follows.
    QCOMPARE(GConfig->AutoLogin(), autoAfter);
    QCOMPARE(GConfig->RememberPwd(), rememberAfter);
    // Both settings reach the file at once; the remember flag is stored under the key
    // "RemeberPwd".
    QCOMPARE(IniValue(QStringLiteral("AutoLogin")), autoAfter ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(IniValue(QStringLiteral("RemeberPwd")), rememberAfter ? QStringLiteral("1") : QStringLiteral("0"));
    // Unchecking "记住密码" does not erase a stored password.
    QCOMPARE(StoredPassword(), QStringLiteral("demo1234"));

    // The sign-in then stores what the boxes say.
    Fill(dlg, QStringLiteral("growing"), QStringLiteral("demo1234"));
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    Find<QPushButton>(&dlg, "btnLogin")->click();
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrOk));
    // With remember on, the new name "growing" replaces "demo"; with it off, the earlier name
    // stays.
    QCOMPARE(GConfig->UserName(), rememberAfter ? QStringLiteral("growing") : QStringLiteral("demo"));
    QCOMPARE(IniValue(QStringLiteral("UserName")), GConfig->UserName());
    QCOMPARE(GConfig->AutoLogin(), autoAfter);
    QCOMPARE(IniValue(QStringLiteral("AutoLogin")), autoAfter ? QStringLiteral("1") : QStringLiteral("0"));
    // The typed password equals the one already stored, so the store must still read "demo1234",
    // and the settings file holds no password.
    QCOMPARE(StoredPassword(), QStringLiteral("demo1234"));
    QCOMPARE(IniValue(QStringLiteral("Pwd")), QStringLiteral("<missing>"));
}

void TestFrmLogin::showFills_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("filled");
    QTest::newRow("neither") << false << false << false;
    QTest::newRow("remember") << false << true << true;
    QTest::newRow("both") << true << true << true;
}

void TestFrmLogin::showFills()
{
    QFETCH(bool, autoLogin);
    QFETCH(bool, remember);
    QFETCH(bool, filled);
    GConfig->SetRememberPwd(remember);
    GConfig->SetAutoLogin(autoLogin);
    GConfig->SetUserName(QStringLiteral("freeuser"));
    // The password has blanks inside it, and it must come back exactly as set.
    GConfig->SetPwd(QStringLiteral("pass word 1"));
    TFrmLogin dlg;
    // Left-overs of an earlier showing are cleared.
    Fill(dlg, QStringLiteral("old"), QStringLiteral("old"));
    Open(dlg);
    // Showing refills the fields from the settings only when remember is on; otherwise both are
    // emptied.
    QCOMPARE(Find<QLineEdit>(&dlg, "edtUser")->text(), filled ? QStringLiteral("freeuser") : QString());
    QCOMPARE(Find<QLineEdit>(&dlg, "edtPwd")->text(), filled ? QStringLiteral("pass word 1") : QString());
    QCOMPARE(Find<QCheckBox>(&dlg, "rzchckAutoLogin")->isChecked(), autoLogin);
    QCOMPARE(Find<QCheckBox>(&dlg, "rzchckPwd")->isChecked(), remember);
}

void TestFrmLogin::links()
{
    TFrmLogin dlg;
    QSignalSpy closed(&dlg, &TAccountDialog::Closed);
    QSignalSpy browser(&dlg, &TFrmLogin::RequestBrowserForm);
    Open(dlg);
    QTest::mouseClick(Find<QLabel>(&dlg, "lblforgetPwd"), Qt::LeftButton);
    QCOMPARE(browser.count(), 1);
    // RequestBrowserForm carries the width 1000, the height 600, the title, a URL under
    // devserver's web base, and a flag that must be true.
    QCOMPARE(browser.at(0).at(0).toInt(), 1000);
    QCOMPARE(browser.at(0).at(1).toInt(), 600);
    QCOMPARE(browser.at(0).at(2).toString(), QStringLiteral("忘记密码"));
    const QString url = browser.at(0).at(3).toString();
    QCOMPARE(url, FServer.WebBase() + QStringLiteral("/user/customers/findpassword/view?type=5"));
    QCOMPARE(browser.at(0).at(4).toBool(), true);
    QByteArray page;
    // The URL is fetched from devserver to check that the page exists and contains the expected
    // heading.
    QCOMPARE(DevServerProcess::Get(url, &page), 200L);
    QVERIFY(QString::fromUtf8(page).contains(QStringLiteral("找回密码")));
    // The dialog stays open.
    QVERIFY(dlg.isVisible());
    QCOMPARE(closed.count(), 0);

    QTest::mouseClick(Find<QLabel>(&dlg, "lblReg"), Qt::LeftButton);
    // The register link closes the dialog with mrAbort.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), int(TAccountDialog::mrAbort));
    QVERIFY(!dlg.isVisible());

    Open(dlg);
    // Showing again resets ModalResult to mrNone.
    QCOMPARE(dlg.ModalResult(), int(TAccountDialog::mrNone));
    Find<QPushButton>(&dlg, "btn2")->click();
    QCOMPARE(closed.count(), 2);
    QCOMPARE(closed.at(1).at(0).toInt(), int(TAccountDialog::mrNone));

    // Escape acts as the close button.
    Open(dlg);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(closed.count(), 3);
    QCOMPARE(closed.at(2).at(0).toInt(), int(TAccountDialog::mrNone));
}

void TestFrmLogin::disablesOtherWindows()
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.setGeometry(100, 80, 900, 600);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QWidget other;
    other.setGeometry(20, 20, 200, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    // Never shown, so the dialog must not disable it, unlike the two shown windows.
    QWidget hidden; // a hidden window is left alone

    TFrmLogin dlg;
    bool enabledInHandler = false;
    // The handler records whether both windows are enabled again when Closed is emitted, not only
    // after it returns.
    connect(&dlg, &TAccountDialog::Closed, this, [&] { enabledInHandler = main.isEnabled() && other.isEnabled(); });
    dlg.ShowCentredOn(&main);
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(!main.isEnabled());
    QVERIFY(!other.isEnabled());
    QVERIFY(hidden.isEnabled());
    QVERIFY(dlg.isEnabled());
    // Centring is checked within a Manhattan distance of 4 pixels, and polled because the position
    // can settle after the window is exposed.
    QTRY_VERIFY((dlg.frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 4);
    Find<QPushButton>(&dlg, "btn2")->click();
    QVERIFY(enabledInHandler);
    QVERIFY(main.isEnabled());
}

void TestFrmLogin::drag()
{
    TFrmLogin dlg;
    dlg.ShowCentredOn(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Waits for the real position before taking the starting point.
    QTRY_VERIFY(dlg.pos() != QPoint(0, 0));
    const QPoint before = dlg.pos();
    QWidget *header = Find<QLabel>(&dlg, "img1");
    // Press at (100, 20) on the header, move to (130, 35) with the left button held, and release
    // there: the dialog must move by the same (30, 15).
    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(100, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 35), header->mapToGlobal(QPointF(130, 35)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(header, &move);
    QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(130, 35));
    QTRY_COMPARE(dlg.pos(), before + QPoint(30, 15));
}

QTEST_MAIN(TestFrmLogin)
#include "tst_frmlogin.moc"
