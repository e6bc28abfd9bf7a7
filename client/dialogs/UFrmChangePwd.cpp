// SPDX-License-Identifier: GPL-2.0-or-later
#include "UFrmChangePwd.h"
#include "ui_UFrmChangePwd.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/workers/UInterThread.h"
#include "client/config/UserInfo.h"
#include "common/widgets/SharpPicture.h"

#include <QShowEvent>

namespace {
}

// Runs the password change. On the input page rs_Change, the new password's length and its
// confirmation are checked when each field loses focus, and the result is marked with a tick
// picture or an error label. btnOKClick needs both ticks visible, then starts a TInterThread and
// switches to the waiting page. ChangePwdOnEnd either returns to the input page with the server's
// message, or stores the new password in the session record and, for the remembered account, in
// the configuration.
TFrmChangePwd::TFrmChangePwd(QWidget *parent)
    : TAccountDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TFrmChangePwd>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ApplyLook(QStringLiteral("dlg/head_login.png"));
    const QPixmap ok = SharpPicture::Load(ImagePath(QStringLiteral("dlg/ok.png")));
    ui->imgIPwd->setPixmap(ok);
    ui->imgIPwdAgain->setPixmap(ok);
    ui->edtPwd->installEventFilter(this);
    ui->edtPwdAgain->installEventFilter(this);

    connect(ui->btnOK, &QPushButton::clicked, this, &TFrmChangePwd::btnOKClick);
    connect(ui->btn2, &QPushButton::clicked, this, &TFrmChangePwd::btn2Click);
    // The waiting page's "取消" and close button have no action: a change under
    // way runs to its end.
    connect(ui->edtPwd, &QLineEdit::textChanged, this, [this] {
        ui->lblIPwd->hide();
        ui->imgIPwd->hide();
    });
    connect(ui->edtPwdAgain, &QLineEdit::textChanged, this, [this] {
        ui->lblIPwdAgain->hide();
        ui->imgIPwdAgain->hide();
    });
}

TFrmChangePwd::~TFrmChangePwd()
{
    DetachRunner(FChangePwdThread);
}

void TFrmChangePwd::showEvent(QShowEvent *event)
{
    TAccountDialog::showEvent(event);
    if (!event->spontaneous()) {
        // Each requested showing starts on the input page with the focus on the old password;
        // nothing here clears the fields.
        ui->pg_Control->setCurrentWidget(ui->rs_Change);
        ui->edtOldPwd->setFocus();
    }
}

bool TFrmChangePwd::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == ui->edtPwd)
            edtPwdExit();
        else if (watched == ui->edtPwdAgain)
            edtPwdAgainExit();
    }
    return TAccountDialog::eventFilter(watched, event);
}

void TFrmChangePwd::edtPwdExit()
{
    const QString text = ui->edtPwd->text();
    // An empty field leaves its marks as they are; the textChanged handler has already hidden
    // them.
    if (text.isEmpty())
        return;
    // The length is counted in UTF-16 units, and 5 to 15 passes: "abcd" shows the error label and
    // "abcde" the tick.
    const bool valid = text.size() >= 5 && text.size() <= 15;
    ui->lblIPwd->setVisible(!valid);
    ui->imgIPwd->setVisible(valid);
}

void TFrmChangePwd::edtPwdAgainExit()
{
    const QString pwd = ui->edtPwd->text();
    const QString again = ui->edtPwdAgain->text();
    if (pwd.isEmpty() || again.isEmpty()) {
        ui->lblIPwdAgain->hide();
        ui->imgIPwdAgain->hide();
        return;
    }
    ui->lblIPwdAgain->setVisible(pwd != again);
    ui->imgIPwdAgain->setVisible(pwd == again);
}

void TFrmChangePwd::btnOKClick()
{
    if (ui->edtOldPwd->text().trimmed().isEmpty())
        return ShowMessage(this, QStringLiteral("请输入旧密码!"));
    if (ui->edtPwd->text().trimmed().isEmpty())
        return ShowMessage(this, QStringLiteral("请输入新密码!"));
    if (ui->edtPwdAgain->text().trimmed().isEmpty())
        return ShowMessage(this, QStringLiteral("请输入确认密码!"));
    // A hidden tick means the field failed its check or has not been checked since its last edit,
    // so this rule reads the marks rather than testing the text again.
    if (ui->imgIPwd->isHidden() || ui->imgIPwdAgain->isHidden())
        return ShowMessage(this, QStringLiteral("请输入规范资料"));

    DetachRunner(FChangePwdThread);
    auto *runner = new TInterThread;
    FChangePwdThread = runner;
    runner->SetOnEnd([this](TInterThread *sender) { ChangePwdOnEnd(sender); });
    ui->lblInfo->hide();
    runner->ChangePwd(GUserInfo ? GUserInfo->CID() : QString(), ui->edtOldPwd->text(), ui->edtPwd->text());
    ui->pg_Control->setCurrentWidget(ui->rs_Animation);
}

void TFrmChangePwd::ChangePwdOnEnd(TInterThread *Sender)
{
    if (Sender != FChangePwdThread.data())
        return;
    FChangePwdThread = nullptr;
    const TServiceResult result = Sender->Outcome();
    if (!result.ok) {
        ui->lblInfo->setText(result.message);
        ui->lblInfo->show();
        ui->pg_Control->setCurrentWidget(ui->rs_Change);
        return;
    }
    ui->lblInfo->hide();
    const QString pwd = ui->edtPwd->text();
    if (GUserInfo) {
        GUserInfo->SetPassword(pwd);
        // The password remembered for this account follows the change: with
        // the old one every later automatic sign-in would fail.
        const QString user = GUserInfo->UserName();
        // The update happens only when a password is remembered and the remembered user name
        // matches without regard to case, for example "Alice" and "alice".
        if (GConfig && !user.isEmpty() && !GConfig->Pwd().isEmpty()
            && GConfig->UserName().compare(user, Qt::CaseInsensitive) == 0)
            GConfig->SetPwd(pwd);
    }
    ShowMessage(this, QStringLiteral("修改密码成功！"));
    CloseWithResult(mrOk);
}

void TFrmChangePwd::btn2Click()
{
    CloseWithResult(mrNone);
}

void TFrmChangePwd::reject()
{
    // On the waiting page Escape does nothing, so a change under way cannot be abandoned.
    if (ui->pg_Control->currentWidget() == ui->rs_Change)
        btn2Click();
}
