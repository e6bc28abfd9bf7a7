// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The event log: log/yyyymmdd.LOG1 beside the program, every line scrambled.
// Each line is stored as UTF-16LE code units XOR'ed with ScrambleMask, followed
// by the scrambled CR LF, so that every code unit survives and `qorlog` can
// print the file back.
#include <QString>
#include <cstdint>

constexpr std::uint16_t ScrambleMask = 0x5A3C;

void AddLog(const QString &text, const QString &source = QString(), int code = 0);
QString ScrambleLine(const QString &line);

namespace EventLog {
// Reads a .LOG1 file and returns its lines unscrambled (without line ends).
QStringList ReadFile(const QString &path);
// The folder the event log writes to (program folder + "log/").
QString Folder();
}
