// SPDX-License-Identifier: GPL-2.0-or-later
#include "AppInfo.h"

#include "FileFun.h"
#include "platform/Platform.h"

#include <QDateTime>
#include <QLocale>

namespace AppInfo {

const QString &VersionTag()
{
    // A function-local static: the version is read on the first call only, and later calls return
    // the same string.
    static const QString tag = FileFun::GetFileVersion(qor::platform::ProgramFile());
    return tag;
}

QString Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale loc = QLocale::system();
    // Joins the locale's short date and long time with one space.
    return loc.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') + loc.toString(now.time(), QLocale::LongFormat);
}

} // namespace AppInfo
