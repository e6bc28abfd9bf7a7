#pragma once
#include <QString>

namespace AppInfo {
// Full path of the running executable.
QString ExecutablePath();
// The local date and time as regional short date and long time.
QString Now();
}
