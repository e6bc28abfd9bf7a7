// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// --help and --version of the command-line programs, answered before a program
// starts anything else (no display, no settings, no network).

#include <QString>

namespace ProgramInfo {

// The version of the running program: its own version record.
QString Version();

// When the command line (before a "--") holds --help or -h, prints usage on
// standard output; when it holds --version, prints "name version". Returns 0
// then, -1 when neither was asked for.
int AnswerHelpOrVersion(int argc, char *argv[], const QString &name, const QString &usage);

} // namespace ProgramInfo
