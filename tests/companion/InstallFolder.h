// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Helpers of the tests that run the built client and companion in a temporary
// installation folder.

#include "platform/Process.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QString>

// Processes running exactly this file now (not an older file of that name).
inline QList<qint64> RunningCurrent(const QString &path)
{
    QList<qint64> pids;
    for (const auto &p : qor::platform::ListProcesses()) {
        if (!p.ownedByUser || !qor::platform::ProcessMatchesPath(p, path))
            continue;
        const QString link = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(p.pid));
        if (!link.endsWith(QLatin1String(" (deleted)")))
            pids << p.pid;
    }
    return pids;
}

// True once the process has ended (a zombie has no program file any more).
inline bool ProcessGone(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).isEmpty();
}

inline bool CopyProgram(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// SHA-256 of a file's content; empty when it cannot be read.
inline QByteArray FileHash(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return {};
    return h.result();
}
