// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Starts a private qor-devserver for a test (all four listeners on free loopback
// ports) and stops it in the destructor. Usage:
//
//     DevServerProcess server;                 // content folder: a fresh temporary one
//     QVERIFY2(server.Start(), qPrintable(server.Error()));
//     QFile::copy(..., server.ContentDir() + "/a.bin");
//     QString url = server.WebBase() + "/download/a.bin";
//     server.SetFault(DevServerProcess::Fault("/download/a.bin").Method("GET").Drop(1000));
//     ... run the code under test ...
//     QCOMPARE(server.Requests("/download/a.bin").Count("HEAD"), 1);
//
// The program is taken from $QOR_BIN_DIR (set for every registered test), else
// from the folder of the running program. Its request log goes to this process's
// stderr unless Options::quiet is set.
//
// The server is started with posix_spawn, not QProcess (a test that starts
// threads after a QProcess start is taken for a forked child by ThreadSanitizer),
// and with --exit-with-parent: a test that dies does not leave a server behind
// holding the test runner's output pipe.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class DevServerProcess {
public:
    struct Options {
        QString contentDir;     // empty: a temporary folder owned by this object
        QString dataDir;        // empty: devserver/data of the source tree ($QOR_SOURCE_DIR)
        QString uploadDir;      // empty: a temporary folder owned by this object
        bool quiet = false;     // no request log on stderr
        QStringList extraArgs;

        Options &Content(const QString &dir) { contentDir = dir; return *this; }
        Options &Data(const QString &dir) { dataDir = dir; return *this; }
        Options &Upload(const QString &dir) { uploadDir = dir; return *this; }
        Options &Quiet(bool value = true) { quiet = value; return *this; }
        Options &Args(const QStringList &args) { extraArgs = args; return *this; }
    };

    // One injected fault; see devserver/DevServer.h for the meaning of the fields.
    //     server.SetFault(DevServerProcess::Fault("/download/a.bin").Method("GET").Drop(1000));
    struct Fault {
        QString path;           // exact request path; a trailing "*" makes it a prefix
        QString method;         // empty: any method
        int count = 1;          // requests it applies to; -1: until Reset
        int status = 0;         // answer this status at once
        qint64 drop = -1;       // close the connection after this many body bytes
        bool lengthSet = false; // announce the body length plus lengthDelta
        qint64 lengthDelta = 0;
        int delayMs = 0;        // wait before answering
        qint64 rate = 0;        // body bytes per second at most

        explicit Fault(const QString &p) : path(p) {}
        Fault &Method(const QString &m) { method = m; return *this; }
        Fault &Count(int n) { count = n; return *this; }
        Fault &Always() { count = -1; return *this; }
        Fault &Status(int s) { status = s; return *this; }
        Fault &Drop(qint64 bytes) { drop = bytes; return *this; }
        Fault &Length(qint64 delta) { lengthSet = true; lengthDelta = delta; return *this; }
        Fault &Delay(int ms) { delayMs = ms; return *this; }
        Fault &Rate(qint64 bytesPerSecond) { rate = bytesPerSecond; return *this; }
    };

    struct Request {
        QString listener, method, path, range, ifModifiedSince;
        QString target; // path and query as sent
        // The decoded value of a query field of target (empty when absent).
        QString Query(const QString &name) const;
    };
    struct RequestLog {
        QList<Request> requests;
        int Count(const QString &method) const; // requests with this method
        QStringList Ranges(const QString &method = QStringLiteral("GET")) const; // their Range headers, in order
    };

    DevServerProcess();
    explicit DevServerProcess(Options options);
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess &) = delete;
    DevServerProcess &operator=(const DevServerProcess &) = delete;

    // Starts the server and waits for its ports; false (see Error) when it failed.
    bool Start();
    void Stop();
    bool IsRunning() const;
    QString Error() const { return FError; }

    int BackofficePort() const { return FPorts[0]; }
    int AccountPort() const { return FPorts[1]; }
    int RechargePort() const { return FPorts[2]; }
    int WebPort() const { return FPorts[3]; }
    // "http://127.0.0.1:<port>", no trailing slash.
    QString BackofficeBase() const { return Base(FPorts[0]); }
    QString AccountBase() const { return Base(FPorts[1]); }
    QString RechargeBase() const { return Base(FPorts[2]); }
    QString WebBase() const { return Base(FPorts[3]); }
    QString ContentDir() const { return FContentDir; }
    QString UploadDir() const { return FUploadDir; }

    // "http://127.0.0.1:<port>".
    static QString Base(int port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // Control endpoint (works on every listener); false when the request failed.
    bool SetFault(const Fault &fault);
    bool Reset();                               // forgets faults and the request log
    RequestLog Requests(const QString &path = {}); // requests seen for path (all when empty)
    int RequestCount(const QString &path = {}) { return int(Requests(path).requests.size()); }

    // Canned answers of the account roles (see devserver/AccountStore.h), posted
    // to the listener on port: the next count requests to path get status and
    // body (withBody false: the role's own answer with that status).
    bool SetAnswer(int port, const QString &path, int status, const QString &body, int count = 1,
                   bool withBody = true);
    bool ResetAccounts();                       // forgets canned answers, reloads the seed

    // One blocking request to any address (no proxy, no redirects followed);
    // returns the HTTP status, 0 when no answer came. Post sends form fields.
    using Fields = QList<QPair<QString, QString>>;
    static long Get(const QString &url, QByteArray *body = nullptr);
    static long Post(const QString &url, const Fields &fields = {}, QByteArray *body = nullptr);

private:

    Options FOptions;
    std::unique_ptr<QTemporaryDir> FTempContent, FTempUpload;
    QString FContentDir, FUploadDir;
    qint64 FPid = 0; // started with posix_spawn: QProcess's fork confuses ThreadSanitizer in the test
    int FStatus = 0;
    int FPorts[4] = {0, 0, 0, 0};
    QString FError;
};
