// SPDX-License-Identifier: GPL-2.0-or-later
#include "QorPages.h"

namespace QorPages {

QString ImageResource(const QString &relativePath)
{
    QString rel = relativePath;
    // Backslashes become slashes and leading slashes go, so "\btn\x.png" gives ":/img/btn/x.png".
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return QStringLiteral(":/img/") + rel;
}

} // namespace QorPages
