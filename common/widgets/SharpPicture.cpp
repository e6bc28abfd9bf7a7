// SPDX-License-Identifier: GPL-2.0-or-later
#include "SharpPicture.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace SharpPicture {

QString FileFor(const QString &file, qreal devicePixelRatio, qreal *sourceRatio)
{
    if (sourceRatio)
        *sourceRatio = 1.0;
    if (devicePixelRatio <= 1.0 || file.isEmpty())
        return file;
    const int slash = int(file.lastIndexOf(QLatin1Char('/')));
    const int dot = int(file.lastIndexOf(QLatin1Char('.')));
    const int at = dot > slash ? dot : int(file.size());
    QString twin = file;
    twin.insert(at, QStringLiteral("@2x"));
    if (!QFileInfo::exists(twin))
        return file;
    if (sourceRatio)
        *sourceRatio = 2.0;
    return twin;
}

QPixmap Load(const QString &file)
{
    const qreal screenRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    qreal ratio = 1.0;
    QPixmap p(FileFor(file, screenRatio, &ratio));
    if (!p.isNull())
        p.setDevicePixelRatio(ratio);
    return p;
}

} // namespace SharpPicture
