// SPDX-License-Identifier: GPL-2.0-or-later
#include "UFrmReg.h"
#include "ui_UFrmReg.h"

#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "client/workers/UInterThread.h"
#include "client/config/UserInfo.h"
#include "common/widgets/SharpPicture.h"

#include <QShowEvent>
#include <QRegularExpression>

namespace {

const QString kTjrHint = QStringLiteral("如有服务商ID请填写");

// Perl-compatible patterns; \w is ASCII letters, digits and underscore only.
bool Matches(const QString &pattern, const QString &text)
{
    // The expression is built on each call, and match() searches anywhere in the text, so only a
    // pattern that carries its own ^ and $ must match the whole text.
    const QRegularExpression re(pattern);
    return re.match(text).hasMatch();
}

} // namespace

// Because of the top-level alternation, "abcd!!" passes on its first four characters while "ab"
// fails both branches; the 50-character cap is tested apart, since neither branch bounds the whole
// text.
bool TFrmReg::AccountValid(const QString &text)
{
    // An alternation without a group: four word characters at the start, or an
    // address of the e-mail form at the end.
    return text.size() <= 50 && Matches(QStringLiteral(R"(^\w{4,15}|(\w)+(\.\w+)*@(\w)+((\.\w+)+)$)"), text);
}

bool TFrmReg::EmailValid(const QString &text)
{
    return Matches(QStringLiteral(R"(^[\w-]+(\.[\w-]+)*@[\w-]+(\.[\w-]+)+$)"), text);
}

// True when no character of the range occurs anywhere, so an empty text is valid; callers test
// emptiness and length before this.
bool TFrmReg::PasswordCharsValid(const QString &text)
{
    return !Matches(QStringLiteral("[\\x{4e00}-\\x{9fa5}]"), text);
}

// Digits only, and the empty text matches too; edtTjrChange returns before calling this on an
// empty trimmed text.
bool TFrmReg::AgentValid(const QString &text)
{
    return Matches(QStringLiteral("^[0-9]*$"), text);
}

TFrmReg::TFrmReg(QWidget *parent)
    : TAccountDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TFrmReg>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ApplyLook(QStringLiteral("dlg/head_reg.png"));
    // All five marks share one pixmap loaded here; afterwards a mark is only shown or hidden,
    // never repainted.
    const QPixmap ok = SharpPicture::Load(ImagePath(QStringLiteral("dlg/ok.png")));
    for (QLabel *mark : {ui->imgIUser, ui->imgIEmail, ui->imgIPwd, ui->imgIPwdAgain, ui->imgAgent})
        mark->setPixmap(ok);
    InstallDragHandle(ui->img1);
    // Focus changes of all five fields go through eventFilter, where leaving a field runs its
    // check and entering the agent field drops the hint.
    for (QLineEdit *e : {ui->edtUser, ui->edtEmail, ui->edtPwd, ui->edtPwdAgain, ui->edtTjr})
        e->installEventFilter(this);
    // This runs before the textChanged connection below, so putting in the first hint text
    // triggers no agent check.
    SetTjrHint(true);
    ui->edtTjr->setText(kTjrHint);

    connect(ui->btnReg, &QPushButton::clicked, this, &TFrmReg::btnRegClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TFrmReg::btnCancelClick);
    connect(ui->btn2, &QPushButton::clicked, this, &TFrmReg::btn2Click);
    // The waiting page's close button has no action.
    connect(ui->lblLogin, &TLinkLabel::clicked, this, &TFrmReg::lblLoginClick);
    connect(ui->rzchckAutoLogin, &QCheckBox::toggled, this, &TFrmReg::rzchckAutoLoginClick);
    connect(ui->rzRemkPwd, &QCheckBox::toggled, this, &TFrmReg::rzRemkPwdClick);
    // Typing into a field hides its mark and message until it is left again.
    const auto hideOnChange = [this](QLineEdit *edit, QWidget *mark, QWidget *message) {
        connect(edit, &QLineEdit::textChanged, this, [mark, message] {
            mark->hide();
            message->hide();
        });
    };
    // btnRegClick accepts only visible marks, so a field typed in after its last check blocks
    // registration until focus leaves it again.
    hideOnChange(ui->edtUser, ui->imgIUser, ui->lblIUser);
    hideOnChange(ui->edtEmail, ui->imgIEmail, ui->lblIEmail);
    hideOnChange(ui->edtPwd, ui->imgIPwd, ui->lblIPwd);
    hideOnChange(ui->edtPwdAgain, ui->imgIPwdAgain, ui->lblIPwdAgain);
    // The agent field is checked on every change instead of on leaving; edtTjrChange uses FTjrHint
    // to ignore the hint text.
    connect(ui->edtTjr, &QLineEdit::textChanged, this, &TFrmReg::edtTjrChange);
}

TFrmReg::~TFrmReg()
{
    // A registration still running is passed to DetachRunner while the dialog and its ui are still
    // whole.
    DetachRunner(FRegThread);
}

void TFrmReg::showEvent(QShowEvent *event)
{
    TAccountDialog::showEvent(event);
    // Only a show requested by the program resets the form; a spontaneous one, coming from the
    // window system, keeps what was typed.
    if (!event->spontaneous())
        FormShow();
}

void TFrmReg::FormShow()
{
    // Each show starts on the entry page with both boxes checked, the four fields empty and every
    // mark, message and lblInfo hidden.
    ShowPage(ui->rs_Reg);
    ui->rzRemkPwd->setChecked(true);
    ui->rzchckAutoLogin->setChecked(true);
    for (QLineEdit *e : {ui->edtUser, ui->edtEmail, ui->edtPwd, ui->edtPwdAgain})
        e->clear();
    for (QWidget *w : {static_cast<QWidget *>(ui->imgIUser), static_cast<QWidget *>(ui->imgIEmail),
                       static_cast<QWidget *>(ui->imgIPwd), static_cast<QWidget *>(ui->imgIPwdAgain),
                       static_cast<QWidget *>(ui->lblIUser), static_cast<QWidget *>(ui->lblIEmail),
                       static_cast<QWidget *>(ui->lblIPwd), static_cast<QWidget *>(ui->lblIPwdAgain),
                       static_cast<QWidget *>(ui->lblInfo)})
        w->hide();
    ui->edtUser->setFocus();
}

void TFrmReg::ShowPage(QWidget *page)
{
    ui->pg_Control->setCurrentWidget(page);
    // The waiting picture is loaded only when the waiting page comes up.
    if (page == ui->rs_Animation)
        LoadAnimation(ui->img2);
}

// A valid field shows only its mark and an invalid one only its message; btnRegClick later reads
// the mark's visibility as the field's result.
void TFrmReg::ShowMark(QWidget *mark, QWidget *message, bool valid)
{
    mark->setVisible(valid);
    message->setVisible(!valid);
}

bool TFrmReg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == ui->edtUser)
            edtUserExit();
        else if (watched == ui->edtEmail)
            edtEmailExit();
        else if (watched == ui->edtPwd)
            edtPwdExit();
        else if (watched == ui->edtPwdAgain)
            edtPwdAgainExit();
        else if (watched == ui->edtTjr)
            edtTjrExit();
    } else if (event->type() == QEvent::FocusIn && watched == ui->edtTjr) {
        edtTjrEnter();
    }
    // The event is always passed on, so the field still takes its focus change after the check has
    // run.
    return TAccountDialog::eventFilter(watched, event);
}

void TFrmReg::edtUserExit()
{
    // A blank field leaves mark and message as they are (hidden by typing); btnRegClick names an
    // empty field itself.
    const QString text = ui->edtUser->text().trimmed();
    if (text.isEmpty())
        return;
    if (AccountValid(text)) {
        ShowMark(ui->imgIUser, ui->lblIUser, true);
        return;
    }
    // Text over 50 characters gets the length message and any other failure the account message;
    // "ab", for example, gets "账号无效".
    ui->lblIUser->setText(text.size() <= 50 ? QStringLiteral("账号无效") : QStringLiteral("长度为1-50位"));
    ShowMark(ui->imgIUser, ui->lblIUser, false);
}

void TFrmReg::edtEmailExit()
{
    const QString text = ui->edtEmail->text().trimmed();
    if (text.isEmpty())
        return;
    // The message text is set only on failure; ShowMark then shows either it or the mark.
    if (!EmailValid(text))
        ui->lblIEmail->setText(QStringLiteral("无效的邮箱"));
    ShowMark(ui->imgIEmail, ui->lblIEmail, EmailValid(text));
}

void TFrmReg::edtPwdExit()
{
    const QString text = ui->edtPwd->text().trimmed();
    if (text.isEmpty())
        return;
    // Length is counted in UTF-16 units of the trimmed text: "abcd" fails on length, "abcde" goes
    // on to the character check.
    if (text.size() >= 5 && text.size() <= 15) {
        if (PasswordCharsValid(text)) {
            ui->lblIPwd->setText(QStringLiteral("长度为5到15位"));
            ShowMark(ui->imgIPwd, ui->lblIPwd, true);
        } else {
            ui->lblIPwd->setText(QStringLiteral("不能为中文"));
            ShowMark(ui->imgIPwd, ui->lblIPwd, false);
        }
        return;
    }
    ui->lblIPwd->setText(QStringLiteral("长度为5到15位"));
    ShowMark(ui->imgIPwd, ui->lblIPwd, false);
}

void TFrmReg::edtPwdAgainExit()
{
    // The comparison uses the texts as typed, spaces at the ends included; only the emptiness test
    // below trims.
    const QString pwd = ui->edtPwd->text();
    const QString again = ui->edtPwdAgain->text();
    // With either field blank both indicators hide, so btnRegClick stops at its empty-field or
    // mark test.
    if (pwd.trimmed().isEmpty() || again.trimmed().isEmpty()) {
        ui->imgIPwdAgain->hide();
        ui->lblIPwdAgain->hide();
        return;
    }
    ShowMark(ui->imgIPwdAgain, ui->lblIPwdAgain, pwd == again);
}

// FTjrHint, the text colour and the "qorHint" property always change together; the dynamic
// property exposes the same state to style sheets.
void TFrmReg::SetTjrHint(bool hint)
{
    FTjrHint = hint;
    QPalette p = ui->edtTjr->palette();
    p.setColor(QPalette::Text, hint ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
    ui->edtTjr->setPalette(p);
    ui->edtTjr->setProperty("qorHint", hint);
}

void TFrmReg::edtTjrEnter()
{
    // Only the first entry after the hint clears the field; typed text survives later focus
    // changes.
    if (!FTjrHint)
        return;
    // The flag goes off before clear(), so the textChanged it fires treats the field as typed and,
    // being empty, just hides lblAgent.
    SetTjrHint(false);
    ui->edtTjr->clear();
}

void TFrmReg::edtTjrExit()
{
    // Only an exactly empty field returns to the hint; a field holding spaces stays typed text.
    if (!ui->edtTjr->text().isEmpty())
        return;
    // The flag is set before setText, so edtTjrChange, run by that change, sees the hint and hides
    // lblAgent instead of judging the hint as an ID.
    SetTjrHint(true);
    ui->edtTjr->setText(kTjrHint);
}

void TFrmReg::edtTjrChange()
{
    const QString text = ui->edtTjr->text().trimmed();
    if (text.isEmpty() || FTjrHint) {
        ui->lblAgent->hide();
        return;
    }
    // "1024" shows the mark; "10a" shows the message and hides the mark, which makes btnRegClick
    // refuse.
    if (AgentValid(text)) {
        ui->lblAgent->hide();
        ui->imgAgent->show();
    } else {
        ui->lblAgent->setText(QStringLiteral("服务商ID不合法"));
        ui->lblAgent->show();
        ui->imgAgent->hide();
    }
}

void TFrmReg::btnRegClick()
{
    const QString user = ui->edtUser->text().trimmed();
    const QString email = ui->edtEmail->text().trimmed();
    const QString pwd = ui->edtPwd->text().trimmed();
    const QString again = ui->edtPwdAgain->text().trimmed();
    // The visibility the dialog gave the marks (the dialog itself may be hidden).
    const auto marked = [](QWidget *mark) { return !mark->isHidden(); };
    // Blank fields are tested first and in field order, so only the first blank one is named; each
    // ShowMessage return ends the click.
    if (user.isEmpty())
        return ShowMessage(this, QStringLiteral("请输入账号!"));
    if (email.isEmpty())
        return ShowMessage(this, QStringLiteral("请输入邮箱!"));
    if (pwd.isEmpty())
        return ShowMessage(this, QStringLiteral("请输入密码!"));
    if (again.isEmpty())
        return ShowMessage(this, QStringLiteral("请输入确认密码!"));
    // A field counts only when its leave check passed and it was not typed in since.
    if (!marked(ui->imgIUser) || !marked(ui->imgIEmail) || !marked(ui->imgIPwd) || !marked(ui->imgIPwdAgain))
        return ShowMessage(this, QStringLiteral("请输入规范资料"));
    // The agent blocks only when it holds typed, non-empty text whose mark is hidden; the hint or
    // an empty field passes.
    if (!FTjrHint && !ui->edtTjr->text().isEmpty() && !marked(ui->imgAgent))
        return ShowMessage(this, QStringLiteral("请输入规范资料"));

    // The earlier runner is detached before a new one replaces FRegThread, so RegOnEnd's sender
    // test ignores its end.
    DetachRunner(FRegThread);
    // The registration clears the session record: whoever is signed in now is signed out first.
    emit EndSessionRequested();
    // FRegThread and the end callback are set before Reg starts the work.
    auto *runner = new TInterThread;
    FRegThread = runner;
    runner->SetOnEnd([this](TInterThread *sender) { RegOnEnd(sender); });
    ui->lblInfo->hide();
    // The hint text is never sent: while FTjrHint is set the agent goes as an empty text.
    runner->Reg(user, pwd, email, FTjrHint ? QString() : ui->edtTjr->text().trimmed());
    ShowPage(ui->rs_Animation);
}

void TFrmReg::RegOnEnd(TInterThread *Sender)
{
    // An end from a detached or replaced runner, such as after Cancel or a newer registration, is
    // ignored.
    if (Sender != FRegThread.data())
        return;
    // Cleared at once, so a later Cancel or close does not hand the finished runner to
    // DetachRunner.
    FRegThread = nullptr;
    // The session record is cleared on both success and failure.
    if (GUserInfo)
        GUserInfo->Clear();
    const TServiceResult result = Sender->Outcome();
    // On failure the service's message shows on the entry page with the fields kept, ready for
    // another try.
    if (!result.ok) {
        ui->lblInfo->setText(result.message);
        ui->lblInfo->show();
        ShowPage(ui->rs_Reg);
        return;
    }
    ui->lblInfo->hide();
    const QString user = ui->edtUser->text().trimmed();
    if (GUserInfo)
        GUserInfo->SetUserName(user);
    // Settings are written only with "记住密码" checked; auto-login is stored as the box stands, and
    // rzRemkPwdClick keeps it off when remember is off.
    if (GConfig && ui->rzRemkPwd->isChecked()) {
        GConfig->SetUserName(user);
        GConfig->SetPwd(ui->edtPwd->text().trimmed());
        GConfig->SetAutoLogin(ui->rzchckAutoLogin->isChecked());
    }
    ShowMessage(this, QStringLiteral("欢迎注册Tessaro！"));
    CloseWithResult(mrOk);
}

// Cancel on the waiting page returns to the entry page with the fields as typed; detaching makes
// the running registration's end ignored.
void TFrmReg::btnCancelClick()
{
    ui->lblInfo->hide();
    ShowPage(ui->rs_Reg);
    DetachRunner(FRegThread);
}

void TFrmReg::btn2Click()
{
    DetachRunner(FRegThread);
    CloseWithResult(mrNone);
}

void TFrmReg::reject()
{
    // On the waiting page Escape does nothing; only its cancel button leaves it.
    if (ui->pg_Control->currentWidget() == ui->rs_Reg)
        btn2Click();
}

void TFrmReg::lblLoginClick()
{
    // Returns mrAbort, the outcome the header gives for "立即登录"; the runner is not detached here.
    CloseWithResult(mrAbort);
}

void TFrmReg::rzchckAutoLoginClick()
{
    // Auto-login implies remembering the password; the remember handler this triggers sees it
    // checked and changes nothing, so the two handlers do not loop.
    if (ui->rzchckAutoLogin->isChecked())
        ui->rzRemkPwd->setChecked(true);
}

void TFrmReg::rzRemkPwdClick()
{
    // Clearing remember clears auto-login, whose handler then sees it off and does nothing.
    if (!ui->rzRemkPwd->isChecked())
        ui->rzchckAutoLogin->setChecked(false);
}
