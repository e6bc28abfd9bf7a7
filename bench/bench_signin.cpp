// SPDX-License-Identifier: GPL-2.0-or-later
// The whole sign-in sequence through qor-account (the client's own worker and
// service code) against a local qor-devserver, against the same requests made
// back to back by a plain libcurl program (signin-curl) with one easy handle.
// Both run as processes of their own, interleaved round by round; the ratio is
// taken on the sequence itself (as the running client does it), the process
// start-up of both is printed beside it.
//   bench_signin [--rounds N]

#include "bench/BenchFigures.h"
#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <algorithm>

namespace {

// Compares the client's sign-in with a plain libcurl replay of the same requests, each run as its
// own process. main starts the dev server and writes KX.ini, runs qor-account once, and turns the
// server's request log into a request list that signin-curl replays. After one check run of the
// baseline, it times both programs for each round, alternating which goes first. Measure is the
// only place a program is run and timed: it returns a Run whose sequenceMs comes from the
// program's own "elapsed_us" line. Medians and spreads of the Run values are reported through
// BenchFigures.
struct Run {
    bool ok = false;
    double processMs = 0; // start to exit, seen from here
    double sequenceMs = 0; // the requests alone, as the program reports them
    QString output;
};

// Waits up to 60 s; on a timeout the Run keeps ok false and empty output. Success needs a normal
// exit, exit code 0 and an "elapsed_us N" line in stdout. N is in microseconds, so "elapsed_us
// 12345" gives 12.345 ms. On failure stderr is appended so the caller can print why.
Run Measure(const QString &program, const QStringList &args)
{
    Run run;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return run;
    run.processMs = double(timer.nsecsElapsed()) / 1e6;
    run.output = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression elapsed(QStringLiteral("elapsed_us (\\d+)"));
    const QRegularExpressionMatch m = elapsed.match(run.output);
    run.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && m.hasMatch();
    if (run.ok)
        run.sequenceMs = m.captured(1).toDouble() / 1000.0;
    else
        run.output += QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Lowercase hex MD5 of the UTF-8 text; the replayed ticket request sends the password in this
// form.
QString Md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    // Index 0 is the program name, hence at > 0. The default is 15 rounds and the least is 3, so
    // "--rounds 1" or a non-number (toInt gives 0) both run 3.
    const int rounds = std::max(3, at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : 15);
    QTextStream out(stdout);
    // QOR_BIN_DIR, when set, names the directory of both programs; otherwise it is this program's
    // own directory.
    const QString bin = qEnvironmentVariable("QOR_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString account = bin + QStringLiteral("/qor-account");
    const QString baseline = bin + QStringLiteral("/signin-curl");
    const QString user = QStringLiteral("demo"), password = QStringLiteral("demo1234");

    DevServerProcess server(DevServerProcess::Options().Quiet());
    QTemporaryDir dir;
    if (!dir.isValid() || !server.Start()) {
        out << "bench_signin: " << server.Error() << Qt::endl;
        return 1;
    }
    // An empty result means KX.ini could not be written; qor-account reads it from the directory
    // given by --dir.
    if (WriteKxIni(server, dir.filePath(QStringLiteral("KX.ini"))).isEmpty())
        return 1;
    const QStringList signIn{QStringLiteral("--dir"), dir.path(), QStringLiteral("--time"), QStringLiteral("login"),
                             user, password};

    // One sign-in to learn its requests; the baseline makes the same ones.
    server.Reset();
    const Run first = Measure(account, signIn);
    if (!first.ok) {
        out << "bench_signin: qor-account failed:\n" << first.output << Qt::endl;
        return 1;
    }
    // Reset just before the first run leaves only this sign-in's requests in the log.
    const DevServerProcess::RequestLog log = server.Requests();
    const QMap<QString, int> ports{{QStringLiteral("backoffice"), server.BackofficePort()},
                                   {QStringLiteral("account"), server.AccountPort()},
                                   {QStringLiteral("recharge"), server.RechargePort()},
                                   {QStringLiteral("web"), server.WebPort()}};
    // The services the tickets are asked for, in the order the sequence asks.
    const QString web = server.WebBase();
    // Consumed front to back, one per POST other than the ticket request; POSTs beyond these five
    // get an empty body.
    QStringList services{web + QStringLiteral("/shop"), web + QStringLiteral("/tg"), web + QStringLiteral("/user"),
                         web + QStringLiteral("/bb"), web + QStringLiteral("/hr/User/")};
    QByteArray list;
    for (const DevServerProcess::Request &r : log.requests) {
        // Each line is the method, a tab and the listener's base address followed by the target; a
        // listener missing from ports maps to port 0.
        QByteArray line = r.method.toUtf8() + '\t' + DevServerProcess::Base(ports.value(r.listener)).toUtf8() +
                          r.target.toUtf8();
        if (r.method == QLatin1String("POST")) {
            QByteArray body;
            if (r.path == QLatin1String("/sso/v1/tickets"))
                body = "username=" + QUrl::toPercentEncoding(user) + "&password=" + Md5(password).toLatin1();
            else if (!services.isEmpty())
                body = "service=" + QUrl::toPercentEncoding(services.takeFirst());
            // For POSTs only: a further tab and the body, so a GET line has two fields and a POST
            // line three.
            line += '\t' + body;
        }
        list += line + '\n';
    }
    const QString listFile = dir.filePath(QStringLiteral("requests.txt"));
    {
        QFile f(listFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(list) != list.size())
            return 1;
    }
    const Run check = Measure(baseline, {listFile});
    if (!check.ok) {
        out << "bench_signin: signin-curl failed:\n" << check.output << Qt::endl;
        return 1;
    }
    out << "sign-in sequence: " << log.requests.size() << " requests (" << log.Count(QStringLiteral("GET"))
        << " GET, " << log.Count(QStringLiteral("POST")) << " POST)" << Qt::endl;

    QList<double> oursSeq, curlSeq, oursProc, curlProc, ratios;
    for (int round = 0; round < rounds; ++round) {
        // Alternating which goes first evens out a machine that gets busier or quieter.
        Run ours, curl;
        // Odd rounds run signin-curl first and even rounds qor-account first.
        if (round % 2) {
            curl = Measure(baseline, {listFile});
            ours = Measure(account, signIn);
        } else {
            ours = Measure(account, signIn);
            curl = Measure(baseline, {listFile});
        }
        if (!ours.ok || !curl.ok) {
            out << "bench_signin: a run failed:\n" << ours.output << curl.output << Qt::endl;
            return 1;
        }
        oursSeq << ours.sequenceMs;
        curlSeq << curl.sequenceMs;
        oursProc << ours.processMs;
        curlProc << curl.processMs;
        // The median of these per-round ratios can differ from the ratio of medians that is held
        // to the goal below.
        ratios << ours.sequenceMs / curl.sequenceMs;
    }
    using namespace BenchFigures;
    out << QStringLiteral("sequence (median of %1, min-max): qor-account %2 ms (%3), libcurl %4 ms (%5)")
               .arg(rounds)
               .arg(Median(oursSeq), 0, 'f', 2)
               .arg(Spread(oursSeq, 2))
               .arg(Median(curlSeq), 0, 'f', 2)
               .arg(Spread(curlSeq, 2))
        << Qt::endl;
    // The process ratio includes start-up and is printed only, with no goal.
    out << QStringLiteral("whole process: qor-account %1 ms (%2), signin-curl %3 ms (%4), ratio %5")
               .arg(Median(oursProc), 0, 'f', 1)
               .arg(Spread(oursProc))
               .arg(Median(curlProc), 0, 'f', 1)
               .arg(Spread(curlProc))
               .arg(Median(oursProc) / Median(curlProc), 0, 'f', 2)
        << Qt::endl;
    out << QStringLiteral("per-round ratios of the sequence: median %1, min-max %2")
               .arg(Median(ratios), 0, 'f', 2)
               .arg(Spread(ratios, 2))
        << Qt::endl;
    // Goal 1.2; for example, medians of 30 ms and 25 ms give exactly 1.2.
    PrintRatio(out, QStringLiteral("sign-in qor-account / libcurl"), Median(oursSeq) / Median(curlSeq), 1.2, true);
    return 0;
}
