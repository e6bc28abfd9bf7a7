// SPDX-License-Identifier: GPL-2.0-or-later
#include "UFrmBindAgent.h"
#include "ui_UFrmBindAgent.h"

#include "common/widgets/BalloonTip.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/workers/UInterThread.h"
#include "client/config/UserInfo.h"

#include <QShowEvent>
#include <QRegularExpression>

namespace {
// Drives the agent dialog's input page rs_Bind and waiting page rs_Animation. While FHint is set
// the identifier field holds a grey hint text. Focus events caught by eventFilter remove the hint
// on entry and put it back when the field is left blank. Every edit checks the field for digits
// only and shows or clears the invalid note in lblInfo. The look-up and the binding each start a
// new TInterThread held in FBindThread. Their end handlers act only while the finishing runner is
// still that pointer, and both return to the input page.
const QString kHint = QStringLiteral("输入服务商ID");
const QString kInvalid = QStringLiteral("服务商ID不合法");
const QString kTipTitle = QStringLiteral("Qor安全卫士绑定");
constexpr int kTipMs = 2000;
constexpr int kInfoIcon = 1;
} // namespace

TFrmBindAgent::TFrmBindAgent(QWidget *parent)
    : TAccountDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TFrmBindAgent>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ApplyLook(QStringLiteral("dlg/head_login.png"));
    InstallDragHandle(ui->img1);
    InstallDragHandle(ui->img3);
    // The field's focus events reach eventFilter below, which swaps the hint in and out.
    ui->edtAgentID->installEventFilter(this);
    // The hint is placed before textChanged is connected below, so setting it runs no validation.
    SetHint(true);
    ui->edtAgentID->setText(kHint);

    connect(ui->lblCheck, &TLinkLabel::clicked, this, &TFrmBindAgent::lblCheckClick);
    connect(ui->btnBind, &QPushButton::clicked, this, &TFrmBindAgent::btnBindClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TFrmBindAgent::btnCancelClick);
    connect(ui->btn2, &QPushButton::clicked, this, &TFrmBindAgent::btn2Click);
    connect(ui->btn3, &QPushButton::clicked, this, &TFrmBindAgent::btn2Click);
    connect(ui->edtAgentID, &QLineEdit::textChanged, this, &TFrmBindAgent::edtAgentIDChange);
}

TFrmBindAgent::~TFrmBindAgent()
{
    DetachRunner(FBindThread);
}

void TFrmBindAgent::showEvent(QShowEvent *event)
{
    TAccountDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only a show the program requests resets the pages.
    if (!event->spontaneous())
        FormShow();
}

void TFrmBindAgent::FormShow()
{
    ShowPage(ui->rs_Bind);
    ui->lblInfo->hide();
    SetAgentInfoVisible(false);
    // The field keeps its text between showings; it is entered when the user
    // goes there, so that its hint stays readable.
    ui->btnBind->setFocus();
}

void TFrmBindAgent::ShowPage(QWidget *page)
{
    ui->pg_Control->setCurrentWidget(page);
    if (page == ui->rs_Animation)
        LoadAnimation(ui->img2);
}

void TFrmBindAgent::SetAgentInfoVisible(bool visible)
{
    for (QWidget *w : {ui->lbl_Bind_Company, ui->lbl_Bind_CompanyV, ui->lbl_Bind_Tel, ui->lbl_Bind_TelV,
                       ui->lbl_Bind_Address, ui->lbl_Bind_AddressV})
        w->setVisible(visible);
}

void TFrmBindAgent::SetHint(bool hint)
{
    FHint = hint;
    QPalette p = ui->edtAgentID->palette();
    p.setColor(QPalette::Text, hint ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
    ui->edtAgentID->setPalette(p);
    ui->edtAgentID->setProperty("qorHint", hint);
}

void TFrmBindAgent::ShowInfo(const QString &text)
{
    ui->lblInfo->setText(text);
    ui->lblInfo->show();
}

bool TFrmBindAgent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->edtAgentID) {
        if (event->type() == QEvent::FocusIn)
            edtAgentIDEnter();
        else if (event->type() == QEvent::FocusOut)
            edtAgentIDExit();
    }
    return TAccountDialog::eventFilter(watched, event);
}

void TFrmBindAgent::edtAgentIDEnter()
{
    if (!FHint)
        return;
    SetHint(false);
    ui->edtAgentID->clear();
}

void TFrmBindAgent::edtAgentIDExit()
{
    // A field holding only blanks gets the hint back; any other text is kept.
    if (!ui->edtAgentID->text().trimmed().isEmpty())
        return;
    SetHint(true);
    ui->edtAgentID->setText(kHint);
}

void TFrmBindAgent::edtAgentIDChange()
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    const QString text = ui->edtAgentID->text().trimmed();
    // An empty field and the hint itself count as valid, so putting the hint back never raises the
    // invalid note. For example "123" passes and "12a" shows it. Valid text also hides the details
    // of an earlier look-up.
    if (text.isEmpty() || FHint || digits.match(text).hasMatch()) {
        ui->lblInfo->clear();
        ui->lblInfo->hide();
        SetAgentInfoVisible(false);
        return;
    }
    ShowInfo(kInvalid);
}

void TFrmBindAgent::lblCheckClick()
{
    const QString text = ui->edtAgentID->text().trimmed();
    // The grey hint is no identifier: it counts as an empty field, as for "绑定".
    if (text.isEmpty() || FHint) {
        FileFun::ShowBalloonTip(ui->edtAgentID, QStringLiteral("请输入服务商ID"), kTipTitle, kTipMs, kInfoIcon);
        return;
    }
    // The block relies on edtAgentIDChange having put the invalid note into lblInfo; a failure
    // message from a look-up does not block a new one.
    if (!ui->lblInfo->isHidden() && ui->lblInfo->text() == kInvalid) {
        FileFun::ShowBalloonTip(ui->edtAgentID, QStringLiteral("请输入合法的服务商ID"), kTipTitle, kTipMs, kInfoIcon);
        return;
    }
    // The earlier runner is detached first, so its end handler finds it is no longer FBindThread
    // and does nothing.
    DetachRunner(FBindThread);
    auto *runner = new TInterThread;
    FBindThread = runner;
    runner->SetUserInfo(GUserInfo);
    runner->SetOnEnd([this](TInterThread *sender) { OnCheckEnd(sender); });
    runner->CheckAgent(text);
    ui->lblLoginInfo->setText(QStringLiteral("正在检测代理商ID"));
    ShowPage(ui->rs_Animation);
    // Binding stays disabled until OnCheckEnd or btnCancelClick enables it again.
    ui->btnBind->setEnabled(false);
}

void TFrmBindAgent::OnCheckEnd(TInterThread *Sender)
{
    // An end from a runner that has been detached or replaced is ignored. A QPointer also reads
    // null once its object is deleted.
    if (Sender != FBindThread.data())
        return;
    FBindThread = nullptr;
    if (!Sender->Succeeded()) {
        ShowInfo(Sender->ReturnResult());
        SetAgentInfoVisible(false);
    } else {
        ui->lbl_Bind_CompanyV->setText(Sender->Company());
        ui->lbl_Bind_TelV->setText(Sender->Tel());
        ui->lbl_Bind_AddressV->setText(Sender->Address());
        ui->lblInfo->hide();
        SetAgentInfoVisible(true);
    }
    ShowPage(ui->rs_Bind);
    ui->btnBind->setEnabled(true);
}

void TFrmBindAgent::btnBindClick()
{
    // This compares with the hint text rather than FHint, so a typed text equal to the hint is
    // refused as well.
    if (ui->edtAgentID->text() == kHint) {
        FileFun::ShowBalloonTip(ui->edtAgentID, QStringLiteral("请输入服务商ID"), kTipTitle, kTipMs, kInfoIcon);
        return;
    }
    // The invalid note left by edtAgentIDChange blocks binding just as it blocks the look-up.
    if (ui->lblInfo->text() == kInvalid) {
        FileFun::ShowBalloonTip(ui->edtAgentID, QStringLiteral("请输入合法的服务商ID"), kTipTitle, kTipMs, kInfoIcon);
        return;
    }
    const QString text = ui->edtAgentID->text().trimmed();
    if (text.isEmpty() || FHint)
        return;
    DetachRunner(FBindThread);
    auto *runner = new TInterThread;
    FBindThread = runner;
    runner->SetUserInfo(GUserInfo);
    runner->SetOnEnd([this](TInterThread *sender) { OnBindkEnd(sender); });
    runner->BindAgent(text, GUserInfo ? GUserInfo->CID() : QString());
    ui->lblLoginInfo->setText(QStringLiteral("正在绑定代理商ID"));
    ShowPage(ui->rs_Animation);
}

void TFrmBindAgent::OnBindkEnd(TInterThread *Sender)
{
    if (Sender != FBindThread.data())
        return;
    FBindThread = nullptr;
    if (!Sender->Succeeded()) {
        ShowPage(ui->rs_Bind);
        ShowInfo(Sender->ReturnResult());
        SetAgentInfoVisible(false);
        return;
    }
    ui->lbl_Bind_CompanyV->setText(Sender->Company());
    ui->lbl_Bind_TelV->setText(Sender->Tel());
    ui->lbl_Bind_AddressV->setText(Sender->Address());
    // The session record receives the agent's company and telephone but not the address.
    if (GUserInfo) {
        GUserInfo->SetAgentCompany(Sender->Company());
        GUserInfo->SetAgentMobile(Sender->Tel());
    }
    SetAgentInfoVisible(true);
    ShowPage(ui->rs_Bind);
    // The dialog closes with mrOk only on this path; the filled details stay until FormShow hides
    // them at the next showing.
    CloseWithResult(mrOk);
}

void TFrmBindAgent::btnCancelClick()
{
    ui->lblInfo->hide();
    ShowPage(ui->rs_Bind);
    // After detaching, the end handler of the look-up or binding no longer acts, so the input page
    // shown here stays.
    DetachRunner(FBindThread);
    // A cancelled look-up leaves binding possible.
    ui->btnBind->setEnabled(true);
}

void TFrmBindAgent::btn2Click()
{
    // Emptied: the field shows its hint again.
    SetHint(true);
    ui->edtAgentID->setText(kHint);
    DetachRunner(FBindThread);
    // Escape reaches this same reset through reject, so both report mrNone.
    CloseWithResult(mrNone);
}

void TFrmBindAgent::reject()
{
    btn2Click();
}
