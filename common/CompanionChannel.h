// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the companion program takes its commands: a local socket in this user's
// private folder, so that every user of the machine has a companion of their own
// and no other user can reach it. Both ends check that the other runs as this
// user. One line per connection ("RESET <path>\r\n"); a connection that sends
// nothing is a probe.

#include "platform/PrivateRuntime.h"

#include <QString>

namespace CompanionChannel {

inline QString SocketName()
{
    return qor::platform::PrivateSocketPath(QStringLiteral("QorFendrel"));
}

} // namespace CompanionChannel
