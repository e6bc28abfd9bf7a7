// SPDX-License-Identifier: GPL-2.0-or-later
// qor-fetch URL FILE [--no-resume] [--installer]
// Downloads URL to FILE the way the client and the installer do (TIdHttp2::DownFile),
// showing the progress percentage. Exit status 0 on success, 1 on failure.

#include "common/ProgramInfo.h"
#include "common/UIdHttp.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (const int rc = ProgramInfo::AnswerHelpOrVersion(
            argc, argv, QStringLiteral("qor-fetch"),
            QStringLiteral("用法: qor-fetch URL FILE [--no-resume] [--installer]\n"
                           "Downloads URL to FILE the way the client does, resuming a partial FILE\n"
                           "unless --no-resume is given. --installer logs every failed attempt, as the\n"
                           "installer does.\n"));
        rc >= 0)
        return rc;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool noResume = args.removeAll(QStringLiteral("--no-resume")) > 0;
    const bool installer = args.removeAll(QStringLiteral("--installer")) > 0;
    QTextStream err(stderr);
    if (args.size() != 2 || args[0].startsWith(QLatin1String("--")) || args[1].startsWith(QLatin1String("--"))) {
        err << QStringLiteral("用法: qor-fetch URL FILE [--no-resume] [--installer]") << Qt::endl;
        return 1;
    }

    TIdHttp2 http(installer);
    http.SetHandleRedirects(true);
    const bool terminal = isatty(fileno(stderr));
    int shown = -1;
    http.OnWork = [&](TIdHttp2 *sender, TWorkMode, qint64) {
        const int p = sender->Progress();
        if (p == shown)
            return;
        shown = p;
        // On a terminal one line is redrawn; elsewhere each value gets its own line.
        err << (terminal ? "\r" : "") << p << '%' << (terminal ? "" : "\n");
        err.flush();
    };
    const bool ok = http.DownFile(args[0], args[1], !noResume);
    if (terminal && shown >= 0)
        err << '\n';
    err << (ok ? QStringLiteral("下载完成") : QStringLiteral("下载失败")) << Qt::endl;
    return ok ? 0 : 1;
}
