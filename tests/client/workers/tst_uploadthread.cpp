// SPDX-License-Identifier: GPL-2.0-or-later
// File uploads against the development server's upload endpoint.
#include "client/globals/GlobalVars_Unt.h"
#include "common/NetLimits.h"
#include "client/workers/UploadThread.h"
#include "WorkerTestCase.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtTest>

namespace {

// Collects what an upload thread reports through its three callbacks, so each test can check
// order, outcome, progress and thread after the worker is gone.
struct Batch {
    QStringList events; // "work", "done:<message>", "all"
    QList<bool> succeeded; // the outcome of each "done"
    QList<int> progress;
    QStringList ids;
    bool onWindowThread = true;
    QString doneAt; // set when OnAllDone ran
    // Lets a test act between files, for example change the server's behaviour once the first file
    // has been reported.
    std::function<void(int)> afterDone; // called after the n-th OnDone (1-based)

    // Must be called before the worker starts, or early callbacks would find no handler.
    void Hook(TUploadThread *t)
    {
        t->SetOnWork([this](TUploadThread *, const QString &id, int p) {
            Note(id);
            progress << p;
            // Runs of progress calls collapse into one "work" entry, so event lists compare the
            // same however many progress steps the transfer happens to report.
            if (events.isEmpty() || events.last() != QLatin1String("work"))
                events << QStringLiteral("work");
        });
        t->SetOnDone([this](TUploadThread *, const QString &id, const TServiceResult &result) {
            Note(id);
            events << QStringLiteral("done:") + result.message;
            succeeded << result.ok;
            // The count includes the "done" just recorded, so the first file gives n == 1.
            if (afterDone)
                afterDone(int(events.filter(QStringLiteral("done:")).size()));
        });
        t->SetOnAllDone([this](TUploadThread *, const QString &id) {
            Note(id);
            events << QStringLiteral("all");
        });
    }
    void Note(const QString &id)
    {
        ids << id;
        // Stays true only if every callback so far ran on the application object's thread; one
        // call elsewhere makes it false for good.
        onWindowThread = onWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    // Returns the messages of the "done" events in order, with the five-character "done:" prefix
    // cut off.
    QStringList Done() const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(QLatin1String("done:")))
                out << e.mid(5);
        return out;
    }
};

} // namespace

class TestUploadThread : public WorkerTestCase {
    Q_OBJECT

private slots:

    void secondFileFailsThreeTimes()
    {
        const QString a = MakeFile(QStringLiteral("first.txt"), "first file\n");
        const QString b = MakeFile(QStringLiteral("second.png"), QByteArray(5000, 'x'));
        Batch batch;
        // Once the first file is in, the endpoint refuses the next three posts.
        batch.afterDone = [this](int n) {
            // Set only after the first file is reported, so the first file is unaffected and all
            // three refusals fall on the second.
            if (n == 1)
                QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/upload/pics")).Status(500).Count(3)));
        };
        QPointer<TUploadThread> t = Start(batch, {a, b}, QStringLiteral("/upload/pics"), QStringLiteral("req-7"));
        // The QPointer turns null when the worker object is destroyed; Start never deletes it, so
        // this waits for the worker to free itself.
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 30000);

        QCOMPARE(batch.Done().size(), 2);
        const QString first = batch.Done().at(0);
        QCOMPARE(first, FServer.WebBase() + QStringLiteral("/upload/files/first.txt"));
        QCOMPARE(batch.Done().at(1), QStringLiteral("失败"));
        QCOMPARE(batch.succeeded, (QList<bool>{true, false}));
        QCOMPARE(batch.events.last(), QStringLiteral("all"));
        QCOMPARE(batch.events.count(QStringLiteral("all")), 1);
        QVERIFY(batch.onWindowThread);
        for (const QString &id : batch.ids)
            QCOMPARE(id, QStringLiteral("req-7"));
        // Four posts: one for the first file plus three refused ones for the second, which is then
        // given up.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/upload/pics")), 4);
        QCOMPARE(ReadFile(FServer.UploadDir() + QStringLiteral("/first.txt")), QByteArray("first file\n"));
        // The refused file must leave nothing behind on the server.
        QVERIFY(!QFile::exists(FServer.UploadDir() + QStringLiteral("/second.png")));
        // The stored file is what the answer points at.
        QByteArray stored;
        QCOMPARE(DevServerProcess::Get(first, &stored), 200L);
        QCOMPARE(stored, QByteArray("first file\n"));
    }

    void chineseFileName()
    {
        const QString name = QStringLiteral("报价单 2024#1.txt");
        const QString path = MakeFile(name, "价格表");
        Batch batch;
        QPointer<TUploadThread> t = Start(batch, {path}, QStringLiteral("/upload/"), QStringLiteral("cn"));
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 30000);
        QCOMPARE(batch.Done().size(), 1);
        QVERIFY(!batch.Done().at(0).contains(QStringLiteral("失败")));
        // The server keeps one tab-separated line per received upload; the last line belongs to
        // this upload.
        const QStringList received = QString::fromUtf8(WebGet(QStringLiteral("/upload/_received")))
                                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!received.isEmpty());
        const QStringList fields = received.last().split(QLatin1Char('\t'));
        // Field 0 is the percent-encoded name, field 1 the content type and field 3 the name as
        // given; the file itself is stored under the unencoded name.
        QCOMPARE(fields.value(0), QStringLiteral("%E6%8A%A5%E4%BB%B7%E5%8D%95%202024%231.txt"));
        QCOMPARE(fields.value(1), QStringLiteral("text/plain"));
        QCOMPARE(fields.value(3), name);
        QCOMPARE(ReadFile(FServer.UploadDir() + QLatin1Char('/') + name), QStringLiteral("价格表").toUtf8());
    }

    void unreadableFileGoesOn()
    {
        const QString good = MakeFile(QStringLiteral("good.bin"), QByteArray(100, '\1'));
        const QString missing = FDir.filePath(QStringLiteral("missing.bin"));
        Batch batch;
        // A missing path and a directory both count as unreadable; each gets its own failed
        // "done", and the batch goes on to the good file.
        QPointer<TUploadThread> t =
            Start(batch, {missing, FDir.path(), good}, QStringLiteral("/upload/"), QStringLiteral("u"));
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 30000);
        QCOMPARE(batch.Done().size(), 3);
        QCOMPARE(batch.Done().at(0), QStringLiteral("失败"));
        QCOMPARE(batch.Done().at(1), QStringLiteral("失败"));
        QCOMPARE(batch.Done().at(2), FServer.WebBase() + QStringLiteral("/upload/files/good.bin"));
        QCOMPARE(batch.succeeded, (QList<bool>{false, false, true}));
        QCOMPARE(batch.events.last(), QStringLiteral("all"));
        QCOMPARE(FServer.RequestCount(QStringLiteral("/upload/")), 1); // nothing sent for the unreadable ones
    }

    void progressIsWholeAndTruncated()
    {
        const QString big = MakeFile(QStringLiteral("big.dat"), QByteArray(3 * 1024 * 1024, 'q'));
        // Sent slowly enough for several work events.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/upload/")).Rate(4000000)));
        Batch batch;
        QPointer<TUploadThread> t = Start(batch, {big}, QStringLiteral("/upload/"), QStringLiteral("p"));
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 60000);
        QVERIFY(!batch.progress.isEmpty());
        // Progress must stay within 0..100 and never go back, whatever the number of steps.
        for (int i = 0; i < batch.progress.size(); ++i) {
            QVERIFY(batch.progress[i] >= 0 && batch.progress[i] <= 100);
            if (i > 0)
                QVERIFY(batch.progress[i] >= batch.progress[i - 1]);
        }
        QCOMPARE(batch.progress.last(), 100);
        // All progress comes before the single "done", so the collapsed list has exactly one
        // "work".
        QCOMPARE(batch.events,
                 QStringList({QStringLiteral("work"),
                              QStringLiteral("done:") + FServer.WebBase() + QStringLiteral("/upload/files/big.dat"),
                              QStringLiteral("all")}));
    }

    void otherStatusRetriedAtOnce()
    {
        const QString f = MakeFile(QStringLiteral("created.txt"), "x");
        // A status other than success is not waited on: three quick posts, then the failure text.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/upload/")).Status(201).Count(3)));
        Batch batch;
        QPointer<TUploadThread> t = Start(batch, {f}, QStringLiteral("/upload/"), QStringLiteral("s"));
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 30000);
        QCOMPARE(batch.Done(), QStringList({QStringLiteral("失败")}));
        QCOMPARE(FServer.RequestCount(QStringLiteral("/upload/")), 3);
    }

    void emptyListRaisesNothing()
    {
        Batch batch;
        QPointer<TUploadThread> t = Start(batch, {}, QStringLiteral("/upload/"), QStringLiteral("e"));
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 30000);
        // An empty list reports nothing at all, not even the final "all".
        QVERIFY(batch.events.isEmpty());
    }

    // An endpoint that takes the body and never answers: each attempt ends
    // at the stall limit and the file is reported as failed.
    void stalledUploadFails()
    {
        NetLimits::SetForTests({2000, 200, 2000});
        // Undoes the shortened limits even when a check below ends the test early.
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/upload/pics")).Always().Delay(10000)));
        const QString f = MakeFile(QStringLiteral("held.txt"), "held back\n");
        Batch batch;
        QPointer<TUploadThread> t = Start(batch, {f}, QStringLiteral("/upload/pics"), QStringLiteral("req-9"));
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 15000);
        QCOMPARE(batch.Done(), QStringList{QStringLiteral("失败")});
        QCOMPARE(batch.events.last(), QStringLiteral("all"));
        // Each stalled attempt is counted once, so the server sees exactly the worker's number of
        // attempts.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/upload/pics")), TUploadThread::Attempts);
    }

    // A stop while the endpoint hangs ends the batch at once: no further
    // attempt, no further file.
    void stopDuringHang()
    {
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/upload/pics")).Always().Delay(10000)));
        const QString a = MakeFile(QStringLiteral("a.txt"), "a\n");
        const QString b = MakeFile(QStringLiteral("b.txt"), "b\n");
        Batch batch;
        QPointer<TUploadThread> t = Start(batch, {a, b}, QStringLiteral("/upload/pics"), QStringLiteral("req-10"));
        // Stop only after the first post has reached the hanging endpoint.
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/upload/pics")) == 1, 10000);
        t->Stop();
        QTRY_VERIFY(t.isNull());
        // Still one request: no retry of a.txt and no post for b.txt after the stop.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/upload/pics")), 1);
        // The stopped file may or may not be reported, but nothing more than that.
        QVERIFY(batch.Done().size() <= 1);
    }

    void multipartBody()
    {
        const QString f = MakeFile(QStringLiteral("a b.jpg"), "JPEGDATA");
        TIdMultiPartFormDataStream2 body;
        body.AddFile1(QStringLiteral("Filedata"), f, QString());
        // Ten spare bytes let the second read ask for more than remains, so its return value shows
        // where the body ends.
        QByteArray all(int(body.Size()) + 10, '\0');
        QCOMPARE(body.Read(all.data(), 7), 7); // in pieces
        const qint64 rest = body.Read(all.data() + 7, all.size() - 7);
        QCOMPARE(rest + 7, body.Size());
        all.truncate(int(body.Size()));
        const QByteArray b = body.Boundary().toLatin1();
        // The space in the name is percent-encoded and the content type follows the .jpg
        // extension.
        QCOMPARE(all, "--" + b + "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"a%20b.jpg\"\r\n"
                      "Content-Type: image/jpeg\r\n\r\nJPEGDATA\r\n--" + b + "--\r\n");
        // Reset rewinds the stream, and a second full read must give the same bytes.
        QVERIFY(body.Reset());
        QByteArray again(all.size(), '\0');
        QCOMPARE(body.Read(again.data(), again.size()), qint64(all.size()));
        QCOMPARE(again, all);
        // Adding a file that does not exist throws rather than building a body without it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 body.AddFile1(QStringLiteral("Filedata"), FDir.filePath(QStringLiteral("none")), QString()));
    }

private:
    // Everything is set before the callbacks are hooked and the worker resumed, so no callback can
    // fire before its handler is in place.
    QPointer<TUploadThread> Start(Batch &batch, const QStringList &files, const QString &path, const QString &id)
    {
        auto *t = new TUploadThread;
        t->SetFileList(files);
        t->SetUrl(FServer.WebBase() + path);
        t->SetID(id);
        batch.Hook(t);
        t->Resume();
        return t;
    }
    QString MakeFile(const QString &name, const QByteArray &data)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        // The open is not checked; a failed write shows up later as a wrong upload.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
        return path;
    }
    static QByteArray ReadFile(const QString &path)
    {
        QFile f(path);
        // An unreadable or missing file gives an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Runs the tests with a QCoreApplication only, no widgets, whose event loop carries the worker's
// callbacks to the main thread.
QTEST_GUILESS_MAIN(TestUploadThread)
#include "tst_uploadthread.moc"
