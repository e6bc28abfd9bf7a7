// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A named lock held by at most one process of the user at a time (the single-instance
// guard). The operating system releases it when the holding process ends in any way.

#include <QString>

namespace qor::platform {

class InstanceLock {
public:
    explicit InstanceLock(const QString &name);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True when this object holds the lock now (also when it already held it).
    bool TryAcquire();
    void Release();
    bool IsHeld() const { return FFd >= 0; }
    // The lock file used for name, in this user's private folder; empty (and the lock
    // cannot be taken) when there is none.
    static QString LockFile(const QString &name);

private:
    QString FName;
    int FFd = -1;
};

} // namespace qor::platform
