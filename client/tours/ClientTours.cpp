// SPDX-License-Identifier: GPL-2.0-or-later
#include "ClientTours.h"

#include "Screenshots.h"

#include "client/browser/Chromium.h"
#include "Navigation.h"
#include "PNGButton.h"
#include "Pages.h"
#include "PaintProbe.h"
#include "UFrm_Browser.h"
#include "UMain.h"

#include <QCommandLineParser>
#include <QPointer>

#include <cstdio>

namespace ClientTours {

namespace {

// Option names without their leading dashes, shared by AddOptions, which declares them, and Start
// and the report functions, which test them.
const QString Screenshot = QStringLiteral("screenshot");
const QString ScreenshotAccounts = QStringLiteral("screenshot-accounts");
const QString ScreenshotScan = QStringLiteral("screenshot-scan");
const QString MeasurePages = QStringLiteral("measure-pages");
const QString ReportPainted = QStringLiteral("report-painted");
const QString ReportFirstPage = QStringLiteral("report-first-page");
// The options with a whole number, and the least value each takes.
struct TNumber {
    QString name;
    QString value;
    QString description;
    // The smallest value Prepare accepts and the value Number gives when the option is not set;
    // for example, measure-phases has 1, so an unset option still runs one phase.
    int least;
};
// Built once on first use and read by AddOptions, Prepare and Number, so one entry here yields the
// option, its range check and its default together.
const QList<TNumber> &Numbers()
{
    static const QList<TNumber> numbers{
        {QStringLiteral("measure-cycle"), QStringLiteral("ms"), QStringLiteral("Open and reload a page every ms."), 0},
        {QStringLiteral("measure-pause"), QStringLiteral("seconds"),
         QStringLiteral("Pause before each phase of the page cycling."), 0},
        {QStringLiteral("measure-for"), QStringLiteral("seconds"),
         QStringLiteral("Length of a phase of the page cycling (0: until the end)."), 0},
        {QStringLiteral("measure-phases"), QStringLiteral("n"), QStringLiteral("Phases of the page cycling."), 1},
        {QStringLiteral("worker-period"), QStringLiteral("ms"),
         QStringLiteral("Refresh the profile and poll the notices every ms (0: every 30 s)."), 0},
    };
    return numbers;
}

// The value of a number option (set or not: its least value then).
int Number(const QCommandLineParser &parser, const QString &name)
{
    // Searched by name each call; a set option's text is converted without a check, which relies
    // on Prepare having rejected bad values, and an unknown name gives 0.
    for (const TNumber &n : Numbers())
        if (n.name == name)
            return parser.isSet(name) ? parser.value(name).toInt() : n.least;
    return 0;
}

void AddOptions(QCommandLineParser &parser)
{
    // An empty value name declares a plain flag; a non-empty one makes the option take an
    // argument, shown under that name in the help.
    const auto add = [&parser](const QString &name, const QString &description, const QString &value = QString()) {
        parser.addOption(QCommandLineOption(name, description, value));
    };
    add(Screenshot, QStringLiteral("Take the picture tour; the welcome page's picture is file."),
        QStringLiteral("file"));
    add(ScreenshotAccounts, QStringLiteral("Demonstration accounts the picture tour signs in with."),
        QStringLiteral("a,b,..."));
    add(ScreenshotScan, QStringLiteral("The picture tour of the security tab's scan instead."));
    add(MeasurePages, QStringLiteral("Open every page once (memory measurement)."));
    // The number options are declared in the table's order, between the tour options and the
    // report options.
    for (const TNumber &n : Numbers())
        add(n.name, n.description, n.value);
    add(ReportPainted, QStringLiteral("Print \"shown\" and \"painted\" once the window shows."));
    add(ReportFirstPage, QStringLiteral("Once the window shows, open the check page and print \"page\" once its "
                                        "page has been painted."));
}

bool Prepare(const QCommandLineParser &parser, QString *error)
{
    for (const TNumber &n : Numbers()) {
        if (!parser.isSet(n.name))
            continue;
        bool ok = false;
        const int v = parser.value(n.name).toInt(&ok);
        // A value such as "abc" or "1.5" fails the conversion; "--measure-phases 0" converts but
        // is below 1 and gives "--measure-phases takes a whole number from 1, not '0'".
        if (!ok || v < n.least) {
            *error = QStringLiteral("--%1 takes a whole number from %2, not '%3'")
                         .arg(n.name, QString::number(n.least), parser.value(n.name));
            return false;
        }
    }
    // Only a given period is passed on, so without the option the main window keeps its own
    // period.
    if (parser.isSet(QStringLiteral("worker-period")))
        TFrmMain::SetWorkerPeriod(Number(parser, QStringLiteral("worker-period")));
    return true;
}

// Wraps the browser in the form the paint probe needs: a hook on its load end, returning the
// connection, and a way to run a script with a callback for the result.
PaintProbe::TPage ProbePage(TChromium *browser)
{
    return {browser,
            [browser](std::function<void(bool)> loaded) {
                return QObject::connect(browser, &TChromium::LoadEnd, browser,
                                        [loaded](TChromium *, bool ok) { loaded(ok); });
            },
            [browser](const QString &script, std::function<void(const QVariant &)> done) {
                browser->RunJavaScript(script, done);
            }};
}

void ReportPaints(TFrmMain *main)
{
    // "shown": the window's first paint; "painted": the welcome page with its
    // notice browser's page, when that browser has one to show.
    const auto report = [](const char *line) {
        std::fputs(line, stdout);
        std::fflush(stdout);
    };
    // Kept as a QPointer: if the notice browser is gone by the first paint, the else branch prints
    // "painted" at once instead of waiting on it.
    QPointer<TChromium> welcome = main->Browsers()->Notice();
    PaintProbe::WhenWindowPainted(main, [welcome, report] {
        report("shown\n");
        if (welcome && welcome->IsLoading())
            PaintProbe::WhenFirstPainted(ProbePage(welcome), [report] { report("painted\n"); });
        else
            report("painted\n");
    });
}

void ReportFirstPagePainted(TFrmMain *main)
{
    // The check page's button clicked as soon as the window shows, as a user
    // who opens a page at once; "page" once that page has been painted.
    QPointer<TFrmMain> window = main;
    // The window is checked again because the callback runs later, after the first paint, when the
    // window may already be destroyed.
    PaintProbe::WhenWindowPainted(main, [window] {
        if (!window)
            return;
        TNavigation *navigation = window->Navigation();
        const int check = PageIndex(TMainPage::Check);
        // The probe is set up before the click so the page's first paint cannot be missed; a page
        // with no browser is still opened but never prints "page".
        if (TChromium *browser = navigation->Browser(check))
            PaintProbe::WhenFirstPainted(ProbePage(browser), [] {
                std::fputs("page\n", stdout);
                std::fflush(stdout);
            });
        navigation->Page(check).button->click();
    });
}

QObject *Start(TFrmMain *main, const QCommandLineParser &parser)
{
    if (parser.isSet(ReportPainted))
        ReportPaints(main);
    if (parser.isSet(ReportFirstPage))
        ReportFirstPagePainted(main);
    const int cycle = Number(parser, QStringLiteral("measure-cycle"));
    // The measure tour wins over the picture tour; seconds become milliseconds here, so
    // "--measure-for 5" passes 5000.
    if (parser.isSet(MeasurePages) || cycle > 0) {
        auto *measure = new TMeasureTour(main, cycle, Number(parser, QStringLiteral("measure-for")) * 1000,
                                         Number(parser, QStringLiteral("measure-pause")) * 1000,
                                         Number(parser, QStringLiteral("measure-phases")));
        measure->Start();
        return measure;
    }
    if (const QString file = parser.value(Screenshot); !file.isEmpty()) {
        auto *pictures = new TScreenshotTour(main, file);
        // Empty items are dropped, so "a,,b" signs in with two accounts and an empty value with
        // none.
        pictures->SetAccounts(parser.value(ScreenshotAccounts).split(QLatin1Char(','), Qt::SkipEmptyParts));
        if (parser.isSet(ScreenshotScan))
            pictures->StartScan();
        else
            pictures->Start();
        return pictures;
    }
    // Checked only when no tour option started a tour, so a command-line tour overrides the
    // variable.
    if (const QString file = qEnvironmentVariable("QOR_SCREENSHOT_AFTER_RESTART"); !file.isEmpty()) {
        auto *pictures = new TScreenshotTour(main, file);
        pictures->StartAfterRestart();
        return pictures;
    }
    // Nothing is started, and the caller gets a null tour object.
    return nullptr;
}

} // namespace

Startup::TClientExtras Extras()
{
    // The three hooks, in the order the start-up expects them: declare the options, check them,
    // start the tour.
    return {AddOptions, Prepare, Start};
}

} // namespace ClientTours
