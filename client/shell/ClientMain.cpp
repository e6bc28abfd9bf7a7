// SPDX-License-Identifier: GPL-2.0-or-later
// The entry of the client: from the process start to the message loop and back.

#include "Startup.h"

#include "Chromium.h"
#include "DesktopMessages.h"
#include "PaintProbe.h"
#include "Screenshots.h"
#include "UFrm_Browser.h"
#include "UMain.h"
#include "AccountPanel.h"
#include "Pages.h"

#include "common/Base_Thread.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/dialogs/MessageBox.h"
#include "common/Logger_Unt.h"

#include "platform/InstanceLock.h"
#include "platform/Platform.h"
#include "platform/Process.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cstdio>

TFrm_Browser *Frm_Browser = nullptr;
TFrm_Browser *Frm_Browser2 = nullptr;

namespace Startup {

bool EndRun(const std::function<void()> &destroyWindows, int timeoutMs)
{
    // Workers first, while whatever receives their events is still alive.
    const bool ended = TBaseThread::ShutdownAll(timeoutMs);
    TBaseThread::CloseSynchronize();
    if (destroyWindows)
        destroyWindows();
    return ended;
}

int RunClient(int argc, char *argv[])
{
    // Options of the run command (not part of the client's command line, which
    // is at most one web link of the Kavo scheme).
    QString screenshot;
    QStringList screenshotAccounts;
    bool reportPainted = false; // "painted" on standard output once the welcome page shows
    // With --screenshot: the security tab's scan instead of the pages and accounts
    // (meant for a demonstration home; see TScreenshotTour::StartScan).
    bool screenshotScan = false;
    // The memory benchmark's: every page opened once (--measure-pages), then
    // after a pause (--measure-pause SECONDS) pages opened and reloaded every
    // MS (--measure-cycle MS) for SECONDS (--measure-for SECONDS, else until
    // the end), N times with the pause between (--measure-phases N); the
    // profile refresh and the notice poller every MS instead of 30 s
    // (--worker-period MS).
    bool measurePages = false;
    int measureCycle = 0, measureFor = 0, measurePause = 0, measurePhases = 1;
    for (int i = 1; i < argc; ++i) {
        reportPainted = reportPainted || QByteArray(argv[i]) == "--report-painted";
        measurePages = measurePages || QByteArray(argv[i]) == "--measure-pages";
        screenshotScan = screenshotScan || QByteArray(argv[i]) == "--screenshot-scan";
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--screenshot")
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
        else if (QByteArray(argv[i]) == "--screenshot-accounts")
            screenshotAccounts = QString::fromLocal8Bit(argv[i + 1]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (QByteArray(argv[i]) == "--measure-cycle")
            measureCycle = std::max(0, QByteArray(argv[i + 1]).toInt());
        else if (QByteArray(argv[i]) == "--measure-pause")
            measurePause = std::max(0, QByteArray(argv[i + 1]).toInt());
        else if (QByteArray(argv[i]) == "--measure-for")
            measureFor = std::max(0, QByteArray(argv[i + 1]).toInt());
        else if (QByteArray(argv[i]) == "--measure-phases")
            measurePhases = std::max(1, QByteArray(argv[i + 1]).toInt());
        else if (QByteArray(argv[i]) == "--worker-period")
            TFrmMain::SetWorkerPeriod(QByteArray(argv[i + 1]).toInt());
    }
    // The run command's companion passes this on to the client it starts again
    // after an update (which gets no arguments): that client saves one picture
    // once its first update check has ended, and ends.
    const QString restartedScreenshot =
        screenshot.isEmpty() ? qEnvironmentVariable("QOR_SCREENSHOT_AFTER_RESTART") : QString();

    const QString exePath = qor::platform::ProgramFile();
    if (IsSelfReplacementRun(exePath)) {
        RunSelfReplacement(exePath);
        LoggerUnt::Finalize();
        return 0;
    }

    // The client's command line is at most one web link of its scheme. It carries
    // an account and its password: once read, it is wiped from the command line,
    // which every user of the machine can read for as long as the process runs.
    QString link;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith(UrlScheme + QLatin1Char(':'), Qt::CaseInsensitive))
            continue;
        if (link.isEmpty())
            link = arg;
        qor::platform::WipeArgument(argv[i]);
    }

    qor::platform::InstanceLock instance(InstanceMutexName);
    if (!instance.TryAcquire()) {
        // Another instance runs: a web link goes to it, then this one leaves silently.
        if (!link.isEmpty()) {
            QCoreApplication app(argc, argv);
            if (!TDesktopMessages::SendLink(link))
                WriteLog(QStringLiteral("web link not handed to the running client"));
        }
        LoggerUnt::Finalize();
        return 0;
    }

    const QString folder = FileFun::GetAppPath();
    ApplyPendingReplacements(folder, exePath, qor::platform::HtmlCacheFolder());

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QorTessaro"));
    QApplication::setApplicationDisplayName(QStringLiteral("QorTessaro"));
    QApplication::setQuitOnLastWindowClosed(false);

    QString reason;
    // The pages go where this user may write: beside the program or in the data folder.
    if (!UnpackLocalPages(FileFun::GetDataPath(), &reason)) {
        TMessageBox::Error(nullptr, UnpackFailureText(reason));
        instance.Release();
        LoggerUnt::Finalize();
        return 1;
    }
    RegisterUrlProtocol(exePath);
    if (HandOverToNewerCopy(exePath)) {
        instance.Release();
        LoggerUnt::Finalize();
        return 0;
    }
    StartCompanion(folder);

    GlobalVarsInit();
    int rc = 0;
    bool workersEnded = false;
    {
        // The forms, main window first; the browser windows exist for the whole run.
        Frm_Browser = new TFrm_Browser();
        Frm_Browser->setObjectName(QStringLiteral("Frm_Browser"));
        Frm_Browser2 = new TFrm_Browser();
        Frm_Browser2->setObjectName(QStringLiteral("Frm_Browser2"));
        auto *main = new TFrmMain(Frm_Browser, Frm_Browser2);
        if (!link.isEmpty())
            main->AccountPanel()->SetLinkArgument(link);
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            const QRect area = s->availableGeometry();
            main->move(area.x() + (area.width() - main->width()) / 2,
                       area.y() + (area.height() - main->height()) / 2);
        }
        main->show();
        if (reportPainted) {
            // "shown": the window's first paint; "painted": the welcome page with
            // its notice browser's page, when that browser has one to show.
            const auto report = [](const char *line) {
                std::fputs(line, stdout);
                std::fflush(stdout);
            };
            QPointer<TChromium> welcome = main->Browsers()->Notice();
            PaintProbe::WhenWindowPainted(main, [welcome, report] {
                report("shown\n");
                if (welcome && welcome->IsLoading())
                    PaintProbe::WhenFirstPainted(welcome->page(), [report] { report("painted\n"); });
                else
                    report("painted\n");
            });
        }

        QObject *tour = nullptr;
        if (measurePages || measureCycle > 0) {
            auto *measure = new TMeasureTour(main, measureCycle, measureFor * 1000, measurePause * 1000, measurePhases);
            measure->Start();
            tour = measure;
        } else if (!screenshot.isEmpty()) {
            auto *pictures = new TScreenshotTour(main, screenshot);
            pictures->SetAccounts(screenshotAccounts);
            if (screenshotScan)
                pictures->StartScan();
            else
                pictures->Start();
            tour = pictures;
        } else if (!restartedScreenshot.isEmpty()) {
            auto *pictures = new TScreenshotTour(main, restartedScreenshot);
            pictures->StartAfterRestart();
            tour = pictures;
        }
        rc = app.exec();
        workersEnded = EndRun([&] {
            delete tour;
            delete main;
            delete Frm_Browser2;
            Frm_Browser2 = nullptr;
            delete Frm_Browser;
            Frm_Browser = nullptr;
        });
    }
    // The process-wide objects last. A worker that is still running keeps what it
    // may use: the process ends without freeing them under it (it has been logged).
    if (workersEnded && TBaseThread::ShutdownAll(2000)) {
        TChromium::FreeSharedProfile();
        GlobalVarsFinalize();
    }
    instance.Release();
    LoggerUnt::Finalize();
    return rc == 0 ? 0 : rc;
}

} // namespace Startup
