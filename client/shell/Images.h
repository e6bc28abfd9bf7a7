// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's pictures: "img/<name>" in the program folder, or the copy built
// into the program when the file is missing.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Images {
// The path to load a picture from (file or resource); name is relative to "img/".
QString Path(const QString &name);
QPixmap Load(const QString &name);
QIcon AppIcon();
}
