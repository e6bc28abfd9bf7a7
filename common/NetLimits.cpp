// SPDX-License-Identifier: GPL-2.0-or-later
#include "NetLimits.h"

#include <mutex>

namespace {

// Guards GLimits, because a test may change the limits while requests on other threads read them
// through Current().
std::mutex GLimitsLock;
TNetLimits GLimits = NetLimits::Defaults;

} // namespace

TNetLimits NetLimits::Current()
{
    std::lock_guard<std::mutex> guard(GLimitsLock);
    return GLimits;
}

void NetLimits::SetForTests(const TNetLimits &limits)
{
    std::lock_guard<std::mutex> guard(GLimitsLock);
    GLimits = limits;
}

void NetLimits::ResetForTests()
{
    SetForTests(Defaults);
}
