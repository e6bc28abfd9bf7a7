// SPDX-License-Identifier: GPL-2.0-or-later
// Takes the instance lock NAME and keeps it until killed. Prints "locked" or "busy".
#include "platform/InstanceLock.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    qor::platform::InstanceLock lock(QString::fromLocal8Bit(argv[1]));
    if (!lock.TryAcquire()) {
        std::puts("busy");
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
