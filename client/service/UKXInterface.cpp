// SPDX-License-Identifier: GPL-2.0-or-later
#include "UKXInterface.h"

#include "CurlHttp.h"
#include "client/config/KXConfig.h"
#include "common/Logger_Unt.h"
#include "client/config/UserInfo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Service requests are tried up to kAttempts times, pausing kPauseMs after a failed request;
// ticket requests use the ticket pair instead.
constexpr int kAttempts = 3;
constexpr int kPauseMs = 300;
constexpr int kTicketAttempts = 4;
constexpr int kTicketPauseMs = 200;

// Every value put into a request address is percent-encoded.
QString Enc(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The local clock as whole seconds since 1970-01-01 00:00.
qint64 LocalClockSeconds()
{
    // The UTC offset is added, so the number reads the local wall clock as if it were UTC: at an
    // offset of +3600 s, epoch second 1000 gives 4600.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

// The text form of a JSON value: texts as they are, objects and arrays as
// their JSON text, numbers in decimal, anything missing as empty.
QString Text(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 9.0e15 in magnitude print without fraction or exponent (42.0 gives
        // "42"); others use 15 significant digits (0.1 gives "0.1").
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    // Booleans become "true" or "false".
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

qint64 Int64(const QJsonValue &v)
{
    // Doubles are truncated toward zero, and non-finite ones or those of magnitude 9.2e18 or more
    // give 0. Texts are trimmed and read as decimal whole numbers, so "12.5" or "abc" give 0. true
    // gives 1; null, arrays and objects give 0.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return 0;
        return qint64(d);
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    return 0;
}

int Int32(const QJsonValue &v)
{
    // Only the low 32 bits are kept, read as signed: 4294967297 gives 1 and 2147483648 gives
    // -2147483648.
    return int(qint32(quint32(quint64(Int64(v)))));
}

// A number, or 0 when there is none; "inf" and "nan" are not amounts.
double Number(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    // Texts are trimmed before reading, so " 3.5 " gives 3.5.
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0;
    }
    return 0;
}

// A payload object arrives as an object or as a text holding one.
QJsonObject Payload(const QJsonValue &v)
{
    if (v.isObject())
        return v.toObject();
    // Text() turns the value into JSON text. A text that holds no object, and null or missing
    // values, give an empty object, so later lookups yield empty texts and zeros.
    const QJsonDocument doc = QJsonDocument::fromJson(Text(v).toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonArray PayloadArray(const QJsonValue &v)
{
    if (v.isArray())
        return v.toArray();
    // The same for an array: anything else gives an empty array, whose elements are undefined and
    // read as 0.
    const QJsonDocument doc = QJsonDocument::fromJson(Text(v).toUtf8());
    return doc.isArray() ? doc.array() : QJsonArray();
}

// The balance array: total funds, then frozen funds.
void StoreBalance(const QJsonValue &v, TUserInfo &info)
{
    const QJsonArray a = PayloadArray(v);
    const double total = Number(a.at(0));
    const double frozen = Number(a.at(1));
    // E.g. [100, 30] stores money 70 and frozen 30. A missing element counts as 0, and a
    // difference that is not finite is stored as 0.
    const double money = total - frozen;
    info.SetMoney(std::isfinite(money) ? money : 0);
    info.SetFreezeMoney(frozen);
}

void StoreProfile(const QJsonObject &user, TUserInfo &info)
{
    // Missing keys give empty texts and zero numbers, so every field here is overwritten on each
    // call.
    info.SetUserName(Text(user.value(QLatin1String("userName"))));
    info.SetRealName(Text(user.value(QLatin1String("realName"))));
    info.SetSex(Int32(user.value(QLatin1String("sex"))));
    info.SetLevel(Int32(user.value(QLatin1String("level"))));
    info.SetJifen(Int32(user.value(QLatin1String("jifeng"))));
    info.SetAgentCompany(Text(user.value(QLatin1String("agentCompany"))));
    info.SetAgentEmail(Text(user.value(QLatin1String("agentEmail"))));
    info.SetAgentRaletion(Text(user.value(QLatin1String("agentRaletion"))));
    info.SetAgentMobile(Text(user.value(QLatin1String("agentMobile"))));
    info.SetEndTime(Text(user.value(QLatin1String("endTime"))));
}

void StoreAgent(const QJsonObject &agent, QString &company, QString &tel, QString &address)
{
    // All three outputs are overwritten, with empty texts for missing keys.
    company = Text(agent.value(QLatin1String("company")));
    tel = Text(agent.value(QLatin1String("tele")));
    address = Text(agent.value(QLatin1String("address")));
}

bool ParseObject(const QByteArray &body, QJsonObject &out)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // On a parse error or a document that is not an object, out is left unchanged.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    out = doc.object();
    return true;
}

qint64 Status(const QJsonObject &answer)
{
    // Read through Int64, so 1 and "1" both give 1, and a missing status gives 0.
    return Int64(answer.value(QLatin1String("s")));
}

QString R(const QJsonObject &answer)
{
    // A text as it is; an object or array as its compact JSON text.
    return Text(answer.value(QLatin1String("r")));
}

// The attempts of a request that is not signed: one address, asked up to
// kAttempts times. Another status than 200 is asked again at once; a failed
// request or an answer that is no JSON object is asked again after a pause.
// Every JSON answer goes to take, which returns true when no further attempt
// is wanted.
void GetWithAttempts(const std::function<THttpResult(const QString &)> &get, const QString &address, const std::function<void()> &pause,
                     const std::function<bool(const QJsonObject &answer)> &take)
{
    // An abort ends at once. A completed answer with a status other than 200 goes straight to the
    // next attempt. A failed request or a body that is no object pauses, except after the last
    // attempt. When all attempts fail, take is never called, so callers preset their result.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const THttpResult r = get(address);
        if (r.aborted)
            return; // stopped: no further attempt
        if (r.ok && r.status != 200)
            continue;
        QJsonObject answer;
        if (!r.ok || !ParseObject(r.body, answer)) {
            if (attempt < kAttempts)
                pause();
            continue;
        }
        // take returning false asks again at once, without a pause.
        if (take(answer))
            return;
    }
}

} // namespace

QString Md5Lower(const QString &AStr)
{
    QByteArray bytes;
    bytes.reserve(AStr.size());
    // Code points above 127 become '?' before hashing, so "aé" is hashed as "a?". The result is 32
    // lowercase hex digits.
    for (const char32_t c : AStr.toUcs4())
        bytes.append(c < 128 ? char(c) : '?');
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

namespace {
// Process-wide fallbacks set by SetDefaults, used by instances built without their own config or
// time record.
std::atomic<TConfig *> DefaultConfig{nullptr};
std::atomic<TUserInfo *> DefaultRecord{nullptr};
} // namespace

void TKXInterface::SetDefaults(TConfig *AConfig, TUserInfo *ARecord)
{
    DefaultConfig.store(AConfig);
    DefaultRecord.store(ARecord);
}

TKXInterface::TKXInterface(const QString &ADomain) : TKXInterface(ADomain, nullptr, nullptr) {}

// Two HTTP clients: FHttp for the service's GET requests, FTicketHttp for the ticket form posts.
// Stop() aborts both.
TKXInterface::TKXInterface(const QString &ADomain, TConfig *AConfig, TUserInfo *ATimeRecord)
    : FDomain(ADomain),
      FHttp(std::make_unique<TCurlHttp>(true)),
      FTicketHttp(std::make_unique<TCurlHttp>(false)),
      FConfig(AConfig),
      FTimeRecord(ATimeRecord)
{
}

TKXInterface::TOperation::TOperation(TKXInterface &api) : FApi(api)
{
    // Only the outermost operation clears the stop flag and both clients' abort state. Nested
    // operations, such as GetServerTime inside RunSigned, leave a Stop() issued during the outer
    // one in force.
    if (FApi.FOperationDepth++ == 0) {
        FApi.FStoped.store(false);
        FApi.FHttp->ResetAbort();
        FApi.FTicketHttp->ResetAbort();
    }
}

TKXInterface::TOperation::~TOperation()
{
    // The depth drops on every exit, also by exception, so the next outermost operation resets
    // again.
    --FApi.FOperationDepth;
}

TKXInterface::~TKXInterface() = default;

QString TKXInterface::Domain() const
{
    // FDomain and FLogoutUrl are read and written only under FLock.
    std::lock_guard<std::mutex> guard(FLock);
    return FDomain;
}

void TKXInterface::SetDomain(const QString &Value)
{
    std::lock_guard<std::mutex> guard(FLock);
    FDomain = Value;
}

QString TKXInterface::LogoutUrl() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLogoutUrl;
}

TConfig &TKXInterface::Config() const
{
    // Without its own config the instance uses the default, which SetDefaults must have set to a
    // non-null config before any request.
    return FConfig ? *FConfig : *DefaultConfig.load();
}

void TKXInterface::Stop()
{
    {
        // The flag is set under FPauseLock, so a Pause() between checking Stopped() and waiting
        // cannot miss the notification. Both clients are then aborted, ending requests in flight.
        std::lock_guard<std::mutex> guard(FPauseLock);
        FStoped.store(true);
        FPauseCond.notify_all();
    }
    FHttp->Abort();
    FTicketHttp->Abort();
}

bool TKXInterface::Stopped() const
{
    // Beside the flag, only FHttp's abort state counts here.
    return FStoped.load() || FHttp->Aborted();
}

void TKXInterface::Pause(int ms)
{
    // A stop ends the pause too.
    std::unique_lock<std::mutex> guard(FPauseLock);
    // A negative time waits 0 ms. The predicate is checked first, so a pause after a stop returns
    // at once.
    FPauseCond.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)), [this] { return Stopped(); });
}

THttpResult TKXInterface::HttpGet(const QString &address)
{
    return FHttp->Get(address);
}

THttpResult TKXInterface::HttpPostForm(TCurlHttp &http, const QString &address,
                                       const QList<QPair<QString, QString>> &fields)
{
    return http.PostForm(address, fields);
}

QString TKXInterface::MakeMd5Key(const QString &AStr) const
{
    // The signing key from the config is prefixed to the checkKey and the whole is hashed; the
    // same checkKey must go into the request beside it.
    return Md5Lower(Config().SignKey() + AStr);
}

QString TKXInterface::GetServerTime()
{
    // A failed request pauses (except after the last attempt), and another status than 200 asks
    // again at once. A body that is not a positive whole number, e.g. "0" or "abc", also asks
    // again. The first good body is returned and stored on the time record when there is one;
    // otherwise the result is empty.
    TOperation operation(*this);
    QString result;
    const QString base = Config().OlmDomain();
    for (int attempt = 1; attempt <= kAttempts && !Stopped(); ++attempt) {
        const qint64 rnd = LocalClockSeconds() - 28800;
        const THttpResult r = HttpGet(base + QStringLiteral("api/customer/user/gettime?rnd=%1").arg(rnd));
        if (!r.ok) {
            if (attempt < kAttempts)
                Pause(kPauseMs);
            continue;
        }
        if (r.status != 200)
            continue;
        const QString text = QString::fromUtf8(r.body);
        bool isNumber = false;
        const int value = text.toInt(&isNumber);
        if (isNumber && value > 0) {
            result = text;
            TUserInfo *record = FTimeRecord ? FTimeRecord : DefaultRecord.load();
            if (record)
                record->SetServerTime(result);
            break;
        }
    }
    return result;
}

// The result starts as a failure with *initial, or as a failure with an empty message when initial
// is null. It stays so when every attempt fails or a stop ends them.
TServiceResult TKXInterface::RunSigned(const QString &base, const BuildPath &build, const QString *initial, NonOk nonOk,
                                       const Evaluate &evaluate, QString *lastAddress, QByteArray *lastBody)
{
    TOperation operation(*this);
    TServiceResult result;
    if (initial)
        result = TServiceResult::Failure(*initial);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (Stopped())
            break;
        // Each attempt fetches a new server time, so checkKey and md5key change between attempts.
        // An empty time still goes out as an empty checkKey.
        const QString checkKey = GetServerTime();
        if (Stopped())
            break; // stopped while the time was fetched: the request is not sent
        const QString address = base + build(MakeMd5Key(checkKey), checkKey);
        const THttpResult r = HttpGet(address);
        // With NonOk::ServerError a non-200 answer sets the ServerError text and retries. With
        // Retry it just retries. With Parsed its body is read like any other answer.
        if (r.ok && r.status != 200 && nonOk != NonOk::Parsed) {
            if (nonOk == NonOk::ServerError)
                result = TServiceResult::Failure(KXResult::ServerError);
            continue;
        }
        QJsonObject answer;
        // A failed request, or a body that is no JSON object, pauses (not after the last attempt)
        // and retries.
        if (!r.ok || !ParseObject(r.body, answer)) {
            if (attempt < kAttempts)
                Pause(kPauseMs);
            continue;
        }
        if (lastAddress)
            *lastAddress = address;
        if (lastBody)
            *lastBody = r.body;
        // The first JSON answer is handed to evaluate once and ends the attempts, whatever its
        // status. lastAddress and lastBody are filled only then.
        evaluate(answer, result);
        break;
    }
    return result;
}

TServiceResult TKXInterface::Login(const QString &AUserName, const QString &APwd, QString &AUserID, QString &ACurrent,
                                   QString &AToken, bool AMW)
{
    // With AMW the password is sent as its Md5Lower, otherwise as given.
    const QString password = AMW ? Md5Lower(APwd) : APwd;
    const QString format = QStringLiteral(
        "api/gzuser/tokenlogin?userName=%1&password=%2&type=5&md5key=%3&checkKey=%4&resultType=json");
    QString address;
    QByteArray body;
    bool notFound = false;
    const TServiceResult result = RunSigned(
        Config().OlmUrl(),
        [&](const QString &md5key, const QString &checkKey) {
            return format.arg(Enc(AUserName), Enc(password), md5key, Enc(checkKey));
        },
        &KXResult::OtherError, NonOk::ServerError,
        [&](const QJsonObject &answer, TServiceResult &res) {
            if (Status(answer) == 1) {
                const QJsonObject r = Payload(answer.value(QLatin1String("r")));
                AUserID = Text(r.value(QLatin1String("cid")));
                ACurrent = Text(r.value(QLatin1String("current")));
                AToken = Text(r.value(QLatin1String("token")));
                res = TServiceResult::Success();
            } else {
                res = TServiceResult::Failure(R(answer));
                // Only a refusal whose text holds "不存在" leads to the log below.
                notFound = res.message.contains(QStringLiteral("不存在"));
            }
        },
        &address, &body);
    if (notFound) {
        // The address as sent, with the password and the signature masked.
        const int at = address.indexOf(QLatin1Char('?'));
        QString masked = at < 0 ? address : address.left(at + 1);
        const QString mask = QStringLiteral("***");
        if (at >= 0) {
            // E.g. "?userName=a&password=x&md5key=y" is logged as
            // "?userName=a&password=***&md5key=***"; the answer body is logged unchanged.
            QStringList parts = address.mid(at + 1).split(QLatin1Char('&'));
            for (QString &part : parts) {
                if (part.startsWith(QLatin1String("password=")) || part.startsWith(QLatin1String("md5key=")))
                    part = part.left(part.indexOf(QLatin1Char('=')) + 1) + mask;
            }
            masked += parts.join(QLatin1Char('&'));
        }
        WriteLog(QStringLiteral("提交路径") + masked + QStringLiteral("返回结果") + QString::fromUtf8(body));
    }
    return result;
}

TServiceResult TKXInterface::Reg(const QString &AUserName, const QString &APwd, const QString &AEmail, const QString &AGent,
                                 QString &ACID)
{
    const QString format = QStringLiteral(
        "api/gzuser/regiestuser?userName=%1&password=%2&email=%3&type=5&md5key=%4&checkKey=%5&agentId=%6");
    // NonOk::Parsed: an answer with an error status is still evaluated when its body is a JSON
    // object.
    return RunSigned(
        Config().OlmUrl(),
        [&](const QString &md5key, const QString &checkKey) {
            return format.arg(Enc(AUserName), Enc(APwd), Enc(AEmail), md5key, Enc(checkKey), Enc(AGent));
        },
        &KXResult::OtherError, NonOk::Parsed,
        [&](const QJsonObject &answer, TServiceResult &res) {
            if (Status(answer) == 1) {
                ACID = Text(Payload(answer.value(QLatin1String("r"))).value(QLatin1String("customerId")));
                res = TServiceResult::Success();
            } else {
                res = TServiceResult::Failure(R(answer));
            }
        });
}

TServiceResult TKXInterface::CheckAgent(const QString &AAgentID, QString &ACompany, QString &Tel, QString &Address)
{
    const QString format =
        QStringLiteral("api/agent/user/agentCustomer/check?agentId=%1&projectType=5&md5key=%2&checkKey=%3");
    // This call goes to OlmDomain rather than OlmUrl. Without any answer the result has an empty
    // message.
    return RunSigned(
        Config().OlmDomain(),
        [&](const QString &md5key, const QString &checkKey) {
            return format.arg(Enc(AAgentID), md5key, Enc(checkKey));
        },
        nullptr, NonOk::Parsed,
        [&](const QJsonObject &answer, TServiceResult &res) {
            if (Status(answer) == 1) {
                StoreAgent(Payload(answer.value(QLatin1String("r"))), ACompany, Tel, Address);
                res = TServiceResult::Success();
            } else {
                res = TServiceResult::Failure(R(answer));
            }
        });
}

TServiceResult TKXInterface::BindAgent(const QString &AAgentID, const QString &AUserID, QString &ACompany, QString &Tel,
                                       QString &Address)
{
    const QString format = QStringLiteral(
        "api/agent/user/agentCustomer/add?agentId=%1&projectType=5&md5key=%2&checkKey=%3&customerId=%4");
    // A non-200 answer leaves the ServerError text; the agent's data is stored only on status 1.
    return RunSigned(
        Config().OlmDomain(),
        [&](const QString &md5key, const QString &checkKey) {
            return format.arg(Enc(AAgentID), md5key, Enc(checkKey), Enc(AUserID));
        },
        nullptr, NonOk::ServerError,
        [&](const QJsonObject &answer, TServiceResult &res) {
            if (Status(answer) == 1) {
                StoreAgent(Payload(answer.value(QLatin1String("r"))), ACompany, Tel, Address);
                res = TServiceResult::Success();
            } else {
                res = TServiceResult::Failure(R(answer));
            }
        });
}

TServiceResult TKXInterface::GetUserInfo(const QString &ACID, TUserInfo &AUserInfo)
{
    const QString format = QStringLiteral("api/gzuser/user?customerId=%1&projectId=5&md5key=%2&checkKey=%3");
    // The profile is stored only on status 1; any other status returns the service's "r" text as
    // the reason.
    return RunSigned(
        Config().OlmUrl(),
        [&](const QString &md5key, const QString &checkKey) { return format.arg(Enc(ACID), md5key, Enc(checkKey)); },
        nullptr, NonOk::ServerError,
        [&](const QJsonObject &answer, TServiceResult &res) {
            if (Status(answer) == 1) {
                StoreProfile(Payload(answer.value(QLatin1String("r"))), AUserInfo);
                res = TServiceResult::Success();
            } else {
                res = TServiceResult::Failure(R(answer));
            }
        });
}

QString TKXInterface::GetChargeUrl()
{
    TOperation operation(*this);
    // The address is built even when the time ends empty. Without a time record the customer ID is
    // empty.
    const QString checkKey = GetServerTime();
    TUserInfo *record = FTimeRecord ? FTimeRecord : DefaultRecord.load();
    const QString cid = record ? record->CID() : QString();
    // The setting is the page's address; only the query is formatted.
    return Config().ChargeUrl() +
        QStringLiteral("?customerId=%1&userType=1&checkKey=%2&md5key=%3&type=6")
            .arg(Enc(cid), Enc(checkKey), MakeMd5Key(checkKey));
}

TServiceResult TKXInterface::ChangePwd(const QString &ACID, const QString &AOldPwd, const QString &ANewPwd)
{
    const QString format = QStringLiteral(
        "api/gzuser/modifyPassword?password=%1&oldPassword=%2&customerId=%3&md5key=%4&checkKey=%5");
    // Both passwords go out as given, percent-encoded but not hashed.
    return RunSigned(
        Config().OlmUrl(),
        [&](const QString &md5key, const QString &checkKey) {
            return format.arg(Enc(ANewPwd), Enc(AOldPwd), Enc(ACID), md5key, Enc(checkKey));
        },
        &KXResult::OtherError, NonOk::Parsed,
        [&](const QJsonObject &answer, TServiceResult &res) {
            res = Status(answer) == 1 ? TServiceResult::Success() : TServiceResult::Failure(R(answer));
        });
}

bool TKXInterface::GetProjectState(const QString &ACID, TUserInfo &AUserInfo)
{
    const QString format =
        QStringLiteral("api/gzuser/projectuserState?customerId=%1&projectId=5&md5key=%2&checkKey=%3");
    bool ok = false;
    // NonOk::Retry: a non-200 answer is asked again with nothing recorded. The returned result is
    // ignored; only status 1 makes this true, storing the state and the end time.
    RunSigned(
        Config().OlmUrl(),
        [&](const QString &md5key, const QString &checkKey) { return format.arg(Enc(ACID), md5key, Enc(checkKey)); },
        nullptr, NonOk::Retry,
        [&](const QJsonObject &answer, TServiceResult &) {
            if (Status(answer) == 1) {
                const QJsonObject r = Payload(answer.value(QLatin1String("r")));
                AUserInfo.SetProjectState(Text(r.value(QLatin1String("projectState"))));
                AUserInfo.SetEndTime(Text(r.value(QLatin1String("endTime"))));
                ok = true;
            }
        });
    return ok;
}

TServiceResult TKXInterface::GetMoney(const QString &ACID, TUserInfo &AUserInfo)
{
    // One server time for all attempts; a stop ends the attempts.
    TOperation operation(*this);
    // One checkKey serves all attempts, and an empty time is still sent.
    TServiceResult result = TServiceResult::Failure(KXResult::Failed);
    const QString checkKey = GetServerTime();
    const QString address = Config().OlmUrl() +
        QStringLiteral("api/order/getusermoney?customerId=%1&type=6&md5key=%2&checkKey=%3")
            .arg(Enc(ACID), MakeMd5Key(checkKey), Enc(checkKey));
    GetWithAttempts([this](const QString &a) { return HttpGet(a); }, address, [this] { Pause(kPauseMs); }, [&](const QJsonObject &answer) {
        // The "m" text is the failure reason. Any status from 0 up counts as success and stores
        // the balance. The first JSON answer ends the attempts.
        result = TServiceResult::Failure(Text(answer.value(QLatin1String("m"))));
        if (Status(answer) >= 0) {
            result = TServiceResult::Success();
            StoreBalance(answer.value(QLatin1String("r")), AUserInfo);
        }
        return true;
    });
    return result;
}

bool TKXInterface::Logout()
{
    TOperation operation(*this);
    const QString address = Domain() + QStringLiteral("/index.php?m=Public&a=logout");
    // Any completed request counts, whatever its status. An abort ends at once with false; other
    // failures pause before the next attempt.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const THttpResult r = HttpGet(address);
        if (r.ok)
            return true;
        if (r.aborted)
            return false;
        if (attempt < kAttempts)
            Pause(kPauseMs);
    }
    return false;
}

TServiceResult TKXInterface::GetCompanyInfo(const QString &ACID, TUserInfo &AUserInfo)
{
    const QString format =
        QStringLiteral("api/gzuser/customercompany/company?customerId=%1&projectId=5&md5key=%2&checkKey=%3");
    return RunSigned(
        Config().OlmUrl(),
        [&](const QString &md5key, const QString &checkKey) { return format.arg(Enc(ACID), md5key, Enc(checkKey)); },
        nullptr, NonOk::ServerError,
        [&](const QJsonObject &answer, TServiceResult &res) {
            // The company is stored only on status 1.
            if (Status(answer) == 1) {
                AUserInfo.SetCompany(Text(Payload(answer.value(QLatin1String("r"))).value(QLatin1String("company"))));
                res = TServiceResult::Success();
            } else {
                res = TServiceResult::Failure(R(answer));
            }
        });
}

TServiceResult TKXInterface::GetProductCount(const QString &ACID, TUserInfo &AUserInfo)
{
    // Not signed; one clock number for all attempts; a stop ends the attempts.
    TOperation operation(*this);
    TServiceResult result = TServiceResult::Failure(KXResult::Failed);
    // One step: a second arg() would fill "%2" inside the encoded customer ID.
    const QString address = Config().WSService() +
        QStringLiteral("InterFace-getProductCount.html?olm_id=%1&rnd=%2")
            .arg(Enc(ACID), QString::number(LocalClockSeconds()));
    // A negative status keeps the service's reason and asks again at once: three answers with
    // status -1 end with the third reason. A status from 0 up stores "count" through Int32.
    GetWithAttempts([this](const QString &a) { return HttpGet(a); }, address, [this] { Pause(kPauseMs); }, [&](const QJsonObject &answer) {
        if (Status(answer) < 0) {
            result = TServiceResult::Failure(R(answer)); // and the next attempt at once
            return false;
        }
        AUserInfo.SetProductCount(Int32(answer.value(QLatin1String("count"))));
        result = TServiceResult::Success();
        return true;
    });
    return result;
}

bool TKXInterface::IsCompanyInfoFinish(const QString &ACID)
{
    TOperation operation(*this);
    const QString address = Config().WSService() +
        QStringLiteral("InterFace-checkCompanyInfo.html?olm_id=%1&rnd=%2")
            .arg(Enc(ACID), QString::number(LocalClockSeconds()));
    bool finished = false;
    GetWithAttempts([this](const QString &a) { return HttpGet(a); }, address, [this] { Pause(kPauseMs); }, [&](const QJsonObject &answer) {
        // True only for status 1 with "set" 1. The first JSON answer decides, and without any
        // answer the result stays false.
        finished = Status(answer) == 1 && Int64(answer.value(QLatin1String("set"))) == 1;
        return true;
    });
    return finished;
}

TServiceResult TKXInterface::GetUserNameValid(const QString &AUserName, bool &IsValid)
{
    // Set false first, so it stays false when no answer arrives.
    IsValid = false;
    const QString format = QStringLiteral("api/gzuser/checkuserName?userName=%1&md5key=%2&checkkey=%3");
    return RunSigned(
        Config().OlmUrl(),
        [&](const QString &md5key, const QString &checkKey) {
            return format.arg(Enc(AUserName), md5key, Enc(checkKey));
        },
        &KXResult::OtherError, NonOk::Parsed,
        [&](const QJsonObject &answer, TServiceResult &res) {
            // Any positive status counts as valid.
            if (Status(answer) > 0) {
                IsValid = true;
                res = TServiceResult::Success();
            } else {
                IsValid = false;
                res = TServiceResult::Failure(R(answer));
            }
        });
}

TServiceResult TKXInterface::GetAllInfo(const QString &ACID, TUserInfo &AUserInfo)
{
    const QString format =
        QStringLiteral("api/gzuser/clientuser?customerId=%1&projectId=5&md5key=%2&checkKey=%3");
    return RunSigned(
        Config().OlmUrl(),
        [&](const QString &md5key, const QString &checkKey) { return format.arg(Enc(ACID), md5key, Enc(checkKey)); },
        nullptr, NonOk::ServerError,
        [&](const QJsonObject &answer, TServiceResult &res) {
            // Each nested part may be an object or a text holding one. A missing part yields empty
            // texts and zeros, but the call still succeeds once the status is 1.
            if (Status(answer) != 1) {
                res = TServiceResult::Failure(R(answer));
                return;
            }
            const QJsonObject r = Payload(answer.value(QLatin1String("r")));
            StoreProfile(Payload(r.value(QLatin1String("user"))), AUserInfo);
            AUserInfo.SetProjectState(
                Text(Payload(r.value(QLatin1String("state"))).value(QLatin1String("projectState"))));
            AUserInfo.SetCompany(Text(Payload(r.value(QLatin1String("company"))).value(QLatin1String("company"))));
            StoreBalance(r.value(QLatin1String("money")), AUserInfo);
            res = TServiceResult::Success();
        });
}

QString TKXInterface::ExtractTicket(const QString &answer, QString *actionUrl)
{
    static const QRegularExpression expression(QStringLiteral(".*action=\"(.*/(.*?))\".*"));
    const QRegularExpressionMatch match = expression.match(answer);
    if (!match.hasMatch() || match.lastCapturedIndex() < 2)
        return QString();
    if (actionUrl)
        *actionUrl = match.captured(1);
    return match.captured(2);
}

QString TKXInterface::GetTicketGrantingTicket(const QString &AServer, const QString &AUsername,
                                              const QString &APassword, bool AMW)
{
    TOperation operation(*this);
    // Exceptions derived from std::exception end as an empty ticket.
    try {
        // A single post, with no further attempts; a failure other than an abort pauses before
        // returning empty.
        if (Stopped())
            return QString();
        const QString password = AMW ? Md5Lower(APassword) : APassword;
        const THttpResult r = HttpPostForm(*FTicketHttp, AServer, {{QStringLiteral("username"), AUsername},
                                                      {QStringLiteral("password"), password}});
        if (!r.ok) {
            if (!r.aborted)
                Pause(kTicketPauseMs);
            return QString();
        }
        QString action;
        const QString ticket = ExtractTicket(QString::fromUtf8(r.body), &action);
        // No match in the answer means no ticket. Otherwise the action address becomes
        // LogoutUrl().
        if (action.isEmpty() && ticket.isEmpty())
            return QString();
        {
            std::lock_guard<std::mutex> guard(FLock);
            FLogoutUrl = action;
        }
        return ticket;
    } catch (const std::exception &) {
        return QString();
    }
}

QString TKXInterface::GetServiceTicket(const QString &AServer, const QString &ATicketGrantingTicket,
                                       const QString &AService)
{
    TOperation operation(*this);
    try {
        // The granting ticket is percent-encoded as the last path segment; an empty one leaves the
        // address ending in '/'.
        const QString address = AServer + QLatin1Char('/') + Enc(ATicketGrantingTicket);
        for (int attempt = 1; attempt <= kTicketAttempts && !Stopped(); ++attempt) {
            const THttpResult r = HttpPostForm(*FTicketHttp, address, {{QStringLiteral("service"), AService}});
            // Only a completed 200 answer returns its body as the service ticket. Other statuses
            // retry at once, failures retry after a pause, and a stop ends the loop with an empty
            // result.
            if (r.ok && r.status == 200)
                return QString::fromUtf8(r.body);
            // Another status: the next attempt at once; an error: after a pause.
            if (!r.ok)
                Pause(kTicketPauseMs);
        }
    } catch (const std::exception &) {
    }
    return QString();
}

QString TKXInterface::GetTicket(const QString &ACenterUrl, const QString &AUsername, const QString &APassword,
                                const QString &AService, bool AMW)
{
    // The second step runs even when the first returned empty.
    const QString tgt = GetTicketGrantingTicket(ACenterUrl, AUsername, APassword, AMW);
    return GetServiceTicket(ACenterUrl, tgt, AService);
}
