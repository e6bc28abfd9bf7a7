// SPDX-License-Identifier: GPL-2.0-or-later
// scan-host: the scan engine driven as the security tab drives it, through the
// client's binding on a window thread with its event loop: per scan GetScanner,
// ConnectTo, Reset and Scan on the same engine wrapper, events back on the window
// thread; the scanned folders are set on the scanner. Runs the given number of
// scans one after another in one run and prints, per scan,
//   SCAN <n> <milliseconds> <findings>      (the first includes the signature load)
//   FOUND <n> <finding text>
// and at the end
//   STALL <milliseconds>   the longest lateness of a 10 ms timer of the window thread
//                          while the signatures loaded
//   usage: scan-host --path DIR [--scans N]
#include "client/scan/GuardEngineQor_TLB.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace GuardEngineQor_TLB;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--path"));
    if (at < 0 || at + 1 >= args.size()) {
        std::fputs("usage: scan-host --path DIR [--scans N]\n", stderr);
        return 2;
    }
    const QString path = args.at(at + 1);
    const qsizetype n = args.indexOf(QStringLiteral("--scans"));
    const int scans = n > 0 && n + 1 < args.size() ? std::max(1, args.at(n + 1).toInt()) : 2;

    TGuardEngine engine;
    TScanner scanner;
    engine.ConnectKind = ckRunningOrNew;
    scanner.ConnectKind = ckRunningOrNew;

    // The window thread's own lateness while the signatures load.
    bool loading = false;
    qint64 stall = 0;
    QElapsedTimer tick;
    QTimer beat;
    beat.setInterval(10);
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (loading)
            stall = std::max(stall, tick.elapsed() - 10);
        tick.restart();
    });
    tick.start();
    beat.start();

    const QString loadingText = QString::fromUtf8("正在加载病毒库");
    try {
        for (int i = 1; i <= scans; ++i) {
            int findings = 0;
            bool finished = false;
            QElapsedTimer clock;
            clock.start();
            scanner.OnProgress = [&](TScanner *, const QString &item, float percent) {
                if (item != loadingText)
                    loading = false;
                if (percent >= 1.0f) {
                    finished = true;
                    app.quit();
                }
            };
            scanner.OnProblem = [&](TScanner *, const QString &, const QString &, const QString &item) {
                ++findings;
                std::printf("FOUND %d %s\n", i, item.toUtf8().constData());
            };
            _Scanner *s = engine.GetScanner();
            scanner.ConnectTo(s);
            s->Release();
            IScannerTools *tools = nullptr;
            if (Failed(scanner.DefaultInterface()->QueryInterface(IID_IScannerTools, reinterpret_cast<void **>(&tools)))
                || !tools)
                throw EOleSysError("IScannerTools", E_NOINTERFACE);
            BSTR text = ToBstr(path);
            tools->SetTargets(text);
            SysFreeString(text);
            tools->Release();
            scanner.Reset();
            tick.restart();
            loading = i == 1;
            scanner.Scan();
            if (!finished)
                app.exec();
            loading = false;
            std::printf("SCAN %d %lld %d\n", i, static_cast<long long>(clock.elapsed()), findings);
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "scan-host: %s\n", e.what());
        return 3;
    }
    std::printf("STALL %lld\n", static_cast<long long>(stall));
    scanner.Disconnect();
    engine.Disconnect();
    return 0;
}
