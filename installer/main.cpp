// SPDX-License-Identifier: GPL-2.0-or-later
// The installer: a four-page wizard that places QorTessaro in a folder of the
// user's choice. --download-host URL takes the engine package from another host
// (a development server) instead of the release download host. --screenshot FOLDER
// runs the wizard by itself into --folder PATH and saves a picture of every page
// in FOLDER (the demonstration of scripts/run).
#include "FrmMain.h"
#include "FrmService.h"
#include "InstallTour.h"

#include "common/ProgramInfo.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Answered without a display.
    if (const int rc = ProgramInfo::AnswerHelpOrVersion(
            argc, argv, QStringLiteral("Install"),
            QStringLiteral("usage: Install [--download-host URL] [--screenshot FOLDER --folder PATH]\n"
                           "  --download-host URL  host of the engine package (default %1)\n"
                           "  --screenshot FOLDER  go through the wizard by itself and save its pages in FOLDER\n"
                           "  --folder PATH        installation folder typed on page 2 (with --screenshot)\n"
                           "  --help, --version\n")
                .arg(DefaultDownloadHost()));
        rc >= 0)
        return rc;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QorTessaro安装"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("download-host"),
                                  QStringLiteral("Host of the engine package (default %1).").arg(DefaultDownloadHost()),
                                  QStringLiteral("url"), DefaultDownloadHost());
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Go through the wizard by itself and save its pages in folder."),
                                        QStringLiteral("folder"));
    const QCommandLineOption folder(QStringLiteral("folder"),
                                    QStringLiteral("Installation folder typed on page 2 (with --screenshot)."),
                                    QStringLiteral("path"));
    parser.addOption(host);
    parser.addOption(screenshot);
    parser.addOption(folder);
    parser.process(app);
    if (parser.isSet(screenshot) && !parser.isSet(folder)) {
        std::fprintf(stderr, "Install: --screenshot needs --folder\n");
        return 2;
    }

    TFrmMain frmMain(parser.value(host));
    TFrmService frmService(&frmMain);
    frmMain.SetFrmService(&frmService);
    frmMain.show();
    TInstallTour tour(&frmMain, &frmService, parser.value(screenshot), parser.value(folder));
    if (parser.isSet(screenshot))
        tour.Start();
    return QApplication::exec();
}
