// SPDX-License-Identifier: GPL-2.0-or-later
#include "LocalPages.h"

#include "common/FileFun.h"

#include <QDir>
#include <QFileInfo>

namespace LocalPages {

QString LocalPage(const QString &name)
{
    return Folder() + name;
}

QString Folder()
{
    return FileFun::GetDataPath() + QStringLiteral("report/");
}

bool IsLocalPage(const QUrl &url)
{
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
        return false;
    // cleanPath drops the trailing "/", which is put back so that a sibling such as "report2/"
    // does not pass the prefix test.
    const QString folder = QDir::cleanPath(Folder()) + QLatin1Char('/');
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!path.startsWith(folder))
        return false;
    // A link below the folder may point anywhere: where it leads counts.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QString realPath = QFileInfo(path).canonicalFilePath();
    // A path that does not exist has no canonical form and passes on the cleaned path alone.
    return realPath.isEmpty() || (!realFolder.isEmpty() && realPath.startsWith(realFolder + QLatin1Char('/')));
}

} // namespace LocalPages
