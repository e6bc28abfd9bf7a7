// SPDX-License-Identifier: GPL-2.0-or-later
// The script bridge in real browser pages: every member of cef.external from a
// trusted page, the values read back at once (also while a page loads right
// after sign-in, and after a sign-in by web link), pages and frames of other
// origins talking to the channel themselves, the addresses that pages may have
// shown, what the client's own local pages may read, the escaping of values the
// client writes into page scripts, uploads with their rules and relays against
// a private devserver, and a browser whose page is made after it was attached.

#include "client/shell/Bridge.h"

#include "client/shell/BrowserHost.h"
#include "client/browser/Chromium.h"
#include "client/shell/Startup.h"
#include "common/Base_Thread.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"
#include "client/workers/UInterThread.h"

#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <thread>

namespace {
constexpr int LoadWait = 30000;

bool Refused(const QSignalSpy &spy, const QString &name, const QUrl &page)
{
    for (const QList<QVariant> &args : spy)
        if (args.value(0).toString() == name && args.value(1).toUrl() == page)
            return true;
    return false;
}

// A small web server for the test pages: a fixed page per path.
class TPageServer : public QTcpServer {
public:
    QHash<QString, QByteArray> pages;

    TPageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray head = s->peek(s->bytesAvailable());
                    if (!head.contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
                    const QString path = words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString();
                    const auto it = pages.constFind(path);
                    const QByteArray body = it == pages.constEnd() ? QByteArray("not found") : *it;
                    const QByteArray status = it == pages.constEnd() ? "404 Not Found" : "200 OK";
                    s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString Trusted(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()) + QLatin1String(path);
    }
    // The same server under another name: another origin.
    QString Foreign(const char *path) const
    {
        return QStringLiteral("http://localhost:%1").arg(serverPort()) + QLatin1String(path);
    }
};

} // namespace

// What the bridge asked of the rest of the client, in order: its signals, the
// clipboard after a "copy" and the addresses it handed to the desktop.
class TRecorder : public QObject {
    Q_OBJECT
public:
    QStringList calls;

    void Attach(TBridge *bridge)
    {
        connect(bridge, &TBridge::ViewRequested, this, [this](const QString &url, const QString &number) {
            calls << QStringLiteral("view-from|%1|%2").arg(url, number);
        });
        connect(bridge, &TBridge::BrowserFormRequested, this,
                [this](int w, int h, const QString &c, const QString &u, bool modal) {
                    calls << QStringLiteral("form1|%1|%2|%3|%4|%5").arg(w).arg(h).arg(c, u).arg(static_cast<int>(modal));
                });
        connect(bridge, &TBridge::SecondBrowserFormRequested, this,
                [this](int w, int h, const QString &c, const QString &u) {
                    calls << QStringLiteral("form2|%1|%2|%3|%4").arg(w).arg(h).arg(c, u);
                });
        connect(bridge, &TBridge::CloseBrowserFormRequested, this,
                [this](int which) { calls << QStringLiteral("close|%1").arg(which); });
        const struct {
            void (TBridge::*signal)();
            const char *name;
        } plain[] = {{&TBridge::ReloadPagesRequested, "reload"}, {&TBridge::SignInFormRequested, "login"},
                     {&TBridge::ReloadTicketRequested, "ticket"}, {&TBridge::LoginInfoRequested, "info"},
                     {&TBridge::BuyRequested, "buy"}};
        for (const auto &p : plain)
            connect(bridge, p.signal, this, [this, name = QLatin1String(p.name)] { calls << name; });
        connect(bridge, &TBridge::ScanRepairRequested, this,
                [this](const QString &ids) { calls << QStringLiteral("repair|") + ids; });
        connect(bridge, &TBridge::ScanTrustRequested, this,
                [this](const QString &id) { calls << QStringLiteral("ignore|") + id; });
        connect(bridge, &TBridge::MessageRequested, this,
                [this](const QString &text) { calls << QStringLiteral("message|") + text; });
        connect(bridge, &TBridge::CallDone, this, [this](const QString &name) {
            if (name == QLatin1String("copy"))
                calls << QStringLiteral("copy|") + QGuiApplication::clipboard()->text();
        });
        // The desktop's opening of addresses ends here instead of in a program.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
    }
    ~TRecorder() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

public slots:
    void Open(const QUrl &url) { calls << QStringLiteral("open|") + url.toString(); }
};

namespace {

// Page functions the client calls; they log into window.log.
const QByteArray Relays =
    "<script>window.log = [];"
    "function onSelectError(id, c) { log.push('E:' + id + ':' + c); }"
    "function onUploadComplete(id) { log.push('C:' + id); }"
    "function onProgress(id, p) { if (typeof p !== 'number') log.push('bad progress'); }"
    "function onUploadSuccess(id, m) { log.push('S:' + id + ':' + m); }"
    "function onUploadError(id, m) { log.push('F:' + id + ':' + m); }"
    "window.atLoad = (window.cef && cef.external) ? cef.external.checklogin() : 'no bridge';"
    "</script>";
} // namespace

class TestBridge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void members_data();
    void members();
    void valuesReadAtOnce();
    void signedInBeforeLoad();
    void otherOrigins();
    void foreignChannelReadsNothing();
    void addresses_data();
    void addresses();
    void localPagesReadOnlyTheirOwn();
    void checkloginAfterLinkSignIn();
    void pageFollowsTheRecordAsItChanges();
    void upload_data();
    void upload();
    void pageMadeLater();

private:
    QVariant Eval(const QString &script)
    {
        QVariant result;
        bool done = false;
        FBrowser->RunJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, LoadWait))
            qWarning("script did not answer: %s", qPrintable(script));
        return result;
    }
    bool LoadAndWait(const QString &url)
    {
        QSignalSpy spy(FBrowser, &TChromium::LoadEnd);
        FBrowser->Load(url);
        return spy.wait(LoadWait) && FBrowser->url() == QUrl(url);
    }
    // Runs a page script and waits until the bridge has handled the call it makes.
    bool CallAndWait(const QString &script)
    {
        QSignalSpy done(FBridge.get(), &TBridge::CallDone);
        Eval(script);
        return done.count() > 0 || done.wait(LoadWait);
    }
    QString MakeFile(const QString &name, qint64 size)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(size, 'p'));
        return path;
    }

    // Waits until a page script's condition holds.
    bool WaitFor(const QString &condition)
    {
        return QTest::qWaitFor([&] { return Eval(condition).toBool(); }, LoadWait);
    }
    // Signs in through the account runner, as the sign-in dialog (typed
    // password) or a web link (the password's digest) does.
    bool SignIn(const QString &user, const QString &password, bool typed)
    {
        struct Outcome {
            TServiceResult result;
            bool ended = false;
        };
        const auto outcome = std::make_shared<Outcome>();
        auto *runner = new TInterThread;
        runner->SetUserInfo(GUserInfo);
        runner->SetOnEnd([outcome](TInterThread *sender) {
            outcome->result = sender->Outcome();
            outcome->ended = true;
        });
        runner->Login(user, password, typed);
        return QTest::qWaitFor([&] { return outcome->ended; }, LoadWait) && outcome->result.ok;
    }
    // A file of this test (removed at the end).
    QString MadeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
        FMadeFiles << path;
        return path;
    }

    QStringList FMadeFiles;
    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    TPageServer FPages;
    QTemporaryDir FDir;
    std::unique_ptr<QWidget> FWindow;
    TChromium *FBrowser = nullptr;
    TRecorder FHost;
    std::unique_ptr<TBridge> FBridge;
};

void TestBridge::initTestCase()
{
    QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
    QVERIFY(FDir.isValid());
    const QString ini = WriteKxIni(FServer, FDir.filePath(QStringLiteral("KX.ini")));
    QVERIFY(!ini.isEmpty());
    GlobalVarsInit(ini);
    QString error;
    // Our pages where the client keeps them.
    QVERIFY2(Startup::UnpackLocalPages(FileFun::GetDataPath(), &error), qPrintable(error));
    QVERIFY(FPages.listen(QHostAddress::LocalHost));
    FPages.pages.insert(QStringLiteral("/page"), "<html><body>" + Relays + "</body></html>");
    FPages.pages.insert(QStringLiteral("/framed"),
                        "<html><body><iframe id='f' src='" + FPages.Foreign("/frame").toUtf8() +
                            "'></iframe></body></html>");
    FPages.pages.insert(QStringLiteral("/frame"),
                        "<html><body><script>"
                        "window.parent.postMessage({cef: typeof cef, qt: typeof qt}, '*');"
                        "if (typeof qt !== 'undefined' && qt.webChannelTransport)"
                        "  qt.webChannelTransport.send(JSON.stringify({type: 6, object: 'bridge', method: 'call',"
                        "    args: ['', 'login', []], id: 1}));"
                        "</script></body></html>");

    FWindow = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(FWindow.get());
    FBrowser = new TChromium;
    layout->addWidget(FBrowser);
    FBridge = std::make_unique<TBridge>();
    FBridge->SetUploadTarget([this] { return FBrowser; });
    FHost.Attach(FBridge.get());
    FBridge->AddTrustedOrigin(QUrl(FPages.Trusted("/")));
    FBridge->AddTrustedOrigin(QUrl(FServer.WebBase()));
    FBridge->Attach(FBrowser);
    FWindow->resize(600, 400);
    FWindow->show();
    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    QCOMPARE(Eval(QStringLiteral("typeof cef.external.checklogin")).toString(), QStringLiteral("function"));
}

void TestBridge::cleanupTestCase()
{
    TBaseThread::ShutdownAll();
    for (const QString &f : std::as_const(FMadeFiles))
        QFile::remove(f);
    FBridge.reset();
    FWindow.reset();
    TChromium::FreeSharedProfile();
    GlobalVarsFinalize();
}

void TestBridge::members_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char *name, const char *script, const QStringList &expected) {
        QTest::newRow(name) << QString::fromUtf8(script) << expected;
    };
    row("viewFromChrome", "cef.external.viewFromChrome('http://a.test/x', 3)", {QStringLiteral("view-from|http://a.test/x|3")});
    row("viewFromChrome text number", "cef.external.viewFromChrome('http://a.test/x', '6')",
        {QStringLiteral("view-from|http://a.test/x|6")});
    row("viewFromChrome one argument", "cef.external.viewFromChrome('http://a.test/x')", {});
    row("openUrl type 1", "cef.external.openUrl('https://a.test/p', '标题', 640, 480, 1)",
        {QStringLiteral("form2|640|480|标题|https://a.test/p")});
    row("openUrl other type, sizes as text", "cef.external.openUrl('http://a.test/p', 't', '640', '480')",
        {QStringLiteral("form1|640|480|t|http://a.test/p|0")});
    row("openUrl javascript refused", "cef.external.openUrl('javascript:alert(1)', 't', 1, 1, 0)", {});
    row("openUrl file refused", "cef.external.openUrl('file:///etc/passwd', 't', 1, 1, 0)", {});
    row("openUrl no arguments", "cef.external.openUrl()", {});
    row("closeform 1", "cef.external.closeform(1)", {QStringLiteral("close|2")});
    row("closeform 2", "cef.external.closeform(2)", {QStringLiteral("close|1")});
    row("closeBrower", "cef.external.closeBrower()", {QStringLiteral("close|1")});
    row("reload", "cef.external.reload()", {QStringLiteral("reload")});
    row("reloadTicket", "cef.external.reloadTicket()", {QStringLiteral("ticket")});
    row("login", "cef.external.login()", {QStringLiteral("login")});
    row("buy", "cef.external.buy()", {QStringLiteral("buy")});
    row("copy", "cef.external.copy('复制 me')", {QStringLiteral("copy|复制 me")});
    row("copy number", "cef.external.copy(12)", {QStringLiteral("copy|12")});
    row("view https", "cef.external.view('https://a.test/v?q=1')", {QStringLiteral("open|https://a.test/v?q=1")});
    row("view file refused", "cef.external.view('file:///bin/sh')", {});
    row("view scheme refused", "cef.external.view('kavo:abc')", {});
    row("dealResult empty", "cef.external.dealResult('')", {QStringLiteral("message|请选择处理项")});
    row("dealResult ids", "cef.external.dealResult('3,5')", {QStringLiteral("repair|3,5")});
    row("believe", "cef.external.believe('7')", {QStringLiteral("ignore|7")});
    row("setappinfo", "cef.external.setappinfo('v9')", {QStringLiteral("info")});
    row("DoSomething", "cef.external.DoSomething(1)", {});
    row("getUserInfo", "cef.external.getUserInfo('p1')", {});
}

void TestBridge::members()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    FHost.calls.clear();
    QVERIFY(CallAndWait(script));
    QCOMPARE(FHost.calls, expected);
    if (script.contains(QLatin1String("setappinfo")))
        QCOMPARE(GUserInfo->ProjectState(), QStringLiteral("v9"));
    if (script.contains(QLatin1String("getUserInfo")))
        QCOMPARE(GUserInfo->ProjectState(), QStringLiteral("p1"));
}

void TestBridge::valuesReadAtOnce()
{
    // Calls keep their order: the last assignment wins.
    QCOMPARE(Eval(QStringLiteral("cef.external.test_param = 'one'; cef.external.test_param = 'two';"
                                 "cef.external.test_param")).toString(),
             QStringLiteral("two"));
    QTRY_COMPARE_WITH_TIMEOUT(FBridge->TestParam(), QStringLiteral("two"), LoadWait);
    // Falsy values never reach the client; a number is not taken.
    QVERIFY(CallAndWait(QStringLiteral("cef.external.test_param = ''; cef.external.test_param = 5; 0")));
    QCOMPARE(Eval(QStringLiteral("cef.external.login(); cef.external.test_param")).toString(), QStringLiteral("two"));
    QCOMPARE(FBridge->TestParam(), QStringLiteral("two"));
    QCOMPARE(Eval(QStringLiteral("typeof cef.external.test_object()")).toString(), QStringLiteral("undefined"));
    QCOMPARE(Eval(QStringLiteral("typeof cef.external.getUserInfo('x')")).toString(), QStringLiteral("undefined"));

    // Nobody signed in: empty values.
    QJsonObject o = QJsonDocument::fromJson(Eval(QStringLiteral("cef.external.checklogin()")).toString().toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("CID")).toString(), QString());
    QCOMPARE(o.value(QStringLiteral("UserName")).toString(), QString());

    // A sign-in reaches the open page, with a name that needs escaping.
    const QString name = QStringLiteral("a\"b\\c</script>\nd'");
    GUserInfo->SetUserName(name);
    GUserInfo->SetPassword(QStringLiteral("pw"));
    GUserInfo->SetCID(QStringLiteral("c-1"));
    FBridge->SessionChanged();
    QTRY_VERIFY_WITH_TIMEOUT(Eval(QStringLiteral("JSON.parse(cef.external.checklogin()).CID")).toString() ==
                                 QStringLiteral("c-1"),
                             LoadWait);
    o = QJsonDocument::fromJson(Eval(QStringLiteral("cef.external.checklogin()")).toString().toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("UserName")).toString(), name);
    QCOMPARE(o.value(QStringLiteral("Password")).toString(), Md5Lower(QStringLiteral("pw")));
    QCOMPARE(TBridge::CheckLoginText(), QStringLiteral("{\"CID\":\"c-1\",\"UserName\":\"a\\\"b\\\\c</script>\\nd'\","
                                                       "\"Password\":\"") +
                                            Md5Lower(QStringLiteral("pw")) + QStringLiteral("\"}"));
    GUserInfo->SetCID(QString());
    FBridge->SessionChanged();
}

void TestBridge::signedInBeforeLoad()
{
    // The sign-in completes and a page loads at once: its inline script reads
    // the signed-in values while the page is still loading. No SessionChanged
    // call: the load itself must bring them.
    GUserInfo->SetUserName(QStringLiteral("张三"));
    GUserInfo->SetPassword(QStringLiteral("secret"));
    GUserInfo->SetCID(QStringLiteral("c-42"));
    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    const QJsonObject o = QJsonDocument::fromJson(Eval(QStringLiteral("window.atLoad")).toString().toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("CID")).toString(), QStringLiteral("c-42"));
    QCOMPARE(o.value(QStringLiteral("UserName")).toString(), QStringLiteral("张三"));
    QCOMPARE(o.value(QStringLiteral("Password")).toString(), Md5Lower(QStringLiteral("secret")));
    GUserInfo->SetCID(QString());
    FBridge->SessionChanged();
}

void TestBridge::otherOrigins()
{
    QSignalSpy refused(FBridge.get(), &TBridge::CallRefused);
    FHost.calls.clear();

    // A page of another origin: no cef, and the raw channel gets nowhere.
    QVERIFY(LoadAndWait(FPages.Foreign("/page")));
    QCOMPARE(Eval(QStringLiteral("typeof cef")).toString(), QStringLiteral("undefined"));
    QCOMPARE(Eval(QStringLiteral("window.atLoad")).toString(), QStringLiteral("no bridge"));
    QCOMPARE(Eval(QStringLiteral("typeof qt.webChannelTransport.send")).toString(), QStringLiteral("function"));
    Eval(QStringLiteral("qt.webChannelTransport.send(JSON.stringify({type: 6, object: 'bridge', method: 'call',"
                        "    args: ['', 'buy', []], id: 1})); 0"));
    // The call reached the bridge, which refused it.
    QTRY_VERIFY_WITH_TIMEOUT(Refused(refused, QStringLiteral("buy"), QUrl(FPages.Foreign("/page"))), LoadWait);

    // A foreign frame inside a trusted page.
    QVERIFY(LoadAndWait(FPages.Trusted("/framed")));
    Eval(QStringLiteral("window.frameSaw = null; window.addEventListener('message', function (e) {"
                        " window.frameSaw = JSON.stringify(e.data); }); document.getElementById('f').src ="
                        " document.getElementById('f').src; 0"));
    QTRY_VERIFY_WITH_TIMEOUT(!Eval(QStringLiteral("window.frameSaw")).isNull(), LoadWait);
    const QJsonObject saw = QJsonDocument::fromJson(Eval(QStringLiteral("window.frameSaw")).toString().toUtf8()).object();
    QCOMPARE(saw.value(QStringLiteral("cef")).toString(), QStringLiteral("undefined"));
    QCOMPARE(Eval(QStringLiteral("typeof cef.external.buy")).toString(), QStringLiteral("function"));
    // Nor has it a channel of its own (the engine gives frames none): its
    // call on the page's channel never leaves it.
    QCOMPARE(saw.value(QStringLiteral("qt")).toString(), QStringLiteral("undefined"));

    // A trusted page that went elsewhere (its own navigation).
    QSignalSpy loaded(FBrowser, &TChromium::LoadEnd);
    Eval(QStringLiteral("location.href = '") + FPages.Foreign("/page") + QStringLiteral("'; 0"));
    QVERIFY(loaded.wait(LoadWait));
    QTRY_COMPARE_WITH_TIMEOUT(FBrowser->url(), QUrl(FPages.Foreign("/page")), LoadWait);
    QCOMPARE(Eval(QStringLiteral("typeof cef")).toString(), QStringLiteral("undefined"));

    // None of it reached the window; a trusted page still does, unrefused.
    QCOMPARE(FHost.calls, QStringList());
    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    const qsizetype refusals = refused.size();
    QVERIFY(CallAndWait(QStringLiteral("cef.external.buy()")));
    QCOMPARE(FHost.calls, QStringList{QStringLiteral("buy")});
    QCOMPARE(refused.size(), refusals);
}

void TestBridge::foreignChannelReadsNothing()
{
    // Somebody is signed in, with values that the page must not learn.
    GUserInfo->SetUserName(QStringLiteral("secret-user-71"));
    GUserInfo->SetPassword(QStringLiteral("secret-password-72"));
    GUserInfo->SetCID(QStringLiteral("secret-cid-73"));
    FBridge->SessionChanged();
    const QStringList secrets = {QStringLiteral("secret-user-71"), QStringLiteral("secret-password-72"),
                                 QStringLiteral("secret-cid-73"), Md5Lower(QStringLiteral("secret-password-72"))};
    QSignalSpy refused(FBridge.get(), &TBridge::CallRefused);

    // A page of another origin speaks the channel's protocol itself: the first
    // message (what every object has and holds), then the bridge's methods
    // with guessed tokens, after listening to every signal.
    QVERIFY(LoadAndWait(FPages.Foreign("/page")));
    Eval(QStringLiteral(
        "window.seen = []; window.answers = {};"
        "var t = qt.webChannelTransport;"
        "t.onmessage = function (m) {"
        "  var d = typeof m.data === 'string' ? m.data : JSON.stringify(m.data);"
        "  seen.push(d);"
        "  try { var o = JSON.parse(d); if (o.type === 10) answers[o.id] = o; } catch (e) { }"
        "};"
        "t.send(JSON.stringify({type: 3, id: 1})); 0"));
    QVERIFY(WaitFor(QStringLiteral("answers[1] !== undefined")));
    QCOMPARE(Eval(QStringLiteral("typeof answers[1].data.bridge")).toString(), QStringLiteral("object"));
    Eval(QStringLiteral(
        "var objects = answers[1].data;"
        "for (var name in objects)"
        "  (objects[name].signals || []).forEach(function (s) {"
        "    t.send(JSON.stringify({type: 7, object: name, signal: s[1]}));"
        "  });"
        "var asks = [['values', ['']], ['values', ['guess']], ['values', [null]],"
        "  ['call', ['', 'checklogin', []]], ['call', ['', 'GetTestParam', []]],"
        "  ['call', [null, 'checklogin', []]]];"
        "asks.forEach(function (a, i) {"
        "  t.send(JSON.stringify({type: 6, object: 'bridge', method: a[0], args: a[1], id: 100 + i}));"
        "}); 0"));
    QVERIFY(WaitFor(QStringLiteral("[100, 101, 102, 103, 104, 105].every(function (i) { return answers[i]; })")));
    // A change of the session meanwhile: the page is not told anything.
    GUserInfo->SetUserName(QStringLiteral("secret-user-74"));
    FBridge->SessionChanged();
    Eval(QStringLiteral("t.send(JSON.stringify({type: 6, object: 'bridge', method: 'values', args: [''], id: 106})); 0"));
    QVERIFY(WaitFor(QStringLiteral("answers[106] !== undefined")));

    const QString seen = Eval(QStringLiteral("seen.join('\\n')")).toString();
    QVERIFY(seen.contains(QLatin1String("\"bridge\"")));
    for (const QString &secret : secrets + QStringList{QStringLiteral("secret-user-74")})
        QVERIFY2(!seen.contains(secret), qPrintable(secret + QStringLiteral(" in ") + seen));
    QVERIFY(Refused(refused, QStringLiteral("values"), QUrl(FPages.Foreign("/page"))));
    QVERIFY(Refused(refused, QStringLiteral("checklogin"), QUrl(FPages.Foreign("/page"))));

    // A trusted page still reads them.
    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    const QJsonObject o = QJsonDocument::fromJson(Eval(QStringLiteral("cef.external.checklogin()")).toString().toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("CID")).toString(), QStringLiteral("secret-cid-73"));
    QCOMPARE(o.value(QStringLiteral("UserName")).toString(), QStringLiteral("secret-user-74"));
    GUserInfo->Clear();
    FBridge->SessionChanged();
}

void TestBridge::addresses_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");

    const QString folder = TBrowserHost::LocalPagesFolder();
    const QString folderUrl = QUrl::fromLocalFile(folder).toString();
    // A link among our pages that leads out of their folder.
    const QString link = folder + QStringLiteral("tst_bridge_link.html");
    QFile::remove(link);
    QFile::link(FDir.filePath(QStringLiteral("outside.html")), link);
    FMadeFiles << link;
    MadeFile(FDir.filePath(QStringLiteral("outside.html")), "<p>outside</p>");

    const struct {
        const char *tag;
        QString address;
        bool allowed;
    } addresses[] = {
        {"http", QStringLiteral("http://a.test/x?y=1"), true},
        {"https", QStringLiteral("https://a.test/p"), true},
        {"our page", folderUrl + QStringLiteral("default.html"), true},
        {"our page as a path", folder + QStringLiteral("default.html"), true},
        {"javascript", QStringLiteral("javascript:alert(document.cookie)"), false},
        {"javascript upper case", QStringLiteral("JavaScript:alert(1)"), false},
        {"javascript after blanks", QStringLiteral("  javascript:alert(1)"), false},
        {"file outside", QStringLiteral("file:///etc/passwd"), false},
        {"path outside", QStringLiteral("/etc/passwd"), false},
        {"file beside the folder", folderUrl + QStringLiteral("../KX.ini"), false},
        {"file beside, encoded dots", folderUrl + QStringLiteral("%2e%2e/KX.ini"), false},
        {"path beside", folder + QStringLiteral("../KX.ini"), false},
        {"link out of the folder", QUrl::fromLocalFile(link).toString(), false},
        {"file on another host", QStringLiteral("file://other.test") + folder + QStringLiteral("default.html"), false},
        {"data", QStringLiteral("data:text/html,<script>alert(1)</script>"), false},
        {"blob", QStringLiteral("blob:") + FPages.Trusted("/0b7c5e1a-5d2f-4c1e-9e0f-1a2b3c4d5e6f"), false},
        {"http without host", QStringLiteral("http:///x"), false},
        {"other scheme", QStringLiteral("kavo:ZGVtbyNhYmM="), false},
        {"ftp", QStringLiteral("ftp://a.test/f"), false},
        {"about", QStringLiteral("about:blank"), false},
        {"relative", QStringLiteral("default.html"), false},
    };
    for (const char *member : {"viewFromChrome", "openUrl", "view"})
        for (const auto &a : addresses)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(member), QLatin1String(a.tag))))
                << QString::fromLatin1(member) << a.address << a.allowed;
}

void TestBridge::addresses()
{
    QFETCH(QString, member);
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    FHost.calls.clear();
    const QString a = TBridge::JsString(address);
    QString script, expected;
    if (member == QLatin1String("viewFromChrome")) {
        script = QStringLiteral("cef.external.viewFromChrome(%1, 3)").arg(a);
        expected = QStringLiteral("view-from|%1|3").arg(address);
    } else if (member == QLatin1String("openUrl")) {
        script = QStringLiteral("cef.external.openUrl(%1, 't', 640, 480, 0)").arg(a);
        expected = QStringLiteral("form1|640|480|t|%1|0").arg(address);
    } else {
        script = QStringLiteral("cef.external.view(%1)").arg(a);
        expected = QStringLiteral("open|") + TChromium::ToUrl(address).toString();
    }
    QVERIFY(CallAndWait(script));
    QCOMPARE(FHost.calls, allowed ? QStringList{expected} : QStringList());
}

void TestBridge::localPagesReadOnlyTheirOwn()
{
    // One of our pages, with its style sheet, picture and script from the
    // folder, tries to read files elsewhere: beside the folder (the settings'
    // place) and anywhere else.
    const QString probe = MadeFile(TBrowserHost::LocalPage(QStringLiteral("tst_bridge_probe.html")),
                                   "<html><head><link rel='stylesheet' href='css/base.css'></head><body>"
                                   "<img id='pic' src='images/safe.svg'>"
                                   "<script src='js/bridge.js'></script>"
                                   "<script>function readFile(url) {"
                                   "  try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send();"
                                   "        return 'read:' + x.responseText; }"
                                   "  catch (e) { return 'refused'; } }</script></body></html>");
    MadeFile(FileFun::GetDataPath() + QStringLiteral("tst_bridge_secret.txt"), "secret-beside-81");
    const QString elsewhere = MadeFile(FDir.filePath(QStringLiteral("secret.txt")), "secret-elsewhere-82");
    const QString url = QUrl::fromLocalFile(probe).toString();
    QVERIFY(LoadAndWait(url));

    // What the page has of its own, and the bridge (a trusted page).
    QCOMPARE(Eval(QStringLiteral("typeof QorBridge")).toString(), QStringLiteral("object"));
    QVERIFY(Eval(QStringLiteral("document.getElementById('pic').naturalWidth > 0")).toBool());
    QCOMPARE(Eval(QStringLiteral("typeof cef.external.checklogin")).toString(), QStringLiteral("function"));

    for (const QString &file : {QStringLiteral("../tst_bridge_secret.txt"), QUrl::fromLocalFile(elsewhere).toString()}) {
        const QString got = Eval(QStringLiteral("readFile(%1)").arg(TBridge::JsString(file))).toString();
        QVERIFY2(!got.contains(QLatin1String("secret-")), qPrintable(file + QStringLiteral(": ") + got));
    }
    // Nor through a frame of the file.
    Eval(QStringLiteral("window.framed = null; var f = document.createElement('iframe');"
                        "f.onload = function () { try { framed = 'read:' + f.contentDocument.body.textContent; }"
                        "  catch (e) { framed = 'refused'; } };"
                        "f.src = %1; document.body.appendChild(f); 0")
             .arg(TBridge::JsString(QUrl::fromLocalFile(elsewhere).toString())));
    QVERIFY(WaitFor(QStringLiteral("window.framed !== null")));
    const QString framed = Eval(QStringLiteral("window.framed")).toString();
    QVERIFY2(!framed.contains(QLatin1String("secret-")), qPrintable(framed));
}

void TestBridge::checkloginAfterLinkSignIn()
{
    // The page that is open before either sign-in reads the values of each.
    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    const QString digest = Md5Lower(QStringLiteral("demo1234"));
    const auto passwordSeen = [this] {
        return QJsonDocument::fromJson(Eval(QStringLiteral("cef.external.checklogin()")).toString().toUtf8())
            .object()
            .value(QStringLiteral("Password"))
            .toString();
    };

    // Signed in with the password as typed.
    QVERIFY(SignIn(QStringLiteral("demo"), QStringLiteral("demo1234"), true));
    QTRY_COMPARE_WITH_TIMEOUT(passwordSeen(), digest, LoadWait);
    GUserInfo->Clear();
    FBridge->SessionChanged();
    QTRY_COMPARE_WITH_TIMEOUT(passwordSeen(), QString(), LoadWait);

    // Signed in by a web link: the link carries that digest, and the page gets
    // the same value (not the digest of the digest).
    QVERIFY(SignIn(QStringLiteral("demo"), digest, false));
    QCOMPARE(GUserInfo->CID(), QStringLiteral("10001"));
    QTRY_COMPARE_WITH_TIMEOUT(passwordSeen(), digest, LoadWait);
    QCOMPARE(TBridge::CheckLoginText(),
             QStringLiteral("{\"CID\":\"10001\",\"UserName\":\"demo\",\"Password\":\"%1\"}").arg(digest));
    // A page loaded now has it from the start.
    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    QCOMPARE(QJsonDocument::fromJson(Eval(QStringLiteral("window.atLoad")).toString().toUtf8())
                 .object()
                 .value(QStringLiteral("Password"))
                 .toString(),
             digest);

    // A password changed afterwards is a typed one again.
    GUserInfo->SetPassword(QStringLiteral("new-pass-1"));
    QTRY_COMPARE_WITH_TIMEOUT(passwordSeen(), Md5Lower(QStringLiteral("new-pass-1")), LoadWait);
    GUserInfo->Clear();
    FBridge->SessionChanged();
}

// A sign-in on the account runner, a change of the profile and a sign-out
// reach the open page through the record's change signal alone: nothing here
// asks the bridge to look, and the bridge tells the page in the same turn in
// which the record tells of the change (no polling turn between).
void TestBridge::pageFollowsTheRecordAsItChanges()
{
    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    auto *relay = FBrowser->findChild<TBridgePage *>();
    QVERIFY(relay);
    QSignalSpy told(relay, &TBridgePage::stateChanged);
    QSignalSpy changed(GUserInfo->Notifier(), &TSessionNotifier::Changed);
    qsizetype toldInTurn = 0; // told() as the record's last Changed was handled
    connect(GUserInfo->Notifier(), &TSessionNotifier::Changed, this, [&] { toldInTurn = told.count(); });
    const auto seen = [this](const char *field) {
        return QJsonDocument::fromJson(Eval(QStringLiteral("cef.external.checklogin()")).toString().toUtf8())
            .object()
            .value(QLatin1String(field))
            .toString();
    };

    QVERIFY(SignIn(QStringLiteral("demo"), QStringLiteral("demo1234"), true));
    QTRY_COMPARE_WITH_TIMEOUT(seen("CID"), QStringLiteral("10001"), LoadWait);
    QVERIFY(changed.count() >= 1);
    QVERIFY(told.count() >= 1);
    QCOMPARE(toldInTurn, told.count());

    // A change on a worker (as the profile refresh makes) arrives queued.
    const qsizetype before = told.count();
    std::thread([] { GUserInfo->SetUserName(QStringLiteral("演示账号")); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(seen("UserName"), QStringLiteral("演示账号"), LoadWait);
    QVERIFY(told.count() > before);
    QCOMPARE(toldInTurn, told.count());

    // The same value again is no change: nobody is told.
    const qsizetype changes = changed.count();
    GUserInfo->SetUserName(QStringLiteral("演示账号"));
    bool marker = false;
    QVERIFY(TBaseThread::Queue([&marker] { marker = true; }));
    QTRY_VERIFY(marker);
    QCOMPARE(changed.count(), changes);

    // Sign-out, as the account panel makes it.
    GUserInfo->Clear();
    QTRY_COMPARE_WITH_TIMEOUT(seen("CID"), QString(), LoadWait);
    QCOMPARE(seen("UserName"), QString());
    QCOMPARE(toldInTurn, told.count());
    disconnect(GUserInfo->Notifier(), nullptr, this, nullptr);
}

void TestBridge::upload_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<qint64>>("files");   // sizes; -1: a file that is gone
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("expected"); // page log, E/C/S/F with the id as I
    QTest::addColumn<QString>("endpoint");

    const QString pics = QStringLiteral("/upload/pics");
    QTest::newRow("count 2 of 4") << QStringLiteral("100000") << 2 << QList<qint64>{10, 20, 30, 40} << false
                                  << QStringList{QStringLiteral("E:I:3"), QStringLiteral("S:I:0.bin"),
                                                 QStringLiteral("S:I:1.bin"), QStringLiteral("C:I")}
                                  << pics;
    QTest::newRow("size not a number") << QStringLiteral("abc") << 5 << QList<qint64>{10, 20} << false
                                       << QStringList{QStringLiteral("E:I:2"), QStringLiteral("E:I:2")} << pics;
    QTest::newRow("one too large") << QStringLiteral("15") << 5 << QList<qint64>{10, 20} << false
                                   << QStringList{QStringLiteral("E:I:2"), QStringLiteral("S:I:0.bin"),
                                                  QStringLiteral("C:I")}
                                   << pics;
    QTest::newRow("cancel") << QStringLiteral("100") << 5 << QList<qint64>{} << true
                            << QStringList{QStringLiteral("C:I")} << pics;
    QTest::newRow("unreadable file") << QStringLiteral("100") << 5 << QList<qint64>{10, -1, 20} << false
                                     << QStringList{QStringLiteral("E:I:2"), QStringLiteral("S:I:0.bin"),
                                                    QStringLiteral("S:I:2.bin"), QStringLiteral("C:I")}
                                     << pics;
    // A refusal of the service comes in a successful answer; the page is told of it as a failure.
    QTest::newRow("refused by the service")
        << QStringLiteral("100") << 5 << QList<qint64>{10} << false
        << QStringList{QStringLiteral("F:I:上传失败：图片空间已满"), QStringLiteral("C:I")}
        << QStringLiteral("/upload/full/pics");
}

void TestBridge::upload()
{
    QFETCH(QString, size);
    QFETCH(int, count);
    QFETCH(QList<qint64>, files);
    QFETCH(bool, cancel);
    QFETCH(QStringList, expected);
    QFETCH(QString, endpoint);

    QVERIFY(LoadAndWait(FPages.Trusted("/page")));
    // An id a page could send on purpose to break out of the script.
    const QString id = QStringLiteral("id'\"\\</script>\nx");
    QString tag = QString::fromUtf8(QTest::currentDataTag());
    tag.replace(QRegularExpression(QStringLiteral("[^a-z0-9]")), QStringLiteral("_"));
    QStringList chosen;
    for (int i = 0; i < files.size(); ++i) {
        const QString path = FDir.filePath(QStringLiteral("%1-%2.bin").arg(tag).arg(i));
        QFile::remove(path);
        if (files.at(i) >= 0)
            MakeFile(QFileInfo(path).fileName(), files.at(i));
        chosen << path;
    }
    QString askedFilter;
    bool askedMultiple = false;
    FBridge->SetFileChooser([&](QWidget *, const QString &filter, bool multiple) -> std::optional<QStringList> {
        askedFilter = filter;
        askedMultiple = multiple;
        if (cancel)
            return std::nullopt;
        return chosen;
    });
    QSignalSpy done(FBridge.get(), &TBridge::CallDone);
    Eval(QStringLiteral("cef.external.upload(%1, %2, 'pics|*.bin', %3, true, %4, 2); 0")
             .arg(TBridge::JsString(FServer.WebBase() + endpoint), TBridge::JsString(size),
                  TBridge::JsString(id))
             .arg(count));
    QVERIFY(done.count() > 0 || done.wait(LoadWait));
    QCOMPARE(askedFilter, QStringLiteral("pics|*.bin"));
    QVERIFY(askedMultiple);
    QTRY_COMPARE_WITH_TIMEOUT(FBridge->ActiveUploads(), 0, LoadWait);

    // Results of the devserver's endpoint: the stored file's address.
    const QString stored = FServer.WebBase() + QStringLiteral("/upload/files/") + tag +
                           QLatin1Char('-');
    QStringList log;
    QTRY_VERIFY_WITH_TIMEOUT((log = Eval(QStringLiteral("log")).toStringList()).size() >= expected.size(), LoadWait);
    for (QString &entry : log) {
        entry.replace(id, QStringLiteral("I"));
        entry.replace(stored, QString());
    }
    QCOMPARE(log, expected);
    QVERIFY(!log.contains(QStringLiteral("bad progress")));
}

void TestBridge::pageMadeLater()
{
    // A browser attached before anything needed its page: nothing of the engine
    // yet, and its page, once made, has the bridge with the state of then.
    auto *late = new TChromium;
    FWindow->layout()->addWidget(late);
    FBridge->Attach(late);
    GUserInfo->SetCID(QStringLiteral("c-late"));
    FBridge->SessionChanged();
    FBridge->RunInPage(late, QStringLiteral("window.ran = 1")); // dropped: no page to trust
    QVERIFY(!late->HasPage());

    QSignalSpy loaded(late, &TChromium::LoadEnd);
    late->Load(FPages.Trusted("/page"));
    QVERIFY(loaded.wait(LoadWait));
    QVariant atLoad;
    bool done = false;
    late->RunJavaScript(QStringLiteral("window.atLoad"), [&](const QVariant &v) {
        atLoad = v;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, LoadWait);
    const QJsonObject o = QJsonDocument::fromJson(atLoad.toString().toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("CID")).toString(), QStringLiteral("c-late"));
    GUserInfo->SetCID(QString());
    FBridge->SessionChanged();
    delete late;
}

QTEST_MAIN(TestBridge)
#include "tst_bridge.moc"
