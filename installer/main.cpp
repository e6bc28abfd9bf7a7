// SPDX-License-Identifier: GPL-2.0-or-later
// The installer: a four-page wizard that places QorTessaro in a folder of the
// user's choice. --download-host URL takes the engine package from another host
// (a development server) instead of the release download host. Built with the
// tours, --screenshot FOLDER runs the wizard by itself into --folder PATH and
// saves a picture of every page in FOLDER (the demonstration of scripts/run).
#include "FrmMain.h"
#include "FrmService.h"

#include "common/ProgramInfo.h"

#ifdef QOR_WITH_TOURS
#include "installer/tour/InstallTour.h"
#endif

#include <QApplication>
#include <QCommandLineParser>

#include <memory>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    ProgramInfo::AddHelpAndVersion(parser);
    ProgramInfo::AddQtOptions(parser);
    const QCommandLineOption host(QStringLiteral("download-host"),
                                  QStringLiteral("Host of the engine package (default %1).").arg(DefaultDownloadHost()),
                                  QStringLiteral("url"), DefaultDownloadHost());
    parser.addOption(host);
#ifdef QOR_WITH_TOURS
    InstallTourOptions::Add(parser);
#endif
    QString error = parser.parse(arguments) ? QString() : parser.errorText();
    // --help and --version answer beside any argument.
    if (error.isEmpty() && !parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("version"))) {
        if (!parser.positionalArguments().isEmpty())
            error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
#ifdef QOR_WITH_TOURS
        if (error.isEmpty())
            error = InstallTourOptions::Check(parser);
#endif
    }
    // Answered or refused without a display.
    if (const int rc = ProgramInfo::AnswerParsed(parser, error, QStringLiteral("Install"), QString()); rc >= 0)
        return rc;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QorTessaro安装"));
    TFrmMain frmMain(parser.value(host));
    TFrmService frmService(&frmMain);
    frmMain.SetFrmService(&frmService);
    frmMain.show();
#ifdef QOR_WITH_TOURS
    const std::unique_ptr<TInstallTour> tour(InstallTourOptions::Start(&frmMain, &frmService, parser));
#endif
    return QApplication::exec();
}
