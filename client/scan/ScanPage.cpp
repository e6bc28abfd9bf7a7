// SPDX-License-Identifier: GPL-2.0-or-later
#include "ScanPage.h"

#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "common/Log.h"
#include "client/pages/QorPages.h"
#include "client/dialogs/MessageBox.h"
#include "common/widgets/SharpPicture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTime>
#include <QUrl>
#include <QVBoxLayout>
#include "client/browser/Chromium.h"

#include <exception>

using namespace GuardEngineQor_TLB;


namespace {

// One scan category: its name, used in the picture file names head/s_<name>_<state>.gif; the
// object name of its label on the scanning page; and that label's x position. The engine's
// category numbers, parsed in scnr1OK and matched as text in FWaring, are 1-based indexes into
// Categories.
struct TCategory {
    const char *name;
    const char *control;
    int left;
};
// In scan order; each picture 156 x 255 at top 128 of the scanning page.
const TCategory Categories[5] = {{"系统设置", "imgXTSZ", 49},
                                 {"常用软件", "imgCYRJ", 212},
                                 {"内存活跃", "imgNCHY", 375},
                                 {"开机启动", "imgKJQD", 538},
                                 {"关键位置", "imgGJWZ", 701}};

// A file under the application's img folder takes precedence; when it does not exist, the same
// name is resolved through QorPages::ImageResource instead.
QString Img(const QString &name)
{
    const QString file = FileFun::GetAppPath() + QStringLiteral("img/") + name;
    return QFile::exists(file) ? file : QorPages::ImageResource(name);
}

// The label is owned by parent and placed at an absolute position. adjustSize runs after the style
// sheet is applied so that the size follows the styled font.
QLabel *Label(QWidget *parent, const char *name, const QString &text, int x, int y, const QString &style = {})
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->move(x, y);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    l->adjustSize();
    return l;
}

// The pixmap comes from SharpPicture::Load on the path chosen by Img, and the label is sized to
// it.
QLabel *Picture(QWidget *parent, const char *name, const QString &image, int x, int y)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setPixmap(SharpPicture::Load(Img(image)));
    l->move(x, y);
    l->adjustSize();
    return l;
}

// A link label: clicking it runs the handler.
QPushButton *Link(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    // A flat button styled as link text. The focus rule gives keyboard focus a visible background,
    // because the link has no border to show it.
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;color:#1F6FE5;font-size:12px;padding:0}"
                                    "QPushButton:hover{text-decoration:underline}"
                                    "QPushButton:focus{background:#D6E4FB}"));
    b->move(x, y);
    b->adjustSize();
    return b;
}

// The primary style is a filled blue button and the other is a grey bordered one. Both draw a
// border on focus, and the geometry is fixed rather than sized to the text.
QPushButton *Button(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h,
                    bool primary)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setGeometry(x, y, w, h);
    b->setStyleSheet(primary ? QStringLiteral("QPushButton{background:#1F6FE5;color:white;border:none;border-radius:4px;"
                                              "font-size:15px}QPushButton:hover{background:#3D86F0}"
                                              "QPushButton:focus{border:2px solid #0B3F94}")
                             : QStringLiteral("QPushButton{background:#F2F4F7;color:#333;border:1px solid #D5DAE1;"
                                              "border-radius:4px;font-size:15px}QPushButton:hover{background:#E6EAF0}"
                                              "QPushButton:focus{border:2px solid #1F6FE5}"));
    return b;
}

// Style of the secondary captions and counters on every page.
const QString Grey = QStringLiteral("color:#888;font-size:12px");
const QString HeadFont = QStringLiteral("font-family:'微软雅黑';font-weight:bold;");
// The healthy page's headline; a scan that left files out says so in a smaller, longer line.
const QString HealthyHead = HeadFont + QStringLiteral("font-size:24px;color:#222");
// rs_AQ_SuccessfulShow swaps lbl_AQ_Success between HealthyHead and LimitedHead each time the
// healthy page is shown.
const QString LimitedHead = HeadFont + QStringLiteral("font-size:18px;color:#C9820A");

} // namespace

// Wires the scan timer, the scanner callbacks and the report browser. The pages themselves are
// built now if the stacked widget is already visible, otherwise on its first Show event.
TScanPage::TScanPage(QStackedWidget *rzpg, QObject *parent)
    : QObject(parent), rzpg_AQ(rzpg)
{
    // The timer ticks once a second, and each tick adds one to FSMTime, the scan's elapsed
    // seconds.
    tmr_AQ.setInterval(1000);
    connect(&tmr_AQ, &QTimer::timeout, this, &TScanPage::tmr_AQTimer);
    // The callbacks capture this, which is why the destructor clears them before it stops and
    // disconnects the scanner.
    scnr1.OnProgress = [this](TScanner *, const QString &item, float pct) { scnr1Progress(item, pct); };
    scnr1.OnProblem = [this](TScanner *, const QString &id, const QString &cat, const QString &item) {
        scnr1Problem(id, cat, item);
    };
    scnr1.OnOK = [this](TScanner *, const QString &cat, const QString &item) { scnr1OK(cat, item); };

    // The report writes to the same path that btnSDCheckClick deletes and that the result page
    // loads.
    FReport.LoadTemplate(FileFun::GetDataPath() + QStringLiteral("report/sdresultModel.html"));
    FReport.SetFileName(ReportFile());
    // The report's browser exists from the start (the window's browsers include it);
    // it takes its place with the pages.
    chrm_AQ_Result = new TChromium;
    chrm_AQ_Result->setObjectName(QStringLiteral("chrm_AQ_Result"));
    chrm_AQ_Result->SetMenu(TChromium::MenuMode::None); // the report shows no menu
    // A finished load and a load error both go to chrm_AQ_ResultLoadEnd, which may redirect the
    // browser to the report file.
    connect(chrm_AQ_Result, &TChromium::LoadEnd, this, [this](TChromium *, bool ok) { chrm_AQ_ResultLoadEnd(ok); });
    connect(chrm_AQ_Result, &TChromium::LoadError, this, [this] { chrm_AQ_ResultLoadEnd(false); });
    // While hidden, the event filter waits for the first Show of rzpg_AQ. EnsurePages removes the
    // filter again.
    if (rzpg_AQ->isVisible())
        EnsurePages();
    else
        rzpg_AQ->installEventFilter(this);
}

// Only a Show of rzpg_AQ is acted on, and every event is still passed on, so nothing is filtered
// out.
bool TScanPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == rzpg_AQ && event->type() == QEvent::Show)
        EnsurePages();
    return QObject::eventFilter(watched, event);
}

// FBuilt is set before BuildPages, so any call made while building, or any later call, returns at
// once. Showing the start page afterwards also runs rs_AQ_IndexShow to fill in its counters.
void TScanPage::EnsurePages()
{
    if (FBuilt)
        return;
    FBuilt = true;
    rzpg_AQ->removeEventFilter(this);
    BuildPages();
    ShowPage(rs_AQ_Index);
}

TScanPage::~TScanPage()
{
    // Until the pages are built the report's browser has no parent.
    if (!FBuilt)
        delete chrm_AQ_Result;
    tmr_AQ.stop();
    // The sink swallows what the engine still fires once the scanner is disconnected.
    scnr1.OnProblem = nullptr;
    scnr1.OnOK = nullptr;
    scnr1.OnProgress = nullptr;
    // Only a scanner that a scan bound is stopped: asking the wrapper for its
    // interface would load the engine (and its signatures) just to stop it.
    try {
        // Exceptions from StopScan are swallowed so that both Disconnect calls still run.
        if (scnr1.Connected())
            scnr1.StopScan();
    } catch (const std::exception &) {
    }
    // The scanner wrapper is disconnected before the engine wrapper whose GetScanner supplied it.
    scnr1.Disconnect();
    grdngn1.Disconnect();
}

// The one path shared by FReport, the deletion at scan start, the result page and
// chrm_AQ_ResultLoadEnd.
QString TScanPage::ReportFile() const { return FileFun::GetDataPath() + QStringLiteral("report/report.html"); }

// Replaces whatever the stacked widget holds with four pages, added in the order start, scanning,
// result, healthy. Only the result page uses layouts, so the report browser can take whatever
// height is left.
void TScanPage::BuildPages()
{
    // Widgets are taken from index 0 until none remain. deleteLater is used instead of delete
    // because a removed widget may still be on screen or have events pending.
    while (rzpg_AQ->count() > 0) {
        QWidget *w = rzpg_AQ->widget(0);
        rzpg_AQ->removeWidget(w);
        w->deleteLater();
    }
    const QString font = QStringLiteral("font-family:'微软雅黑';");

    // Start page.
    rs_AQ_Index = new QWidget;
    rs_AQ_Index->setObjectName(QStringLiteral("rs_AQ_Index"));
    rs_AQ_Index->setWindowTitle(QStringLiteral("杀毒首页"));
    Picture(rs_AQ_Index, "img_AQ_Index_Logo", QStringLiteral("aq/shield.png"), 80, 54);
    Label(rs_AQ_Index, "lbl8", QStringLiteral("QorTessaro正在保护您的电脑"), 225, 88,
          font + QStringLiteral("font-weight:bold;font-size:21px;color:#222"));
    lblSCCS = Label(rs_AQ_Index, "lblSCCS", QStringLiteral("上次查杀： 0"), 225, 122, Grey);
    lblDealCount = Label(rs_AQ_Index, "lblDealCount", QStringLiteral("共处理  0"), 353, 122, Grey);
    Label(rs_AQ_Index, "lbl11", QStringLiteral("个安全威胁"), 430, 122, Grey);
    // An image-only button: normal, hover or focus, and pressed states come from three border
    // images. The accessible name stands in for the missing text.
    auto *btnSDCheck = new QPushButton(rs_AQ_Index);
    btnSDCheck->setObjectName(QStringLiteral("btnSDCheck"));
    btnSDCheck->setGeometry(225, 248, 191, 50);
    btnSDCheck->setCursor(Qt::PointingHandCursor);
    btnSDCheck->setStyleSheet(QStringLiteral("QPushButton{border:none;border-image:url(%1)}"
                                             "QPushButton:hover,QPushButton:focus{border-image:url(%2)}"
                                             "QPushButton:pressed{border-image:url(%3)}")
                                  .arg(Img(QStringLiteral("aq/btn_scan.png")),
                                       Img(QStringLiteral("aq/btn_scan_hover.png")),
                                       Img(QStringLiteral("aq/btn_scan_click.png"))));
    btnSDCheck->setAccessibleName(QStringLiteral("快速查杀"));
    connect(btnSDCheck, &QPushButton::clicked, this, &TScanPage::btnSDCheckClick);
    Label(rs_AQ_Index, "lbl_AQ_Engine", QStringLiteral("杀毒引擎："), 176, 392, Grey);
    Picture(rs_AQ_Index, "img_AQ_Engine", QStringLiteral("aq/engine.png"), 244, 384);
    auto *right = new QWidget(rs_AQ_Index);
    right->setObjectName(QStringLiteral("pnl_AQ_Index_Right"));
    right->setAttribute(Qt::WA_StyledBackground);
    right->setStyleSheet(QStringLiteral("#pnl_AQ_Index_Right{background:#F7F9FC;border-left:1px solid #E6EAF0}"));
    // The panel is 238 wide and flush with the right edge of the 901-wide tab, so it starts at x
    // 663.
    right->setGeometry(901 - 238, 0, 238, 528);
    Label(right, "lbl_AQ_Index_RInfo", QStringLiteral("实时防护已保护您的系统"), 40, 90,
          font + QStringLiteral("font-size:14px;color:#333"));
    // Right-aligned in a width of at least 60, a longer day count grows leftwards and still ends
    // near x 140, just before the unit label at 146.
    lbl_AQ_Index_days = Label(right, "lbl_AQ_Index_days", QStringLiteral("1"), 80, 120,
                              font + QStringLiteral("font-size:21px;color:#1F6FE5;font-weight:bold"));
    lbl_AQ_Index_days->setMinimumWidth(60);
    lbl_AQ_Index_days->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label(right, "lbl_AQ_Index_Tian", QStringLiteral("天"), 146, 128, QStringLiteral("font-size:14px;color:#333"));
    const struct {
        const char *pic, *label, *image, *text;
    } protect[] = {{"img_AQ_Web", "lbl_AQ_Web", "aq/protect_web.png", "上网安全防护 开启"},
                   {"img_AQ_App", "lbl_AQ_App", "aq/protect_app.png", "应用入口防护 开启"},
                   {"img_AQ_Sys", "lbl_AQ_Sys", "aq/protect_sys.png", "系统底层保护 开启"}};
    // Each protection row sits 60 below the previous one, at y 200, 260 and 320, with its text 11
    // below the top of its picture.
    int y = 200;
    for (const auto &p : protect) {
        Picture(right, p.pic, QString::fromUtf8(p.image), 40, y);
        Label(right, p.label, QString::fromUtf8(p.text), 92, y + 11, QStringLiteral("font-size:13px;color:#333"));
        y += 60;
    }

    // Scanning page.
    rs_AQ_Search = new QWidget;
    rs_AQ_Search->setObjectName(QStringLiteral("rs_AQ_Search"));
    rs_AQ_Search->setWindowTitle(QStringLiteral("快速查杀"));
    auto *top = new QWidget(rs_AQ_Search);
    top->setObjectName(QStringLiteral("pnl_AQ_Search_Top"));
    top->setAttribute(Qt::WA_StyledBackground);
    top->setStyleSheet(QStringLiteral("#pnl_AQ_Search_Top{background:#F7F9FC;border-bottom:1px solid #E6EAF0}"));
    top->setGeometry(0, 0, 901, 89);
    // The fixed width matches the 665-wide progress bar, so long item names are clipped instead of
    // widening the label.
    lblCS = Label(top, "lblCS", QStringLiteral("正在闪电查杀："), 48, 16, QStringLiteral("font-size:12px;color:#333"));
    lblCS->setFixedWidth(665);
    prg_CS = new QProgressBar(top);
    prg_CS->setObjectName(QStringLiteral("prg_CS"));
    prg_CS->setGeometry(48, 35, 665, 20);
    prg_CS->setTextVisible(false);
    prg_CS->setRange(0, 100);
    lblSM = Label(top, "lblSM", QStringLiteral("已扫描对象：0"), 48, 61, Grey);
    lblSM->setMinimumWidth(160);
    lblWXDX = Label(top, "lblWXDX", QStringLiteral("发现威胁：0"), 215, 61, QStringLiteral("color:#E53935;font-size:12px"));
    lblWXDX->setMinimumWidth(130);
    lblTime = Label(top, "lblTime", QStringLiteral("扫描时间："), 356, 61, Grey);
    lblTime->setMinimumWidth(200);
    connect(Button(top, "btn_AQ_Search_Cancel", QStringLiteral("取消"), 727, 23, 153, 40, false), &QPushButton::clicked,
            this, &TScanPage::btn_AQ_Search_CancelClick);
    // One empty label per Categories entry. SetCategory later fills them with animated pictures.
    for (int i = 0; i < 5; ++i) {
        FCategory[i] = new QLabel(rs_AQ_Search);
        FCategory[i]->setObjectName(QLatin1String(Categories[i].control));
        FCategory[i]->setGeometry(Categories[i].left, 128, 156, 255);
    }

    // Result page.
    rs_AQ_Result = new QWidget;
    rs_AQ_Result->setObjectName(QStringLiteral("rs_AQ_Result"));
    rs_AQ_Result->setWindowTitle(QStringLiteral("查杀结果"));
    auto *resultLayout = new QVBoxLayout(rs_AQ_Result);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(0);
    auto *rtop = new QWidget;
    rtop->setFixedHeight(105);
    Picture(rtop, "img_AQ_Result", QStringLiteral("aq/result_warn.png"), 32, 6);
    auto *info = Label(rtop, "lbl_AQ_Result_info", QStringLiteral("扫描完成,发现"), 140, 20,
                       font + QStringLiteral("font-weight:bold;font-size:16px;color:#222"));
    // Placed 2 after the measured width of the caption before it. The following caption sits 44
    // further on, which is the minimum width of 40 plus a gap of 4.
    lbl_AQ_Result_Num = Label(rtop, "lbl_AQ_Result_Num", QStringLiteral("0"), info->x() + info->width() + 2, 20,
                              font + QStringLiteral("font-weight:bold;font-size:16px;color:#E53935"));
    lbl_AQ_Result_Num->setMinimumWidth(40);
    lbl_AQ_Result_Num->setAlignment(Qt::AlignCenter);
    Label(rtop, "lbl_AQ_Result_info2", QStringLiteral("个安全风险，建议您立即处理"),
          lbl_AQ_Result_Num->x() + 44, 20, font + QStringLiteral("font-weight:bold;font-size:16px;color:#222"));
    Label(rtop, "lbl_AQ_Result_Total", QStringLiteral("共扫描文件："), 140, 58, Grey);
    lbl_AQ_Result_TotalNum = Label(rtop, "lbl_AQ_Result_TotalNum", QStringLiteral("0"), 212, 58, Grey);
    lbl_AQ_Result_TotalNum->setMinimumWidth(50);
    Label(rtop, "lbl_AQ_Result_TimeCap", QStringLiteral("扫描时间："), 270, 58, Grey);
    lbl_AQ_Result_Time = Label(rtop, "lbl_AQ_Result_Time", QStringLiteral("00:00:00"), 330, 58, Grey);
    lbl_AQ_Result_Time->setMinimumWidth(70);
    connect(Link(rtop, "lbl_AQ_Result_NoDeal", QStringLiteral("暂不处理"), 413, 57), &QPushButton::clicked, this,
            &TScanPage::lbl_AQ_Result_NoDealClick);
    connect(Link(rtop, "lbl_AQ_Result_Rescan", QStringLiteral("重新扫描"), 471, 57), &QPushButton::clicked, this,
            &TScanPage::btnSDCheckClick);
    connect(Button(rtop, "btn_AQ_Result_Deal", QStringLiteral("立即处理"), 683, 22, 153, 40, true),
            &QPushButton::clicked, this, &TScanPage::btn_AQ_Result_DealClick);
    resultLayout->addWidget(rtop);
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("pnl_AQ_Result_Header"));
    header->setFixedHeight(26);
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#pnl_AQ_Result_Header{background:palette(highlight)}"
                                         "QLabel{color:palette(highlighted-text);font-size:12px}"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(new QLabel(QStringLiteral("风险项目")));
    headerLayout->addStretch();
    // Anchored to the right edge at the designed distances (901-wide tab).
    const struct {
        const char *text;
        int left, next;
    } cols[] = {{"风险类型", 550, 673}, {"详情", 673, 749}, {"处理方式", 749, 849}, {"操作", 849, 901}};
    for (const auto &c : cols) {
        auto *l = new QLabel(QString::fromUtf8(c.text));
        l->setFixedWidth(c.next - c.left);
        headerLayout->addWidget(l);
    }
    resultLayout->addWidget(header);
    // Stretch factor 1 gives the browser all the height not used by the fixed 105, 26 and 47 high
    // bands.
    resultLayout->addWidget(chrm_AQ_Result, 1);
    auto *bottom = new QWidget;
    bottom->setFixedHeight(47);
    rzchk_AQ_SelectAll = new QCheckBox(QStringLiteral("全选"), bottom);
    rzchk_AQ_SelectAll->setObjectName(QStringLiteral("rzchk_AQ_SelectAll"));
    rzchk_AQ_SelectAll->move(20, 13);
    connect(rzchk_AQ_SelectAll, &QCheckBox::clicked, this, &TScanPage::rzchk_AQ_SelectAllClick);
    resultLayout->addWidget(bottom);

    // Healthy page.
    rs_AQ_Successful = new QWidget;
    rs_AQ_Successful->setObjectName(QStringLiteral("rs_AQ_Successful"));
    rs_AQ_Successful->setWindowTitle(QStringLiteral("健康结果页面"));
    Picture(rs_AQ_Successful, "img_AQ_Success", QStringLiteral("aq/result_ok.png"), 261, 149);
    lbl_AQ_Success =
        Label(rs_AQ_Successful, "lbl_AQ_Success", QStringLiteral("闪电查杀完成，未发现风险"), 424, 168, HealthyHead);
    lbl_AQ_Success->setMinimumWidth(420);
    Label(rs_AQ_Successful, "lbl_AQ_S_NumCap", QStringLiteral("扫描文件:"), 425, 216, Grey);
    lbl_AQ_S_Num = Label(rs_AQ_Successful, "lbl_AQ_S_Num", QStringLiteral("0"), 485, 216, Grey);
    lbl_AQ_S_Num->setMinimumWidth(50);
    Label(rs_AQ_Successful, "lbl_AQ_S_TimeCap", QStringLiteral("扫描时间："), 540, 216, Grey);
    lbl_AQ_S_Time = Label(rs_AQ_Successful, "lbl_AQ_S_Time", QStringLiteral("00:00:00"), 600, 216, Grey);
    lbl_AQ_S_Time->setMinimumWidth(50);
    connect(Link(rs_AQ_Successful, "lbl_AQ_S_Rescan", QStringLiteral("重新扫描"), 653, 214), &QPushButton::clicked,
            this, &TScanPage::btnSDCheckClick);
    connect(Button(rs_AQ_Successful, "btn_AQ_Success", QStringLiteral("扫描完成"), 425, 250, 153, 40, true),
            &QPushButton::clicked, this, &TScanPage::btn_AQ_SuccessClick);

    // The pages are added in the same order they were built.
    for (QWidget *page : {rs_AQ_Index, rs_AQ_Search, rs_AQ_Result, rs_AQ_Successful})
        rzpg_AQ->addWidget(page);
}

// Switches the page and then runs that page's refresh. The scanning page has no refresh of its
// own; btnSDCheckClick prepares it.
void TScanPage::ShowPage(QWidget *page)
{
    rzpg_AQ->setCurrentWidget(page);
    if (page == rs_AQ_Index)
        rs_AQ_IndexShow();
    else if (page == rs_AQ_Result)
        rs_AQ_ResultShow();
    else if (page == rs_AQ_Successful)
        rs_AQ_SuccessfulShow();
}

void TScanPage::Message(const QString &text)
{
    TMessageBox::Information(rzpg_AQ->window(), text);
}

// Formats a duration as a time of day, wrapping every 86400 seconds. With the fallback HH:mm:ss,
// 3725 gives 01:02:05 and 90000 gives 01:00:00.
QString TScanPage::TimeText(qint64 seconds)
{
    // The long time format without its time zone: this is a duration.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Removing every 't' drops the time zone field, which would be meaningless for a duration.
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    if (format.isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return QTime(0, 0).addSecs(static_cast<int>(seconds % 86400)).toString(format);
}

// ------------------------------------------------------------------------------ pictures

void TScanPage::LoadGifImage(const QString &path, QLabel *control)
{
    // The new movie is checked before anything is replaced. An invalid file is logged, and the
    // label keeps its current picture.
    auto *movie = new QMovie(path);
    if (!movie->isValid()) {
        AddLog(QStringLiteral("加载图片 ") + path + QStringLiteral(" 失败：") + movie->lastErrorString());
        delete movie;
        return;
    }
    // The old movie is deleted later, not now, because the label still refers to it until setMovie
    // replaces it.
    if (QMovie *old = control->movie())
        old->deleteLater();
    // Parented to the label, the movie is freed together with it.
    movie->setParent(control);
    control->setMovie(movie);
    movie->start();
}

// n is 1-based, and values outside 1 to 5 are ignored. The state is one of gray, blue, green or
// yellow and is placed in the file name; for example, n 3 with blue loads head/s_内存活跃_blue.gif.
void TScanPage::SetCategory(int n, const char *state)
{
    if (n < 1 || n > 5)
        return;
    LoadGifImage(Img(QStringLiteral("head/s_%1_%2.gif")
                         .arg(QString::fromUtf8(Categories[n - 1].name), QLatin1String(state))),
                 FCategory[n - 1]);
}

void TScanPage::InitScanImages()
{
    // Every category starts grey. btnSDCheckClick then turns the first one blue.
    for (int n = 1; n <= 5; ++n)
        SetCategory(n, "gray");
}

// An OK for category n is taken as the end of n-1 and the start of n. For example, n 3 with "2" in
// FWaring turns category 2 yellow and category 3 blue. Category 1 is started by btnSDCheckClick,
// and category 5 is finished by ShowScanResult, so n 5 leaves it grey here.
void TScanPage::SetCategoryImages(int n)
{
    if (n < 2 || n > 5)
        return;
    SetCategory(n - 1, FWaring.contains(QString::number(n - 1)) ? "yellow" : "green");
    SetCategory(n, n == 5 ? "gray" : "blue");
}

// ------------------------------------------------------------------------------ handlers

void TScanPage::rs_AQ_IndexShow()
{
    InitScanImages();
    // Without GConfig the setup date is now, which makes the day count 1 and both counters 0.
    const QDateTime setup = GConfig ? GConfig->SetupDate() : QDateTime::currentDateTime();
    lbl_AQ_Index_days->setText(QString::number(DaysSinceSetup(setup, QDateTime::currentDateTime())));
    const int sccs = GConfig ? GConfig->SCCS() : 0;
    const int deal = GConfig ? GConfig->DealCount() : 0;
    lblSCCS->setText(QStringLiteral("上次查杀： %1").arg(sccs));
    lblSCCS->adjustSize();
    lblDealCount->setText(QStringLiteral("共处理  %1").arg(deal));
    lblDealCount->adjustSize();
}

// Returns 1 for an invalid date or a setup date in the future. Otherwise, 3 hours after setup
// gives 0 whole days plus 1, which is 1, and 25 hours gives 2.
qint64 TScanPage::DaysSinceSetup(const QDateTime &setup, const QDateTime &now)
{
    // Whole days of 24 hours, not calendar dates: an installation of the evening
    // before is still on its first day right after midnight.
    if (!setup.isValid() || !now.isValid() || now < setup)
        return 1;
    return setup.secsTo(now) / 86400 + 1;
}

// Each click starts a fresh scan: it binds a new scanner from the engine, switches to the scanning
// page, resets the report and every counter, and calls Scan only at the end, so the first events
// already see the cleared state. Any exception from the engine calls is logged and reported to the
// user as a registration problem.
void TScanPage::btnSDCheckClick()
{
    try {
        InitScanImages();
        // The previous report is cleared from the result browser before its file is deleted below.
        chrm_AQ_Result->load(QUrl(QStringLiteral("about:blank")));
        _Scanner *scanner = grdngn1.GetScanner();
        scnr1.ConnectTo(scanner);
        // GetScanner hands the caller one reference, which is released once scnr1 has been
        // connected to the scanner.
        scanner->Release();
        ShowPage(rs_AQ_Search);
        SetCategory(1, "blue");
        const QString report = ReportFile();
        if (QFile::exists(report) && !QFile::remove(report))
            AddLog(QStringLiteral("删除") + FileFun::GetDataPath() + QStringLiteral("report/report.html 失败"));
        // Each scan's report starts again from the template.
        FReport.Clear();
        scnr1.Reset();
        tmr_AQ.start();
        FWaring.clear();
        FOffered.clear();
        FLimit = {};
        FSMTime = 0;
        FSMed = 0;
        FSMCount = 0;
        prg_CS->setValue(0);
        lblCS->setText(QStringLiteral("正在闪电查杀："));
        lblSM->setText(QStringLiteral("已扫描对象：0"));
        lblWXDX->setText(QStringLiteral("发现威胁：0"));
        lblTime->setText(QStringLiteral("扫描时间："));
        scnr1.Scan();
    } catch (const std::exception &e) {
        AddLog(QStringLiteral("启动扫描失败：") + QString::fromLocal8Bit(e.what()));
        Message(QStringLiteral("Qor安全引擎注册失败，请重新安装！"));
    }
}

void TScanPage::tmr_AQTimer()
{
    // FSMTime counts whole seconds, and TimeText formats it for the label.
    ++FSMTime;
    lblTime->setText(QStringLiteral("扫描时间：") + TimeText(FSMTime));
}

// Ignores events once the scanning page is no longer current, which is also what keeps a repeated
// 100 percent from showing the result twice. FSMed is a displayed figure built from random steps,
// not the engine's count.
void TScanPage::scnr1Progress(const QString &CurrentItem, float ProgressPercent)
{
    if (rzpg_AQ->currentWidget() != rs_AQ_Search)
        return; // late events of a scan that has ended
    // Each event adds 0 to 49, so before the end FSMed is always below FSMCount times 50.
    FSMed += QRandomGenerator::global()->bounded(50);
    ++FSMCount;
    // ProgressPercent is a fraction: 0.37 becomes 37, and the cast truncates, so 0.999 gives 99
    // and does not end the scan.
    prg_CS->setValue(static_cast<int>(ProgressPercent * 100));
    lblCS->setText(QStringLiteral("正在闪电查杀：") + CurrentItem);
    // repaint draws at once, rather than waiting for the event loop between closely spaced engine
    // events.
    lblCS->repaint();
    // On reaching 100, the random total is replaced by 50 per event. For example, three events
    // that added 10, 30 and 20 make 60, which is shown as 150.
    if (prg_CS->value() == 100 && FSMed != FSMCount * 50) {
        FSMed = FSMCount * 50;
        // The engine tells what its limits left out before it reports the end.
        try {
            // The limit summary must be read before ShowScanResult, because that method builds the
            // report note and the healthy headline from FLimit. If reading it fails, the scan is
            // shown as having hit no limit.
            FLimit = scnr1.GetLimitSummary();
        } catch (const std::exception &e) {
            AddLog(QStringLiteral("读取扫描上限失败：") + QString::fromLocal8Bit(e.what()));
            FLimit = {};
        }
        ShowScanResult();
    }
    lblSM->setText(QStringLiteral("已扫描对象：%1").arg(FSMed));
    lblWXDX->setText(QStringLiteral("发现威胁：%1").arg(FWaring.size()));
    lblSM->repaint();
    lblWXDX->repaint();
}

void TScanPage::scnr1OK(const QString &Category, const QString &)
{
    if (rzpg_AQ->currentWidget() != rs_AQ_Search)
        return;
    bool ok = false;
    // The category arrives as text. Anything that does not parse as a number is ignored.
    const int n = Category.trimmed().toInt(&ok);
    if (ok)
        SetCategoryImages(n);
}

// The levels come from TScanReport, and scnr1Problem compares them against the same numbers.
int TScanPage::ProblemLevel(const QString &Item)
{
    return TScanReport::ProblemLevel(Item);
}

void TScanPage::ParseProblemItem(const QString &Item, QString &Title, QString &Detail)
{
    TScanReport::ParseProblemItem(Item, Title, Detail);
}

// A finding of level 1 is not counted as a threat. Each other finding adds its category to
// FWaring, so its size is the threat count, with repeats, and its entries decide which categories
// turn yellow.
void TScanPage::scnr1Problem(const QString &Id, const QString &Category, const QString &Item)
{
    if (rzpg_AQ->currentWidget() != rs_AQ_Search)
        return;
    try {
        int level = 0;
        const QString row = TScanReport::FindingRow(Id, Item, &level);
        if (level != 1)
            FWaring << Category;
        if (!row.isEmpty()) {
            FReport.AddRow(row);
            // Its row has a check box: the report may ask to repair or trust it.
            if (level == 0 || level == 2 || level == 3)
                FOffered.insert(Id);
        }
    } catch (...) {
        // A finding that cannot be shown is left out of the report.
    }
}

// Ends a scan, whether it completed or was cancelled: it stops the clock, colours the last
// category, stores the object count and writes the report file before switching pages. The result
// page loads that file as soon as it is shown.
void TScanPage::ShowScanResult()
{
    tmr_AQ.stop();
    SetCategory(5, FWaring.contains(QStringLiteral("5")) ? "yellow" : "green");
    if (GConfig)
        GConfig->SetSCCS(static_cast<int>(static_cast<quint32>(FSMed)));
    lbl_AQ_Result_TotalNum->setText(QString::number(FSMed));
    lbl_AQ_Result_Num->setText(QString::number(FWaring.size()));
    lbl_AQ_Result_TotalNum->repaint();
    lbl_AQ_Result_Num->repaint();
    lbl_AQ_Result_Time->setText(TimeText(FSMTime));
    // The result page shows the report file: every row of this scan is in it first,
    // and above them what the limits left out.
    FReport.SetNote(LimitText());
    FReport.Flush();
    // With no counted threats the healthy page is shown, even if the report has rows of level 1.
    ShowPage(FWaring.isEmpty() ? rs_AQ_Successful : rs_AQ_Result);
}

// A failed StopScan is only logged, and the result is shown anyway. FLimit is not read here, so a
// cancelled scan keeps the empty summary set at its start and shows no limit note.
void TScanPage::btn_AQ_Search_CancelClick()
{
    try {
        scnr1.StopScan();
    } catch (const std::exception &e) {
        AddLog(QStringLiteral("停止扫描失败：") + QString::fromLocal8Bit(e.what()));
    }
    prg_CS->setValue(100);
    ShowScanResult();
}

void TScanPage::rs_AQ_ResultShow()
{
    // The select-all box is reset each time the report is shown, and the report is reloaded from
    // its file.
    rzchk_AQ_SelectAll->setChecked(false);
    chrm_AQ_Result->load(QUrl::fromLocalFile(ReportFile()));
}

void TScanPage::rzchk_AQ_SelectAllClick()
{
    // The box's new state is handed to the report page's checkPurview function.
    chrm_AQ_Result->RunJavaScript(rzchk_AQ_SelectAll->isChecked() ? QStringLiteral("checkPurview(true)")
                                                                         : QStringLiteral("checkPurview(false)"));
}

// Waits, while still handling window messages, until one of three things happens: the page's
// dealResult() returns a non-text value or an empty text; dealResult below records an outcome
// other than Waiting for exactly the text the page sent; or DealAnswerLimit passes. FDealing drops
// clicks that arrive during the wait.
void TScanPage::btn_AQ_Result_DealClick()
{
    if (FDealing)
        return; // the page has not answered the earlier click yet
    FDealing = true;
    FDeal = TDealState{};
    // The page sends the checked findings through the bridge and returns what it
    // sent. Window messages keep being handled while the answer is awaited.
    QPointer<TScanPage> self = this;
    chrm_AQ_Result->RunJavaScript(QStringLiteral("dealResult()"), [self](const QVariant &v) {
        if (!self)
            return;
        self->FDeal.replied = true;
        self->FDeal.valid = v.typeId() == QMetaType::QString;
        self->FDeal.sent = v.toString();
    });
    const auto answered = [self] {
        if (!self || !self->FDeal.replied)
            return false;
        const TDealState &d = self->FDeal;
        return !d.valid || d.sent.isEmpty() || (d.outcome != TDeal::Waiting && d.handled == d.sent);
    };
    QDeadlineTimer deadline(DealAnswerLimit);
    while (self && !answered() && !deadline.hasExpired()) {
        // Each wait is a short nested loop that quits after 50 ms, so the deadline and the answer
        // are checked about 20 times a second.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!self)
        return;
    FDealing = false;
    // A valid but empty answer means nothing was checked in the report.
    if (FDeal.replied && FDeal.valid && FDeal.sent.isEmpty()) {
        Message(QStringLiteral("请选择处理项"));
        return;
    }
    if (answered() && FDeal.outcome == TDeal::Repaired) {
        ShowPage(rs_AQ_Successful);
        return;
    }
    // Nothing reached the engine, or it could not repair everything: the report
    // stays, and the user is told.
    if (!answered() || !FDeal.valid || FDeal.outcome == TDeal::Waiting) {
        AddLog(QStringLiteral("处理失败：报告页面没有把所选项交给引擎"));
        Message(QStringLiteral("处理失败：所选风险没有交给安全引擎，请重新扫描后再试"));
    } else {
        Message(QStringLiteral("处理失败：部分风险未能处理，请重新扫描后再试"));
    }
}

// Called from the report page with comma-separated ids. A single id that was not offered by the
// last scan refuses the whole batch, and nothing is repaired. For example, "a,b" with only a
// offered is refused, and so is "a,,b", because the empty id was never offered.
bool TScanPage::dealResult(const QString &Ids)
{
    EnsurePages(); // a page may ask before the tab was ever shown
    if (Ids.isEmpty()) {
        Message(QStringLiteral("请选择处理项"));
        return false;
    }
    const QStringList ids = Ids.split(QLatin1Char(','));
    TDeal outcome = TDeal::Repaired;
    for (const QString &id : ids) {
        if (!FOffered.contains(id)) {
            AddLog(QStringLiteral("修复被拒绝：不是上次扫描的发现：") + id);
            outcome = TDeal::Refused;
        }
    }
    if (outcome == TDeal::Repaired) {
        try {
            // The engine receives the text exactly as the page sent it. Removing the ids
            // afterwards makes a repeat of the same batch get refused.
            scnr1.Repair(Ids);
            // FFixed keeps the last repaired batch. Its size is the count shown on the healthy
            // page.
            FFixed = ids;
            for (const QString &id : ids)
                FOffered.remove(id);
        } catch (const std::exception &e) {
            AddLog(QStringLiteral("修复失败：") + QString::fromLocal8Bit(e.what()));
            outcome = TDeal::Failed;
        }
    }
    // The outcome is recorded only while a click waits for it. The comparison of handled with the
    // sent text is what ends that wait.
    if (FDealing) {
        FDeal.handled = Ids;
        FDeal.outcome = outcome;
    }
    return outcome == TDeal::Repaired;
}

// Trusts one id offered by the last scan. Removing it afterwards means it can be neither trusted
// again nor repaired.
bool TScanPage::believe(const QString &Id)
{
    EnsurePages(); // a page may ask before the tab was ever shown
    if (!FOffered.contains(Id)) {
        AddLog(QStringLiteral("信任被拒绝：不是上次扫描的发现：") + Id);
        return false;
    }
    try {
        scnr1.Ingore(Id);
        FOffered.remove(Id);
        return true;
    } catch (const std::exception &e) {
        AddLog(QStringLiteral("信任失败：") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void TScanPage::rs_AQ_SuccessfulShow()
{
    lbl_AQ_S_Num->setText(QString::number(FSMed));
    lbl_AQ_S_Time->setText(TimeText(FSMTime));
    // A scan that left files out never says it is complete, repaired findings or not.
    const QString limit = LimitText();
    lbl_AQ_Success->setStyleSheet(limit.isEmpty() ? HealthyHead : LimitedHead);
    if (!limit.isEmpty())
        lbl_AQ_Success->setText(limit);
    else
        lbl_AQ_Success->setText(FFixed.isEmpty() ? QStringLiteral("闪电查杀完成，未发现风险")
                                                 : QStringLiteral("共处理%1个危险").arg(FFixed.size()));
    lbl_AQ_Success->adjustSize();
}

// Returns empty when no limit was reached. A FilesLeft of 0 or less gives the general note; a
// FilesLeft of 120 with AtLeast says at least 120 files were left unscanned.
QString TScanPage::LimitText() const
{
    if (!FLimit.Reached())
        return {};
    if (FLimit.FilesLeft <= 0)
        return QStringLiteral("闪电查杀已达上限，部分文件未扫描");
    return (FLimit.AtLeast ? QStringLiteral("闪电查杀已达上限，尚有至少%1个文件未扫描")
                           : QStringLiteral("闪电查杀已达上限，尚有%1个文件未扫描"))
        .arg(FLimit.FilesLeft);
}

// Both return to the start page, whose refresh reloads the counters from GConfig.
void TScanPage::lbl_AQ_Result_NoDealClick() { ShowPage(rs_AQ_Index); }
void TScanPage::btn_AQ_SuccessClick() { ShowPage(rs_AQ_Index); }

void TScanPage::chrm_AQ_ResultLoadEnd(bool)
{
    if (QFile::exists(ReportFile()) &&
        !chrm_AQ_Result->url().toString().contains(QStringLiteral("file:///")))
        chrm_AQ_Result->load(QUrl::fromLocalFile(ReportFile()));
}
