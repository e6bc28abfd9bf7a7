// SPDX-License-Identifier: GPL-2.0-or-later
// The window system is the one Qt's platform plug-in talks to: "xcb" is X11,
// "wayland" (and its variants such as "wayland-egl") is a Wayland compositor.

#include "platform/Windowing.h"

#include <QGuiApplication>

namespace qor::platform {

namespace {

QString PlatformName()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::platformName()
                                                                          : QString();
}

} // namespace

bool IsWaylandSession()
{
    return PlatformName().startsWith(QLatin1String("wayland"));
}

bool CanPlaceWindows()
{
    return !IsWaylandSession();
}

QString WindowSystemName()
{
    const QString name = PlatformName();
    if (name == QLatin1String("xcb"))
        return QStringLiteral("x11");
    if (name.startsWith(QLatin1String("wayland")))
        return QStringLiteral("wayland");
    return name.isEmpty() ? QStringLiteral("none") : name;
}

} // namespace qor::platform
