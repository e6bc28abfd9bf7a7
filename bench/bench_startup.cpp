// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up of the client (Ventrell, signed out, against a local qor-devserver)
// against the plain Qt Widgets program plain-widgets showing a window, and
// against the plain Qt WebEngine program plain-webengine showing one page, all
// started as processes of their own, interleaved round by round. Each reports
// on its standard output when its window has been painted ("shown") and when
// its content has been painted ("painted": the client's welcome page; the
// plain program's page), with the same probe (client/shell/PaintProbe.h). Once
// painted and idle for a while, the memory of the client and of the plain
// WebEngine program (PSS over the process and its browser engine helpers) is
// taken as well. A second run of the client opens the check page as soon as
// its window shows ("page": that page painted), the first page a user opens,
// against the plain WebEngine program's page. plain-widgets-webengine, the
// Widgets program linked against Qt WebEngine without using it, tells what
// loading the engine's libraries alone costs.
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
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

struct Run {
    bool ok = false;
    double shownMs = -1, paintedMs = -1, pageMs = -1, pssMiB = 0;
    int processes = 0;
    QString output;
};

// Runs program until it prints last ("painted" unless given), then lets it idle
// for settleMs and takes its memory (none with settleMs 0).
Run Measure(const QString &program, const QStringList &args, const QProcessEnvironment &env, int settleMs,
            const QByteArray &last = "painted")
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
            if (line == "painted" && run.paintedMs < 0)
                run.paintedMs = ms;
            if (line == "page" && run.pageMs < 0)
                run.pageMs = ms;
            if (line == last)
                loop.quit();
        }
    });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    clock.start();
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return run;
    loop.exec();
    const bool reached = last == "page" ? run.pageMs >= 0 : run.paintedMs >= 0;
    if (reached && p.state() == QProcess::Running && settleMs == 0) {
        run.ok = true;
    } else if (reached && p.state() == QProcess::Running) {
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
    const QString bin = QFileInfo(plain).absolutePath();
    const QString widgets = bin + QStringLiteral("/plain-widgets");
    const QString widgetsLinked = bin + QStringLiteral("/plain-widgets-webengine");
    const QProcessEnvironment &env = bench.env;

    const QStringList clientArgs{QStringLiteral("--report-painted")};
    const QStringList firstPageArgs{QStringLiteral("--report-painted"), QStringLiteral("--report-first-page")};
    // A first run of each fills the caches (and unpacks the client's pages); not counted.
    const Run warm = Measure(client, firstPageArgs, env, 0, "page");
    if (!warm.ok) {
        out << "bench_startup: Ventrell did not report its first paint and first page:\n" << warm.output << Qt::endl;
        return 1;
    }
    // The plain program shows the client's own welcome notice page.
    const QString page = bench.programDir.filePath(QStringLiteral("report/default.html"));
    const QStringList plainArgs{QFileInfo::exists(page) ? page : QStringLiteral("about:blank")};
    for (const QString &program : {plain, widgets, widgetsLinked}) {
        const Run w = Measure(program, program == plain ? plainArgs : QStringList(), env, 0);
        if (!w.ok) {
            out << "bench_startup: " << QFileInfo(program).fileName() << " did not report its first paint:\n"
                << w.output << Qt::endl;
            return 1;
        }
    }

    QList<double> oursShown, oursPainted, oursPage, plainShown, plainPainted, oursPss, plainPss, widgetsShown,
        linkedShown;
    int oursProcesses = 0, plainProcesses = 0;
    for (int round = 0; round < rounds; ++round) {
        // The programs in a turning order, so that none always follows the same one.
        enum { Ours, FirstPage, Plain, Widgets, Linked, Count };
        Run runs[Count];
        const auto measure = [&](int which) {
            switch (which) {
            case Ours: return Measure(client, clientArgs, env, settleMs);
            case FirstPage: return Measure(client, firstPageArgs, env, 0, "page");
            case Plain: return Measure(plain, plainArgs, env, settleMs);
            case Widgets: return Measure(widgets, {}, env, 0);
            default: return Measure(widgetsLinked, {}, env, 0);
            }
        };
        for (int i = 0; i < Count; ++i) {
            const int which = (round + i) % Count;
            runs[which] = measure(which);
            // One more try for a run that failed (a busy shared machine can make a
            // start miss its display); a second failure ends the benchmark.
            if (!runs[which].ok)
                runs[which] = measure(which);
            if (!runs[which].ok) {
                out << "bench_startup: a run failed:\n" << runs[which].output << Qt::endl;
                return 1;
            }
        }
        const Run &ours = runs[Ours], &base = runs[Plain];
        oursShown << ours.shownMs;
        oursPainted << ours.paintedMs;
        oursPage << runs[FirstPage].pageMs;
        plainShown << base.shownMs;
        plainPainted << base.paintedMs;
        widgetsShown << runs[Widgets].shownMs;
        linkedShown << runs[Linked].shownMs;
        oursPss << ours.pssMiB;
        plainPss << base.pssMiB;
        oursProcesses = ours.processes;
        plainProcesses = base.processes;
        out << QStringLiteral("round %1: Ventrell shown %2 ms, painted %3 ms, %4 MiB, first page %5 ms; plain WebEngine "
                              "shown %6 ms, painted %7 ms, %8 MiB; plain Widgets shown %9 ms, linked against WebEngine "
                              "%10 ms")
                   .arg(round + 1)
                   .arg(ours.shownMs, 0, 'f', 0)
                   .arg(ours.paintedMs, 0, 'f', 0)
                   .arg(ours.pssMiB, 0, 'f', 1)
                   .arg(runs[FirstPage].pageMs, 0, 'f', 0)
                   .arg(base.shownMs, 0, 'f', 0)
                   .arg(base.paintedMs, 0, 'f', 0)
                   .arg(base.pssMiB, 0, 'f', 1)
                   .arg(runs[Widgets].shownMs, 0, 'f', 0)
                   .arg(runs[Linked].shownMs, 0, 'f', 0)
            << Qt::endl;
    }
    using namespace BenchFigures;
    out << QStringLiteral("start-up (median of %1, min-max): Ventrell window shown %2 ms (%3), welcome page painted "
                          "%4 ms (%5); plain WebEngine program window shown %6 ms (%7), page painted %8 ms (%9)")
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
    out << QStringLiteral("plain Qt Widgets program window shown %1 ms (%2); the same linked against Qt WebEngine "
                          "(unused) %3 ms (%4)")
               .arg(Median(widgetsShown), 0, 'f', 0)
               .arg(Spread(widgetsShown, 0))
               .arg(Median(linkedShown), 0, 'f', 0)
               .arg(Spread(linkedShown, 0))
        << Qt::endl;
    // The first page a user opens: the client's check page, clicked at its first
    // paint, against the plain program's page (no goal of its own: it is to be no
    // slower than before the client showed its window earlier).
    out << QStringLiteral("first page opened (the check page clicked at the first paint) painted: Ventrell %1 ms (%2), "
                          "%3 x the plain WebEngine program's page")
               .arg(Median(oursPage), 0, 'f', 0)
               .arg(Spread(oursPage, 0))
               .arg(Median(oursPage) / Median(plainPainted), 0, 'f', 2)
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
    // The window the user waits for, against the least a Qt Widgets program does.
    PrintRatio(out, QStringLiteral("start-up, window shown, Ventrell / plain Qt Widgets program"),
               Median(oursShown) / Median(widgetsShown), 2.0, true);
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
