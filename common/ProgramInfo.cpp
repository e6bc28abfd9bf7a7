// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProgramInfo.h"

#include "platform/Platform.h"
#include "platform/VersionRecord.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstring>

namespace ProgramInfo {

QString Version()
{
    return qor::platform::ReadVersionRecord(qor::platform::ProgramFile());
}

namespace {

// Encodes as UTF-8 and flushes at once, so the answer is out even if the program ends right after.
void Print(std::FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fflush(to);
}

} // namespace

// Scans argv by hand, without Qt, from index 1. A literal "--" stops the scan, so words after it
// are never taken as options. When both are present, help wins over version: "prog --version -h"
// prints the usage.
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
    // A newline is added only when usage lacks a final one.
    if (help)
        text = usage.endsWith(QLatin1Char('\n')) ? usage : usage + QLatin1Char('\n');
    else if (version)
        text = name + QLatin1Char(' ') + Version() + QLatin1Char('\n');
    else
        return -1;
    Print(stdout, text);
    return 0;
}

void AddHelpAndVersion(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Print the usage and exit.")));
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Print the version and exit.")));
}

void AddQtOptions(QCommandLineParser &parser)
{
    // With ParseAsLongOptions, "-style" reads as the long option "style" rather than as the
    // letters s, t, y, l, e, which is how Qt's own options are written.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto add = [&parser](const char *name, bool takesValue) {
        QCommandLineOption o(QString::fromLatin1(name), QString(), takesValue ? QStringLiteral("value") : QString());
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    };
    // These take a value, as in "-platform xcb"; the second list holds plain switches.
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style",
                             "stylesheet", "qmljsdebugger"})
        add(name, true);
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        add(name, false);
}

int AnswerParsed(const QCommandLineParser &parser, const QString &error, const QString &name, const QString &synopsis)
{
    if (!error.isEmpty()) {
        // Exit status 2 for a refused command line. %1 appears twice, so the name is both the
        // prefix and the command in the hint.
        Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(name, error));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // The parser's own first line names the program by its file; ours by its command.
        QString rest = parser.helpText();
        // Drops the parser's first line up to and including its newline; without a newline,
        // indexOf gives -1 and nothing is removed.
        rest.remove(0, rest.indexOf(QLatin1Char('\n')) + 1);
        Print(stdout, QStringLiteral("usage: %1 [options]").arg(name) +
                          (synopsis.isEmpty() ? QString() : QLatin1Char(' ') + synopsis) + QLatin1Char('\n') + rest);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, name + QLatin1Char(' ') + Version() + QLatin1Char('\n'));
        return 0;
    }
    return -1;
}

} // namespace ProgramInfo
