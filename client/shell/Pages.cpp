// SPDX-License-Identifier: GPL-2.0-or-later
#include "Pages.h"

#include "BrowserHost.h"
#include "client/browser/Chromium.h"
#include "UFrm_Browser.h"

#include "common/FileFun.h"
#include "common/Logger_Unt.h"

#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>

namespace {

// The table holds only numbers 2 to 6; GetChrm handles number 1 itself. Number 6 loads without any
// button click.
constexpr TWindowNumberEntry kWindowNumbers[] = {
    {TWindowNumber::Website, TMainPage::Website, true, TMainPage::Website},
    {TWindowNumber::Publish, TMainPage::Publish, true, TMainPage::Publish},
    {TWindowNumber::Check, TMainPage::Check, true, TMainPage::Check},
    // Number 5 shows the service page while the tools page's browser loads.
    {TWindowNumber::Tools, TMainPage::Tools, true, TMainPage::Service},
    {TWindowNumber::Service, TMainPage::Service, false, TMainPage::Service},
};

} // namespace

const TWindowNumberEntry *WindowNumberEntry(int number)
{
    // This is a linear search by number, so number 1 and unknown numbers give null.
    for (const TWindowNumberEntry &w : kWindowNumbers)
        if (static_cast<int>(w.number) == number)
            return &w;
    return nullptr;
}

TBrowsers::TBrowsers(QStackedWidget *pageControl, TFrm_Browser *browserForm1, TFrm_Browser *browserForm2,
                     QObject *parent)
    : QObject(parent), FPageControl(pageControl), FForm1(browserForm1), FForm2(browserForm2)
{
    setObjectName(QStringLiteral("Browsers"));
    if (FForm1) {
        // The second window is guarded, so if it has been freed, closing the first window leaves
        // it alone.
        QPointer<TFrm_Browser> second = FForm2;
        FForm1->SetOnClose([second] {
            if (second && second->isVisible())
                second->close();
        });
    }
}

TBrowsers::~TBrowsers() = default;

void TBrowsers::SetPageBrowser(TMainPage page, TChromium *browser)
{
    // PageIndex of any TMainPage is below MainPageCount, so at() stays in range.
    FPages.at(PageIndex(page)) = browser;
}

void TBrowsers::SetNotice(TChromium *browser)
{
    // browser must not be null here; both its own menu and Qt's context menu are turned off.
    FNotice = browser;
    browser->SetMenu(TChromium::MenuMode::None);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
}

void TBrowsers::SetScanReport(TChromium *browser)
{
    FScanReport = browser;
}

TChromium *TBrowsers::Notice() const
{
    return FNotice;
}

TChromium *TBrowsers::ScanReport() const
{
    return FScanReport;
}

TFrm_Browser *TBrowsers::BrowserForm1() const
{
    return FForm1;
}

TFrm_Browser *TBrowsers::BrowserForm2() const
{
    return FForm2;
}

TChromium *TBrowsers::Page(TMainPage page) const
{
    const int i = PageIndex(page);
    // A browser that has been freed reads as null through its guarded pointer.
    return i >= 0 && i < MainPageCount ? FPages.at(i).data() : nullptr;
}

TMainPage TBrowsers::ActivePage() const
{
    // With no page control, or an index outside the pages such as -1 for an empty control, the
    // welcome page counts as active.
    const int i = FPageControl ? FPageControl->currentIndex() : 0;
    return i >= 0 && i < MainPageCount ? static_cast<TMainPage>(i) : TMainPage::Welcome;
}

TChromium *TBrowsers::GetChrm(int Aindex) const
{
    // For example, 1 gives the first separate window's browser, 5 the tools page's browser, and 0
    // or 7 none.
    if (Aindex == static_cast<int>(TWindowNumber::FirstBrowserForm))
        return FForm1 ? FForm1->chrm1 : nullptr;
    const TWindowNumberEntry *w = WindowNumberEntry(Aindex);
    return w ? Page(w->browserPage) : nullptr;
}

TChromium *TBrowsers::GetActiveChrm() const
{
    // The welcome, security and tools pages are left out, so they have no active browser here.
    switch (ActivePage()) {
    case TMainPage::Check:
    case TMainPage::Publish:
    case TMainPage::Website:
    case TMainPage::Service:
        return Page(ActivePage());
    default:
        return nullptr;
    }
}

QList<TChromium *> TBrowsers::Hosted() const
{
    QList<TChromium *> out;
    // Numbers 1 to 6 come in order, skipping any number without a browser, and the second window's
    // browser comes last.
    for (int n = 1; n <= 6; ++n)
        if (TChromium *c = GetChrm(n))
            out << c;
    if (FForm2)
        out << FForm2->chrm1;
    return out;
}

void TBrowsers::ViewUrlFromChrom(const QString &AUrl, const QString &AChrome)
{
    bool ok = false;
    // The number may be padded with spaces, and text that is not a number becomes 0, which has no
    // browser. For " 5 ", the click request carries page index 4 (service), and then the tools
    // page's browser loads the address.
    int n = AChrome.trimmed().toInt(&ok);
    if (!ok)
        n = 0;
    TChromium *chrm = GetChrm(n);
    if (!chrm)
        return;
    if (n == static_cast<int>(TWindowNumber::FirstBrowserForm)) {
        chrm->Load(AUrl);
        FForm1->ShowModal();
        return;
    }
    if (const TWindowNumberEntry *w = WindowNumberEntry(n); w && w->clicksPage)
        emit PageClickRequested(PageIndex(w->clickPage));
    chrm->Load(AUrl);
}

void TBrowsers::ShowBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl,
                                bool AShowModel)
{
    if (!FForm1)
        return;
    // The title, size and centring are set before the load, and the window is then shown modally
    // or shown and raised.
    FForm1->lblTitle->setText(ACaption);
    FForm1->resize(AWidth, AHeight);
    FForm1->CenterOnDesktop();
    FForm1->chrm1->Load(AUrl);
    if (AShowModel) {
        FForm1->ShowModal();
    } else {
        FForm1->show();
        FForm1->raise();
    }
}

void TBrowsers::ShowSecondBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl)
{
    if (!FForm2)
        return;
    FForm2->resize(AWidth, AHeight);
    FForm2->CenterOnDesktop();
    FForm2->chrm1->Load(AUrl);
    FForm2->lblTitle->setText(ACaption);
    FForm2->show();
}

void TBrowsers::CloseBrowserForm(int which)
{
    // Any value other than 2 closes the first window.
    TFrm_Browser *form = which == 2 ? FForm2.data() : FForm1.data();
    if (form)
        form->close();
}

void TBrowsers::ReloadPages()
{
    for (TMainPage p : {TMainPage::Check, TMainPage::Publish})
        if (TChromium *c = Page(p))
            c->Reload();
}

void TBrowsers::HotKeyDevTools()
{
    // Without the developer tools' resource file in the program folder, the hot key does nothing.
    if (!QFileInfo::exists(FileFun::GetAppPath() + QStringLiteral("devtools_resources.pak")))
        return;
    TChromium *chrm = GetActiveChrm();
    if (!chrm)
        return;
    chrm->OpenDevTools();
}

void TBrowsers::ShowNoticeLink(const QString &url)
{
    if (!FForm1)
        return;
    // An address that is refused is logged and not shown.
    if (!TBrowserHost::MayShow(url)) {
        WriteLog(QStringLiteral("notice: the link address was refused: ") + url);
        return;
    }
    FForm1->chrm1->Load(url);
    FForm1->show();
}

void TBrowsers::MakeScanReportPage() const
{
    if (FScanReport)
        FScanReport->PageWidget();
}

TChromium *TBrowsers::UploadTarget() const
{
    // The first window counts only while it is visible; otherwise the choice is the same as
    // GetActiveChrm's.
    if (FForm1 && FForm1->isVisible())
        return FForm1->chrm1;
    return GetActiveChrm();
}
