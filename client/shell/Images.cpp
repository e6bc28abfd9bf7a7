// SPDX-License-Identifier: GPL-2.0-or-later
#include "Images.h"

#include "common/FileFun.h"
#include "client/pages/QorPages.h"
#include "common/widgets/SharpPicture.h"

#include <QFileInfo>
#include <QIcon>

namespace Images {

// A file under "img/" in the program folder comes first, so it overrides the copy built into the
// program; the built-in resource is used only when that file is missing.
QString Path(const QString &name)
{
    const QString file = FileFun::GetAppPath() + QStringLiteral("img/") + name;
    if (QFileInfo::exists(file))
        return file;
    return QorPages::ImageResource(name);
}

QPixmap Load(const QString &name)
{
    return SharpPicture::Load(Path(name));
}

QIcon AppIcon()
{
    QIcon icon;
    // Each size has its own file, so the platform can pick the closest picture for each place the
    // icon appears.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(Path(QStringLiteral("app/qor_%1.png").arg(size)), QSize(size, size));
    return icon;
}

} // namespace Images
