// SPDX-License-Identifier: GPL-2.0-or-later
// Opening files and addresses with the desktop's programs: the one part of the
// platform layer that needs Qt's GUI module, built as its own library.

#include "platform/Process.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace qor::platform {

bool OpenWithDesktop(const QString &fileOrUrl)
{
    if (fileOrUrl.isEmpty())
        return false;
    const QUrl url(fileOrUrl);
    const bool isAddress = !url.scheme().isEmpty() && url.scheme().size() > 1 && !QFileInfo::exists(fileOrUrl);
    if (!isAddress) {
        const QFileInfo fi(fileOrUrl);
        if (fi.isFile() && fi.isExecutable())
            return StartDetached(fi.absoluteFilePath()) != 0;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()));
    }
    return QDesktopServices::openUrl(url);
}

} // namespace qor::platform
