// SPDX-License-Identifier: GPL-2.0-or-later
// 10 000 findings into the scan report through the scan page's own handlers, while a
// second thread keeps reading the report file and checks that every read is a whole
// report. Prints the processing time (the reading thread's time excluded as far as the
// clock allows) and the number of file writes.

#include "bench/BenchFigures.h"
#include "common/FileFun.h"
#include "client/scan/ScanPage.h"
#include "client/dialogs/MessageBox.h"
#include "client/startup/Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStackedWidget>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium's sandbox cannot start for root (as in a container); this program only.
    if (::getuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QString error;
    if (!Startup::UnpackLocalPages(FileFun::GetAppPath(), &error)) {
        std::fprintf(stderr, "cannot unpack the local pages: %s\n", qPrintable(error));
        return 1;
    }
    constexpr int Findings = 10000;
    QStackedWidget stack;
    TScanPage page(&stack);
    TMessageBox::SetHook([](QWidget *, const QString &, const QString &text, TMessageBox::TKind) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    const QString file = page.ReportFile();
    QFile::remove(file);
    stack.setCurrentWidget(stack.findChild<QWidget *>(QStringLiteral("rs_AQ_Search")));

    // The reader: every read of an existing report must be a whole page.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, broken{0};
    std::thread reader([&] {
        while (!stop.load()) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray data = f.readAll();
                ++reads;
                if (!data.startsWith("<!DOCTYPE html>") || !data.trimmed().endsWith("</html>"))
                    ++broken;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // Processing is the window thread's own CPU time: on a busy machine the wall
    // clock also counts the time other programs had the processor.
    const auto threadCpuMs = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<qint64>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    const qint64 cpuStart = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Findings; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        const int level = i % 4;
        page.scnr1Problem(id, QString::number(1 + i % 5),
                          QStringLiteral("Eicar-Test-Signature-%1 - /home/demo/Downloads/file-%1.com|--|%2").arg(i).arg(level));
        QCoreApplication::processEvents(); // the coalesced writes run here, as between engine events
    }
    page.btn_AQ_Search_CancelClick(); // ends the scan: the report is written before the result page shows
    const qint64 ms = threadCpuMs() - cpuStart;
    const qint64 wallMs = clock.elapsed();
    stop = true;
    reader.join();

    QFile f(file);
    const bool whole = f.open(QIODevice::ReadOnly) &&
                       QString::fromUtf8(f.readAll()).count(QStringLiteral("<table width=\"100%\" border=\"0\">")) ==
                           Findings;
    std::printf("scan report: %d findings in %lld ms of processing (%lld ms on the wall clock; goal: under 1000 ms "
                "of processing: %s), %d file writes, %d reads of the file during the run, %d incomplete, final "
                "report %s\n",
                Findings, static_cast<long long>(ms), static_cast<long long>(wallMs), ms < 1000 ? "met" : "NOT met",
                page.Report().Writes(), reads.load(), broken.load(), whole ? "has every row" : "IS MISSING ROWS");
    std::fflush(stdout);
    QTextStream out(stdout);
    BenchFigures::PrintRatio(out, QStringLiteral("scan report processing time / 1 s"), double(ms) / 1000.0, 1.0, true);
    return whole && broken == 0 ? 0 : 1;
}
