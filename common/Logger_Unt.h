// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The plain diagnostic log: log/yyyymmdd.LOG beside the program.
#include <QString>

void WriteLog(const QString &text, bool withHeader = true);

namespace LoggerUnt {
// Called once at program end; later WriteLog calls do nothing.
void Finalize();
// Undoes Finalize (tests only).
void ResetForTests();
}
