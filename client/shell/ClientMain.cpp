// SPDX-License-Identifier: GPL-2.0-or-later
// The entry of the client: from the process start to the message loop and back.

#include "Startup.h"

#include "client/browser/Chromium.h"
#include "DesktopMessages.h"
#include "UFrm_Browser.h"
#include "UMain.h"
#include "AccountPanel.h"

#include "common/Base_Thread.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/dialogs/MessageBox.h"
#include "common/Logger_Unt.h"
#include "common/ProgramInfo.h"

#include "platform/InstanceLock.h"
#include "platform/Platform.h"
#include "platform/Process.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QScreen>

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

int ParseCommandLine(const QStringList &arguments, QCommandLineParser &parser, const TClientExtras &extras,
                     QString *link)
{
    const QString name = QStringLiteral("qortessaro");
    parser.setApplicationDescription(
        QStringLiteral("Starts the QorTessaro client. A web link of the kavo: scheme is handed to\n"
                       "the client, to the one already running when there is one."));
    ProgramInfo::AddHelpAndVersion(parser);
    ProgramInfo::AddQtOptions(parser);
    if (extras.addOptions)
        extras.addOptions(parser);
    parser.addPositionalArgument(QStringLiteral("kavo:LINK"), QStringLiteral("A web link of the kavo: scheme."),
                                 QStringLiteral("[kavo:LINK]"));
    // The browser engine's switches follow "--webEngineArgs"; they are not ours.
    QStringList ours = arguments;
    const qsizetype engine = ours.indexOf(QStringLiteral("--webEngineArgs"));
    if (engine > 0)
        ours = ours.first(engine);
    QString error;
    QString first;
    if (!parser.parse(ours)) {
        error = parser.errorText();
    } else if (!parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("version"))) {
        // --help and --version answer beside any argument.
        for (const QString &arg : parser.positionalArguments()) {
            if (!arg.startsWith(UrlScheme + QLatin1Char(':'), Qt::CaseInsensitive)) {
                error = QStringLiteral("unexpected argument '%1' (the client takes a kavo: link)").arg(arg);
                break;
            }
            if (first.isEmpty())
                first = arg;
        }
        if (error.isEmpty() && extras.prepare)
            extras.prepare(parser, &error);
    }
    const int answered = ProgramInfo::AnswerParsed(parser, error, name, QStringLiteral("[kavo:LINK]"));
    if (answered < 0 && link)
        *link = first;
    return answered;
}

int RunClient(int argc, char *argv[], const TClientExtras &extras)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Answered or refused before anything starts (no display, no settings).
    QCommandLineParser options;
    QString link;
    if (const int rc = ParseCommandLine(arguments, options, extras, &link); rc >= 0)
        return rc;
    // The web link carries an account and its password: once read, it is wiped
    // from the command line, which every user of the machine can read for as long
    // as the process runs.
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]).startsWith(UrlScheme + QLatin1Char(':'), Qt::CaseInsensitive))
            qor::platform::WipeArgument(argv[i]);
    }
    arguments.clear();

    const QString exePath = qor::platform::ProgramFile();
    if (IsSelfReplacementRun(exePath)) {
        RunSelfReplacement(exePath);
        LoggerUnt::Finalize();
        return 0;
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

    // The browser engine (and the OpenGL it composes with) is loaded once the
    // window is up: see client/browser/BrowserEngine.h.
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
        // What the build adds (the tours) starts once the window shows.
        QObject *tour = extras.start ? extras.start(main, options) : nullptr;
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
