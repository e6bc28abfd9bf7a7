// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Names inside the resource of the local pages and pictures (library qor_pages).

#include <QString>

namespace QorPages {

// The ZIP of the local page set; every entry lies below "report/".
inline constexpr const char *ZipResource = ":/ZIP/OTHER";

// The resource copy of a picture, by its path relative to the program folder's
// "img/" (for example "btn/nav_bb.png" gives ":/img/btn/nav_bb.png").
QString ImageResource(const QString &relativePath);

} // namespace QorPages
