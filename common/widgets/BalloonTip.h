// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The balloon tip: a small widget of the utilities, kept apart so that the
// file and system utilities need no widgets.

#include <QString>

class QWidget;

namespace FileFun {

// Shows a balloon pointing at the window (at a quarter of its width and half its
// height; the screen's centre without a window) for ms milliseconds, processing
// events meanwhile, and removes it. Window thread of a widgets application only.
// icon: 0 none, 1 information, 2 warning, 3 error. Title and text are plain text.
void ShowBalloonTip(QWidget *window, const QString &text, const QString &title, int ms, int icon);

} // namespace FileFun
