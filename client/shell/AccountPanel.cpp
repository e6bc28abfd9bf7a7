// SPDX-License-Identifier: GPL-2.0-or-later
#include "AccountPanel.h"
#include "ui_AccountPanel.h"

#include "AccountJobThread.h"
#include "client/browser/Chromium.h"
#include "Images.h"
#include "PNGButton.h"
#include "Pages.h"
#include "common/widgets/LinkRole.h"

#include "client/service/CurlHttp.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "common/Log.h"
#include "common/Logger_Unt.h"
#include "client/workers/LinkArgument.h"
#include "client/workers/UInterThread.h"
#include "client/workers/UTimeThread.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"
#include "client/dialogs/MessageBox.h"
#include "platform/Process.h"

#include <algorithm>

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>

namespace {

// Shows either a sign-in prompt or the signed-in account's profile, switching a stacked widget
// between a before page, an animation page while a TInterThread signs in, and an after page. The
// profile is drawn from the shared GUserInfo session record by ShowLoginInfo, and the record's
// notifier and a periodic TTimeThread redraw it when the drawn facts change. Clickable labels go
// through one table to slots that open shop pages or external addresses, or that emit signals
// asking for dialogs. After sign-in, browsers load ticketed entry addresses; sign-out loads each
// web application's logout page, and an entry load for the same browser waits until that sign-out
// has ended, both tracked from LoadingChanged. Network requests run on TAccountJobThread workers
// whose results come back through callbacks that first check that the session is still the one
// that asked.
const QString kMarker = QStringLiteral("<!--替换-->");
// The raw text of a control's hint; the tool tip shows it as plain text.
const char *const kHintProperty = "qorHint";

// The literal is read as UTF-8; no translation lookup takes place.
QString Tr(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The parts are joined as they are, with no separator added between the data path, report/ and the
// name.
QString ReportFile(const QString &name)
{
    return FileFun::GetDataPath() + QStringLiteral("report/") + name;
}

// A hint is service-provided text: it is shown as plain text whatever it holds,
// each carriage return or line feed a line break.
void SetHint(QWidget *w, const QString &hint)
{
    // The raw text is kept even when it is empty, so Hint() returns what was set and not the
    // converted tool tip; lbl_After_VerV2Click reads an address back this way.
    w->setProperty(kHintProperty, hint);
    if (hint.isEmpty()) {
        w->setToolTip(QString());
        return;
    }
    QString text = hint;
    // Each CR LF pair is replaced before any lone CR, so a pair gives one break and not two:
    // "a\r\nb\rc" becomes "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The conversion escapes markup, so the service's text is never read as rich text;
    // WhiteSpacePre keeps spaces and breaks, including the four trailing spaces of the agent hint.
    w->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpacePre));
}

QString Hint(const QWidget *w)
{
    return w->property(kHintProperty).toString();
}

// Labels that act as links look like links.
void SetLinkLook(QLabel *label, bool link)
{
    // Nothing is done when the value is unchanged; otherwise the style is unpolished and polished
    // again, because a changed dynamic property only takes effect for the [link="true"] rule after
    // a re-polish.
    if (label->property("link").toBool() == link)
        return;
    label->setProperty("link", link);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

// A label as wide as its text, but not past maxRight.
void FitLabel(QLabel *label, int maxRight)
{
    // The width is the text's size hint, cut to the room left up to maxRight and never negative:
    // with the label at x 180, a hint of 100 and maxRight 250, the width is 70.
    const int w = qMin(label->sizeHint().width(), qMax(0, maxRight - label->x()));
    label->resize(w, label->height());
}

} // namespace

// Builds the form, copies its widget pointers into members, styles it and connects the signals.
// FProductSite is fixed here from the debug flag.
TAccountPanel::TAccountPanel(const TBrowsers *browsers, QWidget *parent)
    : QWidget(parent), ui(new Ui::TAccountPanel), FBrowsers(browsers), FProductSite(ProductSiteUrl())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("AccountPanel"));

    // These members point into the widget tree that setupUi built under this panel.
    pg_login = ui->pg_login;
    rs_before = ui->rs_before;
    rs_after = ui->rs_after;
    rs_Aminate = ui->rs_Aminate;
    btnLogin = ui->btnLogin;
    lbl2 = ui->lbl2;
    urlReg = ui->urlReg;
    lblUserName = ui->lblUserName;
    btn_After_UserInfo = ui->btn_After_UserInfo;
    lbl_After_Company = ui->lbl_After_Company;
    lbl_After_CompanyV = ui->lbl_After_CompanyV;
    lbl_After_Money = ui->lbl_After_Money;
    lbl_After_MoneyV = ui->lbl_After_MoneyV;
    lblCharge = ui->lblCharge;
    lblProductCount = ui->lblProductCount;
    lblProductCountV = ui->lblProductCountV;
    lbl_AddProduct = ui->lbl_AddProduct;
    rzln10 = ui->rzln10;
    lbl_After_Ver = ui->lbl_After_Ver;
    lbl_After_VerV = ui->lbl_After_VerV;
    lbl_After_VerV2 = ui->lbl_After_VerV2;
    lbl_After_AgentCompany = ui->lbl_After_AgentCompany;
    lbl_After_AgentCopmanyV = ui->lbl_After_AgentCopmanyV;
    lbl_After_FreeMoney = ui->lbl_After_FreeMoney;
    lbl_After_FreeMoneyV = ui->lbl_After_FreeMoneyV;
    img_Login = ui->img_Login;
    lbl_LoginInfo = ui->lbl_LoginInfo;
    N_RefreshLoginInfo = ui->N_RefreshLoginInfo;
    N_ChangePwd = ui->N_ChangePwd;
    N_Logout = ui->N_Logout;

    // The account name: 16 pixels, in the highlight colour.
    QFont nameFont = lblUserName->font();
    // The families are in order of preference; the first one installed is used.
    nameFont.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    nameFont.setPixelSize(16);
    lblUserName->setFont(nameFont);
    lblUserName->setForegroundRole(QPalette::Highlight);

    // Without WA_StyledBackground, the style sheet's background rule is not painted for plain
    // QWidget subclasses.
    setAttribute(Qt::WA_StyledBackground);
    for (QWidget *w : {rs_before, rs_after, rs_Aminate})
        w->setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "TAccountPanel, QWidget#rs_before, QWidget#rs_after, QWidget#rs_Aminate { background: #FFFFFF; }"
        " QLabel { color: #26303D; }"
        " QLabel#lbl2, QLabel#lbl_LoginInfo { color: #7D8896; }"
        " QLabel#urlReg { color: #1FA971; text-decoration: underline; }"
        " QLabel#lblCharge, QLabel#lbl_AddProduct, QLabel#lblProductCountV, QLabel[link=\"true\"] { color: #1F6FE5; }"
        " QFrame#rzln10 { border: none; border-top: 1px dotted #B3BCC8; }"));
    // The name's colour comes from the palette, not from the style sheet.
    lblUserName->setStyleSheet(QStringLiteral("QLabel { color: palette(highlight); }"));

    // Each PNG button gets a normal, a pressed and a hover image.
    btnLogin->LoadNormal(Images::Path(QStringLiteral("main/btn_login.png")));
    btnLogin->LoadDown(Images::Path(QStringLiteral("main/btn_login_click.png")));
    btnLogin->LoadOver(Images::Path(QStringLiteral("main/btn_login_hover.png")));
    btn_After_UserInfo->LoadNormal(Images::Path(QStringLiteral("main/user_menu.png")));
    btn_After_UserInfo->LoadDown(Images::Path(QStringLiteral("main/user_menu_click.png")));
    btn_After_UserInfo->LoadOver(Images::Path(QStringLiteral("main/user_menu_hover.png")));

    // The menu's parent is the panel, so it is deleted with the panel.
    pm_After_UserInfo = new QMenu(this);
    pm_After_UserInfo->setObjectName(QStringLiteral("pm_After_UserInfo"));
    pm_After_UserInfo->addAction(N_RefreshLoginInfo);
    pm_After_UserInfo->addAction(N_ChangePwd);
    pm_After_UserInfo->addSeparator();
    pm_After_UserInfo->addAction(N_Logout);

    // The profile shown follows the session record: while it shows, a change
    // of the record (a profile refresh, a dialog's change, a sign-out made
    // elsewhere) redraws it. The edition alone is the exception: a page that
    // reports it (getUserInfo) keeps its view; it is drawn by the next profile
    // refresh, by setappinfo or by the next redraw.
    if (GUserInfo)
        connect(GUserInfo->Notifier(), &TSessionNotifier::Changed, this, [this] {
            // A redraw happens only while the profile page is shown, and only when the session has
            // ended (ShowLoginInfo then switches back to rs_before) or the joined facts differ
            // from those last drawn. ProjectState is not among the facts, so an edition change
            // alone is ignored here.
            if (pg_login->currentWidget() == rs_after && (!SignedIn() || DrawnFacts() != FDrawnFacts))
                ShowLoginInfo();
        });
    connect(btnLogin, &QAbstractButton::clicked, this, &TAccountPanel::btnLoginClick);
    connect(btn_After_UserInfo, &QAbstractButton::clicked, this, &TAccountPanel::btn_After_UserInfoClick);
    connect(N_RefreshLoginInfo, &QAction::triggered, this, &TAccountPanel::N_RefreshLoginInfoClick);
    connect(N_ChangePwd, &QAction::triggered, this, &TAccountPanel::N_ChangePwdClick);
    connect(N_Logout, &QAction::triggered, this, &TAccountPanel::N_LogoutClick);
    connect(pg_login, &QStackedWidget::currentChanged, this, [this](int index) {
        // The animation starts each time its page becomes the current one.
        if (pg_login->widget(index) == rs_Aminate)
            rs_AminateShow();
        else if (FMovie)
            FMovie->stop(); // hidden: its frames would only wake the program
    });
    // Each link label is reached two ways, a left-button release through the event filter and the
    // LinkRole callback, and both go to LabelClick.
    for (QLabel *l : {urlReg, lbl_After_AgentCopmanyV, lbl_After_CompanyV, lblProductCountV, lbl_AddProduct,
                      lblCharge, lbl_After_VerV2}) {
        l->installEventFilter(this);
        LinkRole::Mark(l, [this, l] { LabelClick(l); });
    }
    SetHint(lblProductCountV, Tr("点击查看产品列表"));

    // The panel always starts on the before page, whatever the session record holds.
    pg_login->setCurrentWidget(rs_before);
}

TAccountPanel::~TAccountPanel()
{
    // The profile refresh redraws the panel: it ends first.
    FUpdateInfoThread.reset();
    // Nothing that runs on may report here any more.
    if (FLoginRunner) {
        // The callbacks are cleared before StopJob, so a runner that ends afterwards does not call
        // LoginOnEnd on a destroyed panel.
        FLoginRunner->SetOnEnd(nullptr);
        FLoginRunner->SetOnActiveTicket(nullptr);
        FLoginRunner->StopJob();
    }
    // Workers that have already been deleted are null in their QPointer and are skipped; each one
    // still alive is detached.
    for (const QPointer<TAccountJobThread> &job : std::as_const(FJobs))
        if (job)
            job->Detach();
    FJobs.clear();
    // ui is deleted last, once nothing left running reports to the panel.
    delete ui;
}

bool TAccountPanel::SignedIn()
{
    // Only the CID decides: a record with an empty CID counts as signed out.
    return GUserInfo && !GUserInfo->CID().isEmpty();
}

QString TAccountPanel::ProductSiteUrl()
{
    // The debug flag selects a local server address in place of the product site.
    return GConfig && GConfig->Debug() ? QStringLiteral("http://127.0.0.1:7093/www/")
                                       : QStringLiteral("https://www.qortessaro.example/");
}

void TAccountPanel::OpenExternal(const QString &url)
{
    qor::platform::OpenWithDesktop(url);
}

TChromium *TAccountPanel::Browser(TMainPage page) const
{
    // The result is null when no browser set was given or the page has no browser; callers test
    // for it.
    return FBrowsers ? FBrowsers->Page(page) : nullptr;
}

void TAccountPanel::StartProfileRefresh(int periodMs)
{
    // The refresh thread starts only once; later calls do nothing, even with another period.
    if (FUpdateInfoThread)
        return;
    FUpdateInfoThread = std::make_unique<TTimeThread>();
    FUpdateInfoThread->SetUserInfo(GUserInfo);
    // After each refresh: the edition, which the record's notice leaves to it.
    FUpdateInfoThread->SetOnShowLoginInfo([this](TTimeThread *) {
        // Only ProjectState is compared here, the one fact that the notifier's check leaves out.
        if (pg_login->currentWidget() == rs_after && SignedIn() && GUserInfo->ProjectState() != FDrawnState)
            ShowLoginInfo();
    });
    // A period of zero or less leaves the thread's own period in place.
    if (periodMs > 0)
        FUpdateInfoThread->SetPeriod(periodMs);
    FUpdateInfoThread->Resume();
}

int TAccountPanel::JobsRunning() const
{
    // Only live workers are counted; finished ones may still be in the list as null pointers.
    int n = 0;
    for (const QPointer<TAccountJobThread> &job : FJobs)
        if (job)
            ++n;
    return n;
}

bool TAccountPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on a label in LabelClick's table is consumed; every other event
    // goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && LabelClick(watched))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Maps a label to its slot through a fixed table; an object that is not in the table returns false
// and runs nothing.
bool TAccountPanel::LabelClick(QObject *label)
{
    const struct {
        QObject *label;
        void (TAccountPanel::*slot)();
    } clicks[] = {
        {urlReg, &TAccountPanel::urlRegClick},
        {lbl_After_AgentCopmanyV, &TAccountPanel::lbl_After_AgentCopmanyVClick},
        {lbl_After_CompanyV, &TAccountPanel::lbl_After_CompanyVClick},
        {lblProductCountV, &TAccountPanel::lblProductCountVClick},
        {lbl_AddProduct, &TAccountPanel::lbl_AddProductClick},
        {lblCharge, &TAccountPanel::lblChargeClick},
        {lbl_After_VerV2, &TAccountPanel::lbl_After_VerV2Click},
    };
    for (const auto &c : clicks)
        if (c.label == label) {
            (this->*c.slot)();
            return true;
        }
    return false;
}

// ------------------------------------------------------------------------------ rules

QString TAccountPanel::EndTimeText(const QString &endTime)
{
    // The text is read as seconds since the epoch; an empty text or one such as "abc" gives no
    // date.
    bool ok = false;
    const qint64 seconds = endTime.trimmed().toLongLong(&ok);
    if (!ok)
        return QString();
    // Out of the range of dates the calendar can show: no date.
    constexpr qint64 kLimit = qint64(100000) * 366 * 86400;
    if (seconds > kLimit || seconds < -kLimit)
        return QString();
    // Counting from UTC midnight makes the date independent of the local time zone.
    const QDateTime at = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
    return at.isValid() ? at.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString TAccountPanel::MoneyText(double value)
{
    // The default locale chooses the decimal sign, with no grouping: 12345.5 gives "12345.50" in
    // the C locale.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}

QString TAccountPanel::WithTicket(const QString &addressTemplate, const QString &ticket)
{
    // The ticket comes from the service: it goes into the address percent-encoded.
    QString address = addressTemplate;
    // Only the first "%s" is replaced, and a template without one is returned unchanged; a ticket
    // "a b" is inserted as "a%20b".
    const qsizetype at = address.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        address.replace(at, 2, QString::fromLatin1(QUrl::toPercentEncoding(ticket)));
    return address;
}

bool TAccountPanel::WriteProductCountPage(int count, QString *error)
{
    // The template createFiveModel.html is read, each marker is replaced with the count, and the
    // result is written as createFive.html; on a failure, the message names the file that failed.
    QFile model(ReportFile(QStringLiteral("createFiveModel.html")));
    if (!model.open(QIODevice::ReadOnly)) {
        if (error)
            *error = model.fileName() + QStringLiteral(": ") + model.errorString();
        return false;
    }
    QString text = QString::fromUtf8(model.readAll());
    model.close();
    // replace substitutes every occurrence of the marker, not just the first.
    text.replace(kMarker, QString::number(count));
    QSaveFile out(ReportFile(QStringLiteral("createFive.html")));
    const QByteArray bytes = text.toUtf8();
    // QSaveFile writes to a temporary file and commit puts it in place, so a short write or a
    // failed commit leaves any earlier createFive.html as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error)
            *error = out.fileName() + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

// Picks the notice page: for state "3" with the company completed and a count of 3 the result is
// createFive.html; counts of 5 or -1 give default.html, and so does any state other than 2, 3 or
// 4.
QString TAccountPanel::NoticePageFor(const QString &projectState, bool companyFinish, int productCount)
{
    if (projectState == QLatin1String("3")) {
        if (!companyFinish)
            return QStringLiteral("wansan.html");
        if (productCount == 0)
            return QStringLiteral("createProduct.html");
        if (productCount >= 1 && productCount <= 4)
            return QStringLiteral("createFive.html");
        return QStringLiteral("default.html");
    }
    if (projectState == QLatin1String("2"))
        return QStringLiteral("buy.html");
    if (projectState == QLatin1String("4"))
        return QStringLiteral("xufei.html");
    return QStringLiteral("default.html");
}

// ------------------------------------------------------------------------------ the profile

void TAccountPanel::LoadNoticePage(const QString &page)
{
    // Without a notice browser nothing is loaded.
    TChromium *notice = FBrowsers ? FBrowsers->Notice() : nullptr;
    if (!notice)
        return;
    // A page of that name shown already stays as it is.
    if (notice->MainFrameUrl().contains(page))
        return;
    // The check above is a substring test on the current address, so a page already open is not
    // loaded again, even when its file has been rewritten.
    notice->Load(ReportFile(page));
}

void TAccountPanel::ShowUserName(const QString &name)
{
    lblUserName->setText(name);
    // Two pixels of slack are added to the measured text width.
    const int textWidth = lblUserName->fontMetrics().horizontalAdvance(name) + 2;
    // A name of up to 11 characters sits at x 53, at least 98 pixels wide, with the menu button
    // fixed at 160. A longer one starts at x 5 and the button follows its end by 5 pixels, but
    // never past 250: text 200 pixels wide puts the button at 210.
    if (name.size() <= 11) {
        lblUserName->setGeometry(53, lblUserName->y(), qMax(98, textWidth), lblUserName->height());
        btn_After_UserInfo->move(160, btn_After_UserInfo->y());
    } else {
        lblUserName->setGeometry(5, lblUserName->y(), textWidth, lblUserName->height());
        btn_After_UserInfo->move(qMin(lblUserName->x() + lblUserName->width() + 5, 250), btn_After_UserInfo->y());
    }
}

void TAccountPanel::ShowAgent()
{
    const QString agent = GUserInfo->AgentCompany();
    // With no agent, the label becomes the bind link; lbl_After_AgentCopmanyVClick opens the bind
    // dialog only while the label shows exactly this text.
    if (agent.isEmpty()) {
        lbl_After_AgentCopmanyV->setCursor(Qt::PointingHandCursor);
        lbl_After_AgentCopmanyV->setText(Tr("【绑定】"));
        SetHint(lbl_After_AgentCopmanyV, QString());
        SetLinkLook(lbl_After_AgentCopmanyV, true);
    } else {
        lbl_After_AgentCopmanyV->setCursor(Qt::ArrowCursor);
        lbl_After_AgentCopmanyV->setText(agent);
        SetLinkLook(lbl_After_AgentCopmanyV, false);
        // The contact lines are joined with CR, which SetHint turns into line breaks.
        SetHint(lbl_After_AgentCopmanyV,
                Tr("联系人:") + GUserInfo->AgentRaletion() + QLatin1Char('\r') + Tr("联系电话:") +
                    GUserInfo->AgentMobile() + QLatin1Char('\r') + Tr("联系Email:") + GUserInfo->AgentEmail() +
                    QStringLiteral("    "));
    }
    FitLabel(lbl_After_AgentCopmanyV, 250);
}

// The fields are joined with NUL characters so that their boundaries stay apart: "ab"+"c" gives a
// different string from "a"+"bc". Money is rounded to two decimals, so a change below a cent does
// not count as a change.
QString TAccountPanel::DrawnFacts()
{
    if (!GUserInfo)
        return QString();
    const TUserInfo &i = *GUserInfo;
    return QStringList{i.CID(),
                       i.UserName(),
                       i.Company(),
                       i.AgentCompany(),
                       i.AgentRaletion(),
                       i.AgentMobile(),
                       i.AgentEmail(),
                       QString::number(i.Money(), 'f', 2),
                       QString::number(i.FreezeMoney(), 'f', 2),
                       i.EndTime(),
                       QString::number(i.ProductCount()),
                       i.IsCompanyFinish() ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QChar(0));
}

// Draws the profile from GUserInfo, or shows the before page when nobody is signed in. The facts
// and the state are recorded first, so the notifier and the refresh callback compare against
// exactly what this drawing shows.
void TAccountPanel::ShowLoginInfo()
{
    if (!SignedIn()) {
        pg_login->setCurrentWidget(rs_before);
        return;
    }
    TUserInfo &info = *GUserInfo;
    FDrawnFacts = DrawnFacts();
    FDrawnState = info.ProjectState();
    // The edition link is reset to plain text here; only state "2" turns it into a link again.
    SetHint(lbl_After_VerV2, QString());
    lbl_After_VerV2->setCursor(Qt::ArrowCursor);
    SetLinkLook(lbl_After_VerV2, false);

    // The state's notice page.
    const QString state = info.ProjectState();
    const int count = info.ProductCount();
    const QString page = NoticePageFor(state, info.IsCompanyFinish(), count);
    // The count page is regenerated before it loads; if writing it fails, this is only logged and
    // the page loads anyway.
    if (page == QLatin1String("createFive.html")) {
        QString error;
        if (!WriteProductCountPage(count, &error))
            WriteLog(QStringLiteral("product count page: ") + error);
    }
    LoadNoticePage(page);

    pg_login->setCurrentWidget(rs_after);
    ShowUserName(info.UserName());

    // A count of -1 means no count: the count, its value and the add-product link are all hidden.
    const bool counted = count != -1;
    lblProductCount->setVisible(counted);
    lblProductCountV->setVisible(counted);
    lbl_AddProduct->setVisible(counted);
    if (counted) {
        lblProductCountV->setText(QString::number(count));
        // The count label may widen only up to the add-product link.
        FitLabel(lblProductCountV, lbl_AddProduct->x());
    }

    const QString company = info.Company();
    // An empty company shows the completion link. The pointing cursor is set in both cases,
    // because a click opens the company page either way.
    lbl_After_CompanyV->setText(company.isEmpty() ? Tr("【完善公司资料】") : company);
    lbl_After_CompanyV->setCursor(Qt::PointingHandCursor);
    SetLinkLook(lbl_After_CompanyV, company.isEmpty());
    FitLabel(lbl_After_CompanyV, 250);

    ShowAgent();

    // The money text may widen only up to the recharge link; the frozen amount is not fitted.
    lbl_After_MoneyV->setText(MoneyText(info.Money()));
    FitLabel(lbl_After_MoneyV, lblCharge->x());
    lbl_After_FreeMoneyV->setText(MoneyText(info.FreezeMoney()));

    // States "1" to "4" each set the edition text; any other state leaves the text of the previous
    // drawing.
    if (state == QLatin1String("1")) {
        lbl_After_VerV->setText(Tr("未激活"));
        lbl_After_VerV2->setText(QString());
    }
    if (state == QLatin1String("2")) {
        lbl_After_VerV->setText(Tr("免费版"));
        lbl_After_VerV2->setText(Tr("【购买正式版】"));
        SetHint(lbl_After_VerV2, BuyUrl());
        lbl_After_VerV2->setCursor(Qt::PointingHandCursor);
        SetLinkLook(lbl_After_VerV2, true);
        lbl_After_VerV2->setVisible(true);
    }
    if (state == QLatin1String("3")) {
        lbl_After_VerV->setText(Tr("正式版"));
        // An end time that is no number shows no date; the rest goes on.
        const QString date = EndTimeText(info.EndTime());
        // A date is shown in parentheses; with no date the second label is left empty.
        lbl_After_VerV2->setText(date.isEmpty() ? QString() : QLatin1Char('(') + date + QLatin1Char(')'));
    }
    if (state == QLatin1String("4")) {
        lbl_After_VerV->setText(Tr("正式版 "));
        lbl_After_VerV2->setText(Tr("(过期)"));
    }
    // Both labels are fitted after their text has been set, so the widths match the new text.
    FitLabel(lbl_After_VerV, lbl_After_VerV2->x());
    FitLabel(lbl_After_VerV2, 250);
}

QString TAccountPanel::BuyUrl() const
{
    // The CID is percent-encoded into the query; with no session record it is empty, which leaves
    // customerId empty.
    const QString site = FProductSite;
    const QString cid = GUserInfo ? GUserInfo->CID() : QString();
    return site + QStringLiteral("buy?type=client&customerId=") + QString::fromLatin1(QUrl::toPercentEncoding(cid));
}

void TAccountPanel::BuyProduct()
{
    OpenExternal(BuyUrl());
}

// ------------------------------------------------------------------------------ links

void TAccountPanel::OpenShopPage(const QString &page)
{
    if (!GConfig)
        return;
    // The button request is emitted before the publish browser loads, and the page switch is
    // requested after it.
    emit InitBtnRequested();
    if (TChromium *publish = Browser(TMainPage::Publish))
        publish->Load(GConfig->ShangPuDomain() + page);
    emit SelectPageRequested(PageIndex(TMainPage::Publish));
}

void TAccountPanel::lbl_After_CompanyVClick()
{
    OpenShopPage(QStringLiteral("company-info.html"));
}

void TAccountPanel::lblProductCountVClick()
{
    OpenShopPage(QStringLiteral("product-index.html"));
}

void TAccountPanel::lbl_AddProductClick()
{
    OpenShopPage(QStringLiteral("product-upload.html"));
}

void TAccountPanel::lblChargeClick()
{
    // The recharge address is signed with the server's time: fetched on a worker.
    const QString cid = GUserInfo ? GUserInfo->CID() : QString();
    // The job runs on a worker. The result callback compares the current CID with the one captured
    // at the click, so an address that arrives after a sign-out or an account switch is dropped.
    StartJob([](TAccountJobThread &self) {
        return TAccountJobThread::TValues{{QStringLiteral("url"), self.Service().GetChargeUrl()}};
    },
             [this, cid](const TAccountJobThread::TValues &values) {
                 const QString url = values.value(QStringLiteral("url"));
                 if (!url.isEmpty() && GUserInfo && GUserInfo->CID() == cid)
                     OpenExternal(url);
             });
}

void TAccountPanel::lbl_After_VerV2Click()
{
    // In state "2" the hint holds the buy address; in the other states it is empty, so nothing
    // opens.
    const QString hint = Hint(lbl_After_VerV2);
    if (hint.contains(QStringLiteral("http")))
        OpenExternal(hint);
}

void TAccountPanel::btn_After_UserInfoClick()
{
    pm_After_UserInfo->popup(QCursor::pos());
}

void TAccountPanel::N_RefreshLoginInfoClick()
{
    // Without a running refresh thread the menu entry does nothing.
    if (FUpdateInfoThread)
        FUpdateInfoThread->MakUpdate();
}

// ------------------------------------------------------------------------------ dialogs

void TAccountPanel::ShowLoginForm()
{
    emit DialogRequested(TAccountDialogKind::Login);
}

void TAccountPanel::btnLoginClick()
{
    ShowLoginForm();
}

void TAccountPanel::urlRegClick()
{
    emit DialogRequested(TAccountDialogKind::Register);
}

void TAccountPanel::lbl_After_AgentCopmanyVClick()
{
    if (lbl_After_AgentCopmanyV->text() != Tr("【绑定】"))
        return;
    emit DialogRequested(TAccountDialogKind::BindAgent);
}

void TAccountPanel::N_ChangePwdClick()
{
    emit DialogRequested(TAccountDialogKind::ChangePassword);
}

void TAccountPanel::FrmLoginClose(int modalResult)
{
    // mrOk means the dialog signed in, mrAbort asks for the register dialog instead, and any other
    // result falls back to the current session or the before page.
    if (modalResult == mrOk) {
        // The dialog signs in with the password as typed.
        FPasswordIsDigest = false;
        ShowLoginInfo();
        GoHomeAfterEntry();
    } else if (modalResult == mrAbort) {
        urlRegClick();
    } else if (SignedIn()) {
        // Opened over a live session (a page asked for the sign-in) and closed:
        // the session goes on.
        ShowLoginInfo();
    } else if (!SignInRunning()) {
        // While a sign-in runner is still active, the animation page is left as it is.
        pg_login->setCurrentWidget(rs_before);
    }
}

void TAccountPanel::FrmRegClose(int modalResult)
{
    if (modalResult == mrOk) {
        // Only the new account signs in by itself, and only when its password
        // was remembered: an automatic sign-in left on by an earlier account
        // must not sign that one in instead.
        const QString registered = GUserInfo ? GUserInfo->UserName() : QString();
        // The account is compared by name with the remembered user name in the configuration.
        if (GConfig && !registered.isEmpty() && GConfig->UserName() == registered)
            StartRememberedSignIn();
        if (!SignInRunning())
            ShowLoginInfo();
    } else if (modalResult == mrAbort) {
        btnLoginClick();
    }
}

void TAccountPanel::EndSessionForSignIn()
{
    // Only an existing session is ended; when nobody is signed in this does nothing.
    if (SignedIn())
        SignOut();
}

void TAccountPanel::FrmBindAgentClose(int)
{
    // The dialog's result is ignored; the session record alone decides whether the label changes.
    const QString agent = GUserInfo ? GUserInfo->AgentCompany() : QString();
    if (!agent.isEmpty()) {
        lbl_After_AgentCopmanyV->setText(agent);
        SetLinkLook(lbl_After_AgentCopmanyV, false);
        FitLabel(lbl_After_AgentCopmanyV, 250);
    }
}

// ------------------------------------------------------------------------------ sign-in

void TAccountPanel::rs_AminateShow()
{
    // A new movie is made each time. It is set on the label before the old one is deleted, so the
    // label never holds a deleted movie.
    auto *movie = new QMovie(Images::Path(QStringLiteral("head/one.gif")), QByteArray(), this);
    img_Login->setMovie(movie);
    movie->start();
    delete FMovie;
    FMovie = movie;
}

void TAccountPanel::StartSignIn(const QString &user, const QString &password, bool plain)
{
    pg_login->setCurrentWidget(rs_Aminate);
    auto *runner = new TInterThread();
    runner->SetUserInfo(GUserInfo);
    runner->SetOnEnd([this](TInterThread *sender) { LoginOnEnd(sender); });
    runner->SetOnActiveTicket([this](TInterThread *sender) { LoginOnActiveTicket(sender); });
    // While FLoginRunner is set, StartAutoSignIn, StartRememberedSignIn, LinkSignIn and
    // SwitchToLinkAccount start no other sign-in.
    FLoginRunner = runner;
    // The flag is kept so that LoginOnEnd can set FPasswordIsDigest when the sign-in succeeds.
    FLoginRunnerPlain = plain;
    runner->Login(user, password, plain);
}

void TAccountPanel::StartAutoSignIn()
{
    // Nothing starts while a sign-in is running or the switch question is still open.
    if (FLoginRunner || FAskingSwitch)
        return;
    if (!FLinkArgument.isNull()) {
        // The argument the client was started with counts once.
        const QString argument = FLinkArgument;
        // The argument is cleared before use, so any later call goes to the remembered sign-in
        // instead.
        FLinkArgument = QString();
        LinkSignIn(argument, true);
        return;
    }
    StartRememberedSignIn();
}

void TAccountPanel::StartRememberedSignIn()
{
    // Nothing happens without a configuration with automatic sign-in switched on, or when a
    // session already exists; an empty remembered user or password also stops it.
    if (FLoginRunner || !GConfig || !GConfig->AutoLogin() || SignedIn())
        return;
    const QString user = GConfig->UserName();
    const QString password = GConfig->Pwd();
    if (user.isEmpty() || password.isEmpty())
        return;
    StartSignIn(user, password, true);
}

bool TAccountPanel::StartLinkSignIn(const QString &argument)
{
    return LinkSignIn(argument, false);
}

void TAccountPanel::OpenLink(const QString &argument)
{
    if (StartLinkSignIn(argument))
        emit WindowRequested();
}

bool TAccountPanel::LinkSignIn(const QString &argument, bool atStart)
{
    // The first item is the user and the second the password; any further items are not used.
    const QStringList items = LinkArgument::Decode(argument);
    // Only the masked text of the items is logged.
    AddLog(LinkArgument::MaskedText(items), QString(), 0);
    // A link with fewer than two items, or one that arrives while a sign-in or the question is
    // pending, is refused with false, so OpenLink does not raise the window.
    if (items.size() < 2 || FLoginRunner || FAskingSwitch)
        return false;
    const QString user = items.at(0);
    const QString password = items.at(1);
    // No account name holds a line break or another control character; one that
    // does would make the question below say something else.
    for (QChar c : user)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            return false;
    // The own account is the signed-in user, or else the remembered user in the configuration.
    const QString own = SignedIn() ? GUserInfo->UserName() : (GConfig ? GConfig->UserName() : QString());
    // A link for the account that is already signed in does nothing.
    if (SignedIn() && own == user)
        return false;
    if (own.isEmpty() || own == user) {
        // The link carries the password as the digest the service expects.
        StartSignIn(user, password, false);
        return true;
    }
    // A web page can open a link of any account: the user's own account is left
    // only with the user's consent.
    FAskingSwitch = true;
    // The QPointer lets the answer callback detect that the panel has been deleted in the
    // meantime.
    const QPointer<TAccountPanel> self(this);
    // On the window, which may be in the tray; the window thread goes on meanwhile.
    emit WindowRequested();
    TMessageBox::Ask(window(), Tr("是否切换到账号 %1？").arg(user), [self, user, password, atStart](bool yes) {
        if (!self)
            return;
        self->FAskingSwitch = false;
        if (yes)
            self->SwitchToLinkAccount(user, password);
        else if (atStart)
            self->StartRememberedSignIn();
    });
    // true is returned while the question is still open, so OpenLink raises the window.
    return true;
}

void TAccountPanel::SwitchToLinkAccount(const QString &user, const QString &password)
{
    // What happened while the question was open decides.
    if (FLoginRunner)
        return;
    // A different account that is signed in is signed out first; the same account means nothing is
    // left to do.
    if (SignedIn()) {
        if (GUserInfo->UserName() == user)
            return;
        N_LogoutClick();
    }
    StartSignIn(user, password, false);
}

void TAccountPanel::LoginOnActiveTicket(TInterThread *)
{
    ActiveTicket();
}

void TAccountPanel::LoginOnEnd(TInterThread *Sender)
{
    // The flag is read before anything else changes.
    const bool plain = FLoginRunnerPlain;
    // Only the current runner is cleared; an older runner that ends late leaves a newer one in
    // place.
    if (Sender == FLoginRunner)
        FLoginRunner = nullptr;
    // A null sender or a failed sign-in shows the failure message and the before page.
    if (Sender && Sender->Succeeded()) {
        // Plain passwords came from the configuration or a dialog; a link sign-in carries the
        // digest.
        FPasswordIsDigest = !plain;
        pg_login->setCurrentWidget(rs_after);
        // The tickets are loaded before the profile is drawn.
        ActiveTicket();
        ShowLoginInfo();
    } else {
        pg_login->setCurrentWidget(rs_before);
        TMessageBox::Information(window(), Tr("登录失败！"));
    }
}

// ------------------------------------------------------------------------------ tickets

void TAccountPanel::ActiveTicket()
{
    // Tickets are loaded only once per session, and only while the record says they have not been
    // loaded yet.
    if (!SignedIn() || GUserInfo->IsActiveTicketed() || !GConfig)
        return;
    const TUserInfo &info = *GUserInfo;
    const struct {
        TChromium *browser;
        QString address;
    } loads[] = {
        {Browser(TMainPage::Website), WithTicket(GConfig->TicketFWUrl(), info.SPTicket())},
        {Browser(TMainPage::Publish), WithTicket(GConfig->TGWSURL(), info.TGWS_Ticket())},
        {Browser(TMainPage::Check), WithTicket(GConfig->BBWSURL(), info.BBWS_Ticket())},
        {FBrowsers ? FBrowsers->ScanReport() : nullptr, WithTicket(GConfig->WTLQURL(), info.WTLQ_Ticket())},
    };
    // Browsers that do not exist are skipped, and the flag below is still set.
    for (const auto &l : loads)
        if (l.browser)
            LoadEntry(l.browser, l.address);
    GUserInfo->SetIsActiveTicketed(true);
}

void TAccountPanel::StartJob(std::function<QHash<QString, QString>(TAccountJobThread &)> job,
                             std::function<void(const QHash<QString, QString> &)> done)
{
    // Entries for workers that are already gone are pruned before a new one is added.
    FJobs.removeIf([](const QPointer<TAccountJobThread> &p) { return p.isNull(); });
    auto *worker = new TAccountJobThread(
        std::move(job), [this, done = std::move(done)](TAccountJobThread *sender, const TAccountJobThread::TValues &values) {
            // The sender and any dead entries are removed before the caller's done callback runs.
            FJobs.removeIf([sender](const QPointer<TAccountJobThread> &p) { return p.isNull() || p == sender; });
            if (done)
                done(values);
        });
    // Keeping a QPointer lets the destructor and JobsRunning skip workers that have finished and
    // been deleted.
    FJobs.append(worker);
    worker->Resume();
}

void TAccountPanel::ReloadTicket()
{
    if (!SignedIn() || !GConfig || !FBrowsers)
        return;
    const TMainPage page = FBrowsers->ActivePage();
    // Tickets are reloaded only for the Check, Publish, Website and Service pages; for any other
    // page this returns.
    if (page != TMainPage::Check && page != TMainPage::Publish && page != TMainPage::Website
        && page != TMainPage::Service)
        return;

    // Everything the requests need is taken now; the worker touches no shared state.
    const QString center = GConfig->CenterTicketService();
    const QString cid = GUserInfo->CID();
    const QString tgt = GUserInfo->TGTicket();
    const QString user = GUserInfo->UserName();
    const QString password = GUserInfo->Password();
    const bool plain = !FPasswordIsDigest;
    const QString shop = GConfig->TicketService();
    const QString promotion = GConfig->TGWSService();
    const QString check = GConfig->BBWSService();
    const QString userCentre = GConfig->USERWSService();

    // Everything is captured by value, so the job does not read GConfig or GUserInfo while it
    // runs.
    auto job = [=](TAccountJobThread &self) {
        TAccountJobThread::TValues v;
        TKXInterface &api = self.Service();
        // Once the worker has been told to stop, no request is made and the helper returns what is
        // stored, or an empty text.
        const auto ticket = [&](const char *field, const QString &service) {
            if (!self.Terminated())
                v.insert(QLatin1String(field), api.GetServiceTicket(center, tgt, service));
            return v.value(QLatin1String(field));
        };
        // An empty service ticket: a new ticket-granting ticket for the next
        // request; this page loads with the empty ticket.
        const auto newTgt = [&] {
            if (!self.Terminated())
                v.insert(QStringLiteral("TGTicket"), api.GetTicketGrantingTicket(center, user, password, plain));
        };
        // Publish asks for two tickets; if both come back empty, newTgt runs twice and the second
        // result replaces the first.
        switch (page) {
        case TMainPage::Check:
            if (ticket("BBWS_Ticket", check).isEmpty())
                newTgt();
            break;
        case TMainPage::Publish: {
            const QString tg = ticket("TGWS_Ticket", promotion);
            const QString sp = ticket("SPTicket", shop);
            if (tg.isEmpty())
                newTgt();
            if (sp.isEmpty())
                newTgt();
            break;
        }
        case TMainPage::Website:
            if (ticket("SPTicket", shop).isEmpty())
                newTgt();
            break;
        case TMainPage::Service:
            if (ticket("USERWS_Ticket", userCentre).isEmpty())
                newTgt();
            break;
        default:
            break;
        }
        return v;
    };

    // The CID and the ticket-granting ticket are captured, so the results are dropped when the
    // session, or its ticket, has changed in the meantime.
    auto done = [this, page, cid, tgt](const TAccountJobThread::TValues &v) {
        // Only for the sign-in that asked: after a sign-out the tickets are void.
        if (!SignedIn() || GUserInfo->CID() != cid || GUserInfo->TGTicket() != tgt || !GConfig)
            return;
        TUserInfo &info = *GUserInfo;
        const auto field = [&v](const char *name) { return v.value(QLatin1String(name)); };
        // A new ticket-granting ticket is stored only when the job asked for one.
        if (v.contains(QStringLiteral("TGTicket")))
            info.SetTGTicket(field("TGTicket"));
        switch (page) {
        case TMainPage::Check:
            info.SetBBWS_Ticket(field("BBWS_Ticket"));
            if (TChromium *c = Browser(TMainPage::Check))
                c->Load(WithTicket(GConfig->BBWSURL(), info.BBWS_Ticket()));
            break;
        case TMainPage::Publish:
            info.SetTGWS_Ticket(field("TGWS_Ticket"));
            info.SetSPTicket(field("SPTicket"));
            if (TChromium *c = Browser(TMainPage::Publish))
                c->Load(WithTicket(GConfig->TGWSURL(), info.TGWS_Ticket()));
            if (TChromium *c = Browser(TMainPage::Website))
                c->Load(WithTicket(GConfig->TicketFWUrl(), info.SPTicket()));
            break;
        case TMainPage::Website:
            info.SetSPTicket(field("SPTicket"));
            if (TChromium *c = Browser(TMainPage::Website))
                c->Load(WithTicket(GConfig->TicketFWUrl(), info.SPTicket()));
            break;
        case TMainPage::Service:
            info.SetUSERWS_Ticket(field("USERWS_Ticket"));
            if (TChromium *c = Browser(TMainPage::Service))
                c->Load(WithTicket(GConfig->WTLQURL(), info.WTLQ_Ticket()));
            break;
        default:
            break;
        }
    };
    StartJob(std::move(job), std::move(done));
}

// ------------------------------------------------------------------------------ sign-out

void TAccountPanel::N_LogoutClick()
{
    SignOut();
}

void TAccountPanel::SignOut()
{
    // Without a session record or a configuration, nothing is signed out.
    if (!GUserInfo || !GConfig)
        return;
    // The ticket-granting ticket is kept before Clear, because the request at the end deletes it
    // on the server.
    const QString tgt = GUserInfo->TGTicket();
    GUserInfo->Clear();
    FPasswordIsDigest = false;
    // Pending entry loads and the home target belong to the old session and are dropped.
    FEntries.clear();
    FHomeAfter = nullptr;
    pg_login->setCurrentWidget(rs_before);
    // The before page is painted at once, ahead of the browser loads below.
    pg_login->repaint();
    emit GoHomeRequested(-1);

    // The web applications end their sessions; their hosts are those the
    // client signed in with.
    const struct {
        TMainPage browser;
        QString address;
    } loads[] = {
        {TMainPage::Website, GConfig->SPUrl() + QStringLiteral("Public-casLoginOut.html")},
        {TMainPage::Publish, GConfig->TGUrl() + QStringLiteral("index.php?m=Public&a=logout")},
        {TMainPage::Check, GConfig->BBUrl() + QStringLiteral("index.php?m=Public&a=logout")},
    };
    // Only browsers that exist get a sign-out load.
    for (const auto &l : loads)
        if (TChromium *c = Browser(l.browser))
            LoadSignOut(c, l.address);

    // The single sign-on service ends the ticket-granting ticket; its answer
    // does not matter.
    if (tgt.isEmpty())
        return;
    // The address is the ticket service followed by "/" and the percent-encoded ticket.
    const QString address =
        GConfig->CenterTicketService() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(tgt));
    // Without a done callback, the answer to the deletion is not read.
    StartJob([address](TAccountJobThread &self) {
        self.Http().Delete(address);
        return TAccountJobThread::TValues();
    },
             nullptr);
}

void TAccountPanel::Watch(TChromium *browser)
{
    // Dead browsers are pruned first; a browser is connected only once, however many loads are
    // tracked for it.
    FWatched.removeIf([](const QPointer<TChromium> &p) { return p.isNull(); });
    if (!FWatched.contains(browser)) {
        FWatched.append(browser);
        connect(browser, &TChromium::LoadingChanged, this, &TAccountPanel::WatchedLoadChanged);
    }
}

void TAccountPanel::LoadSignOut(TChromium *browser, const QString &address)
{
    // Each browser has at most one pending sign-out; a new one replaces the last.
    FSignOuts.removeIf([browser](const TPendingSignOut &p) { return p.browser.isNull() || p.browser == browser; });
    Watch(browser);
    // The next field starts empty; LoadEntry fills it when an entry load has to wait for this
    // sign-out.
    FSignOuts.append({browser, TChromium::ToUrl(address), QString()});
    browser->Load(address);
}

bool TAccountPanel::SameAddress(const QUrl &a, const QUrl &b)
{
    const auto form = QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;
    return a.adjusted(form) == b.adjusted(form);
}

bool TAccountPanel::LoadEnded(TChromium::TLoadStatus status, const QUrl &url, const QUrl &address)
{
    // The end of the load at its address, or at a page it was redirected to; the
    // end of a load it replaced (cut short, or the blank page) does not count.
    if (status == TChromium::TLoadStatus::Started)
        return false;
    // A load counts as ended when it ends at the tracked address, with any result; or when it
    // succeeds at another address that is not about:blank, such as a redirect target.
    return SameAddress(url, address)
        || (status == TChromium::TLoadStatus::Succeeded && url != QUrl(QStringLiteral("about:blank")));
}

void TAccountPanel::LoadEntry(TChromium *browser, const QString &address)
{
    // Each browser has at most one pending entry; a new one replaces the last.
    FEntries.removeIf([browser](const TPendingEntry &p) { return p.browser.isNull() || p.browser == browser; });
    Watch(browser);
    FEntries.append({browser, TChromium::ToUrl(address)});
    const auto it = std::find_if(FSignOuts.begin(), FSignOuts.end(),
                                 [browser](const TPendingSignOut &p) { return p.browser == browser; });
    if (it != FSignOuts.end()) {
        // A browser still loading at its sign-out address keeps the entry address in next, and
        // SignOutLoadChanged loads it once the sign-out ends.
        if (browser->IsLoading() && SameAddress(QUrl(browser->MainFrameUrl()), it->address)) {
            // The old session ends on the server before the new one starts:
            // an entry load now would cut the sign-out short.
            it->next = address;
            return;
        }
        // The sign-out has ended, or another page has replaced it.
        FSignOuts.erase(it);
    }
    // Loads at once when there is no pending sign-out, or when it has ended or been replaced.
    browser->Load(address);
}

void TAccountPanel::GoHomeAfterEntry()
{
    // Entries whose browser has been deleted are dropped before the check.
    FEntries.removeIf([](const TPendingEntry &p) { return p.browser.isNull(); });
    TChromium *active = FBrowsers ? Browser(FBrowsers->ActivePage()) : nullptr;
    // The home request waits only if the active page's browser has an entry load pending;
    // otherwise it is emitted now.
    const bool waits = active && std::any_of(FEntries.cbegin(), FEntries.cend(),
                                             [active](const TPendingEntry &p) { return p.browser == active; });
    FHomeAfter = waits ? active : nullptr;
    if (!waits)
        emit GoHomeRequested(0);
}

void TAccountPanel::WatchedLoadChanged(TChromium *browser, TChromium::TLoadStatus status, const QUrl &url)
{
    // A pending sign-out takes the event first; only when there is none does the entry tracking
    // see it.
    if (!SignOutLoadChanged(browser, status, url))
        EntryLoadChanged(browser, status, url);
}

bool TAccountPanel::SignOutLoadChanged(TChromium *browser, TChromium::TLoadStatus status, const QUrl &url)
{
    const auto it = std::find_if(FSignOuts.begin(), FSignOuts.end(),
                                 [browser](const TPendingSignOut &p) { return p.browser == browser; });
    if (it == FSignOuts.end())
        return false;
    // Events before the end of the sign-out are still consumed, so a pending entry is not mistaken
    // as ended.
    if (!LoadEnded(status, url, it->address))
        return true;
    const QString next = it->next;
    FSignOuts.erase(it);
    // An entry load that waited for this sign-out starts now.
    if (!next.isEmpty())
        browser->Load(next);
    return true;
}

void TAccountPanel::EntryLoadChanged(TChromium *browser, TChromium::TLoadStatus status, const QUrl &url)
{
    const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                 [browser](const TPendingEntry &p) { return p.browser == browser; });
    // Events for other browsers, or those before the entry has ended, are ignored.
    if (it == FEntries.end() || !LoadEnded(status, url, it->address))
        return;
    FEntries.erase(it);
    if (FHomeAfter == browser) {
        FHomeAfter = nullptr;
        // Home is requested only if the session has not ended while the entry was loading.
        if (SignedIn())
            emit GoHomeRequested(0);
    }
}
