// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the desktop's window system lets a program do with its own windows. On
// X11 a program places its windows where it likes; on Wayland the compositor
// alone decides where a window goes, a program can only ask it to start a
// move or a resize that the user's pointer then drives. Callers ask here and
// take their fallback rather than test the platform's name themselves.

#include <QString>

namespace qor::platform {

// Whether a window shows where the program moves it (X11, offscreen).
// False under Wayland: there a window's place on the screen is unknown to the
// program and a move() of a top-level window has no effect.
bool CanPlaceWindows();
// Whether the program's windows live in a Wayland session.
bool IsWaylandSession();
// The name of the window system the program's windows use ("x11", "wayland",
// "offscreen", ...), for the log.
QString WindowSystemName();

} // namespace qor::platform
