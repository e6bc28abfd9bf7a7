// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs a program to its end, as a test's command-line user would.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Starts program with args, writes input to its standard input and closes it,
// and collects its standard output in out (its standard error stays this
// process's). Returns its exit code; -1 when it could not run or did not exit
// normally. Started with posix_spawn for the reason given in DevServerProcess.h.
int RunProgram(const QString &program, const QStringList &args, const QByteArray &input, QByteArray &out);
