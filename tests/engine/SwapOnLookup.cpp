// SPDX-License-Identifier: GPL-2.0-or-later
// The look-up functions of the C library, taken over by this program (which exports
// them, so that the libraries it loads call them too) and passed on to the library's own.
// Kept free of <sys/stat.h>, whose declarations may rename these functions.
#include "SwapOnLookup.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

struct stat;

namespace swaponlookup {

namespace {

// Atomic because the look-ups may come from other threads. The exchange in AfterLookup lets only
// one caller perform the swap.
std::atomic<bool> gArmed{false};
std::atomic<bool> gFired{false};
QByteArray gName, gSwapped, gReplacement;

// Compares only the last path component with gName. The folder is renamed to "<swapped>.real" and
// a link to the replacement is put at its old name. gFired is set only if both steps succeed.
void AfterLookup(const char *path)
{
    if (!path || !gArmed.load(std::memory_order_acquire))
        return;
    const char *slash = std::strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    if (std::strcmp(base, gName.constData()) != 0 || !gArmed.exchange(false))
        return;
    const QByteArray aside = gSwapped + ".real";
    if (::rename(gSwapped.constData(), aside.constData()) == 0
        && ::symlink(gReplacement.constData(), gSwapped.constData()) == 0)
        gFired.store(true);
}

// RTLD_NEXT finds the next definition after this program's, the C library's. Each wrapper looks it
// up once, through its static local.
template <typename F> F Next(const char *name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

} // namespace

void Arm(const QString &name, const QString &swapped, const QString &replacement)
{
    gName = QFile::encodeName(name);
    gSwapped = QFile::encodeName(swapped);
    gReplacement = QFile::encodeName(replacement);
    gFired.store(false);
    // The release store pairs with the acquire load in AfterLookup, so the names are written
    // before any caller sees the switch armed.
    gArmed.store(true, std::memory_order_release);
}

bool Fired() { return gFired.load(); }

void Disarm() { gArmed.store(false); }

} // namespace swaponlookup

extern "C" {

int lstat(const char *path, struct stat *buf)
{
    static const auto next = swaponlookup::Next<int (*)(const char *, struct stat *)>("lstat");
    // The real call runs first and its result is returned unchanged. The swap happens after it,
    // before the caller goes on.
    const int rc = next(path, buf);
    swaponlookup::AfterLookup(path);
    return rc;
}

int lstat64(const char *path, struct stat *buf)
{
    static const auto next = swaponlookup::Next<int (*)(const char *, struct stat *)>("lstat64");
    const int rc = next(path, buf);
    swaponlookup::AfterLookup(path);
    return rc;
}

int fstatat(int dirfd, const char *path, struct stat *buf, int flags)
{
    static const auto next = swaponlookup::Next<int (*)(int, const char *, struct stat *, int)>("fstatat");
    const int rc = next(dirfd, path, buf, flags);
    swaponlookup::AfterLookup(path);
    return rc;
}

int fstatat64(int dirfd, const char *path, struct stat *buf, int flags)
{
    static const auto next = swaponlookup::Next<int (*)(int, const char *, struct stat *, int)>("fstatat64");
    const int rc = next(dirfd, path, buf, flags);
    swaponlookup::AfterLookup(path);
    return rc;
}

} // extern "C"
