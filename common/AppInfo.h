// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <QString>

namespace AppInfo {
// Version record of the running executable, read once.
const QString &VersionTag();
// The local date and time as regional short date and long time.
QString Now();
}
