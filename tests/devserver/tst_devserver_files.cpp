// SPDX-License-Identifier: GPL-2.0-or-later
// qor-devserver's update and download host and its control endpoint, spoken to
// over plain HTTP (libcurl).

#include "tests/support/DevServerProcess.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QTimeZone>
#include <QtTest>

#include <curl/curl.h>

namespace {

// Result of one request as Fetch gathers it. rc is CURLE_OK only when libcurl finished the
// transfer, so a body cut short shows up here even though status still holds the 200 already
// received. elapsedMs covers only curl_easy_perform.
struct Reply {
    CURLcode rc = CURLE_OK;
    long status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    qint64 elapsedMs = 0;
};

// Write callback: appends each chunk to the Reply given as WRITEDATA. Returning the full
// size*count tells libcurl the chunk was taken; any other count makes it abort the transfer with a
// write error.
size_t CollectBody(char *data, size_t size, size_t count, void *p)
{
    static_cast<Reply *>(p)->body.append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// libcurl calls this once per header line, the status line and the closing blank line included.
// For example, "Content-Length: 10000\r\n" is stored as "content-length" → "10000". A name that
// repeats keeps only its last value.
size_t CollectHeader(char *data, size_t size, size_t count, void *p)
{
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    const qsizetype colon = line.indexOf(':');
    // The status line and the blank line have no colon (-1), and a line starting with ':' gives 0,
    // so these are skipped.
    if (colon > 0)
        static_cast<Reply *>(p)->headers[line.left(colon).toLower()] = line.mid(colon + 1).trimmed();
    return size * count;
}

// Uses a new easy handle for each call, so no connection is reused between requests, and blocks
// until the answer is complete or fails. Each extraHeaders entry is a whole "Name: value" line.
Reply Fetch(const QString &url, const QByteArray &method = "GET", const QList<QByteArray> &extraHeaders = {})
{
    Reply r;
    CURL *c = curl_easy_init();
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    // Keeps "/../" and "/./" in the URL as written instead of letting curl collapse them, so the
    // traversal rows of outsideTheFolder reach the server literally.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    // Stops libcurl from using signals, which matter in a multi-threaded test program.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // HEAD goes through NOBODY, so curl neither reads nor waits for a body. Any other method
    // besides GET is sent by name through CUSTOMREQUEST.
    if (method == "HEAD")
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
    // Starts empty. With no extra headers, HTTPHEADER gets null and curl adds nothing. The list is
    // freed only after perform has finished with it.
    curl_slist *list = nullptr;
    for (const QByteArray &h : extraHeaders)
        list = curl_slist_append(list, h.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
    // Timed around perform alone, so the time includes connecting, any injected delay and the
    // whole body transfer. faultTiming checks against this.
    QElapsedTimer timer;
    timer.start();
    r.rc = curl_easy_perform(c);
    r.elapsedMs = timer.elapsed();
    // Stays 0 when no response arrived at all.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(c);
    return r;
}

// The form used in Last-Modified and If-Modified-Since. The C locale keeps English day and month
// names whatever the system locale is, and toUTC makes the clock time match the literal 'GMT'.
QByteArray HttpDate(const QDateTime &t)
{
    return QLocale::c()
        .toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toLatin1();
}

} // namespace

// One server for the whole class, started once in initTestCase. init resets it before each test
// function, so request counts start from zero.
class TestDevServerFiles : public QObject {
    Q_OBJECT

    DevServerProcess server{DevServerProcess::Options().Quiet()};
    // 10000 bytes where byte i is (i*7 + i/256) truncated to char. For example, i=300 gives 2101,
    // stored as 53. Slices at different offsets therefore differ, and a wrong range shows up in
    // the comparison.
    QByteArray data;
    // Whole seconds, so the file time, the Last-Modified header and HttpDate(modified) all compare
    // equal exactly.
    QDateTime modified = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    QString url;

    // Also the key for filtering the server's request log and for matching faults.
    QString Path() const { return QStringLiteral("/download/data.bin"); }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.Start(), qPrintable(server.Error()));
        // All four listeners need a port, because faultStatus indexes them by position.
        QVERIFY(server.BackofficePort() > 0 && server.AccountPort() > 0 && server.RechargePort() > 0 &&
                server.WebPort() > 0);
        data.resize(10000);
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 + i / 256);
        QFile f(server.ContentDir() + QStringLiteral("/data.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.flush();
        // Set after the data is flushed, so no later write moves the modification time again.
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        f.close();
        // Opening for writing is enough to create a zero-length file. It is closed when `empty`
        // leaves scope.
        QFile empty(server.ContentDir() + QStringLiteral("/empty.txt"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        url = server.WebBase() + Path();
    }

    // Empties the request log before every test. ranges and requestLog count entries in it.
    void init() { QVERIFY(server.Reset()); }

    void headAndGet_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("download") << "/download/";
        QTest::newRow("update") << "/update/";
    }
    void headAndGet()
    {
        QFETCH(QString, prefix);
        // Both prefixes serve the same content folder, so each row checks the same file under a
        // different path.
        const Reply head = Fetch(server.WebBase() + prefix + QStringLiteral("data.bin"), "HEAD");
        QCOMPARE(head.status, 200L);
        QCOMPARE(head.headers.value("content-length"), QByteArray::number(data.size()));
        QCOMPARE(head.headers.value("last-modified"), HttpDate(modified));
        QCOMPARE(head.headers.value("accept-ranges"), QByteArray("bytes"));
        QVERIFY(head.body.isEmpty());
        const Reply get = Fetch(server.WebBase() + prefix + QStringLiteral("data.bin"));
        QCOMPARE(get.status, 200L);
        QCOMPARE(get.body, data);

        const Reply empty = Fetch(server.WebBase() + prefix + QStringLiteral("empty.txt"));
        QCOMPARE(empty.status, 200L);
        // A zero-length file is still answered with 200 and an explicit length of 0.
        QCOMPARE(empty.headers.value("content-length"), QByteArray("0"));
    }

    // first and last are inclusive offsets expected in Content-Range. For example, "bytes=-5"
    // means the last five bytes, 10000-5 = 9995 through 9999, and "5903-10000" is clamped to 9999.
    // They are unused for 416 rows.
    void ranges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<long>("status");
        QTest::addColumn<int>("first"); // -1: whole body, -2: refused unseen
        QTest::addColumn<int>("last");
        QTest::newRow("closed") << QByteArray("bytes=0-9") << 206L << 0 << 9;
        QTest::newRow("open end") << QByteArray("bytes=9990-") << 206L << 9990 << 9999;
        QTest::newRow("suffix") << QByteArray("bytes=-5") << 206L << 9995 << 9999;
        QTest::newRow("end past the length") << QByteArray("bytes=5903-10000") << 206L << 5903 << 9999;
        QTest::newRow("start at the length") << QByteArray("bytes=10000-") << 416L << 0 << 0;
        QTest::newRow("several: whole body") << QByteArray("bytes=0-1,5-6") << 200L << -1 << 0;
        // Refused by the HTTP library before any handler runs.
        QTest::newRow("malformed") << QByteArray("bytes=9-2") << 416L << -2 << 0;
    }
    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(long, status);
        QFETCH(int, first);
        QFETCH(int, last);
        const Reply r = Fetch(url, "GET", {"Range: " + range});
        QCOMPARE(r.status, status);
        // A refused request never reached a handler, so the log for Path holds nothing.
        if (first == -2) {
            QCOMPARE(server.Requests(Path()).requests.size(), 0);
            return;
        }
        // An unsatisfiable start gets the total length only, with no byte span.
        if (status == 416) {
            QCOMPARE(r.headers.value("content-range"), QByteArray("bytes */10000"));
        } else if (first < 0) {
            QCOMPARE(r.body, data);
        } else {
            QCOMPARE(r.headers.value("content-range"), QStringLiteral("bytes %1-%2/10000").arg(first).arg(last).toLatin1());
            // The length is last-first+1, for example 9990..9999 → 10 bytes.
            QCOMPARE(r.body, data.mid(first, last - first + 1));
        }
        // Every row that reached the server, 416 and multi-range included, logs its Range value
        // exactly as sent, once.
        QCOMPARE(server.Requests(Path()).Ranges(), QStringList{QString::fromLatin1(range)});
    }

    // 304 when the file is not newer than the date given: the same second or later. One second
    // earlier gives 200, and a date that cannot be read is ignored, which also gives 200.
    void conditional_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("since");
        QTest::addColumn<long>("status");
        QTest::newRow("same time") << QByteArray("GET") << HttpDate(modified) << 304L;
        QTest::newRow("later, HEAD") << QByteArray("HEAD") << HttpDate(modified.addDays(1)) << 304L;
        QTest::newRow("a second earlier") << QByteArray("GET") << HttpDate(modified.addSecs(-1)) << 200L;
        QTest::newRow("unreadable") << QByteArray("GET") << QByteArray("yesterday") << 200L;
    }
    void conditional()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, since);
        QFETCH(long, status);
        const Reply r = Fetch(url, method, {"If-Modified-Since: " + since});
        QCOMPARE(r.status, status);
        if (status == 304)
            QVERIFY(r.body.isEmpty());
    }

    void outsideTheFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << "/download/none.bin";
        QTest::newRow("dot dot") << "/download/../tst_devserver_files";
        QTest::newRow("encoded dot dot") << "/download/%2e%2e/x";
        QTest::newRow("encoded slash") << "/download/..%2Fx";
        QTest::newRow("folder") << "/download/.";
        QTest::newRow("symbolic link out") << "/download/link";
    }
    void outsideTheFolder()
    {
        QFETCH(QString, path);
        // Created in every row. After the first row the link already exists, so the result is not
        // checked.
        QFile::link(QStringLiteral("/etc/hostname"), server.ContentDir() + QStringLiteral("/link"));
        QCOMPARE(Fetch(server.WebBase() + path).status, 404L);
    }

    // Injected answers work on every listener, for any path, and run out.
    void faultStatus_data()
    {
        // Index into the ports array of faultStatus: 0 back-office, 1 account, 2 recharge, 3 web.
        QTest::addColumn<int>("listener");
        QTest::newRow("web") << 3;
        QTest::newRow("back-office") << 0;
        QTest::newRow("account") << 1;
    }
    void faultStatus()
    {
        QFETCH(int, listener);
        const int ports[] = {server.BackofficePort(), server.AccountPort(), server.RechargePort(), server.WebPort()};
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(ports[listener]);
        // The trailing '*' matches any path below the prefix. Count(2) answers two requests and
        // then stops.
        QVERIFY(server.SetFault(DevServerProcess::Fault(QStringLiteral("/some/where*")).Count(2).Status(503)));
        QCOMPARE(Fetch(base + QStringLiteral("/some/where/x")).status, 503L);
        QCOMPARE(Fetch(base + QStringLiteral("/some/where/y"), "HEAD").status, 503L);
        // The third request goes to normal handling.
        QVERIFY(Fetch(base + QStringLiteral("/some/where/z")).status != 503L);
        // The log is counted across all listeners. It has the two GETs and the HEAD, so requests
        // answered by a fault are logged too.
        QCOMPARE(server.Requests().Count(QStringLiteral("GET")), 2);
    }

    void faultMethodFilter()
    {
        // Always() never runs out. A GET does not match the method filter and does not use up the
        // fault.
        QVERIFY(server.SetFault(DevServerProcess::Fault(Path()).Method(QStringLiteral("HEAD")).Always().Status(500)));
        QCOMPARE(Fetch(url, "HEAD").status, 500L);
        QCOMPARE(Fetch(url).status, 200L);
        QCOMPARE(Fetch(url, "HEAD").status, 500L);
    }

    void faultBody_data()
    {
        // drop is the number of body bytes sent before the connection closes, -1 for none. delta
        // is added to the announced length. For example, 10000+100 announces 10100, and curl gets
        // 10000 bytes and reports the transfer incomplete. With 9900 announced, curl stops there
        // and reports success.
        QTest::addColumn<qint64>("drop");
        QTest::addColumn<bool>("lengthSet");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<QByteArray>("announced");
        QTest::addColumn<int>("received");
        QTest::addColumn<bool>("complete");
        QTest::newRow("drop after 1000") << qint64(1000) << false << qint64(0) << QByteArray("10000") << 1000 << false;
        QTest::newRow("drop at once") << qint64(0) << false << qint64(0) << QByteArray("10000") << 0 << false;
        QTest::newRow("longer length") << qint64(-1) << true << qint64(100) << QByteArray("10100") << 10000 << false;
        QTest::newRow("shorter length") << qint64(-1) << true << qint64(-100) << QByteArray("9900") << 9900 << true;
    }
    void faultBody()
    {
        QFETCH(qint64, drop);
        QFETCH(bool, lengthSet);
        QFETCH(qint64, delta);
        QFETCH(QByteArray, announced);
        QFETCH(int, received);
        QFETCH(bool, complete);
        DevServerProcess::Fault fault(Path());
        // Two uses: the HEAD consumes one and the GET the other, leaving normal service for the
        // final fetch.
        fault.Count(2).Drop(drop);
        if (lengthSet)
            fault.Length(delta);
        QVERIFY(server.SetFault(fault));
        QCOMPARE(Fetch(url, "HEAD").headers.value("content-length"), announced);
        const Reply r = Fetch(url);
        QCOMPARE(r.headers.value("content-length"), announced);
        QCOMPARE(r.body, data.left(received));
        QCOMPARE(r.rc == CURLE_OK, complete);
        // The fault has run out.
        QCOMPARE(Fetch(url).body, data);
    }

    // Waits: the answer comes after the delay; a rate spreads the body out.
    void faultTiming()
    {
        QVERIFY(server.SetFault(DevServerProcess::Fault(Path()).Delay(400)));
        const Reply delayed = Fetch(url);
        QCOMPARE(delayed.body, data);
        QVERIFY2(delayed.elapsedMs >= 400, qPrintable(QString::number(delayed.elapsedMs)));

        QVERIFY(server.SetFault(DevServerProcess::Fault(Path()).Rate(20000)));
        const Reply slow = Fetch(url);
        QCOMPARE(slow.body, data);
        // 10000 bytes at 20000 per second: about half a second.
        QVERIFY2(slow.elapsedMs >= 400, qPrintable(QString::number(slow.elapsedMs)));
    }

    // Sends three requests for Path and one for another file, then checks what the log keeps about
    // each.
    void requestLog()
    {
        Fetch(url, "HEAD");
        Fetch(url, "GET", {"Range: bytes=5-"});
        Fetch(url, "GET", {"If-Modified-Since: " + HttpDate(modified)});
        Fetch(server.WebBase() + QStringLiteral("/download/other"));
        const auto log = server.Requests(Path());
        QCOMPARE(log.requests.size(), 3);
        QCOMPARE(log.Count(QStringLiteral("HEAD")), 1);
        QCOMPARE(log.Count(QStringLiteral("GET")), 2);
        // Two entries for three requests: the HEAD has none, and the conditional GET shows up as
        // an empty string.
        QCOMPARE(log.Ranges(), (QStringList{QStringLiteral("bytes=5-"), QString()}));
        // The log keeps arrival order, so index 2 is the conditional GET.
        QCOMPARE(log.requests[2].ifModifiedSince, QString::fromLatin1(HttpDate(modified)));
        QCOMPARE(log.requests[0].listener, QStringLiteral("web"));
        // The unfiltered log also counts /download/other.
        QCOMPARE(server.Requests().requests.size(), 4);
        QVERIFY(server.Reset());
        QCOMPARE(server.Requests().requests.size(), 0);
    }

    void unknownControlRequest()
    {
        // An unknown control path gives 404. The fault endpoint with no body gives 400.
        QCOMPARE(Fetch(server.WebBase() + QStringLiteral("/__control/nothing"), "POST").status, 404L);
        QCOMPARE(Fetch(server.WebBase() + QStringLiteral("/__control/fault"), "POST").status, 400L);
    }
};

QTEST_GUILESS_MAIN(TestDevServerFiles)
#include "tst_devserver_files.moc"
