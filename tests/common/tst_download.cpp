// SPDX-License-Identifier: GPL-2.0-or-later
// TIdHttp2::DownFile against a real qor-devserver: resume and restart rules, the
// conditional request, retries, Progress and Disconnect.

#include "tests/support/DevServerProcess.h"
#include "common/FileFun.h"
#include "common/NetLimits.h"
#include "tests/support/SilentServer.h"
#include "common/UIdHttp.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        data[i] = static_cast<char>(gen.generate());
    return data;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QDateTime Local(int y, int m, int d, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0, 0).addMSecs(ms));
}

QString LogFile()
{
    return FileFun::GetAppPath() + QStringLiteral("log/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".LOG");
}

// Lines the diagnostic log got since `from` bytes.
QStringList LogLinesSince(qint64 from)
{
    QFile f(LogFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(from);
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

qint64 LogSize() { return QFileInfo(LogFile()).size(); }

int CountContaining(const QStringList &lines, const QString &a, const QString &b = {})
{
    int n = 0;
    for (const QString &l : lines)
        n += l.contains(a) && (b.isEmpty() || l.contains(b)) ? 1 : 0;
    return n;
}

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

    DevServerProcess server{DevServerProcess::Options().Quiet()};
    QByteArray small;  // 1 MiB
    QByteArray big;    // 8 MiB
    QByteArray tiny;   // 100 bytes
    QDateTime serverTime = Local(2020, 1, 1);
    std::unique_ptr<QTemporaryDir> work;

    QString Url(const QString &name) const { return server.WebBase() + QStringLiteral("/download/") + name; }
    QString Target(const QString &name = QStringLiteral("file.bin")) const { return work->filePath(name); }
    static QString PathOf(const QString &name) { return QStringLiteral("/download/") + name; }
    static QString Range(qint64 start, qint64 end) { return QStringLiteral("bytes=%1-%2").arg(start).arg(end); }

    void WriteSide(const QString &target, const QString &dateText, qint64 downSize, qint64 size)
    {
        const QByteArray text = "date=" + dateText.toUtf8() + "\r\nDownSize=" + QByteArray::number(downSize) +
                                "\r\nSize=" + QByteArray::number(size) + "\r\n";
        QVERIFY(WriteAll(TIdHttp2::SideFileName(target), text));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.Start(), qPrintable(server.Error()));
        small = RandomBytes(1024 * 1024, 1);
        big = RandomBytes(8 * 1024 * 1024, 2);
        tiny = RandomBytes(100, 3);
        for (const auto &[name, data] : {std::pair{QStringLiteral("small.bin"), &small},
                                         std::pair{QStringLiteral("big.bin"), &big},
                                         std::pair{QStringLiteral("tiny.bin"), &tiny}}) {
            const QString path = server.ContentDir() + QLatin1Char('/') + name;
            QVERIFY(WriteAll(path, *data));
            QVERIFY(FileFun::SetFileModified(path, serverTime));
        }
    }

    void init()
    {
        QVERIFY(server.Reset());
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
    }

    void fileNames()
    {
        QCOMPARE(TIdHttp2::TempFileName(QStringLiteral("/a/b/KXUpdate.xml")), QStringLiteral("/a/b/KXUpdate.tmp"));
        QCOMPARE(TIdHttp2::SideFileName(QStringLiteral("/a/b/KXUpdate.xml")), QStringLiteral("/a/b/KXUpdate.downfile"));
        QCOMPARE(TIdHttp2::TempFileName(QStringLiteral("/a.d/Ventrell.exe.bak")), QStringLiteral("/a.d/Ventrell.exe.tmp"));
        QCOMPARE(TIdHttp2::TempFileName(QStringLiteral("/a.d/noext")), QStringLiteral("/a.d/noext.tmp"));
    }

    void dateText()
    {
        const QDateTime t = Local(2024, 2, 29);
        QCOMPARE(TIdHttp2::TextToDateTime(TIdHttp2::DateTimeToText(t)), t);
        // Whole seconds only: a time with milliseconds does not read back equal.
        QVERIFY(TIdHttp2::TextToDateTime(TIdHttp2::DateTimeToText(t.addMSecs(500))) != t.addMSecs(500));
        QCOMPARE(TIdHttp2::TextToDateTime(TIdHttp2::DateTimeToText(QDateTime())), TIdHttp2::ZeroDateTime());
        QCOMPARE(TIdHttp2::TextToDateTime(QStringLiteral("not a date")), TIdHttp2::ZeroDateTime());
    }

    // The first GET breaks after `dropAfter` body bytes; the second attempt asks
    // for the range from `start`: the count is the bytes received plus one (a fresh
    // download starts as a resumed one at count 1), less 4096, at least 1, minus 1.
    void resumeAfterInterruption_data()
    {
        QTest::addColumn<qint64>("dropAfter");
        QTest::addColumn<qint64>("start");
        QTest::newRow("count 100000") << qint64(99999) << qint64(95903);
        QTest::newRow("count 4096") << qint64(4095) << qint64(0);
        QTest::newRow("count 4097") << qint64(4096) << qint64(0);
        QTest::newRow("count 4098") << qint64(4097) << qint64(1);
    }
    void resumeAfterInterruption()
    {
        QFETCH(qint64, dropAfter);
        QFETCH(qint64, start);
        QVERIFY(server.SetFault(DevServerProcess::Fault(PathOf(u"small.bin"_s)).Method(u"GET"_s).Count(1).Drop(dropAfter)));
        TIdHttp2 http;
        QVERIFY(http.DownFile(Url(u"small.bin"_s), Target(), true));
        QCOMPARE(ReadAll(Target()), small);
        const auto log = server.Requests(PathOf(u"small.bin"_s));
        QCOMPARE(log.Count(u"HEAD"_s), 2);
        QCOMPARE(log.Ranges(), (QStringList{Range(0, small.size()), Range(start, small.size())}));
        QVERIFY(!QFile::exists(TIdHttp2::TempFileName(Target())));
        QVERIFY(!QFile::exists(TIdHttp2::SideFileName(Target())));
        QCOMPARE(QFileInfo(Target()).lastModified(), serverTime);
    }

    // After every block the side file holds exactly the state of the transfer.
    void sideFileAfterEachBlock()
    {
        TIdHttp2 http;
        const QString side = TIdHttp2::SideFileName(Target());
        const QByteArray date = "date=" + TIdHttp2::DateTimeToText(QDateTime()).toUtf8() + "\r\n";
        int blocks = 0, wrong = 0;
        http.OnWork = [&](TIdHttp2 *, TWorkMode, qint64 count) {
            ++blocks;
            const QByteArray expected = date + "DownSize=" + QByteArray::number(count + 1) + "\r\nSize=" +
                                        QByteArray::number(small.size()) + "\r\n";
            if (ReadAll(side) != expected)
                ++wrong;
        };
        QVERIFY(http.DownFile(Url(u"small.bin"_s), Target(), true));
        QVERIFY(blocks > 0);
        QCOMPARE(wrong, 0);
        QVERIFY(!QFile::exists(side));
    }

    void restartOrResume_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<int>("targetMsec");      // milliseconds of the target's timestamp
        QTest::addColumn<bool>("targetChanged");  // timestamp changed after the side file was written
        QTest::addColumn<bool>("unreadableDate");
        QTest::addColumn<qint64>("tempSize");
        QTest::addColumn<bool>("restarts");
        const qint64 part = 100000, over = 1024 * 1024 + 1000;
        QTest::newRow("same target resumes") << true << 0 << false << false << part << false;
        QTest::newRow("changed target restarts") << true << 0 << true << false << part << true;
        QTest::newRow("target with milliseconds restarts") << true << 500 << false << false << part << true;
        QTest::newRow("no target, unreadable date resumes") << false << 0 << false << true << part << false;
        QTest::newRow("temp larger than announced restarts") << true << 0 << false << false << over << true;
    }
    void restartOrResume()
    {
        QFETCH(bool, targetExists);
        QFETCH(int, targetMsec);
        QFETCH(bool, targetChanged);
        QFETCH(bool, unreadableDate);
        QFETCH(qint64, tempSize);
        QFETCH(bool, restarts);

        const QDateTime targetTime = Local(2010, 1, 1, targetMsec);
        if (targetExists) {
            QVERIFY(WriteAll(Target(), "old copy"));
            QVERIFY(FileFun::SetFileModified(Target(), targetTime));
        }
        QByteArray temp = small.left(tempSize);
        temp += RandomBytes(tempSize - temp.size(), 9);
        QVERIFY(WriteAll(TIdHttp2::TempFileName(Target()), temp));
        WriteSide(Target(), unreadableDate ? QStringLiteral("??") : TIdHttp2::DateTimeToText(Local(2010, 1, 1)),
                  tempSize, small.size());
        if (targetChanged)
            QVERIFY(FileFun::SetFileModified(Target(), Local(2011, 1, 1)));

        TIdHttp2 http;
        QVERIFY(http.DownFile(Url(u"small.bin"_s), Target(), true));
        QCOMPARE(ReadAll(Target()), small);
        const qint64 start = restarts ? 0 : tempSize - 4096 - 1;
        QCOMPARE(server.Requests(PathOf(u"small.bin"_s)).Ranges(), QStringList{Range(start, small.size())});
        QCOMPARE(QFileInfo(Target()).lastModified(), serverTime);
    }

    // The target is newer than the server's file: the conditional request is
    // answered 304, the target stays and the leftovers go.
    void notModified_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("installer");
        QTest::addColumn<int>("gets");
        QTest::addColumn<int>("headErrors");
        QTest::addColumn<int>("downloadErrors");
        QTest::newRow("resume") << true << false << 0 << 0 << 0;
        QTest::newRow("no resume") << false << false << 1 << 1 << 0;
        QTest::newRow("installer") << false << true << 1 << 1 << 1;
    }
    void notModified()
    {
        QFETCH(bool, resume);
        QFETCH(bool, installer);
        QFETCH(int, gets);
        QFETCH(int, headErrors);
        QFETCH(int, downloadErrors);
        const QDateTime targetTime = serverTime.addDays(1);
        QVERIFY(WriteAll(Target(), "local copy"));
        QVERIFY(FileFun::SetFileModified(Target(), targetTime));
        QVERIFY(WriteAll(TIdHttp2::TempFileName(Target()), small.left(5000)));
        WriteSide(Target(), TIdHttp2::DateTimeToText(targetTime), 5000, small.size());
        const qint64 logFrom = LogSize();

        TIdHttp2 http(installer);
        QVERIFY(http.DownFile(Url(u"small.bin"_s), Target(), resume));
        QCOMPARE(ReadAll(Target()), QByteArray("local copy"));
        QCOMPARE(QFileInfo(Target()).lastModified(), targetTime);
        QVERIFY(!QFile::exists(TIdHttp2::TempFileName(Target())));
        QVERIFY(!QFile::exists(TIdHttp2::SideFileName(Target())));
        const auto log = server.Requests(PathOf(u"small.bin"_s));
        QCOMPARE(log.Count(u"HEAD"_s), 1);
        QCOMPARE(log.Count(u"GET"_s), gets);
        QVERIFY(!log.requests.first().ifModifiedSince.isEmpty());
        const QStringList lines = LogLinesSince(logFrom);
        QCOMPARE(CountContaining(lines, QStringLiteral("head出错"), QStringLiteral("304")), headErrors);
        QCOMPARE(CountContaining(lines, QStringLiteral("下载失败"), QStringLiteral("304")), downloadErrors);
    }

    // A host that keeps failing: four HEAD requests, false, the old target untouched.
    void keepsFailing_data()
    {
        QTest::addColumn<bool>("installer");
        QTest::addColumn<int>("downloadErrors");
        QTest::newRow("client") << false << 0;
        QTest::newRow("installer") << true << 4;
    }
    void keepsFailing()
    {
        QFETCH(bool, installer);
        QFETCH(int, downloadErrors);
        QVERIFY(WriteAll(Target(), "old copy"));
        QVERIFY(server.SetFault(DevServerProcess::Fault(PathOf(u"small.bin"_s)).Always().Status(503)));
        const qint64 logFrom = LogSize();
        TIdHttp2 http(installer);
        QVERIFY(!http.DownFile(Url(u"small.bin"_s), Target(), true));
        const auto log = server.Requests(PathOf(u"small.bin"_s));
        QCOMPARE(log.Count(u"HEAD"_s), 4);
        QCOMPARE(log.Count(u"GET"_s), 0);
        QCOMPARE(ReadAll(Target()), QByteArray("old copy"));
        QCOMPARE(CountContaining(LogLinesSince(logFrom), QStringLiteral("下载失败"), QStringLiteral("503")),
                 downloadErrors);
    }

    // Every GET breaks off: false after four attempts, and the target is never
    // replaced by a partial body.
    void brokenBodyNeverReplacesTarget()
    {
        QVERIFY(WriteAll(Target(), "old copy"));
        QVERIFY(FileFun::SetFileModified(Target(), Local(2010, 1, 1)));
        QVERIFY(server.SetFault(DevServerProcess::Fault(PathOf(u"small.bin"_s)).Method(u"GET"_s).Always().Drop(200000)));
        TIdHttp2 http;
        QVERIFY(!http.DownFile(Url(u"small.bin"_s), Target(), true));
        // Each attempt went on from where the previous one broke off.
        const qint64 L = small.size();
        QCOMPARE(server.Requests(PathOf(u"small.bin"_s)).Ranges(),
                 (QStringList{Range(0, L), Range(1 * (200000 - 4096), L), Range(2 * (200000 - 4096), L),
                              Range(3 * (200000 - 4096), L)}));
        QCOMPARE(ReadAll(Target()), QByteArray("old copy"));
        QVERIFY(QFile::exists(TIdHttp2::TempFileName(Target())));
        QVERIFY(QFile::exists(TIdHttp2::SideFileName(Target())));
    }

    // The disk takes only part of the body (the process's file-size limit stands
    // for a full disk): the download fails, the target stays, and the side file
    // never counts a byte that is not in the temporary file.
    void unwritableBlock_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("inside the first block") << QStringLiteral("small.bin") << qint64(100000);
        QTest::newRow("after a few blocks") << QStringLiteral("small.bin") << qint64(700000);
        QTest::newRow("the last piece, once the transfer ended") << QStringLiteral("tiny.bin") << qint64(50);
    }
    void unwritableBlock()
    {
        QFETCH(QString, file);
        QFETCH(qint64, limit);
        const QByteArray &body = file == QLatin1String("tiny.bin") ? tiny : small;
        QVERIFY(WriteAll(Target(), "old copy"));
        QVERIFY(FileFun::SetFileModified(Target(), Local(2010, 1, 1)));
        struct sigaction ignore {}, saved {};
        ignore.sa_handler = SIG_IGN;
        QCOMPARE(::sigaction(SIGXFSZ, &ignore, &saved), 0);
        rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = static_cast<rlim_t>(limit);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        TIdHttp2 http;
        const bool ok = http.DownFile(Url(file), Target(), true);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::sigaction(SIGXFSZ, &saved, nullptr);
        QVERIFY(!ok);
        QCOMPARE(ReadAll(Target()), QByteArray("old copy"));
        const QByteArray temp = ReadAll(TIdHttp2::TempFileName(Target()));
        QVERIFY(temp.size() <= limit);
        QCOMPARE(temp, body.left(temp.size()));
        // "DownSize" is one past the bytes counted (a resume asks from DownSize - 1
        // on); no side file yet: nothing counted.
        const QByteArray side = ReadAll(TIdHttp2::SideFileName(Target()));
        const qsizetype at = side.indexOf("DownSize=");
        QVERIFY2(side.isEmpty() || at >= 0, side.constData());
        const qint64 counted = at < 0 ? 0 : side.mid(at + 9, side.indexOf('\r', at) - at - 9).toLongLong() - 1;
        QVERIFY2(counted <= temp.size(), qPrintable(QStringLiteral("%1 counted, %2 on disk").arg(counted).arg(temp.size())));

        // With room again, the next call resumes and completes.
        QVERIFY(http.DownFile(Url(file), Target(), true));
        QCOMPARE(ReadAll(Target()), body);
    }

    // The disk cannot take the body: its flush before the rename fails (a
    // preloaded library plays the failing disk for the fetching program). Every
    // attempt fails, the download fails and the target stays as it was, with
    // nothing of the untrustworthy temporary file kept for a resume.
    void failedFlushKeepsTarget_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("resume") << QStringList{};
        QTest::newRow("no resume, installer") << QStringList{u"--no-resume"_s, u"--installer"_s};
    }
    void failedFlushKeepsTarget()
    {
        QFETCH(QStringList, options);
        QVERIFY(WriteAll(Target(), "old copy"));
        QVERIFY(FileFun::SetFileModified(Target(), Local(2010, 1, 1)));
        const QString preload = QCoreApplication::applicationDirPath() + QStringLiteral("/qor_failsync.so");
        QVERIFY2(QFileInfo::exists(preload), qPrintable(preload));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString loaded = env.value(u"LD_PRELOAD"_s);
        env.insert(u"LD_PRELOAD"_s, loaded.isEmpty() ? preload : loaded + QLatin1Char(':') + preload);
        env.insert(u"QOR_FAIL_FSYNC"_s, QLatin1Char('/') + QFileInfo(TIdHttp2::TempFileName(Target())).fileName());
        // The sanitizer's runtime then is not the first library; that is fine here.
        const QString asan = env.value(u"ASAN_OPTIONS"_s);
        env.insert(u"ASAN_OPTIONS"_s, asan + (asan.isEmpty() ? QString() : u":"_s) + u"verify_asan_link_order=0"_s);
        QProcess fetch;
        fetch.setProcessEnvironment(env);
        fetch.start(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/qor-fetch"),
                    QStringList{Url(u"small.bin"_s), Target()} + options);
        QVERIFY(fetch.waitForFinished(120000));
        const QString output = QString::fromUtf8(fetch.readAllStandardError());
        QCOMPARE(fetch.exitStatus(), QProcess::NormalExit);
        QVERIFY2(fetch.exitCode() == 1 && output.contains(QStringLiteral("下载失败")), qPrintable(output));
        QCOMPARE(ReadAll(Target()), QByteArray("old copy"));
        QVERIFY(!QFile::exists(TIdHttp2::TempFileName(Target())));
        QVERIFY(!QFile::exists(TIdHttp2::SideFileName(Target())));
        // Each attempt fetched the body whole again.
        const QStringList ranges = server.Requests(PathOf(u"small.bin"_s)).Ranges();
        QCOMPARE(ranges.size(), 4);
        for (const QString &range : ranges)
            QVERIFY2(range.isEmpty() || range.startsWith(QLatin1String("bytes=0-")), qPrintable(range));

        // The same program with a disk that works completes.
        env.remove(u"QOR_FAIL_FSYNC"_s);
        fetch.setProcessEnvironment(env);
        fetch.start(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/qor-fetch"),
                    QStringList{Url(u"small.bin"_s), Target()} + options);
        QVERIFY(fetch.waitForFinished(120000));
        QCOMPARE(fetch.exitCode(), 0);
        QCOMPARE(ReadAll(Target()), small);
    }

    // A body of another length than HEAD announced fails the attempt with resume;
    // the next attempt (honest server) completes.
    void announcedLengthMismatch()
    {
        QVERIFY(server.SetFault(DevServerProcess::Fault(PathOf(u"small.bin"_s)).Method(u"HEAD"_s).Count(1).Length(10)));
        TIdHttp2 http;
        QVERIFY(http.DownFile(Url(u"small.bin"_s), Target(), true));
        QCOMPARE(ReadAll(Target()), small);
        QCOMPARE(server.Requests(PathOf(u"small.bin"_s)).Count(u"GET"_s), 2);
    }

    void noResumeHeadFailure()
    {
        QVERIFY(server.SetFault(DevServerProcess::Fault(PathOf(u"small.bin"_s)).Method(u"HEAD"_s).Always().Status(418)));
        const qint64 logFrom = LogSize();
        TIdHttp2 http;
        QVERIFY(http.DownFile(Url(u"small.bin"_s), Target(), false));
        QCOMPARE(ReadAll(Target()), small);
        const auto log = server.Requests(PathOf(u"small.bin"_s));
        QCOMPARE(log.Count(u"HEAD"_s), 1);
        QCOMPARE(log.Ranges(), QStringList{QString()});
        QCOMPARE(CountContaining(LogLinesSince(logFrom), QStringLiteral("head出错"), QStringLiteral("418")), 1);
    }

    // The first GET breaks off exactly half way: the last work event of that
    // attempt reports 50; the download then completes at 100.
    void progressHalfWay()
    {
        const qint64 half = small.size() / 2;
        QVERIFY(server.SetFault(DevServerProcess::Fault(PathOf(u"small.bin"_s)).Method(u"GET"_s).Count(1).Drop(half - 1)));
        TIdHttp2 http;
        QList<QPair<qint64, int>> seen;
        http.OnWork = [&](TIdHttp2 *sender, TWorkMode, qint64 count) { seen.append({count, sender->Progress()}); };
        QVERIFY(http.DownFile(Url(u"small.bin"_s), Target(), true));
        int atHalf = -1;
        for (const auto &[count, progress] : seen) {
            if (count == half - 1) {
                atHalf = progress;
                break;
            }
        }
        QCOMPARE(atHalf, 50);
        QCOMPARE(seen.last().second, 100);
        QCOMPARE(http.Progress(), 0);
    }

    // The count of a resumed transfer ends one past the length; only the
    // installer caps the percentage at 100.
    void progressCap_data()
    {
        QTest::addColumn<bool>("installer");
        QTest::addColumn<int>("last");
        QTest::newRow("client") << false << 101;
        QTest::newRow("installer") << true << 100;
    }
    void progressCap()
    {
        QFETCH(bool, installer);
        QFETCH(int, last);
        TIdHttp2 http(installer);
        int seen = -1;
        http.OnWork = [&](TIdHttp2 *sender, TWorkMode, qint64) { seen = sender->Progress(); };
        QVERIFY(http.DownFile(Url(u"tiny.bin"_s), Target(), true));
        QCOMPARE(seen, last);
    }

    // Disconnect from another thread breaks off the running call: it fails
    // after the one request it was in (no further attempt reaches the server),
    // where the slowed-down transfer or the delayed answer, left alone, would
    // have completed. A later call resumes.
    void disconnectFromAnotherThread_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<int>("heads"); // requests the one broken-off call made
        QTest::addColumn<int>("gets");
        // 8 MiB at 1 MiB/s; an answer held for 8 s (below the stall limit).
        QTest::newRow("during the body") << "GET" << 0 << qint64(1024 * 1024) << 1 << 1;
        QTest::newRow("waiting for the answer") << "HEAD" << 8000 << qint64(0) << 1 << 0;
    }
    void disconnectFromAnotherThread()
    {
        QFETCH(QString, method);
        QFETCH(int, delayMs);
        QFETCH(qint64, rate);
        QFETCH(int, heads);
        QFETCH(int, gets);
        QVERIFY(server.SetFault(
            DevServerProcess::Fault(PathOf(u"big.bin"_s)).Method(method).Always().Delay(delayMs).Rate(rate)));
        TIdHttp2 http;
        std::atomic<bool> inBody{false};
        http.OnWork = [&](TIdHttp2 *, TWorkMode, qint64) { inBody.store(true); };
        std::atomic<bool> ok{true};
        std::atomic<bool> returned{false};
        std::thread downloader([&] {
            ok.store(http.DownFile(Url(u"big.bin"_s), Target(), true));
            returned.store(true);
        });
        auto joinDownloader = qScopeGuard([&] {
            http.Disconnect();
            downloader.join();
        });
        // Into the body, or the server holds the request's answer.
        if (method == QLatin1String("GET"))
            QTRY_VERIFY_WITH_TIMEOUT(inBody.load(), 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(server.Requests(PathOf(u"big.bin"_s)).Count(method), 1, 20000);
        QVERIFY(!returned.load());
        http.Disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 20000);
        QVERIFY(!ok.load());
        QVERIFY(!QFile::exists(Target()));
        const auto log = server.Requests(PathOf(u"big.bin"_s));
        QCOMPARE(log.Count(u"HEAD"_s), heads);
        QCOMPARE(log.Count(u"GET"_s), gets);

        QVERIFY(server.Reset());
        QVERIFY(http.DownFile(Url(u"big.bin"_s), Target(), true));
        QCOMPARE(ReadAll(Target()), big);
    }

    // A Disconnect while no download runs (a stop hook after the last
    // transfer) does not spoil the next, unrelated download.
    void disconnectWhileIdle()
    {
        TIdHttp2 http;
        http.Disconnect();
        QVERIFY(http.DownFile(Url(u"tiny.bin"_s), Target(), true));
        QCOMPARE(ReadAll(Target()), tiny);
        http.Disconnect();
        QVERIFY(http.DownFile(Url(u"small.bin"_s), Target(u"other.bin"_s), false));
        QCOMPARE(ReadAll(Target(QStringLiteral("other.bin"))), small);
    }

    // A replaced target keeps its permission bits; the mode asked for (the
    // updater's ".bak" of a program) wins; a new file is the plain 0644.
    void replacementKeepsMode_data()
    {
        QTest::addColumn<int>("before");  // -1: no target yet
        QTest::addColumn<int>("asked");   // newFileMode
        QTest::addColumn<int>("after");
        QTest::newRow("program replaced") << 0755 << -1 << 0755;
        QTest::newRow("private file replaced") << 0600 << -1 << 0600;
        QTest::newRow("new program") << -1 << 0755 << 0755;
        QTest::newRow("stale copy, program asked") << 0644 << 0755 << 0755;
        QTest::newRow("new file") << -1 << -1 << 0644;
    }
    void replacementKeepsMode()
    {
        QFETCH(int, before);
        QFETCH(int, asked);
        QFETCH(int, after);
        const mode_t oldMask = ::umask(022);
        const QByteArray script = "#!/bin/sh\necho new program\n";
        QVERIFY(WriteAll(server.ContentDir() + QStringLiteral("/prog.sh"), script));
        const QString target = Target(QStringLiteral("prog.sh"));
        if (before >= 0) {
            QVERIFY(WriteAll(target, "#!/bin/sh\necho old program\n"));
            QVERIFY(FileFun::SetFileModified(target, Local(2001, 1, 1))); // older than the server's
            QVERIFY(::chmod(QFile::encodeName(target).constData(), static_cast<mode_t>(before)) == 0);
        }
        const bool ok = TIdHttp2().DownFile(Url(u"prog.sh"_s), target, true, asked);
        ::umask(oldMask);
        QVERIFY(ok);
        QCOMPARE(ReadAll(target), script);
        QCOMPARE(TIdHttp2::FileMode(target), after);
        if (after & 0100) {
            // The downloaded program still runs.
            QProcess run;
            run.start(target, QStringList());
            QVERIFY(run.waitForFinished(30000));
            QCOMPARE(run.exitCode(), 0);
            QCOMPARE(run.readAllStandardOutput(), QByteArray("new program\n"));
        }
    }

    // A server that accepts and never answers, and one whose answer is held
    // back far longer than the stall limit: every attempt ends at the limit,
    // the download fails, and the files stay for a later resume.
    void stalledServer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("method");
        QTest::newRow("silent server") << "silent" << QString();
        QTest::newRow("answer held back") << "delay" << "HEAD";
        QTest::newRow("body held back") << "delay" << "GET";
    }
    void stalledServer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, method);
        NetLimits::SetForTests({2000, 300, 2000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        SilentServer silent;
        QVERIFY(silent.Start());
        QString url = silent.Base() + QStringLiteral("/download/small.bin");
        if (kind == QLatin1String("delay")) {
            url = Url(u"small.bin"_s);
            QVERIFY(server.SetFault(DevServerProcess::Fault(PathOf(u"small.bin"_s)).Method(method).Always().Delay(3000)));
        }
        bool ok = true;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            ok = TIdHttp2().DownFile(url, Target(), true);
            done.store(true);
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 15000);
        worker.join();
        QVERIFY(!ok);
        QVERIFY(!QFile::exists(Target()));
    }

    // The command-line front: exit status, the file, the percentage shown.
    void fetchCommand_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("resume") << "small.bin" << QStringList{} << 0;
        QTest::newRow("no resume, installer") << "small.bin" << QStringList{u"--no-resume"_s, u"--installer"_s} << 0;
        QTest::newRow("missing file") << "none.bin" << QStringList{} << 1;
    }
    void fetchCommand()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QProcess fetch;
        fetch.start(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/qor-fetch"),
                    QStringList{Url(name), Target()} + options);
        QVERIFY(fetch.waitForFinished(120000));
        QCOMPARE(fetch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(fetch.exitCode(), exitCode);
        const QString output = QString::fromUtf8(fetch.readAllStandardError());
        if (exitCode == 0) {
            QCOMPARE(ReadAll(Target()), small);
            QVERIFY2(output.contains(QStringLiteral("100%")), qPrintable(output));
        } else {
            QVERIFY(!QFile::exists(Target()));
            QVERIFY2(output.contains(QStringLiteral("下载失败")), qPrintable(output));
        }
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
