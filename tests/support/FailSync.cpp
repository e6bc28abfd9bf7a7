// SPDX-License-Identifier: GPL-2.0-or-later
// A library for LD_PRELOAD that plays a failing disk for the tests: fsync and
// fdatasync of a file whose path ends in the text of $QOR_FAIL_FSYNC fail with
// EIO, as they do when the disk could not take the data written before. Every
// other call goes on to the C library.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using SyncFn = int (*)(int);

bool Fails(int fd)
{
    const char *suffix = std::getenv("QOR_FAIL_FSYNC");
    if (!suffix || !*suffix)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const size_t len = std::strlen(suffix);
    return static_cast<size_t>(n) >= len && std::strcmp(path + n - len, suffix) == 0;
}

int Call(const char *name, int fd)
{
    if (Fails(fd)) {
        errno = EIO;
        return -1;
    }
    auto next = reinterpret_cast<SyncFn>(::dlsym(RTLD_NEXT, name));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd);
}

} // namespace

extern "C" int fsync(int fd)
{
    return Call("fsync", fd);
}

extern "C" int fdatasync(int fd)
{
    return Call("fdatasync", fd);
}
