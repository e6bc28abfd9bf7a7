// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the benchmarks share beyond their figures: options of the command line,
// and for those that start the client, its copy in a program folder of its own
// (it unpacks its pages there), a session of its own (home, XDG and runtime
// folders: the single-instance lock and the local message server of a client
// running elsewhere on the machine are not ours) and the end of a process with
// its browser engine helpers.

#include "bench/ProcessTree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include <signal.h>
#include <unistd.h>

namespace ClientSession {

// The value after name on the command line, or fallback.
inline QString Option(const QStringList &args, const QString &name, const QString &fallback)
{
    const qsizetype i = args.indexOf(name);
    return i > 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

inline int IntOption(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i > 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

inline bool CopyProgram(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// This process's environment with home the home, XDG and runtime folder.
inline QProcessEnvironment PrivateSession(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Chromium's sandbox cannot start for root (as in a container).
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return env;
}

// Waits in an event loop (the processes' output keeps being read) until done()
// holds or ms have passed; true when done() held.
inline bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Ends a process and all its descendants at once.
inline void KillTree(qint64 pid)
{
    const QList<qint64> tree = ProcessTree::WithDescendants(pid);
    for (qint64 p : tree)
        ::kill(static_cast<pid_t>(p), SIGKILL);
}

} // namespace ClientSession
