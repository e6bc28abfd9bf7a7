// SPDX-License-Identifier: GPL-2.0-or-later
// What the client costs while nothing happens: Ventrell (against a local
// qor-devserver) idle on its welcome page, signed out and signed in, against
// the plain Qt WebEngine program plain-webengine showing the same welcome page.
// Over --idle seconds (at least 30) after --settle seconds, it counts the
// context switches of every thread of the whole process tree (voluntary and
// not, /proc/PID/task/TID/status; the browser engine's helper processes
// included) and the processor time they used (/proc/PID/task/TID/stat). The
// client runs with the profile refresh and the notice poller at their usual
// 30 s. The threads that woke most are listed by process kind and name.
//   bench_idle [--rounds N] [--idle SECONDS] [--settle SECONDS] [--account NAME]
// Needs a display and a D-Bus session (bench/run runs it through scripts/session).

#include "bench/BenchFigures.h"
#include "bench/ClientBench.h"
#include "bench/ClientSession.h"
#include "bench/ProcessTree.h"
#include "tests/support/DevServerProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

using ClientSession::WaitFor;

// One thread's counters.
struct Task {
    QString name; // "<process kind>/<thread name>"
    qint64 switches = 0;
    qint64 ticks = 0; // user and system time, clock ticks
};

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "main" for the program itself, else the engine helper's --type.
QString Kind(qint64 pid, qint64 root)
{
    if (pid == root)
        return QStringLiteral("main");
    QByteArray line = ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
    line.replace('\0', ' ');
    const qsizetype at = line.indexOf("--type=");
    return at < 0 ? QStringLiteral("other") : QString::fromLatin1(line.mid(at + 7, line.indexOf(' ', at) - at - 7));
}

// Every thread of the tree under root, by "pid/tid".
QHash<QString, Task> Snapshot(qint64 root)
{
    QHash<QString, Task> tasks;
    for (qint64 pid : ProcessTree::WithDescendants(root)) {
        const QString kind = Kind(pid, root);
        const QString folder = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &tid : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString base = folder + QLatin1Char('/') + tid;
            Task t;
            t.name = kind + QLatin1Char('/') + QString::fromUtf8(ReadAll(base + QStringLiteral("/comm")).trimmed());
            for (const QByteArray &line : ReadAll(base + QStringLiteral("/status")).split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                    t.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            const QByteArray stat = ReadAll(base + QStringLiteral("/stat"));
            // "tid (name) state ...": utime and stime are fields 14 and 15.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                t.ticks = fields[11].toLongLong() + fields[12].toLongLong();
            tasks.insert(QString::number(pid) + QLatin1Char('/') + tid, t);
        }
    }
    return tasks;
}

struct Figures {
    bool ok = false;
    double switchesPerSecond = 0, cpuPercent = 0;
    int processes = 0, threads = 0;
    QString wakers; // the threads that woke most
    QString output;
};

// The difference between two snapshots over seconds. A thread begun in between
// counts from nothing; one that ended counts as last seen (the snapshots after
// the first are taken every second and merged).
Figures Difference(const QHash<QString, Task> &before, const QHash<QString, Task> &after, double seconds)
{
    Figures f;
    qint64 switches = 0, ticks = 0;
    QHash<QString, qint64> byName;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const Task old = before.value(it.key());
        const qint64 s = it.value().switches - old.switches;
        switches += s;
        ticks += it.value().ticks - old.ticks;
        byName[it.value().name] += s;
    }
    f.switchesPerSecond = double(switches) / seconds;
    f.cpuPercent = double(ticks) / double(::sysconf(_SC_CLK_TCK)) / seconds * 100.0;
    f.threads = int(after.size());
    QList<QPair<qint64, QString>> order;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.value() > 0)
            order << qMakePair(it.value(), it.key());
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(order.size(), 8); ++i)
        parts << QStringLiteral("%1 %2/s").arg(order[i].second).arg(double(order[i].first) / seconds, 0, 'f', 2);
    f.wakers = parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
    f.ok = true;
    return f;
}

// Starts program, waits for its "painted" line and for ready() (when given),
// settles, then measures the idle process tree over idleMs.
Figures Measure(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                const std::function<bool()> &ready, int settleMs, int idleMs)
{
    Figures f;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray output;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { output += p.readAllStandardOutput(); });
    QObject::connect(&p, &QProcess::readyReadStandardError, [&] {
        output += p.readAllStandardError();
        if (output.size() > 16000)
            output = output.right(8000);
    });
    p.start(program, args);
    const auto running = [&p] { return p.state() == QProcess::Running; };
    if (p.waitForStarted(10000)
        && WaitFor([&] { return output.contains("painted\n") || !running(); }, 120000) && running()
        && (!ready || WaitFor([&] { return ready() || !running(); }, 120000)) && running()) {
        WaitFor([] { return false; }, settleMs);
        const QHash<QString, Task> before = Snapshot(p.processId());
        QHash<QString, Task> after = before;
        QElapsedTimer clock;
        clock.start();
        // Reading /proc does not wake the program; a thread that lives for
        // less than a second between two looks is missed.
        while (running() && clock.elapsed() < idleMs) {
            WaitFor([&] { return !running(); }, int(std::min<qint64>(1000, idleMs - clock.elapsed())));
            after.insert(Snapshot(p.processId()));
        }
        if (running()) {
            f = Difference(before, after, double(clock.nsecsElapsed()) / 1e9);
            f.processes = int(ProcessTree::WithDescendants(p.processId()).size());
        }
    }
    if (running()) {
        ClientSession::KillTree(p.processId());
        p.waitForFinished(10000);
    }
    f.output = QString::fromUtf8(output.right(4000));
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) { return ClientSession::IntOption(args, name, fallback); };
    const int rounds = std::max(1, option(QStringLiteral("--rounds"), 1));
    const int idleMs = std::max(30, option(QStringLiteral("--idle"), 30)) * 1000;
    const int settleMs = std::max(0, option(QStringLiteral("--settle"), 15)) * 1000;
    const QString account = ClientSession::Option(args, QStringLiteral("--account"), QStringLiteral("demo"));
    QTextStream out(stdout);
    TClientBench bench;
    if (const QString error = bench.Prepare(TClientBench::WebApplications); !error.isEmpty()) {
        out << "bench_idle: " << error << Qt::endl;
        return 1;
    }
    DevServerProcess &server = bench.server;
    const QProcessEnvironment &env = bench.env;

    // A first run unpacks the client's pages and fills the caches; not counted.
    const QStringList signedOut{QStringLiteral("--report-painted")};
    if (!Measure(bench.client, signedOut, env, {}, 0, 0).ok) {
        out << "bench_idle: Ventrell did not start" << Qt::endl;
        return 1;
    }
    const QString page = bench.programDir.filePath(QStringLiteral("report/default.html"));
    const QStringList plainArgs{QFileInfo::exists(page) ? page : QStringLiteral("about:blank")};

    // The web link that signs in: "Kavo:" and Base64 of the account and the
    // password's digest joined by "#". Signed in once the sign-in has fetched
    // the product count (its last step).
    const QByteArray digest = QCryptographicHash::hash("demo1234", QCryptographicHash::Md5).toHex();
    const QString link = QStringLiteral("Kavo:") + QString::fromLatin1((account.toUtf8() + '#' + digest).toBase64());
    const QStringList signedIn{link, QStringLiteral("--report-painted")};
    const auto signInDone = [&server] {
        for (const DevServerProcess::Request &r : server.Requests().requests)
            if (r.target.contains(QLatin1String("getProductCount")))
                return true;
        return false;
    };

    using namespace BenchFigures;
    QList<double> outSw, outCpu, inSw, inCpu, plainSw, plainCpu;
    Figures lastOut, lastIn, lastPlain;
    const auto run = [&](const char *what, const QString &program, const QStringList &programArgs,
                         const std::function<bool()> &ready, QList<double> &sw, QList<double> &cpu, Figures &last) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            server.Reset();
            const Figures f = Measure(program, programArgs, env, ready, settleMs, idleMs);
            if (!f.ok) {
                out << "bench_idle: no measurement of " << what << ":\n" << f.output << Qt::endl;
                continue;
            }
            sw << f.switchesPerSecond;
            cpu << f.cpuPercent;
            last = f;
            out << QStringLiteral("  %1: %2 switches/s, CPU %3 %, %4 processes, %5 threads; most: %6")
                       .arg(QLatin1String(what))
                       .arg(f.switchesPerSecond, 0, 'f', 2)
                       .arg(f.cpuPercent, 0, 'f', 3)
                       .arg(f.processes)
                       .arg(f.threads)
                       .arg(f.wakers)
                << Qt::endl;
            return true;
        }
        return false;
    };
    for (int round = 0; round < rounds; ++round) {
        out << QStringLiteral("round %1 (idle %2 s after %3 s):").arg(round + 1).arg(idleMs / 1000).arg(settleMs / 1000)
            << Qt::endl;
        if (!run("Ventrell signed out", bench.client, signedOut, {}, outSw, outCpu, lastOut)
            || !run("Ventrell signed in", bench.client, signedIn, signInDone, inSw, inCpu, lastIn)
            || !run("plain program", bench.plain, plainArgs, {}, plainSw, plainCpu, lastPlain))
            return 1;
    }
    out << QStringLiteral("idle (median of %1): Ventrell signed out %2 switches/s (%3), CPU %4 % of a core; signed in "
                          "%5 switches/s (%6), CPU %7 %; plain program %8 switches/s (%9), CPU %10 %")
               .arg(rounds)
               .arg(Median(outSw), 0, 'f', 2)
               .arg(Spread(outSw, 2))
               .arg(Median(outCpu), 0, 'f', 3)
               .arg(Median(inSw), 0, 'f', 2)
               .arg(Spread(inSw, 2))
               .arg(Median(inCpu), 0, 'f', 3)
               .arg(Median(plainSw), 0, 'f', 2)
               .arg(Spread(plainSw, 2))
               .arg(Median(plainCpu), 0, 'f', 3)
        << Qt::endl;
    // Goals in absolute terms: the plain program makes next to none.
    PrintRatio(out, QStringLiteral("idle context switches a second, Ventrell signed out (whole tree)"), Median(outSw), 1.0,
               true);
    PrintRatio(out, QStringLiteral("idle context switches a second, Ventrell signed in (whole tree)"), Median(inSw), 3.0,
               true);
    PrintRatio(out, QStringLiteral("idle CPU, per cent of a core, Ventrell signed out"), Median(outCpu), 0.1, true);
    PrintRatio(out, QStringLiteral("idle CPU, per cent of a core, Ventrell signed in"), Median(inCpu), 0.1, true);
    return 0;
}
