// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A local attacker at the worst moment: once armed, the first look-up of a file with the
// given name (lstat or fstatat by anyone in this process) is followed at once, before the
// caller goes on, by swapping the folder swapped for a link to replacement. What the
// caller does next with the name meets the attacker's folder when it goes by path.

#include <QString>

namespace swaponlookup {

void Arm(const QString &name, const QString &swapped, const QString &replacement);
// True when the swap has happened since Arm.
bool Fired();
void Disarm();

} // namespace swaponlookup
