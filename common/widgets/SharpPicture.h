// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Pictures that stay sharp on high-density screens. Every picture file
// "<name>.<ext>" may have a twice-as-large twin "<name>@2x.<ext>" beside it (the
// build draws one for every picture); on a screen whose device pixel ratio is
// above 1 the twin is loaded and marked with device pixel ratio 2, so that it
// keeps the logical size of the plain picture.

#include <QPixmap>
#include <QString>

namespace SharpPicture {

// The file to load for the given device pixel ratio, and the ratio its pixels
// stand for: the "@2x" twin when the ratio is above 1 and the twin exists,
// otherwise the file itself with ratio 1. Works for files and resources.
QString FileFor(const QString &file, qreal devicePixelRatio, qreal *sourceRatio = nullptr);

// Loads the picture for this program's screens (the highest device pixel ratio
// among them); a missing file gives an empty picture.
QPixmap Load(const QString &file);

} // namespace SharpPicture
