// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's blocking service client: the account API, the back-office API,
// the shop administration service and the single sign-on service. Every
// operation blocks until it has an answer and returns its outcome (whether it
// succeeded and the text the user is shown) or a value; none raises.
//
// One operation at a time per object, and one thread at a time: the
// background runners share GInterface (taking turns); the profile refresh and
// the account column's jobs have their own (the window thread makes no request). Stop() is
// the one method meant to be called from another thread while an operation
// runs. Every request has the limits of an API call (NetLimits).

#include "CurlHttp.h"
#include "ServiceResult.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class TConfig;
class TUserInfo;

// Lower-case hex MD5 of the text taken as ASCII: every character above code
// 127 is hashed as "?".
QString Md5Lower(const QString &AStr);

class TKXInterface {
public:
    // The process-wide settings and session record (GConfig, GUserInfo), set by
    // their creator: used by every client given none of its own.
    static void SetDefaults(TConfig *AConfig, TUserInfo *ARecord);
    // Uses GConfig for the addresses and the signing text, and stores the
    // server time in GUserInfo.
    explicit TKXInterface(const QString &ADomain);
    // The same with the given settings and session record (either may be null
    // to use the process-wide one).
    TKXInterface(const QString &ADomain, TConfig *AConfig, TUserInfo *ATimeRecord);
    virtual ~TKXInterface();
    TKXInterface(const TKXInterface &) = delete;
    TKXInterface &operator=(const TKXInterface &) = delete;

    QString Domain() const;
    void SetDomain(const QString &Value);
    // Address of the last ticket-granting ticket obtained.
    QString LogoutUrl() const;

    // Any thread: ends the operation under way: its request is broken off and
    // no further request of it is sent (also when the stop lands between two
    // requests). The stop lasts until the next operation starts.
    void Stop();
    bool Stopped() const;

    // Several operations run as one (the sign-in): the stop request is
    // cleared when the outermost one starts, not by each operation inside it.
    // Every operation opens one of its own. Owner's thread only.
    class TOperation {
    public:
        explicit TOperation(TKXInterface &api);
        ~TOperation();
        TOperation(const TOperation &) = delete;
        TOperation &operator=(const TOperation &) = delete;

    private:
        TKXInterface &FApi;
    };

    QString GetServerTime();

    TServiceResult Login(const QString &AUserName, const QString &APwd, QString &AUserID, QString &ACurrent,
                  QString &AToken, bool AMW);
    TServiceResult Reg(const QString &AUserName, const QString &APwd, const QString &AEmail, const QString &AGent,
                QString &ACID);
    TServiceResult CheckAgent(const QString &AAgentID, QString &ACompany, QString &Tel, QString &Address);
    TServiceResult BindAgent(const QString &AAgentID, const QString &AUserID, QString &ACompany, QString &Tel,
                      QString &Address);
    TServiceResult GetUserInfo(const QString &ACID, TUserInfo &AUserInfo);
    QString GetChargeUrl();
    TServiceResult ChangePwd(const QString &ACID, const QString &AOldPwd, const QString &ANewPwd);
    bool GetProjectState(const QString &ACID, TUserInfo &AUserInfo);
    TServiceResult GetMoney(const QString &ACID, TUserInfo &AUserInfo);
    bool Logout();
    TServiceResult GetCompanyInfo(const QString &ACID, TUserInfo &AUserInfo);
    TServiceResult GetProductCount(const QString &ACID, TUserInfo &AUserInfo);
    bool IsCompanyInfoFinish(const QString &ACID);
    TServiceResult GetUserNameValid(const QString &AUserName, bool &IsValid);
    TServiceResult GetAllInfo(const QString &ACID, TUserInfo &AUserInfo);

    // Single sign-on tickets. These use an HTTP client of their own per call
    // and do not look at the stop request.
    QString GetTicketGrantingTicket(const QString &AServer, const QString &AUsername, const QString &APassword,
                                    bool AMW);
    QString GetServiceTicket(const QString &AServer, const QString &ATicketGrantingTicket,
                             const QString &AService);
    QString GetTicket(const QString &ACenterUrl, const QString &AUsername, const QString &APassword,
                      const QString &AService, bool AMW);

    // The ticket in the answer to a ticket-granting-ticket request: the text
    // after the last "/" of the form's action address. actionUrl receives the
    // whole action address. Empty when the answer has no form action.
    static QString ExtractTicket(const QString &answer, QString *actionUrl);

    // The signature of a request: MD5 of the signing text and the time text.
    QString MakeMd5Key(const QString &AStr) const;

protected:
    // The transport of every request and the pause between attempts. The
    // answer handling above runs unchanged over another transport (the
    // fuzzing harnesses serve their answers from memory).
    virtual THttpResult HttpGet(const QString &address);
    virtual THttpResult HttpPostForm(TCurlHttp &http, const QString &address,
                                     const QList<QPair<QString, QString>> &fields);
    virtual void Pause(int ms);

private:
    friend class TOperation;
    enum class NonOk { ServerError, Retry, Parsed };
    struct Envelope;
    using Evaluate = std::function<void(const QJsonObject &answer, TServiceResult &result)>;
    using BuildPath = std::function<QString(const QString &md5key, const QString &checkKey)>;

    TConfig &Config() const;
    TServiceResult RunSigned(const QString &base, const BuildPath &build, const QString *initial, NonOk nonOk,
                      const Evaluate &evaluate, QString *lastAddress = nullptr, QByteArray *lastBody = nullptr);

    QString FDomain;
    std::unique_ptr<TCurlHttp> FHttp;
    std::unique_ptr<TCurlHttp> FTicketHttp; // ticket requests: no redirections followed
    std::atomic<bool> FStoped{false};
    std::mutex FPauseLock; // Stop wakes a Pause under way
    std::condition_variable FPauseCond;
    int FOperationDepth = 0; // owner's thread only
    QString FLogoutUrl;
    mutable std::mutex FLock; // FDomain, FLogoutUrl
    TConfig *FConfig = nullptr;
    TUserInfo *FTimeRecord = nullptr;
};

