// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A home of the test's own: HOME, the XDG folders and TMPDIR of this process
// point into a fresh folder, so that what the code under test finds and
// leaves in the user's folders (components, autostart entries, settings,
// temporary files) stays inside the test.
//
//     QTemporaryDir home;
//     QVERIFY(qortest::UsePrivateHome(home.path()));

#include <QString>

namespace qortest {

// Sets HOME=home, XDG_DATA_HOME=home/.local/share, XDG_CONFIG_HOME=home/.config,
// XDG_CACHE_HOME=home/.cache, XDG_DATA_DIRS=home/system and TMPDIR=home/tmp
// (created). False when home is empty or home/tmp cannot be made.
bool UsePrivateHome(const QString &home);

} // namespace qortest
