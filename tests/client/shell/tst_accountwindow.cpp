// SPDX-License-Identifier: GPL-2.0-or-later
// The account column of the real main window with its real dialogs, against a
// private devserver and the desktop's secret store, driven as a person does:
// the dialogs' outcomes (signed in, the other dialog, closed), a registration
// while an automatic sign-in of another account is remembered, a password
// change with a remembered password, "忘记密码" while the separate browser
// window is open, and the sign-in dialog that a page opens over a live session.

#include "client/shell/AccountPanel.h"
#include "client/browser/Chromium.h"
#include "client/shell/PNGButton.h"
#include "client/shell/Startup.h"
#include "client/shell/UFrm_Browser.h"
#include "client/shell/UMain.h"
#include "client/shell/Pages.h"

#include "client/dialogs/MessageBox.h"
#include "client/dialogs/UFrmBindAgent.h"
#include "client/dialogs/UFrmLogin.h"
#include "client/dialogs/UFrmReg.h"

#include "common/Base_Thread.h"
#include "common/FileFun.h"
#include "client/config/KXConfig.h"
#include "client/config/PasswordStore.h"
#include "client/config/UserInfo.h"
#include "client/globals/GlobalVars_Unt.h"

#include "tests/support/DevServerProcess.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int LoadWait = 30000; // the first load starts the browser engine
const QString kDemoPassword = QStringLiteral("demo1234");

QStringList GMessages;       // the main window's messages
QStringList GDialogMessages; // the account dialogs' messages

void CaptureMessage(QWidget *parent, const QString &, const QString &text, TMessageBox::TKind)
{
    (parent && parent->window()->inherits("QDialog") ? GDialogMessages : GMessages) << text;
}

QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

template <class T = QWidget> T *TopLevel(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            return qobject_cast<T *>(w);
    return nullptr;
}

template <class T = QWidget> T *Child(QWidget *parent, const char *name)
{
    T *w = parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
    if (!w)
        qFatal("no %s", name);
    return w;
}

// While it lives: keeps the dialogs' messages (from its start on), answers
// message boxes with OK, and runs a step once a window of a given name shows
// (windows shown modally are driven from here while their own loop runs).
class TScreenWatcher : public QObject {
public:
    TScreenWatcher()
    {
        GDialogMessages.clear();
        connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
        FTimer.start(20);
    }
    void When(const char *window, std::function<bool(QWidget *)> ready, std::function<void(QWidget *)> step)
    {
        FSteps.append({QLatin1String(window), std::move(ready), std::move(step)});
    }
private:
    void Poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(w); box && !box->property("qorAnswered").toBool()) {
                box->setProperty("qorAnswered", true);
                GDialogMessages << box->text();
                if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    QTimer::singleShot(0, ok, &QAbstractButton::click);
            }
        }
        if (FInStep) // a step may wait: message boxes are answered meanwhile, no second step runs
            return;
        for (int i = 0; i < FSteps.size(); ++i) {
            QWidget *w = TopLevel(FSteps[i].window.toLatin1().constData());
            if (w && w->isVisible() && FSteps[i].ready(w)) {
                const auto step = FSteps.takeAt(i).step;
                FInStep = true;
                step(w);
                FInStep = false;
                return;
            }
        }
    }
    QTimer FTimer;
    bool FInStep = false;
    struct TStep {
        QString window;
        std::function<bool(QWidget *)> ready;
        std::function<void(QWidget *)> step;
    };
    QList<TStep> FSteps;
};

} // namespace

class TestAccountWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dialogsCloseHandling();
    void registrationSignsInOnlyTheNewAccount_data();
    void registrationSignsInOnlyTheNewAccount();
    void passwordChangeKeepsRememberedPassword_data();
    void passwordChangeKeepsRememberedPassword();
    void forgotPasswordOverOpenBrowserWindow();
    void pageSignInOverLiveSession();

private:
    TAccountPanel *Panel() const { return FMain->AccountPanel(); }
    QWidget *PanelPage() const { return Panel()->pg_login->currentWidget(); }
    int PageIndex() const { return Child<QStackedWidget>(FMain.get(), "pg_Control")->currentIndex(); }
    TChromium *Chrm(const char *name) const { return Child<TChromium>(FMain.get(), name); }
    QString Web(const char *path) const { return FServer.WebBase() + QLatin1String(path); }
    QStringList Sessions(const QString &app) const;
    static QString StoredPassword();

    // Types into a dialog's field and leaves it for another one, as a person does.
    static bool Type(QWidget *dialog, const char *field, const QString &text, const char *next);
    static void SetBox(QWidget *dialog, const char *name, bool on);
    // Opens the sign-in dialog from the column (or, signed in, as a page does).
    TFrmLogin *OpenLogin();
    // Signs in through the dialog.
    void SignIn(const QString &user, const QString &password, bool remember);
    // An item of the account menu, picked with the mouse.
    void PickMenu(QAction *action);
    void SignOut();

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    QTemporaryDir FDir;
    std::unique_ptr<TFrm_Browser> FB1, FB2;
    std::unique_ptr<TFrmMain> FMain;
};

void TestAccountWindow::initTestCase()
{
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    const QString iniPath = FDir.path() + QStringLiteral("/KX.ini");
    QFile ini(iniPath);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    const QString w = FServer.WebBase();
    ini.write(QStringLiteral("[Set]\nDebug=1\n[Server]\nToolRrl=%1/tool/\nTGUrl=%1/tg/\nSPUrl=%1/shop/\n"
                             "BBUrl=%1/bb/\nFWUrl=%1/fw/\nUserUrl=%1/user/\nPortUrl=%1/notice/\n"
                             "OlmUrl=%2/\nOlmDomain=%3/\nWSService=%1/wss/\nShangPuDomain=%1/shop/\n"
                             "CenterTicketService=%1/sso/v1/tickets\nTicketService=%1/shop\n"
                             "TGWSService=%1/tg\nUSERWSService=%1/user\nBBWSService=%1/bb\n"
                             "WTLQService=%1/hr/User/\nTicketFWUrl=%1/shop/?ticket=%s\n"
                             "TGWSURL=%1/tg/?ticket=%s\nBBWSURL=%1/bb/?ticket=%s\nWTLQURL=%1/hr/User/?ticket=%s\n"
                             "UpdateUrl=%1/update/\n")
                  .arg(w, FServer.AccountBase(), FServer.BackofficeBase())
                  .toUtf8());
    ini.close();
    GlobalVarsInit(iniPath);
    QVERIFY2(GConfig->PasswordStoreAvailable(), qPrintable(GConfig->LastPasswordStoreError()));
    QString error;
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetAppPath(), &error), qPrintable(error));
    TMessageBox::SetHook(CaptureMessage);
    GConfig->SetAutoLogin(false);

    FB1 = std::make_unique<TFrm_Browser>();
    FB1->setObjectName(QStringLiteral("FrmBrowser1"));
    FB2 = std::make_unique<TFrm_Browser>();
    FMain = std::make_unique<TFrmMain>(FB1.get(), FB2.get());
    FMain->move(40, 40);
    FMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(FMain.get()));
}

void TestAccountWindow::cleanupTestCase()
{
    FMain.reset();
    FB2.reset();
    FB1.reset();
    TBaseThread::ShutdownAll();
    TChromium::FreeSharedProfile();
    GlobalVarsFinalize();
}

void TestAccountWindow::init()
{
    GMessages.clear();
    GConfig->SetAutoLogin(false);
    GConfig->SetRememberPwd(false);
    GConfig->SetUserName(QString());
    GConfig->SetPwd(QString());
    QCOMPARE(PanelPage(), Panel()->rs_before);
    QVERIFY(GUserInfo->CID().isEmpty());
    QVERIFY(FMain->isEnabled());
}

void TestAccountWindow::cleanup()
{
    // Whatever a failed case left open goes, so that the next one starts signed out.
    for (const char *name : {"FrmLogin", "FrmReg", "FrmBindAgent"})
        if (QWidget *d = TopLevel(name); d && d->isVisible())
            d->close();
    if (FB1->isVisible())
        FB1->close();
    QTRY_VERIFY_WITH_TIMEOUT(!Panel()->SignInRunning(), LoadWait);
    if (!GUserInfo->CID().isEmpty())
        SignOut();
    QTRY_COMPARE_WITH_TIMEOUT(Panel()->JobsRunning(), 0, LoadWait);
}

QStringList TestAccountWindow::Sessions(const QString &app) const
{
    QByteArray body;
    if (DevServerProcess::Get(Web("/webapps/_sessions"), &body) != 200)
        return {QStringLiteral("<no answer>")};
    QStringList names;
    for (const QJsonValue &v : QJsonDocument::fromJson(body).object().value(app).toArray())
        names << v.toString();
    return names;
}

QString TestAccountWindow::StoredPassword()
{
    const PasswordStore::Result r = PasswordStore::Read(TConfig::PasswordStoreService(), GConfig->PasswordStoreKey());
    if (!r.ok)
        return QStringLiteral("<error>");
    return r.found ? r.text : QString();
}

bool TestAccountWindow::Type(QWidget *dialog, const char *field, const QString &text, const char *next)
{
    auto *e = Child<QLineEdit>(dialog, field);
    e->setFocus();
    if (!QTest::qWaitFor([e] { return e->hasFocus(); }))
        return false;
    e->selectAll();
    QTest::keyClicks(e, text);
    if (!next)
        return e->text() == text;
    Child(dialog, next)->setFocus();
    return QTest::qWaitFor([e] { return !e->hasFocus(); }) && e->text() == text;
}

void TestAccountWindow::SetBox(QWidget *dialog, const char *name, bool on)
{
    auto *box = Child<QCheckBox>(dialog, name);
    if (box->isChecked() != on)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QCOMPARE(box->isChecked(), on);
}

TFrmLogin *TestAccountWindow::OpenLogin()
{
    if (PanelPage() == Panel()->rs_before && Panel()->btnLogin->isVisible())
        QTest::mouseClick(Panel()->btnLogin, Qt::LeftButton);
    else
        Panel()->ShowLoginForm(); // what a page's sign-in link asks of the window
    auto *dialog = TopLevel<TFrmLogin>("FrmLogin");
    if (!dialog || !QTest::qWaitFor([dialog] { return dialog->isVisible(); }))
        return nullptr;
    if (!QTest::qWaitForWindowActive(dialog))
        return nullptr;
    return dialog;
}

void TestAccountWindow::SignIn(const QString &user, const QString &password, bool remember)
{
    TFrmLogin *dialog = OpenLogin();
    QVERIFY(dialog);
    QVERIFY(!FMain->isEnabled());
    QVERIFY(Type(dialog, "edtUser", user, "edtPwd"));
    QVERIFY(Type(dialog, "edtPwd", password, nullptr));
    SetBox(dialog, "rzchckPwd", remember);
    SetBox(dialog, "rzchckAutoLogin", false);
    QTest::mouseClick(Child<QPushButton>(dialog, "btnLogin"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), LoadWait);
    QVERIFY(FMain->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(PanelPage(), Panel()->rs_after, LoadWait);
    QCOMPARE(Panel()->lblUserName->text(), user);
}

void TestAccountWindow::PickMenu(QAction *action)
{
    QMenu *menu = Panel()->pm_After_UserInfo;
    QTest::mouseClick(Panel()->btn_After_UserInfo, Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

void TestAccountWindow::SignOut()
{
    PickMenu(Panel()->N_Logout);
    QTRY_VERIFY(GUserInfo->CID().isEmpty());
    QCOMPARE(PanelPage(), Panel()->rs_before);
    QTRY_COMPARE_WITH_TIMEOUT(Panel()->JobsRunning(), 0, LoadWait);
}

// ------------------------------------------------------------------------------ the dialogs' outcomes

void TestAccountWindow::dialogsCloseHandling()
{
    TScreenWatcher screen;
    // Each dialog is made when it is first asked for: found once it shows.
    TFrmReg *reg = nullptr;
    TFrmBindAgent *bind = nullptr;

    // "注册账号" in the sign-in dialog (its result "abort") opens the registration,
    // whose "立即登录" (also "abort") opens the sign-in again.
    TFrmLogin *login = OpenLogin();
    QVERIFY(login);
    QTest::mouseClick(Child(login, "lblReg"), Qt::LeftButton);
    QTRY_VERIFY((reg = TopLevel<TFrmReg>("FrmReg")) && reg->isVisible());
    QVERIFY(!login->isVisible());
    QVERIFY(!FMain->isEnabled());
    QTest::mouseClick(Child(reg, "lblLogin"), Qt::LeftButton);
    QTRY_VERIFY(login->isVisible());
    QVERIFY(!reg->isVisible());
    QVERIFY(!FMain->isEnabled());

    // Closed without a result: the window back, the sign-in page, no other dialog.
    QTest::mouseClick(Child(login, "btn2"), Qt::LeftButton);
    QTRY_VERIFY(!login->isVisible());
    QVERIFY(FMain->isEnabled());
    QVERIFY(!reg->isVisible());
    QCOMPARE(PanelPage(), Panel()->rs_before);

    // The registration closed without a result: nothing else opens.
    QTest::mouseClick(Panel()->urlReg, Qt::LeftButton);
    QTRY_VERIFY(reg->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(reg));
    QTest::mouseClick(Child(reg, "btn2"), Qt::LeftButton);
    QTRY_VERIFY(!reg->isVisible());
    QVERIFY(FMain->isEnabled());
    QVERIFY(!login->isVisible());
    QCOMPARE(PanelPage(), Panel()->rs_before);

    // Signed in ("ok") on the check page: the profile, and the page's browser
    // goes to its home address.
    QTest::mouseClick(Child(FMain.get(), "btnCheck"), Qt::LeftButton);
    QCOMPARE(PageIndex(), int(TMainPage::Check));
    SignIn(QStringLiteral("bindme"), kDemoPassword, false);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(GUserInfo->CID(), QStringLiteral("10014"));
    QCOMPARE(PageIndex(), int(TMainPage::Check));
    QTRY_COMPARE_WITH_TIMEOUT(Chrm("chrmCheck")->MainFrameUrl(), Web("/bb/"), LoadWait);
    QTest::mouseClick(Child(FMain.get(), "btnWelcome"), Qt::LeftButton);
    QCOMPARE(PageIndex(), int(TMainPage::Welcome));

    // The agent dialog closed without binding leaves "【绑定】"; bound ("ok"),
    // the column shows the agent at once.
    QCOMPARE(Panel()->lbl_After_AgentCopmanyV->text(), U("【绑定】"));
    QTest::mouseClick(Panel()->lbl_After_AgentCopmanyV, Qt::LeftButton);
    QTRY_VERIFY((bind = TopLevel<TFrmBindAgent>("FrmBindAgent")) && bind->isVisible());
    QVERIFY(!FMain->isEnabled());
    QTest::mouseClick(Child(bind, "btn2"), Qt::LeftButton);
    QTRY_VERIFY(!bind->isVisible());
    QVERIFY(FMain->isEnabled());
    QCOMPARE(Panel()->lbl_After_AgentCopmanyV->text(), U("【绑定】"));

    QTest::mouseClick(Panel()->lbl_After_AgentCopmanyV, Qt::LeftButton);
    QTRY_VERIFY(bind->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(bind));
    QVERIFY(Type(bind, "edtAgentID", QStringLiteral("8003"), nullptr));
    QTest::mouseClick(Child(bind, "btnBind"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!bind->isVisible(), LoadWait);
    QCOMPARE(bind->ModalResult(), int(TAccountDialog::mrOk));
    QVERIFY(FMain->isEnabled());
    QCOMPARE(Panel()->lbl_After_AgentCopmanyV->text(), U("义乌商通外贸服务中心"));
    QVERIFY(GDialogMessages.isEmpty());
}

// ------------------------------------------------------------------------------ registration

void TestAccountWindow::registrationSignsInOnlyTheNewAccount_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("autoLogin");
    QTest::newRow("nothing remembered") << QStringLiteral("newcomer_a") << false << false;
    QTest::newRow("remembered, no automatic sign-in") << QStringLiteral("newcomer_b") << true << false;
    QTest::newRow("automatic sign-in") << QStringLiteral("newcomer_c") << true << true;
}

void TestAccountWindow::registrationSignsInOnlyTheNewAccount()
{
    QFETCH(QString, account);
    QFETCH(bool, remember);
    QFETCH(bool, autoLogin);
    // An earlier account is remembered with automatic sign-in.
    GConfig->SetRememberPwd(true);
    GConfig->SetAutoLogin(true);
    GConfig->SetUserName(QStringLiteral("demo"));
    GConfig->SetPwd(kDemoPassword);

    TScreenWatcher screen;
    QTest::mouseClick(Panel()->urlReg, Qt::LeftButton);
    TFrmReg *reg = nullptr;
    QTRY_VERIFY((reg = TopLevel<TFrmReg>("FrmReg")) && reg->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(reg));
    QVERIFY(Type(reg, "edtUser", account, "edtEmail"));
    QVERIFY(Type(reg, "edtEmail", account + QStringLiteral("@mail.example"), "edtPwd"));
    QVERIFY(Type(reg, "edtPwd", QStringLiteral("secret12"), "edtPwdAgain"));
    QVERIFY(Type(reg, "edtPwdAgain", QStringLiteral("secret12"), "edtUser"));
    SetBox(reg, "rzRemkPwd", remember);
    SetBox(reg, "rzchckAutoLogin", autoLogin);
    QTest::mouseClick(Child<QPushButton>(reg, "btnReg"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!reg->isVisible(), LoadWait);
    QCOMPARE(reg->ModalResult(), int(TAccountDialog::mrOk));
    QCOMPARE(GDialogMessages, QStringList{U("欢迎注册Tessaro！")});

    if (!autoLogin) {
        // Nobody signs in: not the new account, and never the remembered one.
        QVERIFY(!Panel()->SignInRunning());
        QVERIFY(GUserInfo->CID().isEmpty());
        QCOMPARE(PanelPage(), Panel()->rs_before);
        QCOMPARE(GConfig->UserName(), remember ? account : QStringLiteral("demo"));
        QCOMPARE(GConfig->AutoLogin(), !remember);
        return;
    }
    // The new account signs in by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!Panel()->SignInRunning(), LoadWait);
    QCOMPARE(PanelPage(), Panel()->rs_after);
    QCOMPARE(GUserInfo->UserName(), account);
    QCOMPARE(Panel()->lblUserName->text(), account);
    QVERIFY(GMessages.isEmpty());
}

// ------------------------------------------------------------------------------ password change

void TestAccountWindow::passwordChangeKeepsRememberedPassword_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("remembered"); // the account remembered before the sign-in
    QTest::newRow("this account remembered") << QStringLiteral("starter") << QString();
    QTest::newRow("another account remembered") << QStringLiteral("freeuser") << QStringLiteral("newbie");
}

void TestAccountWindow::passwordChangeKeepsRememberedPassword()
{
    QFETCH(QString, account);
    QFETCH(QString, remembered);
    const QString newPassword = QStringLiteral("fresh_") + account.left(4);
    if (!remembered.isEmpty()) {
        GConfig->SetRememberPwd(true);
        GConfig->SetUserName(remembered);
        GConfig->SetPwd(kDemoPassword);
    }
    // Signed in with "记住密码" only when nobody else is remembered.
    SignIn(account, kDemoPassword, remembered.isEmpty());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(StoredPassword(), kDemoPassword);

    // "修改密码" in the account menu: the dialog is modal, so it is driven
    // while its own loop runs.
    TScreenWatcher screen;
    bool typed = false;
    screen.When("FrmChangePwd", [](QWidget *) { return true; }, [&](QWidget *dialog) {
        if (!QTest::qWaitForWindowActive(dialog)) {
            dialog->close();
            return;
        }
        typed = Type(dialog, "edtOldPwd", kDemoPassword, "edtPwd") && Type(dialog, "edtPwd", newPassword, "edtPwdAgain")
            && Type(dialog, "edtPwdAgain", newPassword, "edtOldPwd");
        if (typed)
            QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
        else
            dialog->close();
    });
    PickMenu(Panel()->N_ChangePwd);
    QVERIFY(typed);
    QCOMPARE(GDialogMessages, QStringList{U("修改密码成功！")});
    QCOMPARE(GUserInfo->Password(), newPassword);

    // The remembered password follows the change, in the secret store too; a
    // remembered password of another account stays as it was.
    const QString kept = remembered.isEmpty() ? newPassword : kDemoPassword;
    QCOMPARE(GConfig->UserName(), remembered.isEmpty() ? account : remembered);
    QCOMPARE(GConfig->Pwd(), kept);
    QCOMPARE(StoredPassword(), kept);
    {
        TConfig reread(GConfig->FileName());
        QCOMPARE(reread.Pwd(), kept);
    }
    if (!remembered.isEmpty())
        return;

    // The next sign-in with the remembered password works.
    SignOut();
    TFrmLogin *dialog = OpenLogin();
    QVERIFY(dialog);
    QCOMPARE(Child<QLineEdit>(dialog, "edtUser")->text(), account);
    QCOMPARE(Child<QLineEdit>(dialog, "edtPwd")->text(), newPassword);
    QTest::mouseClick(Child<QPushButton>(dialog, "btnLogin"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), LoadWait);
    QTRY_COMPARE_WITH_TIMEOUT(PanelPage(), Panel()->rs_after, LoadWait);
    QCOMPARE(GUserInfo->UserName(), account);
}

// ------------------------------------------------------------------------------ password recovery

void TestAccountWindow::forgotPasswordOverOpenBrowserWindow()
{
    // The separate browser window is open (a page opened it, as with "openUrl").
    FMain->Browsers()->ShowBrowserForm(800, 500, U("消息"), Web("/bb/"), false);
    QTRY_VERIFY(FB1->isVisible());
    TFrmLogin *login = OpenLogin();
    QVERIFY(login);
    QVERIFY(!FB1->isEnabled()); // the dialog waits alone

    // "忘记密码": the recovery page in that window, which blocks the others
    // until it is closed. What it looked like is noted; it is then closed with
    // its own button, or hidden when that cannot be clicked.
    TScreenWatcher screen;
    bool shown = false, enabled = false, dialogBlocked = false;
    const auto recovery = [this](QWidget *) {
        return FB1->IsModalShowing()
            && FB1->chrm1->MainFrameUrl().contains(QStringLiteral("/user/customers/findpassword/view?type=5"));
    };
    screen.When("FrmBrowser1", recovery, [&](QWidget *window) {
        shown = true;
        enabled = window->isEnabled() && FB1->btnClose->isEnabled();
        dialogBlocked = QApplication::activeModalWidget() == window || window->isModal();
        if (enabled)
            QTest::mouseClick(FB1->btnClose, Qt::LeftButton);
        else
            window->hide();
    });
    QTest::mouseClick(Child(login, "lblforgetPwd"), Qt::LeftButton);
    QVERIFY(!FB1->isVisible());
    QVERIFY(shown);
    QCOMPARE(FB1->lblTitle->text(), U("忘记密码"));
    QVERIFY2(enabled, "the recovery page is shown in a window that takes no input");
    QVERIFY(dialogBlocked);

    // The sign-in dialog goes on; when it closes, every window takes input again.
    QVERIFY(login->isVisible());
    QTest::mouseClick(Child(login, "btn2"), Qt::LeftButton);
    QTRY_VERIFY(!login->isVisible());
    QVERIFY(FMain->isEnabled());
    QVERIFY(FB1->isEnabled());
}

// ------------------------------------------------------------------------------ a page's sign-in over a session

void TestAccountWindow::pageSignInOverLiveSession()
{
    SignIn(QStringLiteral("expired"), kDemoPassword, false);
    if (QTest::currentTestFailed())
        return;
    const QString oldTgt = GUserInfo->TGTicket();
    QVERIFY(!oldTgt.isEmpty());
    for (const char *app : {"shop", "tg", "bb"})
        QTRY_VERIFY2_WITH_TIMEOUT(Sessions(QLatin1String(app)).contains(QStringLiteral("expired")),
                                  qPrintable(QLatin1String(app) + QLatin1Char(' ') + Sessions(QLatin1String(app)).join(QLatin1Char(','))
                                             + QLatin1Char(' ') + Chrm("chrmWebSite")->MainFrameUrl() + QLatin1Char(' ')
                                             + Chrm("chrmPublish")->MainFrameUrl() + QLatin1Char(' ')
                                             + Chrm("chrmCheck")->MainFrameUrl()),
                                  LoadWait);
    const QString oldEntry = Chrm("chrmWebSite")->MainFrameUrl();

    // A page asks for the sign-in; the dialog is closed: the session goes on.
    TFrmLogin *dialog = OpenLogin();
    QVERIFY(dialog);
    QTest::mouseClick(Child(dialog, "btn2"), Qt::LeftButton);
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(GUserInfo->CID(), QStringLiteral("10004"));
    QCOMPARE(PanelPage(), Panel()->rs_after);
    QCOMPARE(Panel()->lblUserName->text(), QStringLiteral("expired"));

    // Signed in as someone else: the old session ends first, as a sign-out
    // would end it, and the browsers get the new account's tickets.
    QVERIFY(FServer.Reset());
    SignIn(QStringLiteral("nocount"), kDemoPassword, false);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(GUserInfo->CID(), QStringLiteral("10008"));
    QVERIFY(GUserInfo->TGTicket() != oldTgt);
    QTRY_COMPARE_WITH_TIMEOUT(FServer.Requests(QStringLiteral("/sso/v1/tickets/") + oldTgt).Count(QStringLiteral("DELETE")),
                              1, LoadWait);
    for (const char *b : {"chrmWebSite", "chrmPublish", "chrmCheck"})
        QTRY_VERIFY_WITH_TIMEOUT(!Chrm(b)->IsLoading(), LoadWait);
    QVERIFY(Chrm("chrmWebSite")->MainFrameUrl().startsWith(Web("/shop/?ticket=")));
    QVERIFY(Chrm("chrmWebSite")->MainFrameUrl() != oldEntry);
    QVERIFY(Chrm("chrmPublish")->MainFrameUrl().startsWith(Web("/tg/?ticket=")));
    QVERIFY(Chrm("chrmCheck")->MainFrameUrl().startsWith(Web("/bb/?ticket=")));
    for (const char *app : {"shop", "tg", "bb"}) {
        QTRY_VERIFY_WITH_TIMEOUT(Sessions(QLatin1String(app)).contains(QStringLiteral("nocount")), LoadWait);
        QVERIFY2(!Sessions(QLatin1String(app)).contains(QStringLiteral("expired")), app);
    }
    QVERIFY(GMessages.isEmpty());
}

int main(int argc, char *argv[])
{
    // A private home and XDG folders for this test alone.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString dir = home.path() + QLatin1Char('/') + QLatin1String(v);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(v, dir.toUtf8());
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestAccountWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_accountwindow.moc"
