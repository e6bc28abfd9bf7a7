// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shared by the fuzzing harnesses: property checks that end the run with a
// readable message (the fuzzer then saves the input), and a private folder.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void Fail(const char *what, const char *file, int line, const QString &detail)
{
    std::fprintf(stderr, "\nfuzz property failed: %s (%s:%d)\n%s\n", what, file, line,
                 detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

// A folder of the harness's own, removed at exit; in memory when the system
// offers it (files are written and synced many times a second).
inline const QString &WorkDir()
{
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/qor-fuzz-XXXXXX"));
    if (!dir.isValid())
        Fail("temporary folder", __FILE__, __LINE__, dir.errorString());
    static const QString path = dir.path();
    return path;
}

inline QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace fuzz

#define FUZZ_CHECK(cond, detail)                                      \
    do {                                                              \
        if (!(cond))                                                  \
            ::fuzz::Fail(#cond, __FILE__, __LINE__, (detail));        \
    } while (0)
