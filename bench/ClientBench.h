// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The set-up of a benchmark that starts the client: a display to show it on, a
// private devserver, the client copied into a program folder of its own (it
// unpacks its pages there) with settings pointing at that devserver, the plain
// Qt WebEngine program beside it, and a session of its own for both.

#include "bench/ClientSession.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class TClientBench {
public:
    // Empty when everything is ready, else what is missing. serverLines, given
    // the started devserver, adds lines to the settings' server section.
    QString Prepare(const std::function<QStringList(const DevServerProcess &)> &serverLines = {})
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return QStringLiteral("needs a display (run it through scripts/session)");
        if (!programDir.isValid() || !home.isValid() || !server.Start())
            return server.Error();
        const QString bin = qEnvironmentVariable("QOR_BIN_DIR", QCoreApplication::applicationDirPath());
        client = programDir.filePath(QStringLiteral("Ventrell"));
        plain = bin + QStringLiteral("/plain-webengine");
        if (!ClientSession::CopyProgram(bin + QStringLiteral("/Ventrell"), client) ||
            !ClientSession::CopyProgram(bin + QStringLiteral("/QorBrowser.so"),
                                        programDir.filePath(QStringLiteral("QorBrowser.so"))) ||
            WriteKxIni(server, programDir.filePath(QStringLiteral("KX.ini")),
                       serverLines ? serverLines(server) : QStringList())
                .isEmpty())
            return QStringLiteral("cannot prepare the program folder");
        env = ClientSession::PrivateSession(home.path());
        return {};
    }

    // The web applications' entry addresses and their single sign-on addresses
    // on devserver (the pages the signed-in client shows), for Prepare.
    static QStringList WebApplications(const DevServerProcess &server)
    {
        const QString w = server.WebBase();
        QStringList lines;
        for (const char *line : {"ToolRrl=%1/tool/", "TGUrl=%1/tg/", "SPUrl=%1/shop/", "BBUrl=%1/bb/", "FWUrl=%1/fw/",
                                 "ShangPuDomain=%1/shop/", "TicketFWUrl=%1/shop?ticket=%s", "TGWSURL=%1/tg?ticket=%s",
                                 "USERWSURL=%1/user?ticket=%s", "BBWSURL=%1/bb?ticket=%s",
                                 "WTLQURL=%1/hr/User/?ticket=%s"})
            lines << QString::fromLatin1(line).arg(w);
        return lines;
    }

    DevServerProcess server{DevServerProcess::Options().Quiet()};
    QTemporaryDir programDir, home;
    QString client, plain;
    QProcessEnvironment env;
};
