// SPDX-License-Identifier: GPL-2.0-or-later
// qor-scan against clamscan on the same folder with the same signature folder, in
// one run; prints the time ratio qor-scan / clamscan (at most 1.0 is the goal).
//   bench_scan [--files N] [--rounds N]

#include "bench/BenchFigures.h"
#include "bench/ClientSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

QByteArray Eicar()
{
    return QByteArray("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$H+H*";
}

// Runs a program to its end; returns elapsed milliseconds, or -1, and the number of "FOUND" lines.
qint64 Timed(const QString &program, const QStringList &args, const QProcessEnvironment &env, int *found)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(30 * 60 * 1000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1)
        return -1;
    const qint64 ms = clock.elapsed();
    *found = int(p.readAllStandardOutput().count("FOUND"));
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) { return ClientSession::IntOption(args, name, fallback); };
    const int files = std::max(10, option(QStringLiteral("--files"), 3000));
    const int rounds = std::max(1, option(QStringLiteral("--rounds"), 3));
    QTextStream out(stdout);

    const QString bin = qEnvironmentVariable("QOR_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString clamscan = QStandardPaths::findExecutable(QStringLiteral("clamscan"));
    if (clamscan.isEmpty()) {
        out << "bench_scan: clamscan is not installed (Debian package clamav)" << Qt::endl;
        return 1;
    }
    QTemporaryDir home, data;
    if (!home.isValid() || !data.isValid())
        return 1;

    // A mix like a download folder: small and middle-sized binary blobs, text,
    // copies of programs, archives of the test files, and a few test strings.
    QRandomGenerator gen(7);
    const QStringList programs{QStringLiteral("/usr/bin/ls"), QStringLiteral("/usr/bin/cp"),
                               QStringLiteral("/usr/bin/env"), QStringLiteral("/usr/bin/sort")};
    const QStringList archives{QStringLiteral("/usr/share/clamav-testfiles/clam.zip"),
                               QStringLiteral("/usr/share/clamav-testfiles/clam.tar.gz"),
                               QStringLiteral("/usr/share/clamav-testfiles/clam.7z")};
    int planted = 0;
    for (int i = 0; i < files; ++i) {
        const QString sub = data.filePath(QStringLiteral("d%1").arg(i % 40));
        QDir().mkpath(sub);
        const QString name = sub + QStringLiteral("/f%1").arg(i);
        if (i % 500 == 7) {
            QFile f(name + QStringLiteral(".com"));
            if (f.open(QIODevice::WriteOnly))
                f.write(Eicar());
            ++planted;
        } else if (i % 500 == 11) {
            QFile::copy(archives.at((i / 500) % archives.size()), name + QStringLiteral(".arc"));
            ++planted;
        } else if (i % 50 == 3) {
            QFile::copy(programs.at(i % programs.size()), name + QStringLiteral(".bin"));
        } else {
            QByteArray block(int(gen.bounded(512, 64 * 1024)), Qt::Uninitialized);
            if (i % 3 == 0)
                block.fill(char('a' + i % 26));
            else
                gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            QFile f(name + QStringLiteral(".dat"));
            if (f.open(QIODevice::WriteOnly))
                f.write(block);
        }
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), home.filePath(QStringLiteral("system")));
    {
        QProcess reg;
        reg.setProcessEnvironment(env);
        reg.start(bin + QStringLiteral("/regsvr"), {bin + QStringLiteral("/GuardEngineQor.so"), QStringLiteral("/s")});
        if (!reg.waitForFinished(60000) || reg.exitCode() != 0) {
            out << "bench_scan: the engine could not be registered" << Qt::endl;
            return 1;
        }
    }
    // Both with the shipped signatures only (the engine adds the system's when it has one).
    const QString db = bin + QStringLiteral("/GuardEngineQor.db");
    if (QDir(QStringLiteral("/var/lib/clamav")).exists() && !QDir(QStringLiteral("/var/lib/clamav")).isEmpty(QDir::Files))
        out << "note: the system signature folder is present; the engine loads it as well" << Qt::endl;

    qint64 bestOurs = -1, bestTheirs = -1;
    int foundOurs = 0, foundTheirs = 0;
    for (int r = 0; r < rounds; ++r) {
        const qint64 ours = Timed(bin + QStringLiteral("/qor-scan"), {QStringLiteral("--quiet"), QStringLiteral("--path"), data.path()},
                                  env, &foundOurs);
        const qint64 theirs = Timed(clamscan, {QStringLiteral("--no-summary"), QStringLiteral("--infected"),
                                               QStringLiteral("-r"), QStringLiteral("-d"), db, data.path()},
                                    env, &foundTheirs);
        if (ours < 0 || theirs < 0) {
            out << "bench_scan: a scanner failed" << Qt::endl;
            return 1;
        }
        bestOurs = bestOurs < 0 ? ours : std::min(bestOurs, ours);
        bestTheirs = bestTheirs < 0 ? theirs : std::min(bestTheirs, theirs);
    }
    out << "files: " << files << ", planted: " << planted << ", found by qor-scan: " << foundOurs
        << ", by clamscan: " << foundTheirs << Qt::endl;
    out << "best of " << rounds << ": qor-scan " << bestOurs << " ms, clamscan " << bestTheirs << " ms" << Qt::endl;
    BenchFigures::PrintRatio(out, QStringLiteral("scan time qor-scan / clamscan"),
                             double(bestOurs) / double(bestTheirs), 1.0, true);
    return 0;
}
