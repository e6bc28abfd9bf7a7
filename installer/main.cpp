// The installer: a four-page wizard that places QorTessaro in a folder of the
// user's choice. --download-host URL takes the engine package from another host
// (a development server) instead of the release download host.
#include "FrmMain.h"
#include "FrmService.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QorTessaro安装"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("download-host"),
                                  QStringLiteral("Host of the engine package (default %1).").arg(DefaultDownloadHost()),
                                  QStringLiteral("url"), DefaultDownloadHost());
    parser.addOption(host);
    parser.process(app);

    TFrmMain frmMain(parser.value(host));
    TFrmService frmService(&frmMain);
    frmMain.SetFrmService(&frmService);
    frmMain.show();
    return QApplication::exec();
}
