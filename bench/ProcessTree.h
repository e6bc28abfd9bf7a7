// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The memory of a program as the system counts it: the proportional set size
// (PSS, /proc/PID/smaps_rollup) summed over the process and all its
// descendants (the browser engine's helper processes included).

#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>

namespace ProcessTree {

// The process and its descendants (read from /proc/*/stat).
inline QList<qint64> WithDescendants(qint64 root)
{
    QMap<qint64, qint64> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, fields[1].toLongLong());
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == tree[i])
                tree << it.key();
    return tree;
}

// PSS of one process in KiB (0 when it is gone).
inline qint64 PssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// PSS of the process and its descendants, in MiB; count receives the number of processes.
inline double TreePssMiB(qint64 root, int *count = nullptr)
{
    const QList<qint64> tree = WithDescendants(root);
    qint64 kib = 0;
    for (qint64 pid : tree)
        kib += PssKiB(pid);
    if (count)
        *count = int(tree.size());
    return double(kib) / 1024.0;
}

} // namespace ProcessTree
