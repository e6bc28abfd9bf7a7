// SPDX-License-Identifier: GPL-2.0-or-later
// Memory of the client (Ventrell against a local qor-devserver) while it is in
// use, as the proportional set size (PSS) of its whole process tree, the browser
// engine's helper processes included:
//
// 1. Signed in (a web link of the client's scheme on the command line signs in
//    as a demonstration account), every page of the main window opened once
//    (--measure-pages), then idle for --idle seconds. The baseline is the
//    plain Qt WebEngine program plain-webengine with one view per page the
//    client's browsers ended at, the same addresses, idle just as long. Rounds
//    alternate the two.
// 2. A long run: the profile refresh and the notice poller every --period ms
//    instead of every 30 s (--worker-period), a notice pushed to devserver every
//    --notice-every ms (each pop-up shown and closed by itself after 8 s), the
//    next page opened and its browsers reloaded every --cycle ms, an update
//    check after each round of the pages; the PSS taken every --sample seconds
//    in two phases of --long / 2 seconds each. The client idles as long as in
//    1 (at least 15 s, every pop-up closed by then) on its welcome page before
//    the run, with every page opened once, after the first phase (the warm-up:
//    pop-ups, reloads and checks done a first time) and after the second:
//    growth is the memory after the second phase against the memory after the
//    first, in the same process (what a pop-up, worker or browser left behind
//    adds up phase after phase; what the activity itself holds is given back
//    or stays the same). The memory after is compared with the baseline as
//    well. How the memory moves during the run is printed too: the end of the
//    run (its last fifth) against the state after the warm-up (the fifth after
//    the first quarter), and the idle memory before any activity.
//
//   bench_memory [--rounds N] [--idle SECONDS] [--long SECONDS] [--period MS]
//                [--cycle MS] [--notice-every MS] [--sample SECONDS] [--account NAME]
// Needs a display and a D-Bus session (bench/run runs it through scripts/session).

#include "bench/BenchFigures.h"
#include "bench/ClientBench.h"
#include "bench/ClientSession.h"
#include "bench/ProcessTree.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using ClientSession::WaitFor;

void Idle(int ms)
{
    WaitFor([] { return false; }, ms);
}

// One program under measurement: started, its standard output read line by
// line, its process tree killed at the end.
class Program {
public:
    Program(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] {
            FPending += FProcess.readAllStandardOutput();
            qsizetype nl;
            while ((nl = FPending.indexOf('\n')) >= 0) {
                FLines << QString::fromUtf8(FPending.left(nl).trimmed());
                FPending.remove(0, nl + 1);
            }
        });
        QObject::connect(&FProcess, &QProcess::readyReadStandardError, [this] {
            FErrors += FProcess.readAllStandardError();
            if (FErrors.size() > 8000)
                FErrors = FErrors.right(4000);
        });
        FProcess.start(program, args);
        FProcess.waitForStarted(10000);
    }
    ~Program()
    {
        if (FProcess.state() == QProcess::Running) {
            ClientSession::KillTree(FProcess.processId());
            FProcess.waitForFinished(10000);
        }
    }
    bool Running() const { return FProcess.state() == QProcess::Running; }
    qint64 Pid() const { return FProcess.processId(); }
    const QStringList &Lines() const { return FLines; }
    int CountLines(const QString &prefix) const
    {
        return int(std::count_if(FLines.cbegin(), FLines.cend(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
    bool HasLine(const QString &prefix) const
    {
        return std::any_of(FLines.cbegin(), FLines.cend(), [&](const QString &l) { return l.startsWith(prefix); });
    }
    // The first line starting with one of prefixes, or after ms; false when
    // the program ended, timed out or said it failed.
    bool WaitLine(const QString &prefix, int ms)
    {
        WaitFor([&] { return HasLine(prefix) || HasLine(QStringLiteral("failed:")) || !Running(); }, ms);
        return HasLine(prefix) && Running();
    }
    QString Output() const
    {
        return FLines.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(FErrors.right(3000));
    }

private:
    QProcess FProcess;
    QByteArray FPending, FErrors;
    QStringList FLines;
};

struct Sample {
    double seconds = 0, treeMiB = 0, mainMiB = 0;
    int processes = 0, threads = 0;
};

// The number of threads of a process (0 when it is gone).
int Threads(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return 0;
}

Sample Take(qint64 pid, double seconds)
{
    Sample s;
    s.seconds = seconds;
    s.treeMiB = ProcessTree::TreePssMiB(pid, &s.processes);
    s.mainMiB = double(ProcessTree::PssKiB(pid)) / 1024.0;
    s.threads = Threads(pid);
    return s;
}

// Least-squares slope of the tree PSS over time, MiB a minute.
double SlopePerMinute(const QList<Sample> &samples)
{
    const double n = double(samples.size());
    if (n < 2)
        return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : samples) {
        sx += s.seconds;
        sy += s.treeMiB;
        sxx += s.seconds * s.seconds;
        sxy += s.seconds * s.treeMiB;
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0.0 : (n * sxy - sx * sy) / d * 60.0;
}

QList<double> Tree(const QList<Sample> &samples)
{
    QList<double> out;
    for (const Sample &s : samples)
        out << s.treeMiB;
    return out;
}

QList<double> Main(const QList<Sample> &samples)
{
    QList<double> out;
    for (const Sample &s : samples)
        out << s.mainMiB;
    return out;
}

// Where the memory is: PSS by kind of process ("main", the engine's "renderer",
// "gpu-process", "zygote", "utility" ...), largest first.
QString Breakdown(qint64 root)
{
    QMap<QString, QPair<double, int>> kinds;
    for (qint64 pid : ProcessTree::WithDescendants(root)) {
        QString kind = QStringLiteral("main");
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid != root && f.open(QIODevice::ReadOnly)) {
            // The engine's helpers may rewrite their command line as one text.
            QByteArray line = f.readAll();
            line.replace('\0', ' ');
            const qsizetype at = line.indexOf("--type=");
            kind = at < 0 ? QStringLiteral("other")
                          : QString::fromLatin1(line.mid(at + 7, line.indexOf(' ', at) - at - 7));
        }
        kinds[kind].first += double(ProcessTree::PssKiB(pid)) / 1024.0;
        kinds[kind].second += 1;
    }
    QList<QPair<double, QString>> order;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        order << qMakePair(it.value().first, QStringLiteral("%1 %2 MiB (%3)")
                                                 .arg(it.key())
                                                 .arg(it.value().first, 0, 'f', 1)
                                                 .arg(it.value().second));
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList parts;
    for (const auto &o : std::as_const(order))
        parts << o.second;
    return parts.join(QStringLiteral(", "));
}

// The addresses the client's browsers ended at ("url ..." lines).
QStringList Addresses(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.startsWith(QStringLiteral("url ")))
            out << l.mid(4);
    return out;
}

int Browsers(const QStringList &lines)
{
    for (const QString &l : lines)
        if (l.startsWith(QStringLiteral("browsers ")))
            return l.mid(9).toInt();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) { return ClientSession::IntOption(args, name, fallback); };
    auto text = [&](const QString &name, const QString &fallback) { return ClientSession::Option(args, name, fallback); };
    const int rounds = std::max(1, option(QStringLiteral("--rounds"), 3));
    const int idleMs = std::max(0, option(QStringLiteral("--idle"), 60)) * 1000;
    const int longMs = std::max(0, option(QStringLiteral("--long"), 180)) * 1000;
    const int periodMs = std::max(1000, option(QStringLiteral("--period"), 1000));
    const int cycleMs = std::max(500, option(QStringLiteral("--cycle"), 3000));
    const int noticeMs = std::max(200, option(QStringLiteral("--notice-every"), 2000));
    const int sampleMs = std::max(1, option(QStringLiteral("--sample"), 5)) * 1000;
    const QString account = text(QStringLiteral("--account"), QStringLiteral("demo"));
    QTextStream out(stdout);
    TClientBench bench;
    if (const QString error = bench.Prepare(TClientBench::WebApplications); !error.isEmpty()) {
        out << "bench_memory: " << error << Qt::endl;
        return 1;
    }
    DevServerProcess &server = bench.server;
    const QString &client = bench.client, &plain = bench.plain;
    const QProcessEnvironment &env = bench.env;

    // The web link that signs in: "Kavo:" and Base64 of the account and the
    // password's digest (as the service's pages make it) joined by "#".
    const QByteArray digest = QCryptographicHash::hash("demo1234", QCryptographicHash::Md5).toHex();
    const QString link = QStringLiteral("Kavo:") + QString::fromLatin1((account.toUtf8() + '#' + digest).toBase64());
    using namespace BenchFigures;

    // ---- signed in, every page opened once, idle ----------------------------------------
    QList<double> oursPss, plainPss;
    int oursProcesses = 0, plainProcesses = 0, browsers = 0;
    QStringList addresses;
    QString oursWhere, plainWhere;
    for (int round = 0; round < rounds; ++round) {
        double ours = 0, base = 0;
        // The client first in every round: the baseline shows what it ended at.
        for (int attempt = 0; attempt < 2 && ours == 0; ++attempt) {
            Program p(client, {link, QStringLiteral("--measure-pages")}, env);
            if (!p.WaitLine(QStringLiteral("visited"), 240000)) {
                out << "bench_memory: Ventrell did not open its pages:\n" << p.Output() << Qt::endl;
                continue;
            }
            addresses = Addresses(p.Lines());
            browsers = Browsers(p.Lines());
            Idle(idleMs);
            if (p.Running()) {
                ours = ProcessTree::TreePssMiB(p.Pid(), &oursProcesses);
                oursWhere = Breakdown(p.Pid());
            }
        }
        if (ours == 0 || addresses.isEmpty()) {
            out << "bench_memory: no measurement of the client" << Qt::endl;
            return 1;
        }
        for (int attempt = 0; attempt < 2 && base == 0; ++attempt) {
            Program p(plain, addresses, env);
            if (!p.WaitLine(QStringLiteral("loaded"), 120000)) {
                out << "bench_memory: plain-webengine did not load its pages:\n" << p.Output() << Qt::endl;
                continue;
            }
            Idle(idleMs);
            if (p.Running()) {
                base = ProcessTree::TreePssMiB(p.Pid(), &plainProcesses);
                plainWhere = Breakdown(p.Pid());
            }
        }
        if (base == 0) {
            out << "bench_memory: no measurement of the baseline" << Qt::endl;
            return 1;
        }
        oursPss << ours;
        plainPss << base;
        out << QStringLiteral("round %1: Ventrell %2 MiB in %3 processes; plain %4 MiB in %5 processes")
                   .arg(round + 1)
                   .arg(ours, 0, 'f', 1)
                   .arg(oursProcesses)
                   .arg(base, 0, 'f', 1)
                   .arg(plainProcesses)
            << Qt::endl;
        out << QStringLiteral("  Ventrell: %1\n  plain:    %2").arg(oursWhere, plainWhere) << Qt::endl;
    }
    out << QStringLiteral("pages shown (%1 of the client's %2 browsers):").arg(addresses.size()).arg(browsers)
        << Qt::endl;
    for (const QString &a : std::as_const(addresses))
        out << "  " << a << Qt::endl;
    out << QStringLiteral("memory signed in, every page opened, idle %1 s (PSS, median of %2): Ventrell %3 MiB in "
                          "%4 processes (%5), plain program %6 MiB in %7 processes (%8)")
               .arg(idleMs / 1000)
               .arg(rounds)
               .arg(Median(oursPss), 0, 'f', 1)
               .arg(oursProcesses)
               .arg(Spread(oursPss))
               .arg(Median(plainPss), 0, 'f', 1)
               .arg(plainProcesses)
               .arg(Spread(plainPss))
        << Qt::endl;

    // ---- the long run ---------------------------------------------------------------------
    QList<Sample> samples;
    int notices = 0, pageRounds = 0;
    qint64 polls = 0;
    const int settleMs = std::max(idleMs, 15000);
    Sample before, warm, after;
    QString beforeWhere, warmWhere, afterWhere;
    {
        const QStringList longArgs{link,
                                   QStringLiteral("--measure-pages"),
                                   QStringLiteral("--measure-cycle"),
                                   QString::number(cycleMs),
                                   QStringLiteral("--measure-for"),
                                   QString::number(std::max(1, longMs / 2000)),
                                   QStringLiteral("--measure-phases"),
                                   QStringLiteral("2"),
                                   QStringLiteral("--measure-pause"),
                                   QString::number(settleMs / 1000 + 5),
                                   QStringLiteral("--worker-period"),
                                   QString::number(periodMs)};
        Program p(client, longArgs, env);
        if (!p.WaitLine(QStringLiteral("visited"), 240000)) {
            out << "bench_memory: Ventrell did not open its pages for the long run:\n" << p.Output() << Qt::endl;
            return 1;
        }
        // Idle before the run (the client starts cycling 5 s later).
        Idle(settleMs);
        before = Take(p.Pid(), 0);
        beforeWhere = Breakdown(p.Pid());
        if (!p.WaitLine(QStringLiteral("cycling"), 60000)) {
            out << "bench_memory: Ventrell did not start the long run:\n" << p.Output() << Qt::endl;
            return 1;
        }
        const auto idles = [&p] { return p.CountLines(QStringLiteral("idle")); };
        // The client puts a "/" after the notice service's address.
        const auto pollCount = [&server] {
            return server.RequestCount(QStringLiteral("/notice//getUnMessage"))
                + server.RequestCount(QStringLiteral("/notice/getUnMessage"));
        };
        const int pollsBefore = pollCount();
        QElapsedTimer clock;
        clock.start();
        qint64 nextNotice = 0, nextSample = 0;
        qint64 idleFrom = -1, idleFor = 0;
        // Until the client stops cycling the second time (after --long seconds
        // of cycling); between the phases it idles and is measured.
        while (clock.elapsed() < longMs + settleMs + 180000 && p.Running() && !p.HasLine(QStringLiteral("failed:"))
               && idles() < 2) {
            if (idles() == 1 && idleFrom < 0) {
                idleFrom = clock.elapsed();
                Idle(settleMs);
                warm = Take(p.Pid(), 0);
                warmWhere = Breakdown(p.Pid());
                WaitFor([&] { return p.CountLines(QStringLiteral("cycling")) >= 2 || !p.Running(); }, 60000);
                idleFor = clock.elapsed() - idleFrom;
            }
            const qint64 now = clock.elapsed() - idleFor;
            if (now >= nextNotice) {
                ++notices;
                DevServerProcess::Post(server.WebBase() + QStringLiteral("/notice/_push"),
                                       {{QStringLiteral("username"), account},
                                        {QStringLiteral("content"),
                                         QString::fromUtf8("您有一条新消息：第 %1 条测试通知。").arg(notices)},
                                        {QStringLiteral("link"), QStringLiteral("about:blank")},
                                        {QStringLiteral("is_hide"), QStringLiteral("1")}});
                nextNotice += noticeMs;
            }
            if (now >= nextSample) {
                samples << Take(p.Pid(), double(now) / 1000.0);
                nextSample += sampleMs;
            }
            Idle(int(std::max<qint64>(50, std::min(nextNotice, nextSample) - now)));
        }
        if (!p.Running() || idles() < 2 || warm.treeMiB == 0) {
            out << "bench_memory: the long run ended early:\n" << p.Output() << Qt::endl;
            return 1;
        }
        samples << Take(p.Pid(), double(clock.elapsed() - idleFor) / 1000.0);
        polls = pollCount() - pollsBefore;
        Idle(settleMs);
        if (!p.Running()) {
            out << "bench_memory: the client ended after the long run:\n" << p.Output() << Qt::endl;
            return 1;
        }
        after = Take(p.Pid(), 0);
        afterWhere = Breakdown(p.Pid());
        for (const QString &l : p.Lines())
            if (l.startsWith(QStringLiteral("round ")))
                pageRounds = l.mid(6).toInt();
    }
    if (samples.size() < 10) {
        out << "bench_memory: too few samples in the long run (make it longer)" << Qt::endl;
        return 1;
    }
    for (int i = 0; i < samples.size(); i += std::max<qsizetype>(1, samples.size() / 12))
        out << QStringLiteral("  at %1 s: %2 MiB in %3 processes (main process %4 MiB, %5 threads)")
                   .arg(samples[i].seconds, 0, 'f', 0)
                   .arg(samples[i].treeMiB, 0, 'f', 1)
                   .arg(samples[i].processes)
                   .arg(samples[i].mainMiB, 0, 'f', 1)
                   .arg(samples[i].threads)
            << Qt::endl;
    const double total = samples.last().seconds;
    QList<Sample> afterWarmUp, end, lastHalf;
    for (const Sample &s : std::as_const(samples)) {
        if (s.seconds >= total * 0.25 && s.seconds < total * 0.45)
            afterWarmUp << s;
        if (s.seconds >= total * 0.8)
            end << s;
        if (s.seconds >= total * 0.5)
            lastHalf << s;
    }
    const double simulatedMinutes = double(polls) * 30.0 / 60.0;
    out << QStringLiteral("long run: %1 s, %2 notice polls and as many profile refreshes (%3 minutes at the usual "
                          "30 s), %4 notices pushed, %5 rounds of the %6 pages with reloads and update checks")
               .arg(total, 0, 'f', 0)
               .arg(polls)
               .arg(simulatedMinutes, 0, 'f', 0)
               .arg(notices)
               .arg(pageRounds)
               .arg(7)
        << Qt::endl;
    out << QStringLiteral("memory in the long run (PSS, median): after warm-up %1 MiB (%2), at the end %3 MiB (%4); "
                          "main process %5 MiB, then %6 MiB; slope over the last half %7 MiB a minute; %8 then %9 "
                          "processes, %10 then %11 threads in the main process")
               .arg(Median(Tree(afterWarmUp)), 0, 'f', 1)
               .arg(Spread(Tree(afterWarmUp)))
               .arg(Median(Tree(end)), 0, 'f', 1)
               .arg(Spread(Tree(end)))
               .arg(Median(Main(afterWarmUp)), 0, 'f', 1)
               .arg(Median(Main(end)), 0, 'f', 1)
               .arg(SlopePerMinute(lastHalf), 0, 'f', 2)
               .arg(afterWarmUp.isEmpty() ? 0 : afterWarmUp.first().processes)
               .arg(samples.last().processes)
               .arg(afterWarmUp.isEmpty() ? 0 : afterWarmUp.first().threads)
               .arg(samples.last().threads)
        << Qt::endl;
    const auto idleLine = [&](const char *when, const Sample &m, const QString &where) {
        out << QStringLiteral("memory %1 the long run, idle %2 s on the welcome page: Ventrell %3 MiB in %4 processes, "
                              "%5 threads in the main process (%6)")
                   .arg(QLatin1String(when))
                   .arg(settleMs / 1000)
                   .arg(m.treeMiB, 0, 'f', 1)
                   .arg(m.processes)
                   .arg(m.threads)
                   .arg(where)
            << Qt::endl;
    };
    idleLine("before", before, beforeWhere);
    idleLine("half-way through", warm, warmWhere);
    idleLine("after", after, afterWhere);
    out << QStringLiteral("idle after the run / idle before any activity: %1 (whole tree), %2 (main process)")
               .arg(after.treeMiB / before.treeMiB, 0, 'f', 3)
               .arg(after.mainMiB / before.mainMiB, 0, 'f', 3)
        << Qt::endl;

    PrintRatio(out, QStringLiteral("memory signed in, every page opened, Ventrell / plain Qt WebEngine program"),
               Median(oursPss) / Median(plainPss), 1.3, true);
    PrintRatio(out, QStringLiteral("memory after the long run, Ventrell / plain Qt WebEngine program"),
               after.treeMiB / Median(plainPss), 1.3, true);
    // "No growth": idle after the warm-up and idle at the end in the same
    // process differ by a few per cent at most (the engine's garbage
    // collection, the allocator's free lists); what is not freed adds up over
    // the second phase's notices, polls and reloads: a pop-up left behind is
    // at least its window's backing store (260 x 180 pixels, 0.2 MiB), 45 of
    // them 8 MiB (4 % of the main process); a browser left behind a renderer
    // of 15 MiB or more.
    PrintRatio(out, QStringLiteral("memory growth over the long run, idle at the end / idle after the warm-up (whole tree)"),
               after.treeMiB / warm.treeMiB, 1.05, true);
    PrintRatio(out, QStringLiteral("memory growth over the long run, idle at the end / idle after the warm-up (main process)"),
               after.mainMiB / warm.mainMiB, 1.05, true);
    return 0;
}
