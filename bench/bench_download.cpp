// SPDX-License-Identifier: GPL-2.0-or-later
// DownFile of a large file from a local qor-devserver against "curl -o" of the
// same file in the same run, interleaved round by round; prints the throughput
// ratio ours / curl (medians of the rounds, with their spread).
//   bench_download [--size MiB] [--rounds N] [--dir FOLDER]

#include "bench/BenchFigures.h"
#include "tests/support/DevServerProcess.h"
#include "common/UIdHttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

void RemoveDownload(const QString &target)
{
    QFile::remove(target);
    QFile::remove(TIdHttp2::TempFileName(target));
    QFile::remove(TIdHttp2::SideFileName(target));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype i = args.indexOf(name);
        return i > 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const qint64 sizeMiB = option(QStringLiteral("--size"), QStringLiteral("256")).toLongLong();
    const int rounds = std::max(1, option(QStringLiteral("--rounds"), QStringLiteral("5")).toInt());
    QTextStream out(stdout);

    QTemporaryDir content, work(option(QStringLiteral("--dir"), QDir::tempPath()) + QStringLiteral("/bench-XXXXXX"));
    if (!content.isValid() || !work.isValid()) {
        out << "bench_download: cannot create the working folders" << Qt::endl;
        return 1;
    }
    {
        QFile f(content.filePath(QStringLiteral("big.bin")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator gen(42);
        for (qint64 i = 0; i < sizeMiB; ++i) {
            gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    const qint64 bytes = sizeMiB * 1024 * 1024;

    DevServerProcess server(DevServerProcess::Options().Content(content.path()).Quiet());
    if (!server.Start()) {
        out << "bench_download: " << server.Error() << Qt::endl;
        return 1;
    }
    const QString url = server.WebBase() + QStringLiteral("/download/big.bin");
    const QString ourTarget = work.filePath(QStringLiteral("ours.bin"));
    const QString curlTarget = work.filePath(QStringLiteral("curl.bin"));

    QList<double> oursMs, curlMs, curlFlushedMs;
    TIdHttp2 http;
    http.SetHandleRedirects(true);
    // curl's time, and (in flushedMs) the same download followed by the flush to
    // disk that DownFile makes before the file takes the target's place.
    auto runCurl = [&](qint64 &flushedMs) -> qint64 {
        RemoveDownload(curlTarget);
        QElapsedTimer timer;
        timer.start();
        const int rc = QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlTarget, url});
        const qint64 ms = timer.elapsed();
        QFile written(curlTarget);
        const bool ok = rc == 0 && written.size() == bytes && written.open(QIODevice::ReadOnly) &&
                        ::fsync(written.handle()) == 0;
        flushedMs = timer.elapsed();
        written.close();
        RemoveDownload(curlTarget);
        return ok ? ms : -1;
    };
    auto runOurs = [&]() -> qint64 {
        RemoveDownload(ourTarget);
        QElapsedTimer timer;
        timer.start();
        const bool ok = http.DownFile(url, ourTarget, true);
        const qint64 ms = timer.elapsed();
        const bool whole = ok && QFileInfo(ourTarget).size() == bytes;
        RemoveDownload(ourTarget);
        return whole ? ms : -1;
    };
    for (int round = 0; round < rounds; ++round) {
        // Alternating which goes first evens out a machine that gets busier or quieter.
        qint64 c = -1, o = -1, cf = -1;
        if (round % 2) {
            o = runOurs();
            c = runCurl(cf);
        } else {
            c = runCurl(cf);
            o = runOurs();
        }
        if (c < 0 || o < 0) {
            out << "bench_download: " << (c < 0 ? "curl" : "DownFile") << " failed" << Qt::endl;
            return 1;
        }
        out << "round " << round + 1 << ": DownFile " << o << " ms, curl " << c << " ms (" << cf
            << " ms with the flush)" << Qt::endl;
        oursMs << double(o);
        curlMs << double(c);
        curlFlushedMs << double(cf);
    }
    using namespace BenchFigures;
    auto mibPerS = [&](double ms) { return ms > 0 ? double(sizeMiB) * 1000.0 / ms : 0.0; };
    out << QStringLiteral("download %1 MiB over loopback (median of %2, min-max): DownFile %3 MiB/s (%4 ms), "
                          "curl -o %5 MiB/s (%6 ms)")
               .arg(sizeMiB)
               .arg(rounds)
               .arg(mibPerS(Median(oursMs)), 0, 'f', 1)
               .arg(Spread(oursMs, 0))
               .arg(mibPerS(Median(curlMs)), 0, 'f', 1)
               .arg(Spread(curlMs, 0))
        << Qt::endl;
    // For reading the ratio: DownFile's file is on disk when it returns, curl's
    // may still be in memory.
    out << QStringLiteral("curl -o followed by a flush of the file to disk: %1 MiB/s (%2 ms); DownFile / that: %3")
               .arg(mibPerS(Median(curlFlushedMs)), 0, 'f', 1)
               .arg(Spread(curlFlushedMs, 0))
               .arg(Median(curlFlushedMs) / Median(oursMs), 0, 'f', 2)
        << Qt::endl;
    PrintRatio(out, QStringLiteral("download throughput DownFile / curl -o"), Median(curlMs) / Median(oursMs), 0.95,
               false);
    return 0;
}
