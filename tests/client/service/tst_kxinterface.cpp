// SPDX-License-Identifier: GPL-2.0-or-later
// The service client against devserver: signing, the envelope, the attempt
// loops and their stop rule, every operation's success and failure mapping,
// and the single sign-on tickets.

#include "client/service/CurlHttp.h"
#include "client/config/KXConfig.h"
#include "common/NetLimits.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"

#include "tests/support/DevServerProcess.h"
#include "tests/support/KxIni.h"
#include "tests/support/SilentServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Lowercase hex MD5 of raw bytes, as QByteArray::toHex writes it. The tests use it to build the
// digests they expect the client to send or log.
QString Md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The signing text the devserver shares with the client settings. The signing test checks that the
// configured key is exactly these 29 characters and that the client's digests are built from it.
const QString kSignKey = QStringLiteral("qortessaro.devserver.signkey1");

// An outcome as the tests compare it: its text, marked when the text reads as
// a success's and the operation failed (or the other way round).
QString Shown(const TServiceResult &r)
{
    // Marks a result whose ok flag disagrees with its text. The mapping rows expect "failed:成功"
    // for a refusal worded as success, so KXResult::Success reads "成功". For example, ok=false with
    // "成功" gives "failed:成功", ok=true with "成功" gives "成功", and ok=false with "密码错误" passes
    // through unchanged.
    if (r.ok != (r.message == KXResult::Success))
        return (r.ok ? QStringLiteral("ok:") : QStringLiteral("failed:")) + r.message;
    return r.message;
}

} // namespace

// Runs the service client against one devserver started for the whole case. Each test slot resets
// the server's faults, canned answers, request counts and accounts first, so request counts start
// at zero.
class TestKXInterface : public QObject {
    Q_OBJECT

    DevServerProcess FServer{DevServerProcess::Options().Quiet()};
    // Temporary folder that holds every ini file MakeConfig writes; it is removed with the object.
    QTemporaryDir FDir;
    // Settings shared by FApi; cleanupTestCase drops FApi before this.
    std::unique_ptr<TConfig> FConfig;
    // The user record FApi writes into: tests read back the server time and set the customer ID
    // for the charge address here.
    std::unique_ptr<TUserInfo> FRecord;
    // The client most tests use; tests that need other settings build a TKXInterface of their own
    // on a separate TConfig.
    std::unique_ptr<TKXInterface> FApi;

    // Base address of the devserver's web listener, where the single sign-on ticket endpoints also
    // live.
    QString Web() const { return FServer.WebBase(); }
    QString Tickets() const { return Web() + QStringLiteral("/sso/v1/tickets"); }

    // Settings with every address on the server; extra settings override them.
    std::unique_ptr<TConfig> MakeConfig(const QString &name, const QStringList &extra = QStringList())
    {
        // An empty path means the ini could not be written; callers QVERIFY the returned pointer,
        // so a null here fails the test instead of crashing.
        const QString ini = WriteKxIni(FServer, FDir.filePath(name), extra);
        if (ini.isEmpty())
            return nullptr;
        return std::make_unique<TConfig>(ini);
    }

    // Runs one operation by name; Boolean results as "true"/"false".
    QString Run(const QString &op, TUserInfo &info)
    {
        // Output strings of Login, CheckAgent and BindAgent; Run only reports the outcome, so
        // their values are dropped.
        QString a, b, c;
        // Set by GetUserNameValid and reported after the outcome's text as "|valid" or "|invalid".
        bool valid = false;
        TKXInterface &api = *FApi;
        if (op == QLatin1String("Login"))
            return Shown(api.Login(QStringLiteral("demo"), QStringLiteral("demo1234"), a, b, c, true));
        if (op == QLatin1String("Reg"))
            return Shown(api.Reg(QStringLiteral("newcomer"), QStringLiteral("secret12"), QStringLiteral("n@x.example"),
                           QString(), a));
        if (op == QLatin1String("CheckAgent"))
            return Shown(api.CheckAgent(QStringLiteral("8001"), a, b, c));
        if (op == QLatin1String("BindAgent"))
            return Shown(api.BindAgent(QStringLiteral("8004"), QStringLiteral("10002"), a, b, c));
        if (op == QLatin1String("GetUserInfo"))
            return Shown(api.GetUserInfo(QStringLiteral("10001"), info));
        if (op == QLatin1String("ChangePwd"))
            return Shown(api.ChangePwd(QStringLiteral("10001"), QStringLiteral("demo1234"), QStringLiteral("newpass1")));
        // GetProjectState and IsCompanyInfoFinish return bool, so their results are compared as
        // the texts "true" and "false" instead of through Shown.
        if (op == QLatin1String("GetProjectState"))
            return api.GetProjectState(QStringLiteral("10001"), info) ? QStringLiteral("true") : QStringLiteral("false");
        if (op == QLatin1String("GetMoney"))
            return Shown(api.GetMoney(QStringLiteral("10001"), info));
        if (op == QLatin1String("GetCompanyInfo"))
            return Shown(api.GetCompanyInfo(QStringLiteral("10001"), info));
        if (op == QLatin1String("GetProductCount"))
            return Shown(api.GetProductCount(QStringLiteral("10001"), info));
        if (op == QLatin1String("IsCompanyInfoFinish"))
            return api.IsCompanyInfoFinish(QStringLiteral("10001")) ? QStringLiteral("true") : QStringLiteral("false");
        // The outcome's text and the valid flag are joined, so a row can check both: for example
        // "已存在|invalid".
        if (op == QLatin1String("GetUserNameValid")) {
            const QString r = Shown(api.GetUserNameValid(QStringLiteral("someone"), valid));
            return r + (valid ? QStringLiteral("|valid") : QStringLiteral("|invalid"));
        }
        if (op == QLatin1String("GetAllInfo"))
            return Shown(api.GetAllInfo(QStringLiteral("10001"), info));
        // A mistyped op in a data row yields this text, which matches no expected value, so the
        // row fails visibly.
        return QStringLiteral("unknown operation");
    }

    // Where an operation's request goes: the listener port and path that mapping cans an answer on
    // and counts requests for.
    struct OpPlace {
        int port;
        QString path;
    };
    OpPlace Place(const QString &op) const
    {
        // Ports are read on every call because the devserver picks free ports when it starts.
        const int a = FServer.AccountPort(), b = FServer.BackofficePort(), w = FServer.WebPort();
        // 'a' stands for the account listener, 'b' for backoffice, and any other letter for the
        // web listener, which serves the /wss/ paths.
        static const QHash<QString, QPair<char, QString>> places{
            {QStringLiteral("Login"), {'a', QStringLiteral("/api/gzuser/tokenlogin")}},
            {QStringLiteral("Reg"), {'a', QStringLiteral("/api/gzuser/regiestuser")}},
            {QStringLiteral("CheckAgent"), {'b', QStringLiteral("/api/agent/user/agentCustomer/check")}},
            {QStringLiteral("BindAgent"), {'b', QStringLiteral("/api/agent/user/agentCustomer/add")}},
            {QStringLiteral("GetUserInfo"), {'a', QStringLiteral("/api/gzuser/user")}},
            {QStringLiteral("ChangePwd"), {'a', QStringLiteral("/api/gzuser/modifyPassword")}},
            {QStringLiteral("GetProjectState"), {'a', QStringLiteral("/api/gzuser/projectuserState")}},
            {QStringLiteral("GetMoney"), {'a', QStringLiteral("/api/order/getusermoney")}},
            {QStringLiteral("GetCompanyInfo"), {'a', QStringLiteral("/api/gzuser/customercompany/company")}},
            {QStringLiteral("GetProductCount"), {'w', QStringLiteral("/wss/InterFace-getProductCount.html")}},
            {QStringLiteral("IsCompanyInfoFinish"), {'w', QStringLiteral("/wss/InterFace-checkCompanyInfo.html")}},
            {QStringLiteral("GetUserNameValid"), {'a', QStringLiteral("/api/gzuser/checkuserName")}},
            {QStringLiteral("GetAllInfo"), {'a', QStringLiteral("/api/gzuser/clientuser")}},
        };
        // An unknown name gives a default pair, a zero letter and an empty path, which maps to the
        // web port with no path.
        const auto p = places.value(op);
        return OpPlace{p.first == 'a' ? a : p.first == 'b' ? b : w, p.second};
    }

    // Runs Login on a thread of its own and calls Stop once the server holds
    // the request to heldPath. The server holds that answer for minutes and the
    // time limits are raised above that, so the call comes back only through
    // Stop; result gets what Login returned.
    void StopLoginHeldAt(const QString &heldPath, QString *result)
    {
        // Keeps the connect limit at its default and raises the other two limits to 10 * 60000 =
        // 600000 ms. The two-minute hold below then cannot end through a limit, only through Stop.
        NetLimits::SetForTests({NetLimits::ConnectTimeoutMs, 10 * 60000, 10 * 60000});
        // Restores the limits on every return, including a failed check partway through.
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        // The server holds its answer to heldPath for 2 * 60000 = 120000 ms.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(heldPath).Delay(2 * 60000)));
        // Written by the worker and read by the test thread, so it is atomic.
        std::atomic<bool> returned{false};
        // Login blocks until the held request ends, so it runs off the test thread, which stays
        // free to call Stop.
        std::thread worker([&] {
            QString a, b, c;
            *result = Shown(FApi->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), a, b, c, true));
            returned.store(true);
        });
        // Declared after the worker, so it runs before the thread object is destroyed; destroying
        // a joinable std::thread would terminate the program. If a check failed before Login came
        // back, stopping the server ends the held request so join does not wait the full two
        // minutes.
        auto join = qScopeGuard([&] {
            if (!returned.load())
                FServer.Stop(); // a failed check: the server's end releases the call
            worker.join();
        });
        // Waits up to 20 s until the held request has reached the server, so Stop lands while that
        // request is in flight.
        QTRY_COMPARE_WITH_TIMEOUT(FServer.RequestCount(heldPath), 1, 20000);
        // Login must still be blocked here; if it already came back, the hold did not take effect.
        QVERIFY(!returned.load());
        FApi->Stop();
        // Stop has to bring Login back well inside the two-minute hold.
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 60000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY2(FServer.Start(), qPrintable(FServer.Error()));
        FConfig = MakeConfig(QStringLiteral("KX.ini"));
        QVERIFY(FConfig);
        FRecord = std::make_unique<TUserInfo>();
        // Client on the shared settings and record; its first argument is a loopback address on
        // port 1.
        FApi = std::make_unique<TKXInterface>(QStringLiteral("http://127.0.0.1:1/"), FConfig.get(), FRecord.get());
    }

    void init()
    {
        // Clears faults, canned answers and the request record, so every RequestCount starts at
        // zero for each slot.
        QVERIFY(FServer.Reset());
        QVERIFY(FServer.ResetAccounts());
    }

    // Md5Lower hashes the text with each character outside ASCII replaced by "?", including
    // Latin-1 é. A character outside the BMP, which is a surrogate pair in QString, becomes a
    // single "?", so "a😀b" hashes as "a?b".
    void md5Lower_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        // The MD5 of empty input.
        QTest::newRow("empty") << QString() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("ascii") << QStringLiteral("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("chinese as ?") << QStringLiteral("密码1") << Md5("??1");
        QTest::newRow("latin-1 as ?") << QStringLiteral("caf\u00e9") << Md5("caf?");
        QTest::newRow("outside the BMP as one ?") << QString::fromUcs4(U"a\U0001F600b") << Md5("a?b");
    }
    void md5Lower()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(Md5Lower(text), digest);
    }

    void signing()
    {
        // The shared key must reach the client whole; a truncated or padded key would change every
        // digest.
        QCOMPARE(FConfig->SignKey().size(), 29);
        // With an empty timestamp the digest is over the key alone.
        QCOMPARE(FApi->MakeMd5Key(QString()), Md5(kSignKey.toLatin1()));
        // Key first, then the timestamp, hashed as Latin-1 bytes.
        QCOMPARE(FApi->MakeMd5Key(QStringLiteral("1700000000")), Md5((kSignKey + QStringLiteral("1700000000")).toLatin1()));
        // A client with another signing text is refused by the service.
        auto wrong = MakeConfig(QStringLiteral("wrong.ini"), {QStringLiteral("SignKey=not.the.shared.signing.text")});
        // Same server, different key: the devserver rejects the signature.
        TKXInterface api(QString(), wrong.get(), FRecord.get());
        QString a, b, c;
        QCOMPARE(Shown(api.Login(QStringLiteral("demo"), QStringLiteral("demo1234"), a, b, c, true)), QStringLiteral("签名错误"));
        // A refused login leaves the customer ID output empty.
        QVERIFY(a.isEmpty());
    }

    // A positive answer is stored exactly as sent, leading zeros included, after one request.
    // Zero, a negative number or non-digits are rejected; the client then tries three times in all
    // and returns an empty text.
    void serverTime_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        QTest::newRow("positive number kept as sent") << QStringLiteral("000170000000") << QStringLiteral("000170000000") << 1;
        QTest::newRow("zero") << QStringLiteral("0") << QString() << 3;
        QTest::newRow("negative") << QStringLiteral("-5") << QString() << 3;
        QTest::newRow("not digits") << QStringLiteral("abc") << QString() << 3;
    }
    void serverTime()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        const QString path = QStringLiteral("/api/customer/user/gettime");
        // Three canned answers, one for each attempt the client may make.
        QVERIFY(FServer.SetAnswer(FServer.BackofficePort(), path, 200, body, 3));
        // A marker, so the test can see whether a rejected answer overwrites the stored time; the
        // last check expects the marker kept on every rejection.
        FRecord->SetServerTime(QStringLiteral("before"));
        QCOMPARE(FApi->GetServerTime(), expected);
        QCOMPARE(FServer.RequestCount(path), requests);
        QCOMPARE(FRecord->ServerTime(), expected.isEmpty() ? QStringLiteral("before") : expected);
    }

    void serverTimeLive()
    {
        // The devserver's own clock, without canned answers: any positive value, stored in the
        // record as returned.
        const QString t = FApi->GetServerTime();
        QVERIFY(t.toLongLong() > 0);
        QCOMPARE(FRecord->ServerTime(), t);
    }

    // The result mapping of every operation: service messages, statuses other
    // than 200, HTTP errors, unreadable answers and missing members.
    void mapping_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // The number of requests the server saw: 1 where the first answer ends the operation, and
        // 3 where the client repeats its attempt each time.
        QTest::addColumn<int>("requests");
        // A success envelope: s=1 with an empty payload object.
        const QString ok = QStringLiteral("{\"s\":1,\"r\":{}}");
        const QString srvErr = QStringLiteral("服务器返回错误");
        const QString other = QStringLiteral("其他错误");
        const QString failed = QStringLiteral("失败");
        const QString success = QStringLiteral("成功");
        auto row = [](const char *name, const char *op, int status, const QString &body, const QString &expected,
                      int requests) {
            QTest::newRow(name) << QString::fromLatin1(op) << status << body << expected << requests;
        };
        // A refusal (s=0) passes the service's own text through.
        row("Login service text", "Login", 200, QStringLiteral("{\"s\":0,\"r\":\"账号已冻结\"}"), QStringLiteral("账号已冻结"), 1);
        // A service (or a server posing as one) that words its refusal as the
        // success text does not make the operation succeed.
        row("Login refusal worded as success", "Login", 200, QStringLiteral("{\"s\":0,\"r\":\"成功\"}"),
            QStringLiteral("failed:成功"), 1);
        row("ChangePwd refusal worded as success", "ChangePwd", 200, QStringLiteral("{\"s\":0,\"r\":\"成功\"}"),
            QStringLiteral("failed:成功"), 1);
        row("GetMoney refusal worded as success", "GetMoney", 200, QStringLiteral("{\"s\":-1,\"m\":\"成功\"}"),
            QStringLiteral("failed:成功"), 1);
        // A payload object in r is a success and shows as "成功".
        row("Login payload object", "Login", 200, QStringLiteral("{\"s\":1,\"r\":{\"cid\":7}}"), success, 1);
        // A 202 status on Login is retried, and after three attempts the result reads "服务器返回错误".
        row("Login non-200", "Login", 202, ok, srvErr, 3);
        // An HTTP error or a body that is not JSON ends Login with "其他错误", also after three
        // attempts.
        row("Login HTTP error", "Login", 500, QStringLiteral("oops"), other, 3);
        row("Login not JSON", "Login", 200, QStringLiteral("<html></html>"), other, 3);
        // An envelope without s ends after one request with an empty text.
        row("Login without s", "Login", 200, QStringLiteral("{}"), QString(), 1);
        // For Reg, CheckAgent, ChangePwd and GetUserNameValid, a 202 body is parsed like a 200
        // one, so one request is enough.
        row("Reg non-200 parsed", "Reg", 202, QStringLiteral("{\"s\":0,\"r\":\"用户名已存在\"}"), QStringLiteral("用户名已存在"), 1);
        row("Reg HTTP error", "Reg", 500, QString(), other, 3);
        // CheckAgent and BindAgent report an HTTP error with an empty text rather than "其他错误".
        row("CheckAgent HTTP error", "CheckAgent", 500, QString(), QString(), 3);
        row("CheckAgent non-200 parsed", "CheckAgent", 202, ok, success, 1);
        row("CheckAgent service text", "CheckAgent", 200, QStringLiteral("{\"s\":0,\"r\":\"服务商不存在\"}"), QStringLiteral("服务商不存在"), 1);
        row("BindAgent non-200", "BindAgent", 202, ok, srvErr, 3);
        row("BindAgent HTTP error", "BindAgent", 500, QString(), QString(), 3);
        row("GetUserInfo non-200", "GetUserInfo", 202, ok, srvErr, 3);
        row("GetUserInfo service text", "GetUserInfo", 200, QStringLiteral("{\"s\":0,\"r\":\"用户不存在\"}"), QStringLiteral("用户不存在"), 1);
        row("ChangePwd non-200 parsed", "ChangePwd", 202, ok, success, 1);
        row("ChangePwd HTTP error", "ChangePwd", 500, QString(), other, 3);
        row("ChangePwd service text", "ChangePwd", 200, QStringLiteral("{\"s\":0,\"r\":\"原密码错误\"}"), QStringLiteral("原密码错误"), 1);
        // GetProjectState is true only for s=1 with a 200 status; a refusal or a repeated 202
        // gives false.
        row("GetProjectState non-200", "GetProjectState", 202, ok, QStringLiteral("false"), 3);
        row("GetProjectState refused", "GetProjectState", 200, QStringLiteral("{\"s\":0,\"r\":\"x\"}"), QStringLiteral("false"), 1);
        row("GetProjectState ok", "GetProjectState", 200, ok, QStringLiteral("true"), 1);
        // For GetMoney, s=0 counts as success; only a negative s is a refusal, whose text comes
        // from m.
        row("GetMoney s=0 is success", "GetMoney", 200, QStringLiteral("{\"s\":0,\"m\":\"m\",\"r\":[1,0]}"), success, 1);
        row("GetMoney negative", "GetMoney", 200, QStringLiteral("{\"s\":-1,\"m\":\"余额查询失败\",\"r\":\"x\"}"), QStringLiteral("余额查询失败"), 1);
        row("GetMoney non-200", "GetMoney", 202, ok, failed, 3);
        row("GetMoney HTTP error", "GetMoney", 500, QString(), failed, 3);
        row("GetCompanyInfo non-200", "GetCompanyInfo", 202, ok, srvErr, 3);
        row("GetCompanyInfo service text", "GetCompanyInfo", 200, QStringLiteral("{\"s\":-2,\"r\":\"无公司\"}"), QStringLiteral("无公司"), 1);
        // A negative s for GetProductCount is retried, and the last refusal's text is returned.
        row("GetProductCount negative each time", "GetProductCount", 200, QStringLiteral("{\"s\":-1,\"r\":\"统计失败\"}"), QStringLiteral("统计失败"), 3);
        row("GetProductCount s=0 is success", "GetProductCount", 200, QStringLiteral("{\"s\":0,\"count\":5}"), success, 1);
        row("GetProductCount non-200", "GetProductCount", 202, ok, failed, 3);
        // IsCompanyInfoFinish needs both s=1 and a set member: s=1 alone, or set with s=0, gives
        // false.
        row("IsCompanyInfoFinish without set", "IsCompanyInfoFinish", 200, QStringLiteral("{\"s\":1}"), QStringLiteral("false"), 1);
        row("IsCompanyInfoFinish set", "IsCompanyInfoFinish", 200, QStringLiteral("{\"s\":1,\"set\":1}"), QStringLiteral("true"), 1);
        row("IsCompanyInfoFinish refused", "IsCompanyInfoFinish", 200, QStringLiteral("{\"s\":0,\"set\":1}"), QStringLiteral("false"), 1);
        row("IsCompanyInfoFinish non-200", "IsCompanyInfoFinish", 202, ok, QStringLiteral("false"), 3);
        // For GetUserNameValid, s=2 means the name is free; the text becomes "成功" whatever r
        // holds.
        row("GetUserNameValid s=2", "GetUserNameValid", 200, QStringLiteral("{\"s\":2,\"r\":\"可以\"}"), QStringLiteral("成功|valid"), 1);
        row("GetUserNameValid s=0", "GetUserNameValid", 200, QStringLiteral("{\"s\":0,\"r\":\"已存在\"}"), QStringLiteral("已存在|invalid"), 1);
        row("GetUserNameValid negative", "GetUserNameValid", 200, QStringLiteral("{\"s\":-1,\"r\":\"不合法\"}"), QStringLiteral("不合法|invalid"), 1);
        row("GetUserNameValid non-200 parsed", "GetUserNameValid", 202, ok, QStringLiteral("成功|valid"), 1);
        row("GetUserNameValid HTTP error", "GetUserNameValid", 500, QString(), QStringLiteral("其他错误|invalid"), 3);
        row("GetAllInfo non-200", "GetAllInfo", 202, ok, srvErr, 3);
        row("GetAllInfo service text", "GetAllInfo", 200, QStringLiteral("{\"s\":0,\"r\":\"无权限\"}"), QStringLiteral("无权限"), 1);
    }
    void mapping()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        const OpPlace place = Place(op);
        // The same canned answer for up to three attempts, so every retry sees the same failure.
        QVERIFY(FServer.SetAnswer(place.port, place.path, status, body, 3));
        // A fresh record per row, so nothing written by an earlier row can leak into this one.
        TUserInfo info;
        QCOMPARE(Run(op, info), expected);
        // Pins how many attempts the mapping makes, not only what it returns.
        QCOMPARE(FServer.RequestCount(place.path), requests);
    }

    // Works against the devserver's seeded accounts, without canned answers.
    void loginAndProfile()
    {
        QString cid, current, token;
        QCOMPARE(Shown(FApi->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), cid, current, token, true)),
                 QStringLiteral("成功"));
        QCOMPARE(cid, QStringLiteral("10001"));
        QVERIFY(!current.isEmpty());
        // The token comes back as 32 characters.
        QCOMPARE(token.size(), 32);
        // AMW false: the text is sent as it is, so it must be the digest.
        QCOMPARE(Shown(FApi->Login(QStringLiteral("demo"), Md5("demo1234"), cid, current, token, false)), QStringLiteral("成功"));
        // A plain password sent as if it were the digest does not match.
        QCOMPARE(Shown(FApi->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), cid, current, token, false)),
                 QStringLiteral("密码错误"));
        // Characters outside ASCII are hashed as "?", so any two such passwords agree.
        QCOMPARE(Shown(FApi->Login(QStringLiteral("unicode"), QStringLiteral("口令Pass1"), cid, current, token, true)),
                 QStringLiteral("成功"));
        QCOMPARE(Shown(FApi->Login(QStringLiteral("unicode"), QStringLiteral("密码Pass1"), cid, current, token, true)),
                 QStringLiteral("成功"));
        // Both non-ASCII passwords reached the same seeded account.
        QCOMPARE(cid, QStringLiteral("10007"));

        TUserInfo info;
        // One call fills the profile, agent, project, company and balance fields of the record.
        QCOMPARE(Shown(FApi->GetAllInfo(QStringLiteral("10001"), info)), QStringLiteral("成功"));
        QCOMPARE(info.UserName(), QStringLiteral("demo"));
        QCOMPARE(info.RealName(), QStringLiteral("张伟"));
        QCOMPARE(info.Sex(), 1);
        QCOMPARE(info.Level(), 3);
        QCOMPARE(info.Jifen(), 860);
        QCOMPARE(info.AgentCompany(), QStringLiteral("杭州启航网络科技有限公司"));
        QCOMPARE(info.AgentEmail(), QStringLiteral("service@qihang.example"));
        QCOMPARE(info.AgentRaletion(), QStringLiteral("王经理"));
        QCOMPARE(info.AgentMobile(), QStringLiteral("13805710001"));
        QCOMPARE(info.ProjectState(), QStringLiteral("3"));
        QVERIFY(info.EndTime().toLongLong() > 0);
        QCOMPARE(info.Company(), QStringLiteral("深圳市星河电子有限公司"));
        // 1380.5 is what the record holds after GetAllInfo for this account.
        QCOMPARE(info.Money(), 1380.5);
        QCOMPARE(info.FreezeMoney(), 200.0);

        TUserInfo other;
        QCOMPARE(Shown(FApi->GetUserInfo(QStringLiteral("10002"), other)), QStringLiteral("成功"));
        QCOMPARE(other.UserName(), QStringLiteral("newbie"));
        QVERIFY(other.AgentCompany().isEmpty());
        // GetProjectState writes the state into the record as text ("1") besides returning true.
        QVERIFY(FApi->GetProjectState(QStringLiteral("10002"), other));
        QCOMPARE(other.ProjectState(), QStringLiteral("1"));
        QCOMPARE(Shown(FApi->GetCompanyInfo(QStringLiteral("10004"), other)), QStringLiteral("成功"));
        QCOMPARE(other.Company(), QStringLiteral("东莞市恒通包装材料有限公司"));
        QCOMPARE(Shown(FApi->GetMoney(QStringLiteral("10002"), other)), QStringLiteral("成功")); // s=0: no funds record
        // An unknown customer is a refusal with the service's text.
        QCOMPARE(Shown(FApi->GetMoney(QStringLiteral("99999"), other)), QStringLiteral("用户不存在"));
    }

    void productCountAndCompany_data()
    {
        QTest::addColumn<QString>("cid");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("finished");
        QTest::newRow("12, complete") << QStringLiteral("10001") << 12 << true;
        QTest::newRow("0, incomplete") << QStringLiteral("10002") << 0 << false;
        QTest::newRow("3, complete") << QStringLiteral("10003") << 3 << true;
    }
    void productCountAndCompany()
    {
        QFETCH(QString, cid);
        QFETCH(int, count);
        QFETCH(bool, finished);
        TUserInfo info;
        // -1 marks the field, so a written 0 (customer 10002) is told apart from a field left
        // alone.
        info.SetProductCount(-1);
        QCOMPARE(Shown(FApi->GetProductCount(cid, info)), QStringLiteral("成功"));
        QCOMPARE(info.ProductCount(), count);
        // The seeded company data decides this: complete for 10001 and 10003, incomplete for
        // 10002.
        QCOMPARE(FApi->IsCompanyInfoFinish(cid), finished);
    }

    void productCountUnknownKeepsCount()
    {
        TUserInfo info;
        // A failed lookup must leave the stored count as it was.
        info.SetProductCount(42);
        QCOMPARE(Shown(FApi->GetProductCount(QStringLiteral("99999"), info)), QStringLiteral("用户不存在"));
        QCOMPARE(info.ProductCount(), 42);
        // The refusal is retried, three requests in all, as in the mapping rows.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/wss/InterFace-getProductCount.html")), 3);
    }

    void balanceArray_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<double>("money");
        QTest::addColumn<double>("frozen");
        // r holds two numbers. Money is their difference and the frozen amount the second:
        // [100,30] gives 70 and 30, and [100.5,0.25] gives 100.25 and 0.25. The same array sent as
        // a JSON string is parsed too, and a missing r gives 0 for both.
        QTest::newRow("numbers") << QStringLiteral("{\"s\":1,\"m\":\"\",\"r\":[100,30]}") << 70.0 << 30.0;
        QTest::newRow("decimals") << QStringLiteral("{\"s\":1,\"m\":\"\",\"r\":[100.5,0.25]}") << 100.25 << 0.25;
        QTest::newRow("as text") << QStringLiteral("{\"s\":1,\"m\":\"\",\"r\":\"[100,30]\"}") << 70.0 << 30.0;
        QTest::newRow("missing") << QStringLiteral("{\"s\":1,\"m\":\"\"}") << 0.0 << 0.0;
    }
    void balanceArray()
    {
        QFETCH(QString, body);
        QFETCH(double, money);
        QFETCH(double, frozen);
        QVERIFY(FServer.SetAnswer(FServer.AccountPort(), QStringLiteral("/api/order/getusermoney"), 200, body));
        TUserInfo info;
        // -1 in both fields shows whether GetMoney wrote them, including the zeros of the
        // "missing" row.
        info.SetMoney(-1);
        info.SetFreezeMoney(-1);
        QCOMPARE(Shown(FApi->GetMoney(QStringLiteral("10001"), info)), QStringLiteral("成功"));
        QCOMPARE(info.Money(), money);
        QCOMPARE(info.FreezeMoney(), frozen);
    }

    void moneyNegativeLeavesBalance()
    {
        QVERIFY(FServer.SetAnswer(FServer.AccountPort(), QStringLiteral("/api/order/getusermoney"), 200,
                    QStringLiteral("{\"s\":-1,\"m\":\"余额查询失败\",\"r\":[100,30]}")));
        TUserInfo info;
        // Known values that a refusal must leave untouched, even though the refused answer carries
        // an array.
        info.SetMoney(5);
        info.SetFreezeMoney(6);
        QCOMPARE(Shown(FApi->GetMoney(QStringLiteral("10001"), info)), QStringLiteral("余额查询失败"));
        QCOMPARE(info.Money(), 5.0);
        QCOMPARE(info.FreezeMoney(), 6.0);
        // One server time for all attempts of the balance request.
        QVERIFY(FServer.Reset());
        QVERIFY(FServer.ResetAccounts());
        // Three HTTP errors: every attempt of GetMoney fails.
        QVERIFY(FServer.SetAnswer(FServer.AccountPort(), QStringLiteral("/api/order/getusermoney"), 500, QString(), 3));
        QCOMPARE(Shown(FApi->GetMoney(QStringLiteral("10001"), info)), QStringLiteral("失败"));
        // The timestamp is fetched once, and all three balance attempts are signed with it.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/customer/user/gettime")), 1);
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/order/getusermoney")), 3);
    }

    void registrationAgentsAndPassword()
    {
        bool valid = false;
        // A free name is valid until Reg takes it; the second check then reports it taken.
        QCOMPARE(Shown(FApi->GetUserNameValid(QStringLiteral("fresh_name"), valid)), QStringLiteral("成功"));
        QVERIFY(valid);
        QString cid;
        QCOMPARE(Shown(FApi->Reg(QStringLiteral("fresh_name"), QStringLiteral("start123"), QStringLiteral("f@x.example"),
                           QStringLiteral("8003"), cid)),
                 QStringLiteral("成功"));
        QVERIFY(!cid.isEmpty());
        QCOMPARE(Shown(FApi->GetUserNameValid(QStringLiteral("fresh_name"), valid)), QStringLiteral("用户名已存在"));
        QVERIFY(!valid);
        // Registration naming an agent number the service does not know is refused.
        QCOMPARE(Shown(FApi->Reg(QStringLiteral("other_name"), QStringLiteral("start123"), QStringLiteral("o@x.example"),
                           QStringLiteral("9999"), cid)),
                 QStringLiteral("服务商不存在"));

        QString company, tel, address;
        QCOMPARE(Shown(FApi->CheckAgent(QStringLiteral("8001"), company, tel, address)), QStringLiteral("成功"));
        QCOMPARE(company, QStringLiteral("杭州启航网络科技有限公司"));
        QCOMPARE(tel, QStringLiteral("0571-88861234"));
        QCOMPARE(address, QStringLiteral("浙江省杭州市西湖区文三路188号"));
        QCOMPARE(Shown(FApi->CheckAgent(QStringLiteral("1234"), company, tel, address)), QStringLiteral("服务商不存在"));
        // Cleared, so the next check proves BindAgent filled the company rather than CheckAgent's
        // earlier value remaining.
        company.clear();
        QCOMPARE(Shown(FApi->BindAgent(QStringLiteral("8004"), QStringLiteral("10002"), company, tel, address)),
                 QStringLiteral("成功"));
        QCOMPARE(company, QStringLiteral("苏州智联企业服务有限公司"));
        // Binding the same customer a second time is refused.
        QCOMPARE(Shown(FApi->BindAgent(QStringLiteral("8004"), QStringLiteral("10002"), company, tel, address)),
                 QStringLiteral("已绑定服务商"));
        TUserInfo info;
        // The binding is visible in the customer's profile afterwards.
        QCOMPARE(Shown(FApi->GetUserInfo(QStringLiteral("10002"), info)), QStringLiteral("成功"));
        QCOMPARE(info.AgentCompany(), QStringLiteral("苏州智联企业服务有限公司"));

        QCOMPARE(Shown(FApi->ChangePwd(QStringLiteral("10003"), QStringLiteral("wrong"), QStringLiteral("another1"))),
                 QStringLiteral("原密码错误"));
        // The new password holds +, a blank, &, = and %, all meaningful in form encoding. Logging
        // in with it afterwards shows the value was stored whole.
        QCOMPARE(Shown(FApi->ChangePwd(QStringLiteral("10003"), QStringLiteral("demo1234"), QStringLiteral("a+b &c=d%"))),
                 QStringLiteral("成功"));
        QString a, b, c;
        QCOMPARE(Shown(FApi->Login(QStringLiteral("freeuser"), QStringLiteral("a+b &c=d%"), a, b, c, true)), QStringLiteral("成功"));
    }

    // Values travel percent-encoded: a name holding "&" and "=" reaches the
    // service whole instead of adding query fields.
    void valuesAreEncoded()
    {
        bool valid = true;
        // Sent unencoded, "&userName=x" would add a second field; encoded, the whole name reaches
        // the service and is judged invalid.
        QCOMPARE(Shown(FApi->GetUserNameValid(QStringLiteral("demo&userName=x"), valid)), QStringLiteral("用户名不合法"));
        QVERIFY(!valid);
        QString a, b, c;
        // An unencoded "#" would start a fragment and cut the name down to "demo".
        QCOMPARE(Shown(FApi->Login(QStringLiteral("demo#"), QStringLiteral("demo1234"), a, b, c, true)), QStringLiteral("用户不存在"));
    }

    void notFoundLogMasksSecrets()
    {
        // The client's log for today, in the log folder beside the test program.
        const QString logFile = QCoreApplication::applicationDirPath() + QStringLiteral("/log/") +
            QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG");
        auto logText = [&logFile] {
            QFile f(logFile);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // Only what is added after this point is examined, so earlier runs on the same day do not
        // matter.
        const qsizetype before = logText().size();
        QString a, b, c;
        QCOMPARE(Shown(FApi->Login(QStringLiteral("demo"), QStringLiteral("wrongpass"), a, b, c, true)), QStringLiteral("密码错误"));
        // A wrong password for a known user logs nothing; only the unknown-user answer does.
        QCOMPARE(logText().size(), before); // other failures write nothing
        QCOMPARE(Shown(FApi->Login(QStringLiteral("nobody_here"), QStringLiteral("s3cret!"), a, b, c, true)),
                 QStringLiteral("用户不存在"));
        const QString added = logText().mid(before);
        QVERIFY2(added.contains(QStringLiteral("提交路径")), qPrintable(added));
        QVERIFY(added.contains(QStringLiteral("userName=nobody_here")));
        // The password and the signature are masked with *** in the logged request.
        QVERIFY(added.contains(QStringLiteral("password=***&")));
        QVERIFY(added.contains(QStringLiteral("md5key=***&")));
        QVERIFY(added.contains(QStringLiteral("返回结果")));
        QVERIFY(added.contains(QStringLiteral("用户不存在")));
        // Neither the password nor its digest may appear anywhere in the added text.
        QVERIFY(!added.contains(Md5("s3cret!")));
        QVERIFY(!added.contains(QStringLiteral("s3cret!")));
    }

    void chargeUrl()
    {
        // The charge address is built from the customer ID in the shared record.
        FRecord->SetCID(QStringLiteral("10001"));
        const QString url = FApi->GetChargeUrl();
        const QString prefix = FServer.RechargeBase() +
            QStringLiteral("/recharge?customerId=10001&userType=1&checkKey=");
        QVERIFY2(url.startsWith(prefix), qPrintable(url));
        // GetChargeUrl fetched the server time and stored it in the record; that value is the
        // checkKey.
        const QString checkKey = FRecord->ServerTime();
        QVERIFY(checkKey.toLongLong() > 0);
        // The exact shape of the address: the checkKey, its digest from MakeMd5Key, and type=6
        // last.
        QCOMPARE(url, prefix + checkKey + QStringLiteral("&md5key=") + FApi->MakeMd5Key(checkKey) + QStringLiteral("&type=6"));
        QByteArray page;
        // The devserver accepts the signed address and answers with a page naming the user.
        QCOMPARE(DevServerProcess::Get(url, &page), 200L);
        QVERIFY(QString::fromUtf8(page).contains(QStringLiteral("demo")));

        // With no customer ID the field is sent empty, not left out.
        FRecord->SetCID(QString());
        QVERIFY(FApi->GetChargeUrl().startsWith(FServer.RechargeBase() +
                                                QStringLiteral("/recharge?customerId=&userType=1&")));

        // The setting is an address, not a format text.
        auto odd = MakeConfig(QStringLiteral("odd.ini"), {QStringLiteral("ChargeUrl=http://127.0.0.1:1/pay%s%d")});
        // Settings with a charge address holding %s and %d, for a client of its own.
        TKXInterface api(QString(), odd.get(), FRecord.get());
        // The setting is used as a plain prefix: %s and %d stay as written, followed by the query.
        QVERIFY(api.GetChargeUrl().startsWith(QStringLiteral("http://127.0.0.1:1/pay%s%d?customerId=&userType=1&checkKey=")));
    }

    // A Stop from another thread during the operation's own request ends it,
    // after that attempt, with the initial result.
    void stopDuringRequest()
    {
        const QString path = QStringLiteral("/api/gzuser/tokenlogin");
        QString result;
        // Login is held at its own request, after the server time was fetched.
        StopLoginHeldAt(path, &result);
        // A failed check inside the helper returns only from the helper, so the test stops here.
        if (QTest::currentTestFailed())
            return;
        // A stopped Login returns "其他错误", and the held request is not repeated.
        QCOMPARE(result, QStringLiteral("其他错误"));
        QCOMPARE(FServer.RequestCount(path), 1);
    }

    // A Stop while the server time is fetched ends the operation: its own
    // request is not sent.
    void stopDuringServerTime()
    {
        const QString timePath = QStringLiteral("/api/customer/user/gettime");
        QString result;
        StopLoginHeldAt(timePath, &result);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(result, QStringLiteral("其他错误"));
        // The time request was the one held and stopped.
        QCOMPARE(FServer.RequestCount(timePath), 1);
        // After the stop, Login's own request is never sent.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/gzuser/tokenlogin")), 0);
    }

    // A Stop that lands between two requests of one operation ends it; the
    // stop request is cleared when the next operation starts.
    void stopBetweenRequests_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        // The result each operation returns when stopped before its request; GetAllInfo returns an
        // empty text.
        QTest::newRow("Login") << "Login" << "其他错误";
        QTest::newRow("GetAllInfo") << "GetAllInfo" << "";
        QTest::newRow("GetMoney") << "GetMoney" << "失败";
        QTest::newRow("GetProductCount") << "GetProductCount" << "失败";
        QTest::newRow("IsCompanyInfoFinish") << "IsCompanyInfoFinish" << "false";
    }
    void stopBetweenRequests()
    {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        TUserInfo info;
        {
            // The caller runs several requests as one operation (as the
            // sign-in does); the stop arrives after the first of them.
            TKXInterface::TOperation operation(*FApi);
            // The first request inside the operation, which fetches the server time once.
            QVERIFY(!FApi->GetServerTime().isEmpty());
            // The Stop arrives after that request and before Run's operation starts.
            FApi->Stop();
            // Run's operation happens inside the same TOperation, so it sees the pending Stop.
            QCOMPARE(Run(op, info), expected);
        }
        // The stopped operation sent nothing to its own path.
        QCOMPARE(FServer.RequestCount(Place(op).path), 0);
        // The only time request is the one made at 1119; the stopped operation did not fetch its
        // own.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/api/customer/user/gettime")), 1);
        // The next operation starts afresh.
        QCOMPARE(Run(QStringLiteral("GetAllInfo"), info), QStringLiteral("成功"));
    }

    // A service that accepts and never answers, or holds its answer back:
    // every request ends at the stall limit and the operation ends with its
    // result for an unreachable service.
    void stalledService_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        // True: the account and web addresses point at a server that accepts and never answers.
        // False: the devserver delays the operation's answer.
        QTest::addColumn<bool>("silent"); // else devserver holds the answer back
        for (bool silent : {true, false}) {
            const char *how = silent ? "silent: " : "held back: ";
            QTest::addRow("%sLogin", how) << "Login" << "其他错误" << silent;
            QTest::addRow("%sGetUserInfo", how) << "GetUserInfo" << "" << silent;
            QTest::addRow("%sGetMoney", how) << "GetMoney" << "失败" << silent;
            QTest::addRow("%sGetProductCount", how) << "GetProductCount" << "失败" << silent;
            QTest::addRow("%sIsCompanyInfoFinish", how) << "IsCompanyInfoFinish" << "false" << silent;
        }
    }
    void stalledService()
    {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        QFETCH(bool, silent);
        // The connect limit stays 2000 ms and the other two limits become 200 ms and 2000 ms, so
        // each stalled request ends within seconds.
        NetLimits::SetForTests({2000, 200, 2000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        // Accepts connections and never answers them.
        SilentServer quiet;
        QVERIFY(quiet.Start());
        std::unique_ptr<TConfig> config;
        if (silent) {
            // Only the account and web addresses move to the silent server; the others stay on the
            // devserver.
            const QString q = quiet.Base();
            config = MakeConfig(QStringLiteral("silent.ini"),
                                {QStringLiteral("OlmUrl=%1/").arg(q), QStringLiteral("OlmDomain=%1/").arg(q),
                                 QStringLiteral("WSService=%1/wss/").arg(q)});
        } else {
            config = MakeConfig(QStringLiteral("held.ini"));
            // Always delays every request to the operation's path, and 3000 ms is longer than the
            // 2000 ms limits set above.
            QVERIFY(FServer.SetFault(DevServerProcess::Fault(Place(op).path).Always().Delay(3000)));
        }
        QVERIFY(config);
        // A client of its own, so these settings do not reach FApi.
        TKXInterface api(QString(), config.get(), FRecord.get());
        TUserInfo info;
        QString result;
        {
            QString a, b, c;
            if (op == QLatin1String("Login"))
                result = Shown(api.Login(QStringLiteral("demo"), QStringLiteral("demo1234"), a, b, c, true));
            else if (op == QLatin1String("GetUserInfo"))
                result = Shown(api.GetUserInfo(QStringLiteral("10001"), info));
            else if (op == QLatin1String("GetMoney"))
                result = Shown(api.GetMoney(QStringLiteral("10001"), info));
            else if (op == QLatin1String("GetProductCount"))
                result = Shown(api.GetProductCount(QStringLiteral("10001"), info));
            else
                result = api.IsCompanyInfoFinish(QStringLiteral("10001")) ? QStringLiteral("true") : QStringLiteral("false");
        }
        // Each operation's result for an unreachable service, the same as for an HTTP error.
        QCOMPARE(result, expected);
    }

    // The plain GET of the shell (the engine service's address) has the same
    // limits: a silent server gives an empty text instead of a hang.
    void httpGetText()
    {
        {
            // Files in the content folder are served under /download/ on the web listener.
            QFile f(FServer.ContentDir() + QStringLiteral("/hello.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("你好\n");
        }
        // The text comes back UTF-8 decoded, line break included.
        QCOMPARE(HttpGetText(Web() + QStringLiteral("/download/hello.txt")), QStringLiteral("你好\n"));
        NetLimits::SetForTests({2000, 200, 2000});
        auto restore = qScopeGuard([] { NetLimits::ResetForTests(); });
        SilentServer quiet;
        QVERIFY(quiet.Start());
        // Under the short limits, a silent server gives an empty text.
        QCOMPARE(HttpGetText(quiet.Base() + QStringLiteral("/engine")), QString());
    }

    // Customer IDs reach the service whole, whatever they hold: every address
    // is filled in one step, each value percent-encoded once.
    void addressesArriveWhole_data()
    {
        // Characters that can split a path or a query, or change under a second round of encoding.
        // "10%2F%1%01" arrives changed if it is decoded, encoded twice, or passed through
        // QString::arg.
        QTest::addColumn<QString>("cid");
        QTest::newRow("slash") << QStringLiteral("10/01");
        QTest::newRow("plus") << QStringLiteral("10+01");
        QTest::newRow("comma") << QStringLiteral("10,01");
        QTest::newRow("blank") << QStringLiteral("10 01");
        QTest::newRow("percent") << QStringLiteral("10%2F%1%01");
        QTest::newRow("non-ASCII") << QStringLiteral("客户10é");
        QTest::newRow("all at once") << QStringLiteral("a/b+c,d e%2f客");
    }
    void addressesArriveWhole()
    {
        QFETCH(QString, cid);
        TUserInfo info;
        QString a, b, c;
        // One operation: the path it requests, the query field that carries the customer ID, and a
        // call that sends it.
        struct Sent {
            QString path, field;
            std::function<void()> run;
        };
        TKXInterface &api = *FApi;
        // Every operation that takes a customer ID. The /wss/ operations name the field olm_id;
        // the others name it customerId.
        const QList<Sent> ops{
            {QStringLiteral("/api/gzuser/user"), QStringLiteral("customerId"), [&] { api.GetUserInfo(cid, info); }},
            {QStringLiteral("/api/gzuser/projectuserState"), QStringLiteral("customerId"),
             [&] { api.GetProjectState(cid, info); }},
            {QStringLiteral("/api/order/getusermoney"), QStringLiteral("customerId"), [&] { api.GetMoney(cid, info); }},
            {QStringLiteral("/api/gzuser/customercompany/company"), QStringLiteral("customerId"),
             [&] { api.GetCompanyInfo(cid, info); }},
            {QStringLiteral("/wss/InterFace-getProductCount.html"), QStringLiteral("olm_id"),
             [&] { api.GetProductCount(cid, info); }},
            {QStringLiteral("/wss/InterFace-checkCompanyInfo.html"), QStringLiteral("olm_id"),
             [&] { api.IsCompanyInfoFinish(cid); }},
            {QStringLiteral("/api/gzuser/clientuser"), QStringLiteral("customerId"), [&] { api.GetAllInfo(cid, info); }},
            {QStringLiteral("/api/gzuser/modifyPassword"), QStringLiteral("customerId"),
             [&] { api.ChangePwd(cid, QStringLiteral("x"), QStringLiteral("y")); }},
            {QStringLiteral("/api/agent/user/agentCustomer/add"), QStringLiteral("customerId"),
             [&] { api.BindAgent(QStringLiteral("8004"), cid, a, b, c); }},
        };
        for (const Sent &op : ops) {
            op.run();
            // The devserver's record of every request to this path, across all attempts.
            const auto log = FServer.Requests(op.path).requests;
            QVERIFY2(!log.isEmpty(), qPrintable(op.path));
            // Every attempt, not only the first, must carry the ID unchanged once decoded.
            for (const auto &request : log)
                QCOMPARE(request.Query(op.field), cid);
            // The clock value travels beside it, untouched.
            if (op.field == QLatin1String("olm_id"))
                QVERIFY(log.last().Query(QStringLiteral("rnd")).toLongLong() > 0);
        }
        FRecord->SetCID(cid);
        // The charge address is parsed, and its customerId decoded in full.
        const QUrl charge(FApi->GetChargeUrl());
        QCOMPARE(QUrlQuery(charge).queryItemValue(QStringLiteral("customerId"), QUrl::FullyDecoded), cid);
        // Cleared again, so later tests see no customer ID in the shared record.
        FRecord->SetCID(QString());
    }

    // A Stop while nothing runs has no lasting effect; operations without a
    // stop check run all attempts anyway.
    void stopBetweenOperations()
    {
        // A Stop with no operation running.
        FApi->Stop();
        QString a, b, c;
        QCOMPARE(Shown(FApi->Login(QStringLiteral("demo"), QStringLiteral("demo1234"), a, b, c, true)), QStringLiteral("成功"));
    }

    void ticketExtraction_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("action");
        // The ticket-granting ticket is the last segment of the form's action address.
        const QString url = QStringLiteral("https://sso.qortessaro.example/v1/tickets/TGT-12-AbCdEf-cas01");
        QTest::newRow("one-line answer")
            << QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\"><html><head><title>201 Created</title>"
                              "</head><body><h1>TGT Created</h1><form action=\"%1\" method=\"POST\">Service:<input "
                              "type=\"text\" name=\"service\" value=\"\"><br><input type=\"submit\" value=\"Submit\">"
                              "</form></body></html>").arg(url)
            << QStringLiteral("TGT-12-AbCdEf-cas01") << url;
        QTest::newRow("form on its own line")
            << QStringLiteral("<html>\r\n<body>\r\n<form action=\"%1\" method=\"POST\">\r\n<input type=\"submit\">\r\n"
                              "</form></body></html>\r\n").arg(url)
            << QStringLiteral("TGT-12-AbCdEf-cas01") << url;
        // A slash and quotes later on the same line as the form. The row pins how extraction reads
        // that line: the action runs past the address, and the ticket is what follows the last
        // slash in it.
        QTest::newRow("later slash before a quote on the line")
            << QStringLiteral("<form action=\"%1\" method=\"POST\"><br/><input type=\"submit\"></form>").arg(url)
            << QStringLiteral("><input type=") << url + QStringLiteral("\" method=\"POST\"><br/><input type=");
        // An action address split over two lines yields neither a ticket nor an action.
        QTest::newRow("action broken over lines")
            << QStringLiteral("<form action=\"https://sso.qortessaro.example/v1/tickets/\nTGT-1\" method=\"POST\">")
            << QString() << QString();
        // An answer without a form gives empty texts.
        QTest::newRow("no form") << QStringLiteral("error.authentication.credentials.bad") << QString() << QString();
    }
    void ticketExtraction()
    {
        QFETCH(QString, answer);
        QFETCH(QString, ticket);
        QFETCH(QString, action);
        QString got;
        // ExtractTicket returns the ticket and writes the action address through the pointer.
        QCOMPARE(TKXInterface::ExtractTicket(answer, &got), ticket);
        QCOMPARE(got, action);
    }

    void tickets()
    {
        const QString tgt = FApi->GetTicketGrantingTicket(Tickets(), QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        QVERIFY(tgt.startsWith(QStringLiteral("TGT-")));
        // The logout address is the tickets endpoint followed by the ticket-granting ticket.
        QCOMPARE(FApi->LogoutUrl(), Tickets() + QLatin1Char('/') + tgt);
        // As with Login, false sends the password as given, so it must be the digest.
        QCOMPARE(FApi->GetTicketGrantingTicket(Tickets(), QStringLiteral("demo"), Md5("demo1234"), false).left(4),
                 QStringLiteral("TGT-"));

        const QString service = QStringLiteral("http://127.0.0.1:7093/shop");
        const QString st = FApi->GetServiceTicket(Tickets(), tgt, service);
        QVERIFY(st.startsWith(QStringLiteral("ST-")));
        QByteArray body;
        // The validation address, built with the service address percent-encoded.
        const QString validate = Web() + QStringLiteral("/sso/serviceValidate?service=") +
            QString::fromLatin1(QUrl::toPercentEncoding(service)) + QStringLiteral("&ticket=") + st;
        QCOMPARE(DevServerProcess::Get(validate, &body), 200L);
        QCOMPARE(body, QByteArray("demo"));
        // A service ticket is valid once: the second validation gets 404.
        QCOMPARE(DevServerProcess::Get(validate, &body), 404L); // single use
        // Each request from the same ticket-granting ticket gives a new service ticket.
        const QString st2 = FApi->GetServiceTicket(Tickets(), tgt, service);
        QVERIFY(st2 != st);
        // A ticket issued for one service is refused for another.
        QCOMPARE(DevServerProcess::Get(Web() + QStringLiteral("/sso/serviceValidate?service=other&ticket=") + st2, &body), 404L);
        // One call from credentials to a service ticket.
        QVERIFY(FApi->GetTicket(Tickets(), QStringLiteral("growing"), QStringLiteral("demo1234"), service, true)
                    .startsWith(QStringLiteral("ST-")));
    }

    void refusedTicketGrantingTicket()
    {
        const QString path = QStringLiteral("/sso/v1/tickets");
        // A granted ticket sets the logout address that the refusal below must keep.
        FApi->GetTicketGrantingTicket(Tickets(), QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        const QString before = FApi->LogoutUrl();
        // A plain password sent as if it were the digest is refused, once.
        QVERIFY(FApi->GetTicketGrantingTicket(Tickets(), QStringLiteral("demo"), QStringLiteral("demo1234"), false).isEmpty());
        QCOMPARE(FServer.RequestCount(path), 2);
        // A refused request leaves the earlier logout address in place.
        QCOMPARE(FApi->LogoutUrl(), before);
        // Service tickets from the empty ticket: four attempts each, all empty.
        QVERIFY(FApi->GetServiceTicket(Tickets(), QString(), QStringLiteral("http://127.0.0.1:7093/shop")).isEmpty());
        // An empty ticket-granting ticket makes the address end in a slash; four attempts reach
        // it, and each returns nothing.
        QCOMPARE(FServer.RequestCount(path + QLatin1Char('/')), 4);
    }

    void serviceTicketEmptyBody()
    {
        const QString tgt = FApi->GetTicketGrantingTicket(Tickets(), QStringLiteral("demo"), QStringLiteral("demo1234"), true);
        const QString path = QStringLiteral("/sso/v1/tickets/") + tgt;
        // A 200 with an empty body ends the call at once with an empty ticket.
        QVERIFY(FServer.SetAnswer(FServer.WebPort(), path, 200, QString()));
        QVERIFY(FApi->GetServiceTicket(Tickets(), tgt, QStringLiteral("x")).isEmpty());
        QCOMPARE(FServer.RequestCount(path), 1);
        // Another status without an error: the next attempt at once.
        QVERIFY(FServer.SetAnswer(FServer.WebPort(), path, 202, QStringLiteral("ST-none"), 2));
        QVERIFY(FApi->GetServiceTicket(Tickets(), tgt, QStringLiteral("x")).startsWith(QStringLiteral("ST-")));
        QCOMPARE(FServer.RequestCount(path), 4);
    }

    void cleanupTestCase()
    {
        // FApi holds pointers to FConfig and FRecord, so it goes first.
        FApi.reset();
        FConfig.reset();
    }
};

QTEST_GUILESS_MAIN(TestKXInterface)
#include "tst_kxinterface.moc"
