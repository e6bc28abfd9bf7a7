// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The main window's pages and the numbers by which pages and the client
// address its browsers, and the browsers themselves: the page browsers, the
// separate windows' browsers, the notice browser and the scan report browser,
// reached by what they are rather than by their object names.
//
// TBrowsers also does what is asked of the browsers as a whole: showing an
// address in a numbered browser, the two separate browser windows, reloading
// the check and publish pages and the developer tools of the active page.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>

class QStackedWidget;
class QWidget;
class TChromium;
class TFrm_Browser;

// The pages of the main window, in the order of its page control.
enum class TMainPage { Welcome = 0, Check, Publish, Website, Service, Security, Tools };
constexpr int MainPageCount = 7;
constexpr int PageIndex(TMainPage page) { return static_cast<int>(page); }

// The numbers of the browsers: 1 the first separate browser window, 2 to 6 the
// page browsers below.
enum class TWindowNumber { FirstBrowserForm = 1, Website = 2, Publish = 3, Check = 4, Tools = 5, Service = 6 };

struct TWindowNumberEntry {
    TWindowNumber number;
    TMainPage browserPage;   // the page whose browser it is
    bool clicksPage;         // the page's button is clicked first...
    TMainPage clickPage;     // ...this one
};
// The numbered page browsers (not number 1); null for any other number.
const TWindowNumberEntry *WindowNumberEntry(int number);

class TBrowsers : public QObject {
    Q_OBJECT
public:
    // pageControl: the window's page control (the active page). The separate
    // windows may be null (tests that do not need them); closing the first
    // closes the second, the first keeping its page.
    TBrowsers(QStackedWidget *pageControl, TFrm_Browser *browserForm1, TFrm_Browser *browserForm2,
              QObject *parent = nullptr);
    ~TBrowsers() override;

    void SetPageBrowser(TMainPage page, TChromium *browser);
    // The notice browser shows no menu at all.
    void SetNotice(TChromium *browser);
    void SetScanReport(TChromium *browser);

    TChromium *Page(TMainPage page) const;
    TChromium *Notice() const;
    TChromium *ScanReport() const;
    TFrm_Browser *BrowserForm1() const;
    TFrm_Browser *BrowserForm2() const;
    // The page shown.
    TMainPage ActivePage() const;
    // The browser with a window number, or none.
    TChromium *GetChrm(int Aindex) const;
    // The active page's browser (check, publish, website, service), or none.
    TChromium *GetActiveChrm() const;
    // Every page browser and both separate windows' browsers (the ones with the
    // common events), in window-number order.
    QList<TChromium *> Hosted() const;

    // Shows an address in a numbered browser (the number as text), the page's
    // button clicked first for numbers 2 to 5; number 1 shows the first
    // separate window modally.
    void ViewUrlFromChrom(const QString &AUrl, const QString &AChrome);
    // The first separate browser window.
    void ShowBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl, bool AShowModel);
    // The second separate browser window, centred, not modal.
    void ShowSecondBrowserForm(int AWidth, int AHeight, const QString &ACaption, const QString &AUrl);
    // Closes a separate browser window (1 the first, 2 the second).
    void CloseBrowserForm(int which);
    // Reloads the check and publish pages' browsers.
    void ReloadPages();
    // Opens the developer tools of the active page's browser, when the
    // program folder has "devtools_resources.pak".
    void HotKeyDevTools();
    // "查看" of a notice pop-up: its address in the first separate window
    // (a web address or one of the client's pages; others are refused).
    void ShowNoticeLink(const QString &url);
    // The scan report browser gets its engine page (the scan page drives it
    // through the view's own calls, which would not make it).
    void MakeScanReportPage() const;
    // The browser uploads report to: the first separate window's browser while
    // it shows, else the active page's browser.
    TChromium *UploadTarget() const;

signals:
    // A page's button is to be clicked (before a numbered browser loads).
    void PageClickRequested(int page);

private:
    QPointer<QStackedWidget> FPageControl;
    QPointer<TFrm_Browser> FForm1;
    QPointer<TFrm_Browser> FForm2;
    std::array<QPointer<TChromium>, MainPageCount> FPages;
    QPointer<TChromium> FNotice;
    QPointer<TChromium> FScanReport;
};
