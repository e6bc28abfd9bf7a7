// SPDX-License-Identifier: GPL-2.0-or-later
#include "UFrmLogin.h"
#include "ui_UFrmLogin.h"

#include "common/widgets/BalloonTip.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/workers/UInterThread.h"

#include <QShowEvent>
#include <QKeyEvent>

namespace {
// Runs the sign-in dialog on the input page rs_Login and the waiting page rs_Animation. FormShow
// loads the two check boxes from GConfig, and when either box is ticked it also loads the
// remembered name and password. The boxes' toggled handlers keep each other and GConfig
// consistent, with auto sign-in implying a remembered password. btnLoginClick starts a
// TInterThread whose session-ready, active-ticket and end callbacks act only while it is still
// FLoginThread. A successful end saves the settings and closes with mrOk. The registration link
// closes with mrAbort.
const QString kTipTitle = QStringLiteral("Qor安全卫士登录");
constexpr int kTipMs = 2000;
constexpr int kInfoIcon = 1;
} // namespace

TFrmLogin::TFrmLogin(QWidget *parent)
    : TAccountDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TFrmLogin>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ApplyLook(QStringLiteral("dlg/head_login.png"));
    InstallDragHandle(ui->img1);
    ui->edtUser->installEventFilter(this);
    ui->edtPwd->installEventFilter(this);

    connect(ui->btnLogin, &QPushButton::clicked, this, &TFrmLogin::btnLoginClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TFrmLogin::btnCancelClick);
    connect(ui->btn2, &QPushButton::clicked, this, &TFrmLogin::btn3Click);
    connect(ui->btn3, &QPushButton::clicked, this, &TFrmLogin::btn3Click);
    // A box's step runs whenever its state changes, by the user or by the dialog.
    connect(ui->rzchckAutoLogin, &QCheckBox::toggled, this, &TFrmLogin::rzchckAutoLoginClick);
    connect(ui->rzchckPwd, &QCheckBox::toggled, this, &TFrmLogin::rzchckPwdClick);
    connect(ui->lblReg, &TLinkLabel::clicked, this, &TFrmLogin::lblRegClick);
    connect(ui->lblforgetPwd, &TLinkLabel::clicked, this, &TFrmLogin::lblforgetPwdClick);
}

TFrmLogin::~TFrmLogin()
{
    DetachRunner(FLoginThread);
}

QString TFrmLogin::FindPasswordUrl()
{
    const QString base = GConfig ? GConfig->UserUrl() : QString();
    // Without a configuration the URL is only the relative path.
    return base + QStringLiteral("customers/findpassword/view?type=5");
}

void TFrmLogin::showEvent(QShowEvent *event)
{
    TAccountDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFrmLogin::FormShow()
{
    ui->lblInfo->hide();
    if (GConfig) {
        // setChecked emits toggled only on a change, and the handlers then write back to GConfig.
        // Ticking auto sign-in here also ticks the password box.
        ui->rzchckAutoLogin->setChecked(GConfig->AutoLogin());
        ui->rzchckPwd->setChecked(GConfig->RememberPwd());
    }
    ShowPage(ui->rs_Login);
    ui->edtUser->clear();
    ui->edtPwd->clear();
    // Name and password are filled in only when a box is ticked; otherwise the fields stay
    // cleared.
    if (GConfig && (ui->rzchckAutoLogin->isChecked() || ui->rzchckPwd->isChecked())) {
        ui->edtUser->setText(GConfig->UserName());
        ui->edtPwd->setText(GConfig->Pwd());
    }
    UpdateStoreNote();
    ui->edtUser->setFocus();
}

void TFrmLogin::ShowPage(QWidget *page)
{
    ui->pg_Control->setCurrentWidget(page);
    if (page == ui->rs_Animation)
        rs_AnimationShow();
}

void TFrmLogin::rs_AnimationShow()
{
    LoadAnimation(ui->img2);
}

void TFrmLogin::UpdateStoreNote()
{
    // Without a secret store the password is remembered for this run only.
    ui->lblStoreNote->setVisible(GConfig && !GConfig->PasswordStoreAvailable() && ui->rzchckPwd->isChecked());
}

void TFrmLogin::btnLoginClick()
{
    const QString user = ui->edtUser->text().trimmed();
    const QString pwd = ui->edtPwd->text().trimmed();
    if (user.isEmpty()) {
        FileFun::ShowBalloonTip(ui->edtUser, QStringLiteral("请输入Qor账号"), kTipTitle, kTipMs, kInfoIcon);
        return;
    }
    if (pwd.isEmpty()) {
        FileFun::ShowBalloonTip(ui->edtPwd, QStringLiteral("请输入密码"), kTipTitle, kTipMs, kInfoIcon);
        return;
    }
    // A sign-in still under way (started again from the balloon tip's wait) is dropped.
    DetachRunner(FLoginThread);
    auto *runner = new TInterThread;
    FLoginThread = runner;
    runner->SetUserInfo(GUserInfo);
    runner->SetOnEnd([this](TInterThread *sender) { LoginOnEnd(sender); });
    runner->SetOnSessionReady([this](TInterThread *sender) { LoginOnSessionReady(sender); });
    runner->SetOnActiveTicket([this](TInterThread *sender) { LoginOnActiveTicket(sender); });
    // The greeting uses the name as typed, without trimming.
    ui->lblHello->setText(QStringLiteral("你好,%1").arg(ui->edtUser->text()));
    ui->lblInfo->hide();
    runner->Login(user, pwd, true);
    ShowPage(ui->rs_Animation);
}

bool TFrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ui->edtUser || watched == ui->edtPwd) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in either field presses the sign-in button; with no password, the focus first
            // moves to that field.
            if (ui->edtPwd->text().trimmed().isEmpty())
                ui->edtPwd->setFocus();
            ui->btnLogin->click();
            // Returning true stops the line edit and the dialog from handling the key any further.
            return true;
        }
    }
    return TAccountDialog::eventFilter(watched, event);
}

void TFrmLogin::LoginOnSessionReady(TInterThread *Sender)
{
    // The new session is complete: whoever is signed in until now is signed
    // out before it takes the session record. A sign-in that fails or is
    // cancelled before this point leaves that session as it is.
    if (Sender == FLoginThread.data())
        emit EndSessionRequested();
}

void TFrmLogin::LoginOnActiveTicket(TInterThread *Sender)
{
    if (Sender != FLoginThread.data())
        return;
    // The dialog passes this request to its owner without acting on it.
    emit RequestActiveTicket();
}

void TFrmLogin::LoginOnEnd(TInterThread *Sender)
{
    if (Sender != FLoginThread.data())
        return;
    FLoginThread = nullptr;
    // The input page comes back before the outcome is checked, so both failure and success leave
    // the waiting page.
    ShowPage(ui->rs_Login);
    const TServiceResult result = Sender->Outcome();
    if (!result.ok) {
        ui->lblInfo->setText(result.message);
        ui->lblInfo->show();
        return;
    }
    if (GConfig) {
        // Name and password are saved only while the remember box is ticked; the auto sign-in flag
        // is saved either way.
        if (ui->rzchckPwd->isChecked()) {
            GConfig->SetUserName(ui->edtUser->text().trimmed());
            GConfig->SetPwd(ui->edtPwd->text().trimmed());
        }
        GConfig->SetAutoLogin(ui->rzchckAutoLogin->isChecked());
    }
    ui->lblInfo->hide();
    CloseWithResult(mrOk);
}

void TFrmLogin::btnCancelClick()
{
    ui->lblInfo->hide();
    ShowPage(ui->rs_Login);
    // The page changes first; detaching then stops a late end callback from changing it back.
    DetachRunner(FLoginThread);
}

void TFrmLogin::btn3Click()
{
    DetachRunner(FLoginThread);
    CloseWithResult(mrNone);
}

void TFrmLogin::reject()
{
    btn3Click();
}

void TFrmLogin::rzchckAutoLoginClick()
{
    if (!GConfig)
        return;
    if (ui->rzchckAutoLogin->isChecked()) {
        // Auto sign-in needs a remembered password, so the password box is ticked too, which runs
        // rzchckPwdClick if it was unticked.
        ui->rzchckPwd->setChecked(true);
        GConfig->SetAutoLogin(true);
        GConfig->SetRememberPwd(true);
    } else {
        GConfig->SetAutoLogin(false);
    }
    UpdateStoreNote();
}

void TFrmLogin::rzchckPwdClick()
{
    if (!GConfig)
        return;
    if (!ui->rzchckPwd->isChecked()) {
        // Unticking the password box also unticks auto sign-in; if that box was ticked,
        // rzchckAutoLoginClick runs and clears the flag again.
        ui->rzchckAutoLogin->setChecked(false);
        GConfig->SetAutoLogin(false);
        GConfig->SetRememberPwd(false);
    } else {
        GConfig->SetRememberPwd(true);
    }
    UpdateStoreNote();
}

void TFrmLogin::lblRegClick()
{
    // mrAbort asks the owner to open the registration dialog instead.
    CloseWithResult(mrAbort);
}

void TFrmLogin::lblforgetPwdClick()
{
    // The dialog stays open and asks its owner, through a signal, to show the find-password page.
    emit RequestBrowserForm(1000, 600, QStringLiteral("忘记密码"), FindPasswordUrl(), true);
}
