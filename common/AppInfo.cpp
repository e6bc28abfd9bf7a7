#include "AppInfo.h"

#include <QFileInfo>

namespace AppInfo {
QString ExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}
} // namespace AppInfo
