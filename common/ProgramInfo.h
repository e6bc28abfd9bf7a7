// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// --help and --version of the command-line programs, answered before a program
// starts anything else (no display, no settings, no network).

#include <QString>

class QCommandLineParser;

namespace ProgramInfo {

// The version of the running program: its own version record.
QString Version();

// When the command line (before a "--") holds --help or -h, prints usage on
// standard output; when it holds --version, prints "name version". Returns 0
// then, -1 when neither was asked for.
int AnswerHelpOrVersion(int argc, char *argv[], const QString &name, const QString &usage);

// For programs whose options go through a QCommandLineParser: adds --help (-h)
// and --version to it.
void AddHelpAndVersion(QCommandLineParser &parser);
// For programs with windows: the options Qt's application object takes
// ("-platform xcb", "-style NAME", ...) are accepted and not shown by --help.
// Options are then read the way Qt writes them, with one dash or two.
void AddQtOptions(QCommandLineParser &parser);
// After parser.parse(...): a command line with an error (the parser's errorText()
// or the program's own) is refused with "name: error" on standard error (returns
// 2); --help prints "usage: name [options] synopsis" with the parser's description,
// options and arguments, --version prints "name version" (returns 0). -1 when the
// program goes on.
int AnswerParsed(const QCommandLineParser &parser, const QString &error, const QString &name, const QString &synopsis);

} // namespace ProgramInfo
