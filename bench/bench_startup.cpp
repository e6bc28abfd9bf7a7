// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up of the client (Ventrell, signed out, against a local qor-devserver)
// against the plain Qt WebEngine program plain-webengine showing one page, both
// started as processes of their own, interleaved round by round. Each reports
// on its standard output when its window has been painted ("shown") and when
// its content has been painted ("painted": the client's welcome page; the
// plain program's page), with the same probe (client/shell/PaintProbe.h). Once
// painted and idle for a while, the memory of both (PSS over the process and
// its browser engine helpers) is taken as well.
//   bench_startup [--rounds N] [--settle SECONDS]
// Needs a display and a D-Bus session (bench/run runs it through scripts/session).

#include "bench/BenchFigures.h"
#include "bench/ClientBench.h"
#include "bench/ClientSession.h"
#include "bench/ProcessTree.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

struct Run {
    bool ok = false;
    double shownMs = -1, paintedMs = -1, pssMiB = 0;
    int processes = 0;
    QString output;
};

Run Measure(const QString &program, const QStringList &args, const QProcessEnvironment &env, int settleMs)
{
    Run run;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    QEventLoop loop;
    QByteArray pending;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &loop, [&] {
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        pending += p.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            run.output += QString::fromUtf8(line) + QLatin1Char('\n');
            if (line == "shown" && run.shownMs < 0)
                run.shownMs = ms;
            if (line == "painted" && run.paintedMs < 0) {
                run.paintedMs = ms;
                loop.quit();
            }
        }
    });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return run;
    loop.exec();
    if (run.paintedMs >= 0 && p.state() == QProcess::Running) {
        // Idle for a while (workers and helpers settle), then the memory.
        QEventLoop idle;
        QTimer::singleShot(settleMs, &idle, &QEventLoop::quit);
        idle.exec();
        run.pssMiB = ProcessTree::TreePssMiB(p.processId(), &run.processes);
        run.ok = p.state() == QProcess::Running;
    }
    if (p.state() == QProcess::Running) {
        ClientSession::KillTree(p.processId());
        p.waitForFinished(10000);
    }
    run.output += QString::fromUtf8(p.readAllStandardError().right(2000));
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) { return ClientSession::IntOption(args, name, fallback); };
    const int rounds = std::max(3, option(QStringLiteral("--rounds"), 7));
    const int settleMs = std::max(0, option(QStringLiteral("--settle"), 5)) * 1000;
    QTextStream out(stdout);
    TClientBench bench;
    if (const QString error = bench.Prepare(); !error.isEmpty()) {
        out << "bench_startup: " << error << Qt::endl;
        return 1;
    }
    const QString &client = bench.client, &plain = bench.plain;
    const QProcessEnvironment &env = bench.env;

    const QStringList clientArgs{QStringLiteral("--report-painted")};
    // A first run of each fills the caches (and unpacks the client's pages); not counted.
    const Run warm = Measure(client, clientArgs, env, 0);
    if (warm.paintedMs < 0) {
        out << "bench_startup: Ventrell did not report its first paint:\n" << warm.output << Qt::endl;
        return 1;
    }
    // The plain program shows the client's own welcome notice page.
    const QString page = bench.programDir.filePath(QStringLiteral("report/default.html"));
    const QStringList plainArgs{QFileInfo::exists(page) ? page : QStringLiteral("about:blank")};
    const Run warmPlain = Measure(plain, plainArgs, env, 0);
    if (warmPlain.paintedMs < 0) {
        out << "bench_startup: plain-webengine did not report its first paint:\n" << warmPlain.output << Qt::endl;
        return 1;
    }

    QList<double> oursShown, oursPainted, plainShown, plainPainted, oursPss, plainPss;
    int oursProcesses = 0, plainProcesses = 0;
    for (int round = 0; round < rounds; ++round) {
        Run ours, base;
        if (round % 2) {
            base = Measure(plain, plainArgs, env, settleMs);
            ours = Measure(client, clientArgs, env, settleMs);
        } else {
            ours = Measure(client, clientArgs, env, settleMs);
            base = Measure(plain, plainArgs, env, settleMs);
        }
        // One more try for a run that failed (a busy shared machine can make a
        // start miss its display); a second failure ends the benchmark.
        if (!ours.ok)
            ours = Measure(client, clientArgs, env, settleMs);
        if (!base.ok)
            base = Measure(plain, plainArgs, env, settleMs);
        if (!ours.ok || !base.ok) {
            out << "bench_startup: a run failed:\n" << ours.output << base.output << Qt::endl;
            return 1;
        }
        oursShown << ours.shownMs;
        oursPainted << ours.paintedMs;
        plainShown << base.shownMs;
        plainPainted << base.paintedMs;
        oursPss << ours.pssMiB;
        plainPss << base.pssMiB;
        oursProcesses = ours.processes;
        plainProcesses = base.processes;
        out << QStringLiteral("round %1: Ventrell shown %2 ms, painted %3 ms, %4 MiB; plain shown %5 ms, painted %6 ms, %7 MiB")
                   .arg(round + 1)
                   .arg(ours.shownMs, 0, 'f', 0)
                   .arg(ours.paintedMs, 0, 'f', 0)
                   .arg(ours.pssMiB, 0, 'f', 1)
                   .arg(base.shownMs, 0, 'f', 0)
                   .arg(base.paintedMs, 0, 'f', 0)
                   .arg(base.pssMiB, 0, 'f', 1)
            << Qt::endl;
    }
    using namespace BenchFigures;
    out << QStringLiteral("start-up (median of %1, min-max): Ventrell window shown %2 ms (%3), welcome page painted "
                          "%4 ms (%5); plain program window shown %6 ms (%7), page painted %8 ms (%9)")
               .arg(rounds)
               .arg(Median(oursShown), 0, 'f', 0)
               .arg(Spread(oursShown, 0))
               .arg(Median(oursPainted), 0, 'f', 0)
               .arg(Spread(oursPainted, 0))
               .arg(Median(plainShown), 0, 'f', 0)
               .arg(Spread(plainShown, 0))
               .arg(Median(plainPainted), 0, 'f', 0)
               .arg(Spread(plainPainted, 0))
        << Qt::endl;
    out << QStringLiteral("memory signed out, %1 s after the first paint (PSS, median): Ventrell %2 MiB in %3 "
                          "processes (%4), plain program %5 MiB in %6 processes (%7)")
               .arg(settleMs / 1000)
               .arg(Median(oursPss), 0, 'f', 1)
               .arg(oursProcesses)
               .arg(Spread(oursPss))
               .arg(Median(plainPss), 0, 'f', 1)
               .arg(plainProcesses)
               .arg(Spread(plainPss))
        << Qt::endl;
    PrintRatio(out, QStringLiteral("start-up Ventrell / plain Qt WebEngine program"),
               Median(oursPainted) / Median(plainPainted), 1.1, true);
    // The stricter reading: the client's window against the plain program's
    // window alone (its page still loading).
    PrintRatio(out, QStringLiteral("start-up, window shown, Ventrell / plain Qt WebEngine program"),
               Median(oursShown) / Median(plainShown), 1.1, true);
    PrintRatio(out, QStringLiteral("memory signed out Ventrell / plain Qt WebEngine program"),
               Median(oursPss) / Median(plainPss), 1.3, true);
    return 0;
}
