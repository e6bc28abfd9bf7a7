// SPDX-License-Identifier: GPL-2.0-or-later
#include "PrivateHome.h"

#include <QDir>
#include <QFile>

namespace qortest {

bool UsePrivateHome(const QString &home)
{
    // An empty home would make every path absolute from the root (home + "/" + "tmp" is "/tmp"),
    // so it is refused before any variable is set.
    if (home.isEmpty())
        return false;
    const auto set = [&home](const char *name, const QString &rel) {
        // An empty rel gives home itself, any other rel gives home/rel, e.g. /h and .config give
        // /h/.config.
        qputenv(name, QFile::encodeName(rel.isEmpty() ? home : home + QLatin1Char('/') + rel));
    };
    set("HOME", QString());
    set("XDG_DATA_HOME", QStringLiteral(".local/share"));
    set("XDG_CONFIG_HOME", QStringLiteral(".config"));
    set("XDG_CACHE_HOME", QStringLiteral(".cache"));
    set("XDG_DATA_DIRS", QStringLiteral("system"));
    set("TMPDIR", QStringLiteral("tmp"));
    // Only tmp is made here; the XDG folders are left for the code under test to create.
    return QDir().mkpath(home + QStringLiteral("/tmp"));
}

} // namespace qortest
