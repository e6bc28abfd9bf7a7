// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProgramInfo.h"

#include "platform/Platform.h"
#include "platform/VersionRecord.h"

#include <cstdio>
#include <cstring>

namespace ProgramInfo {

QString Version()
{
    return qor::platform::ReadVersionRecord(qor::platform::ProgramFile());
}

int AnswerHelpOrVersion(int argc, char *argv[], const QString &name, const QString &usage)
{
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    QString text;
    if (help)
        text = usage.endsWith(QLatin1Char('\n')) ? usage : usage + QLatin1Char('\n');
    else if (version)
        text = name + QLatin1Char(' ') + Version() + QLatin1Char('\n');
    else
        return -1;
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace ProgramInfo
