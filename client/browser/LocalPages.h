// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's own pages: the files unpacked below the data folder ("report/").

#include <QString>
#include <QUrl>

namespace LocalPages {

// The local page file below the data folder ("report/<name>").
QString LocalPage(const QString &name);
// The folder of those pages, with a trailing "/".
QString Folder();
// Whether an address is one of the client's own pages: a file below that folder
// (after "..", "." and links are resolved).
bool IsLocalPage(const QUrl &url);

} // namespace LocalPages
