// DownFile of a large file from a local qor-devserver against "curl -o" of the
// same file in the same run; prints the throughput ratio ours / curl.
//   bench_download [--size MiB] [--rounds N] [--dir FOLDER]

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

    qint64 bestOurs = -1, bestCurl = -1;
    TIdHttp2 http;
    http.SetHandleRedirects(true);
    for (int round = 0; round < rounds; ++round) {
        RemoveDownload(curlTarget);
        QElapsedTimer timer;
        timer.start();
        const int rc = QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), curlTarget, url});
        const qint64 curlMs = timer.elapsed();
        if (rc != 0 || QFileInfo(curlTarget).size() != bytes) {
            out << "bench_download: curl failed (" << rc << ")" << Qt::endl;
            return 1;
        }
        RemoveDownload(curlTarget);

        RemoveDownload(ourTarget);
        timer.restart();
        const bool ok = http.DownFile(url, ourTarget, true);
        const qint64 oursMs = timer.elapsed();
        if (!ok || QFileInfo(ourTarget).size() != bytes) {
            out << "bench_download: DownFile failed" << Qt::endl;
            return 1;
        }
        RemoveDownload(ourTarget);

        out << "round " << round + 1 << ": DownFile " << oursMs << " ms, curl " << curlMs << " ms" << Qt::endl;
        bestOurs = bestOurs < 0 ? oursMs : std::min(bestOurs, oursMs);
        bestCurl = bestCurl < 0 ? curlMs : std::min(bestCurl, curlMs);
    }
    auto mibPerS = [&](qint64 ms) { return ms > 0 ? double(sizeMiB) * 1000.0 / double(ms) : 0.0; };
    const double ratio = bestOurs > 0 ? double(bestCurl) / double(bestOurs) : 0.0;
    out << QStringLiteral("download %1 MiB over loopback (best of %2): DownFile %3 MiB/s, curl %4 MiB/s, "
                          "ratio ours/curl %5 (goal >= 0.8)")
               .arg(sizeMiB)
               .arg(rounds)
               .arg(mibPerS(bestOurs), 0, 'f', 1)
               .arg(mibPerS(bestCurl), 0, 'f', 1)
               .arg(ratio, 0, 'f', 2)
        << Qt::endl;
    return 0;
}
