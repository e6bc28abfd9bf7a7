// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What every benchmark prints: its figures as medians of interleaved runs, the
// spread between the runs (the machine is shared), and one closing line per
// ratio with its goal, so that bench/run reads the same for all of them.

#include <QList>
#include <QString>
#include <QTextStream>

#include <algorithm>

namespace BenchFigures {

inline double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// "min–max" of a series, for the noise beside a median.
inline QString Spread(QList<double> values, int decimals = 1)
{
    if (values.isEmpty())
        return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1-%2").arg(values.first(), 0, 'f', decimals).arg(values.last(), 0, 'f', decimals);
}

// The closing line: "RATIO <what>: <ratio> (goal <= 1.2): met".
// atMost: the goal is an upper bound (times, memory); else a lower bound (throughput).
inline bool PrintRatio(QTextStream &out, const QString &what, double ratio, double goal, bool atMost)
{
    const bool met = atMost ? ratio <= goal : ratio >= goal;
    out << QStringLiteral("RATIO %1: %2 (goal %3 %4): %5")
               .arg(what)
               .arg(ratio, 0, 'f', 2)
               .arg(atMost ? QStringLiteral("<=") : QStringLiteral(">="))
               .arg(goal, 0, 'f', 2)
               .arg(met ? QStringLiteral("met") : QStringLiteral("NOT met"))
        << Qt::endl;
    return met;
}

} // namespace BenchFigures
