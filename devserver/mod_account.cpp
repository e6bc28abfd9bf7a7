// SPDX-License-Identifier: GPL-2.0-or-later
// Account API, on the account listener (port 7091; the client's OlmUrl is
// "http://127.0.0.1:7091/"). Signed GET requests (md5key = MD5 of the signing
// text + checkKey), JSON answers {"s": status, "r": result or message}:
//
//   /api/gzuser/tokenlogin?userName&password(MD5)&type=5&md5key&checkKey&resultType=json
//        s=1, r = a JSON text holding {"cid","current","token"}; s=0 with
//        "用户不存在" / "密码错误"
//   /api/gzuser/regiestuser?userName&password&email&type=5&md5key&checkKey&agentId
//        s=1, r={"customerId"}; s=0 with the reason
//   /api/gzuser/checkuserName?userName&md5key&checkkey
//        s=1 free; s=0 taken; s=-1 not a valid name
//   /api/gzuser/user?customerId&projectId=5&md5key&checkKey        s=1, r=profile
//   /api/gzuser/modifyPassword?password&oldPassword&customerId&md5key&checkKey
//   /api/gzuser/projectuserState?customerId&projectId=5&md5key&checkKey
//        s=1, r={"projectState","endTime"}
//   /api/order/getusermoney?customerId&type=6&md5key&checkKey
//        s=1 (s=0 without a funds record), "m" message, r=[total, frozen];
//        s=-1 for an unknown customer
//   /api/gzuser/customercompany/company?customerId&projectId=5&md5key&checkKey
//        s=1, r={"company"}
//   /api/gzuser/clientuser?customerId&projectId=5&md5key&checkKey
//        s=1, r={"user": JSON text of the profile, "state":{...},
//                "company":{...}, "money":[total, frozen]}
//
// A wrong md5key is answered with s=-1 and "签名错误" (in "r" and "m").
// Canned answers: see AccountStore.h.

#include "AccountStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

using devserver::AccountStore;
using devserver::Param;
using devserver::SvcAccount;

// Builds a failure answer with the message in "r". Callers that also need "m" insert it
// afterwards.
QJsonObject Fail(int s, const QString &message)
{
    return QJsonObject{{QStringLiteral("s"), s}, {QStringLiteral("r"), message}};
}

// Callers hold the store lock, since Agent is looked up here. An unknown or empty agentId leaves
// the four agent fields as empty texts. The key spellings are part of the answer format, so
// renaming one changes what clients receive.
QJsonObject Profile(const AccountStore &store, const SvcAccount &a)
{
    const devserver::SvcAgent *agent = store.Agent(a.agentId);
    return QJsonObject{
        {QStringLiteral("customerId"), a.cid},
        {QStringLiteral("userName"), a.userName},
        {QStringLiteral("realName"), a.realName},
        {QStringLiteral("sex"), a.sex},
        {QStringLiteral("level"), a.level},
        {QStringLiteral("jifeng"), a.jifen},
        {QStringLiteral("email"), a.email},
        {QStringLiteral("agentCompany"), agent ? agent->company : QString()},
        {QStringLiteral("agentEmail"), agent ? agent->email : QString()},
        {QStringLiteral("agentRaletion"), agent ? agent->relation : QString()},
        {QStringLiteral("agentMobile"), agent ? agent->mobile : QString()},
        {QStringLiteral("endTime"), a.endTime},
    };
}

// The order is fixed: total first, then frozen.
QJsonArray Balance(const SvcAccount &a)
{
    return QJsonArray{a.total, a.frozen};
}

bool ValidName(const QString &name)
{
    // Anchored match of 4 to 50 characters from letters, digits, "_", ".", "@" or "-". "ab" and "a
    // b c" fail, and "user_01" passes.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.@-]{4,50}$"));
    return re.match(name).hasMatch();
}

// Checks the signature; answers the request when it is wrong.
bool CheckSigned(AccountStore &store, const httplib::Request &req, httplib::Response &res,
                 const char *checkName = "checkKey")
{
    // The signature is checked before any lock is taken, so a badly signed request never reads the
    // accounts. The failure repeats its message in "m".
    if (store.SignatureOk(Param(req, "md5key"), Param(req, checkName)))
        return true;
    QJsonObject answer = Fail(-1, QStringLiteral("签名错误"));
    answer.insert(QStringLiteral("m"), QStringLiteral("签名错误"));
    store.Answer(req, res, answer);
    return false;
}

void Register(devserver::DevServer &srv)
{
    auto store = AccountStore::For(srv);
    AccountStore *s = store.get();
    httplib::Server &api = srv.account;
    store->InstallControl(api);

    api.Get("/api/gzuser/tokenlogin", [s](const httplib::Request &req, httplib::Response &res) {
        if (!CheckSigned(*s, req, res))
            return;
        QJsonObject answer;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            // The lookup and comparison run under the lock. The answer is sent only after the
            // guard is released.
            const SvcAccount *a = s->ByName(Param(req, "userName"));
            if (!a)
                answer = Fail(0, QStringLiteral("用户不存在"));
            else if (Param(req, "password").compare(a->passwordMd5, Qt::CaseInsensitive) != 0)
                answer = Fail(0, QStringLiteral("密码错误"));
            else {
                // The password parameter must already be an MD5 digest and is compared
                // case-insensitively with the stored lowercase one. The token hashes the cid with
                // the current millisecond, so each login yields a new one, and "current" holds
                // seconds as text.
                const QJsonObject r{{QStringLiteral("cid"), a->cid},
                                    {QStringLiteral("current"), QString::number(QDateTime::currentSecsSinceEpoch())},
                                    {QStringLiteral("token"), AccountStore::Md5Lower(a->cid + QString::number(
                                        QDateTime::currentMSecsSinceEpoch()))}};
                // This answer carries its payload as a text holding the object.
                answer = QJsonObject{{QStringLiteral("s"), 1},
                                     {QStringLiteral("r"), QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact))}};
            }
        }
        s->Answer(req, res, answer);
    });

    api.Get("/api/gzuser/regiestuser", [s](const httplib::Request &req, httplib::Response &res) {
        if (!CheckSigned(*s, req, res))
            return;
        const QString name = Param(req, "userName");
        const QString password = Param(req, "password");
        const QString email = Param(req, "email");
        const QString agentId = Param(req, "agentId");
        QJsonObject answer;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            // The checks run in this order and the first failure wins: the name's form, the name
            // already taken, a password length of 5 to 15 characters, an "@" in the email, and an
            // agentId that must exist when it is given.
            if (!ValidName(name))
                answer = Fail(0, QStringLiteral("用户名不合法"));
            else if (s->ByName(name))
                answer = Fail(0, QStringLiteral("用户名已存在"));
            else if (password.size() < 5 || password.size() > 15)
                answer = Fail(0, QStringLiteral("密码长度为5到15位"));
            else if (!email.contains(QLatin1Char('@')))
                answer = Fail(0, QStringLiteral("邮箱格式不正确"));
            else if (!agentId.isEmpty() && !s->Agent(agentId))
                answer = Fail(0, QStringLiteral("服务商不存在"));
            else {
                // Registration receives the plain password and stores its lowercase MD5, which
                // tokenlogin compares with the hashed password sent at login. The cid is taken and
                // the account is pushed under the same lock as the name check, so two requests for
                // one name cannot both pass. New accounts have no funds record, so getusermoney
                // answers s=0 for them.
                SvcAccount a;
                a.cid = s->NextCid();
                a.userName = name;
                a.passwordMd5 = AccountStore::Md5Lower(password);
                a.email = email;
                a.edition = QStringLiteral("2");
                a.endTime = QStringLiteral("0");
                a.hasMoney = false;
                a.agentId = agentId;
                s->accounts.push_back(a);
                answer = QJsonObject{{QStringLiteral("s"), 1},
                                     {QStringLiteral("r"), QJsonObject{{QStringLiteral("customerId"), a.cid}}}};
            }
        }
        s->Answer(req, res, answer);
    });

    api.Get("/api/gzuser/checkuserName", [s](const httplib::Request &req, httplib::Response &res) {
        // This route also accepts the check value under the lowercase name "checkkey" and falls
        // back to "checkKey" when that is absent.
        if (!CheckSigned(*s, req, res, req.has_param("checkkey") ? "checkkey" : "checkKey"))
            return;
        const QString name = Param(req, "userName");
        QJsonObject answer;
        {
            std::lock_guard<std::mutex> guard(s->lock);
            // Unlike registration, an invalid name is reported with s=-1, which keeps it apart
            // from a taken name (s=0).
            if (!ValidName(name))
                answer = Fail(-1, QStringLiteral("用户名不合法"));
            else if (s->ByName(name))
                answer = Fail(0, QStringLiteral("用户名已存在"));
            else
                answer = QJsonObject{{QStringLiteral("s"), 1}, {QStringLiteral("r"), QStringLiteral("用户名可以使用")}};
        }
        s->Answer(req, res, answer);
    });

    // The operations on one customer.
    auto customer = [s](const char *path, std::function<QJsonObject(SvcAccount &, const httplib::Request &)> fn,
                        int unknownStatus, httplib::Server &server) {
        // Wraps the steps shared by the per-customer routes: signature, lock, lookup by
        // customerId, then fn. unknownStatus sets "s" for an unknown customer, 0 for most routes
        // and -1 for getusermoney. fn runs while the lock is held and gets the account by
        // reference, so any change it makes is stored.
        server.Get(path, [s, fn, unknownStatus](const httplib::Request &req, httplib::Response &res) {
            if (!CheckSigned(*s, req, res))
                return;
            QJsonObject answer;
            {
                std::lock_guard<std::mutex> guard(s->lock);
                SvcAccount *a = s->ByCid(Param(req, "customerId"));
                if (!a) {
                    answer = Fail(unknownStatus, QStringLiteral("用户不存在"));
                    answer.insert(QStringLiteral("m"), QStringLiteral("用户不存在"));
                } else {
                    answer = fn(*a, req);
                }
            }
            s->Answer(req, res, answer);
        });
    };

    customer("/api/gzuser/user", [s](SvcAccount &a, const httplib::Request &) {
        return QJsonObject{{QStringLiteral("s"), 1}, {QStringLiteral("r"), Profile(*s, a)}};
    }, 0, api);

    customer("/api/gzuser/modifyPassword", [](SvcAccount &a, const httplib::Request &req) {
        // oldPassword arrives as plain text and is hashed before the exact comparison. It is
        // checked before the new password's length, so a wrong old password is reported even when
        // the new one is also invalid.
        if (AccountStore::Md5Lower(Param(req, "oldPassword")) != a.passwordMd5)
            return Fail(0, QStringLiteral("原密码错误"));
        const QString password = Param(req, "password");
        if (password.size() < 5 || password.size() > 15)
            return Fail(0, QStringLiteral("密码长度为5到15位"));
        a.passwordMd5 = AccountStore::Md5Lower(password);
        return QJsonObject{{QStringLiteral("s"), 1}, {QStringLiteral("r"), QStringLiteral("密码修改成功")}};
    }, 0, api);

    customer("/api/gzuser/projectuserState", [](SvcAccount &a, const httplib::Request &) {
        return QJsonObject{{QStringLiteral("s"), 1},
                           {QStringLiteral("r"), QJsonObject{{QStringLiteral("projectState"), a.edition},
                                                             {QStringLiteral("endTime"), a.endTime}}}};
    }, 0, api);

    customer("/api/order/getusermoney", [](SvcAccount &a, const httplib::Request &) {
        // An account without a funds record still answers with a two-element array of zeros, but
        // with s=0.
        if (!a.hasMoney)
            return QJsonObject{{QStringLiteral("s"), 0}, {QStringLiteral("m"), QStringLiteral("暂无资金记录")},
                               {QStringLiteral("r"), QJsonArray{0, 0}}};
        return QJsonObject{{QStringLiteral("s"), 1}, {QStringLiteral("m"), QStringLiteral("查询成功")},
                           {QStringLiteral("r"), Balance(a)}};
    }, -1, api);

    customer("/api/gzuser/customercompany/company", [](SvcAccount &a, const httplib::Request &) {
        return QJsonObject{{QStringLiteral("s"), 1},
                           {QStringLiteral("r"), QJsonObject{{QStringLiteral("company"), a.company}}}};
    }, 0, api);

    customer("/api/gzuser/clientuser", [s](SvcAccount &a, const httplib::Request &) {
        const QJsonObject user = Profile(*s, a);
        // "user" holds the profile as a compact JSON text rather than an object, while "state" and
        // "company" are objects. "money" falls back to [0, 0] when there is no funds record.
        const QJsonObject r{
            {QStringLiteral("user"), QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact))},
            {QStringLiteral("state"), QJsonObject{{QStringLiteral("projectState"), a.edition},
                                                  {QStringLiteral("endTime"), a.endTime}}},
            {QStringLiteral("company"), QJsonObject{{QStringLiteral("company"), a.company}}},
            {QStringLiteral("money"), a.hasMoney ? Balance(a) : QJsonArray{0, 0}},
        };
        return QJsonObject{{QStringLiteral("s"), 1}, {QStringLiteral("r"), r}};
    }, 0, api);
}

} // namespace

QOR_DEVSERVER_MODULE(account, Register);
