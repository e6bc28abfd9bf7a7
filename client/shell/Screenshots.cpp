#include "Screenshots.h"

#include "BrowserHost.h"
#include "Chromium.h"
#include "NoticeStack.h"
#include "UFrmNotice.h"
#include "UFrm_Browser.h"
#include "UMain.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

namespace {

// Every browser of the window (and the overlay) has finished loading.
bool AllLoaded(TFrmMain *m)
{
    auto *host = m->findChild<TBrowserHost *>(QStringLiteral("BrowserHost"));
    TChromium *overlay = host ? host->FChrmTmp() : nullptr;
    QList<TChromium *> browsers = m->findChildren<TChromium *>();
    browsers << overlay;
    for (TChromium *c : std::as_const(browsers))
        if (c && c->IsLoading())
            return false;
    if (m->BrowserForm1() && m->BrowserForm1()->chrm1->IsLoading())
        return false;
    return !overlay || !overlay->isVisible();
}

QList<TFrmNotice *> Notices(TFrmMain *m)
{
    auto *stack = m->findChild<TNoticeStack *>(QStringLiteral("NoticeStack"));
    return stack ? stack->FrmNotice() : QList<TFrmNotice *>();
}

} // namespace

TScreenshotTour::TScreenshotTour(TFrmMain *main, const QString &file, QObject *parent)
    : QObject(parent), FMain(main), FFile(file)
{
}

void TScreenshotTour::Start()
{
    QTimer::singleShot(1500, this, &TScreenshotTour::Step);
}

bool TScreenshotTour::Settled() const
{
    return AllLoaded(FMain);
}

void TScreenshotTour::Save(QWidget *window, const QString &name)
{
    window->raise();
    QApplication::processEvents();
    // The picture as the display shows it (the browsers draw through the GPU
    // path, which a widget's own rendering does not always include).
    QPixmap pic;
    if (QScreen *s = window->screen())
        pic = s->grabWindow(window->winId());
    if (pic.isNull())
        pic = window->grab();
    const QFileInfo fi(FFile);
    const QString file = name.isEmpty() ? FFile
                                        : fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName()
            + QLatin1Char('-') + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(file).absolutePath());
    pic.save(file);
}

void TScreenshotTour::Step()
{
    // Wait for the loads of the previous step (at most about 20 s).
    if (!Settled() && FWaited < 100) {
        ++FWaited;
        QTimer::singleShot(200, this, &TScreenshotTour::Step);
        return;
    }
    FWaited = 0;
    // Steps: 0 welcome, then each page (click, wait, picture), then a notice and a
    // separate browser window.
    struct PageShot {
        const char *name;
        void (TFrmMain::*click)();
    };
    static const PageShot pages[] = {
        {"check", &TFrmMain::btnCheckClick},     {"publish", &TFrmMain::btnPublishClick},
        {"website", &TFrmMain::btnWebSiteClick}, {"service", &TFrmMain::btnServiceClick},
        {"security", &TFrmMain::btnSecureClick}, {"tools", &TFrmMain::btnSoftwareClick},
    };
    constexpr int pageCount = sizeof(pages) / sizeof(pages[0]);
    const int step = FStep++;
    // Odd steps after the first click a page, even steps take its picture.
    if (step == 0) {
        Save(FMain, QString());
        (FMain->*pages[0].click)();
    } else if (step <= pageCount) {
        Save(FMain, QLatin1String(pages[step - 1].name));
        if (step < pageCount) {
            (FMain->*pages[step].click)();
        } else {
            FMain->btnWelcomeClick();
            FMain->ShowNoticeWindow(nullptr, QString::fromUtf8("您有一条新消息：您发布的产品已通过审核。"),
                                    QStringLiteral("about:blank"), false);
        }
    } else if (step == pageCount + 1) {
        const QList<TFrmNotice *> notices = Notices(FMain);
        if (!notices.isEmpty())
            Save(notices.last(), QStringLiteral("notice"));
        for (TFrmNotice *n : notices)
            n->close();
        FMain->ShowBrowserForm(800, 500, QString::fromUtf8("关于QorTessaro"), TFrmMain::ProductSiteUrl(), false);
    } else if (step == pageCount + 2) {
        if (FMain->BrowserForm1())
            Save(FMain->BrowserForm1(), QStringLiteral("browser"));
        FMain->N_ExitClick();
        return;
    }
    QTimer::singleShot(800, this, &TScreenshotTour::Step);
}
