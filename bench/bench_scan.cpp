// SPDX-License-Identifier: GPL-2.0-or-later
// The scan engine as the security tab runs it (scan-host: two scans in one run
// through the client's binding) against clamscan, both with the same signature
// folder of a million signatures made here (hash signatures of random data and
// body patterns, a few of them matching planted files) on the same files.
// Rounds are interleaved; figures are medians. Prints the ratios with their goals:
// the first scan (signature load included) against clamscan, the second scan
// against the first, the engine's peak memory against clamscan's, and the longest
// stall of the window thread while the signatures load against 100 ms.
//   bench_scan [--files N] [--rounds N] [--signatures N]

#include "bench/BenchFigures.h"
#include "bench/ClientSession.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// Builds the EICAR test string from three pieces joined at run time, so the full string exists
// only in memory. Each planted ".com" file holds exactly these bytes, and both scanners are
// expected to report it.
QByteArray Eicar()
{
    return QByteArray("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$H+H*";
}

// The outcome of one measured child process, filled in by Measured. On any spawn or wait failure
// it is returned with ok false and the other fields left at zero.
struct Run {
    // True only when the child exited normally with status 0 or 1. clamscan exits with 1 when it
    // finds infected files, so both values count as success.
    bool ok = false;
    // Wall time from just before posix_spawn until wait4 returns, so process start-up is included.
    qint64 ms = 0;
    qint64 peakKb = 0; // the process's largest resident set
    QByteArray out;
};

// Runs a program to its end with its output in a file; the peak resident set of
// that very process comes from wait4.
Run Measured(const QString &program, const QStringList &args, const QProcessEnvironment &env, const QString &outFile)
{
    Run r;
    // The argument and environment strings are kept alive in these vectors. argv and envp only
    // point into their buffers, so these vectors must outlive the posix_spawn call.
    std::vector<QByteArray> argStore{QFile::encodeName(program)}, envStore;
    for (const QString &a : args)
        argStore.push_back(a.toLocal8Bit());
    for (const QString &e : env.toStringList())
        envStore.push_back(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outFile);
    // The child's stdout goes to outFile, truncated on each run, so that a file reused across runs
    // holds only this run's output. stderr is discarded.
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a usable path. clamscan comes from
    // findExecutable, and scan-host is built from the bin folder.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    struct rusage usage {};
    // wait4 rather than waitpid, because it also returns the rusage of exactly this child. That
    // keeps the peak memory apart from the benchmark's own.
    if (::wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.ms = clock.elapsed();
    // On Linux, ru_maxrss is in kilobytes, matching the field's unit.
    r.peakKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    QFile f(outFile);
    if (f.open(QIODevice::ReadOnly))
        r.out = f.readAll();
    return r;
}

// The planted files that clamscan's output names ("<file>: <signature> FOUND").
void NamedByClamscan(const QByteArray &out, const QStringList &planted, QSet<QString> *named)
{
    // Matches "<path>: " as a substring of clamscan's output. Only planted files are looked for;
    // any other name clamscan prints is ignored.
    for (const QString &p : planted)
        if (out.contains(p.toUtf8() + ": "))
            named->insert(p);
}

QByteArray Hex(const QByteArray &bytes) { return bytes.toHex(); }

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) { return ClientSession::IntOption(args, name, fallback); };
    // Lower bounds keep the run meaningful: at least 10 files, 1 round and 1000 signatures,
    // whatever the options say.
    const int files = std::max(10, option(QStringLiteral("--files"), 3000));
    const int rounds = std::max(1, option(QStringLiteral("--rounds"), 3));
    const int signatures = std::max(1000, option(QStringLiteral("--signatures"), 1000000));
    QTextStream out(stdout);

    // QOR_BIN_DIR, when set, points at the folder holding scan-host, regsvr and the engine
    // library. Otherwise the benchmark's own folder is used.
    const QString bin = qEnvironmentVariable("QOR_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString clamscan = QStandardPaths::findExecutable(QStringLiteral("clamscan"));
    if (clamscan.isEmpty()) {
        out << "bench_scan: clamscan is not installed (Debian package clamav)" << Qt::endl;
        return 1;
    }
    QTemporaryDir home, data, program;
    if (!home.isValid() || !data.isValid() || !program.isValid())
        return 1;

    // A mix like a download folder: small and middle-sized binary blobs, text,
    // copies of programs, archives of the test files, the test string, and files
    // that the generated hash and body signatures name.
    QRandomGenerator gen(7);
    // Real executables copied into the data as harmless binaries. They are never added to planted.
    const QStringList programs{QStringLiteral("/usr/bin/ls"), QStringLiteral("/usr/bin/cp"),
                               QStringLiteral("/usr/bin/env"), QStringLiteral("/usr/bin/sort")};
    const QStringList archives{QStringLiteral("/usr/share/clamav-testfiles/clam.zip"),
                               QStringLiteral("/usr/share/clamav-testfiles/clam.tar.gz"),
                               QStringLiteral("/usr/share/clamav-testfiles/clam.7z")};
    const auto randomBlock = [&gen](int size) {
        QByteArray block(size, Qt::Uninitialized);
        gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        return block;
    };
    QStringList planted;
    QList<QByteArray> md5Lines, sha256Lines, bodyLines;
    for (int i = 0; i < files; ++i) {
        // Files are spread over 40 subfolders by i % 40. For example, i = 123 becomes d3/f123.
        const QString sub = data.filePath(QStringLiteral("d%1").arg(i % 40));
        QDir().mkpath(sub);
        const QString name = sub + QStringLiteral("/f%1").arg(i);
        const auto write = [](const QString &file, const QByteArray &bytes) {
            QFile f(file);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        // Within each block of 500 files, slot 7 is an EICAR file and slot 11 an archive. Slots
        // 13, 17 and 19 are named by an MD5, a SHA-256 and a body signature. With 3000 files this
        // plants 6 of each, 30 files in all when the archives exist.
        const int slot = i % 500;
        if (slot == 7) {
            write(name + QStringLiteral(".com"), Eicar());
            planted << name + QStringLiteral(".com");
        } else if (slot == 11 && QFile::exists(archives.at((i / 500) % archives.size()))) {
            QFile::copy(archives.at((i / 500) % archives.size()), name + QStringLiteral(".arc"));
            planted << name + QStringLiteral(".arc");
        } else if (slot == 13 || slot == 17 || slot == 19) {
            // bounded(low, high) excludes high, so the block is 4096 bytes up to just under 64
            // KiB. That always leaves room for the 24-byte pattern.
            QByteArray block = randomBlock(int(gen.bounded(4096, 64 * 1024)));
            const QString file = name + QStringLiteral(".dat");
            const QByteArray size = QByteArray::number(block.size());
            const QByteArray sig = "Qor.Bench.Planted" + QByteArray::number(i);
            if (slot == 13) {
                // Hash lines follow the ClamAV layout hash:size:name. The hash is taken here,
                // before the write, over exactly the bytes written.
                md5Lines << Hex(QCryptographicHash::hash(block, QCryptographicHash::Md5)) + ':' + size + ':' + sig;
            } else if (slot == 17) {
                sha256Lines << Hex(QCryptographicHash::hash(block, QCryptographicHash::Sha256)) + ':' + size + ':' + sig;
            } else {
                // A body pattern somewhere inside.
                const QByteArray pattern = randomBlock(24);
                // The start is drawn from [0, size - 24), so the 24 bytes always fit inside the
                // block.
                block.replace(int(gen.bounded(0, int(block.size()) - 24)), 24, pattern);
                // An ndb line of the form name:target:offset:hex, with target 0 (any file) and
                // offset * (anywhere).
                bodyLines << sig + ":0:*:" + Hex(pattern);
            }
            write(file, block);
            planted << file;
        } else if (i % 50 == 3) {
            // i % 50 == 3 never coincides with slots 7, 11, 13, 17 or 19. The program copies
            // therefore never displace a planted file.
            QFile::copy(programs.at(i % programs.size()), name + QStringLiteral(".bin"));
        } else {
            QByteArray block = randomBlock(int(gen.bounded(512, 64 * 1024)));
            // Every third filler file becomes one repeated letter. For example, i = 30 is filled
            // with 'e' ('a' + 30 % 26).
            if (i % 3 == 0)
                block.fill(char('a' + i % 26));
            write(name + QStringLiteral(".dat"), block);
        }
    }

    // The signature folder: the engine's shipped signatures and the generated ones,
    // beside a copy of the engine library (its signature folder is the one beside it).
    QElapsedTimer made;
    made.start();
    // The folder is named after the library and sits beside it, in the same temporary folder.
    const QString db = program.filePath(QStringLiteral("GuardEngineQor.db"));
    QDir().mkpath(db);
    // The engine's shipped body signatures go in first, beside the generated files.
    QFile::copy(bin + QStringLiteral("/GuardEngineQor.db/qor.ndb"), db + QStringLiteral("/qor.ndb"));
    const QString library = program.filePath(QStringLiteral("GuardEngineQor.so"));
    if (!ClientSession::CopyProgram(bin + QStringLiteral("/GuardEngineQor.so"), library)) {
        out << "bench_scan: the engine library could not be copied" << Qt::endl;
        return 1;
    }
    {
        // The planted lines and two more are taken off the requested count. With 1,000,000
        // signatures and 18 planted lines, generated is 999,980. That splits into 99,998 bodies,
        // 299,994 SHA-256 lines and 599,988 MD5 lines.
        const int generated = signatures - int(md5Lines.size() + sha256Lines.size() + bodyLines.size()) - 2;
        const int bodies = generated / 10, sha256s = generated * 3 / 10, md5s = generated - bodies - sha256s;
        // Writes count generated lines, then the planted lines at the end. The buffer goes to disk
        // whenever it passes 1 MiB. The result reflects the final write and the flush.
        const auto writeDb = [&](const QString &name, QList<QByteArray> lines, int count, auto makeLine) {
            QFile f(db + QLatin1Char('/') + name);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            QByteArray chunk;
            for (int i = 0; i < count; ++i) {
                chunk += makeLine(i);
                chunk += '\n';
                if (chunk.size() > (1 << 20)) {
                    f.write(chunk);
                    chunk.clear();
                }
            }
            for (const QByteArray &l : lines)
                chunk += l + '\n';
            return f.write(chunk) == chunk.size() && f.flush();
        };
        const bool written =
            writeDb(QStringLiteral("bench.hdb"), md5Lines, md5s, [&](int i) {
                // A random 16-byte hash with a random size from 1000 up to 2^24. It is meant to
                // name no file in the data.
                return Hex(randomBlock(16)) + ':' + QByteArray::number(gen.bounded(1000, 1 << 24)) + ":Qor.Bench.Md5."
                       + QByteArray::number(i);
            })
            && writeDb(QStringLiteral("bench.hsb"), sha256Lines, sha256s, [&](int i) {
                   return Hex(randomBlock(32)) + ':' + QByteArray::number(gen.bounded(1000, 1 << 24))
                          + ":Qor.Bench.Sha256." + QByteArray::number(i);
               })
            && writeDb(QStringLiteral("bench.ndb"), bodyLines, bodies, [&](int i) {
                   // Body patterns of 16 to 32 random bytes, the length cycling with i % 5. For
                   // example, i = 3 gives 28 bytes.
                   return "Qor.Bench.Body." + QByteArray::number(i) + ":0:*:" + Hex(randomBlock(16 + 4 * (i % 5)));
               });
        if (!written) {
            out << "bench_scan: the signature folder could not be written" << Qt::endl;
            return 1;
        }
    }
    out << "signatures: " << signatures << " made in " << made.elapsed() << " ms" << Qt::endl;

    // HOME and the XDG folders point into the temporary home. Registration and both scanners
    // therefore see none of the user's settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), home.filePath(QStringLiteral("system")));
    {
        QProcess reg;
        reg.setProcessEnvironment(env);
        // The copied library is registered with regsvr, given the /s option, and is allowed 60
        // seconds. A nonzero exit code ends the benchmark.
        reg.start(bin + QStringLiteral("/regsvr"), {library, QStringLiteral("/s")});
        if (!reg.waitForFinished(60000) || reg.exitCode() != 0) {
            out << "bench_scan: the engine could not be registered" << Qt::endl;
            return 1;
        }
    }
    if (QDir(QStringLiteral("/var/lib/clamav")).exists() && !QDir(QStringLiteral("/var/lib/clamav")).isEmpty(QDir::Files))
        out << "note: the system signature folder is present; the engine loads it as well" << Qt::endl;

    QList<double> theirMs, theirKb, firstMs, secondMs, ourKb, stalls;
    const QString outFile = home.filePath(QStringLiteral("out.txt"));
    // Each round runs clamscan and then scan-host back to back, so drift in the machine affects
    // both alike. Both write to the same outFile in turn.
    for (int r = 0; r < rounds; ++r) {
        // -d limits clamscan to the generated folder. --infected and --no-summary leave only the
        // FOUND lines.
        const Run theirs = Measured(clamscan, {QStringLiteral("--no-summary"), QStringLiteral("--infected"),
                                               QStringLiteral("-r"), QStringLiteral("-d"), db, data.path()},
                                    env, outFile);
        // scan-host is asked for two scans in one process. The second scan runs with the
        // signatures already loaded.
        const Run ours = Measured(bin + QStringLiteral("/scan-host"),
                                  {QStringLiteral("--path"), data.path(), QStringLiteral("--scans"), QStringLiteral("2")},
                                  env, outFile);
        if (!theirs.ok || !ours.ok) {
            // The message names scan-host only when clamscan succeeded. When both fail, it names
            // clamscan.
            out << "bench_scan: a scanner failed (" << (theirs.ok ? "scan-host" : "clamscan") << ")" << Qt::endl;
            return 1;
        }
        // Both scanners must name the same planted files; the second scan as the first.
        QSet<QString> byThem, byFirst, bySecond;
        NamedByClamscan(theirs.out, planted, &byThem);
        QByteArray first, second;
        // The -1 defaults survive when a SCAN or STALL line is missing. The check below then
        // rejects the round.
        qint64 ms1 = -1, ms2 = -1, stall = -1;
        // scan-host reports "FOUND <scan> ...", "SCAN <scan> <ms>" and "STALL <ms>" lines. Any
        // SCAN line whose number is not 1 fills ms2.
        for (const QByteArray &line : ours.out.split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (line.startsWith("FOUND 1 "))
                first += line + '\n';
            else if (line.startsWith("FOUND 2 "))
                second += line + '\n';
            else if (line.startsWith("SCAN ") && w.size() >= 3)
                (w[1] == "1" ? ms1 : ms2) = w[2].toLongLong();
            else if (line.startsWith("STALL ") && w.size() >= 2)
                stall = w[1].toLongLong();
        }
        for (const QString &p : std::as_const(planted)) {
            // A planted file counts as found in a scan when that scan's FOUND lines hold " -
            // <path>|--|".
            const QByteArray tail = " - " + p.toUtf8() + "|--|";
            if (first.contains(tail))
                byFirst.insert(p);
            if (second.contains(tail))
                bySecond.insert(p);
        }
        // The counts are printed once, from the first round. Every round must still pass the check
        // below.
        if (r == 0)
            out << "files: " << files << ", planted: " << planted.size() << ", found by clamscan: " << byThem.size()
                << ", by the first scan: " << byFirst.size() << ", by the second: " << bySecond.size() << Qt::endl;
        // A round is accepted only when all three sets are equal and contain every planted file,
        // and all three timings were reported.
        if (byThem != byFirst || byFirst != bySecond || byThem.size() != planted.size() || ms1 < 0 || ms2 < 0
            || stall < 0) {
            out << "bench_scan: the scanners disagree on the planted files" << Qt::endl;
            return 1;
        }
        theirMs << double(theirs.ms);
        theirKb << double(theirs.peakKb);
        firstMs << double(ms1);
        secondMs << double(ms2);
        ourKb << double(ours.peakKb);
        stalls << double(stall);
    }
    using BenchFigures::Median;
    using BenchFigures::Spread;
    // Peak memory is kept in kB and divided by 1024 for MB. For example, 512000 kB prints as 500
    // MB.
    out << "medians of " << rounds << " (spread): clamscan " << Median(theirMs) << " ms (" << Spread(theirMs, 0)
        << "), peak " << Median(theirKb) / 1024.0 << " MB (" << Spread(theirKb, 0) << " kB)" << Qt::endl;
    out << "  engine: first scan " << Median(firstMs) << " ms (" << Spread(firstMs, 0) << "), second scan "
        << Median(secondMs) << " ms (" << Spread(secondMs, 0) << "), peak " << Median(ourKb) / 1024.0 << " MB ("
        << Spread(ourKb, 0) << " kB), longest stall while loading " << Median(stalls) << " ms ("
        << Spread(stalls, 0) << ")" << Qt::endl;
    // Each ratio is printed with its goal as the fourth argument: 1.0 against clamscan, 0.2 for
    // the second scan against the first, 1.1 for memory, and 1.0 for the stall measured in units
    // of 100 ms.
    BenchFigures::PrintRatio(out, QStringLiteral("first scan, signatures loaded / clamscan"),
                             Median(firstMs) / Median(theirMs), 1.0, true);
    BenchFigures::PrintRatio(out, QStringLiteral("second scan / first scan"), Median(secondMs) / Median(firstMs), 0.2,
                             true);
    BenchFigures::PrintRatio(out, QStringLiteral("engine peak memory / clamscan"), Median(ourKb) / Median(theirKb), 1.1,
                             true);
    BenchFigures::PrintRatio(out, QStringLiteral("window stall while signatures load / 100 ms"),
                             Median(stalls) / 100.0, 1.0, true);
    return 0;
}
