// SPDX-License-Identifier: GPL-2.0-or-later
// The baseline of the start-up benchmark for the client's window: the least a Qt
// Widgets program does to show a window. One window the size of the client's
// main window with a line of text, and nothing else.
//   plain-widgets
// Prints "shown" and then "painted" once the window has been painted (the same
// probe the client uses). Built twice: plain-widgets, and
// plain-widgets-webengine, which is also linked against the Qt WebEngine
// libraries without using them (what loading them alone costs).

#include "client/shell/WindowPaintProbe.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("QorTessaro"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(903, 600);
    PaintProbe::WhenWindowPainted(&window, [] {
        std::fputs("shown\npainted\n", stdout);
        std::fflush(stdout);
    });
    window.show();
    return app.exec();
}
