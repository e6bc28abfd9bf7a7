// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The record of the signed-in user. The client counts as signed in exactly
// when CID is not empty. Workers write it while the window thread reads it, so
// every property is read and written under the record's own lock; each value
// is replaced whole, one property at a time, as before. A change of a value is
// told by the record's notifier on the window thread.

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

// Tells when the session record changes. It lives in the thread that made the
// record (the window thread); changes made on other threads reach it queued
// (through TBaseThread::Queue), and changes made close together, on any
// thread, give one Changed.
class TSessionNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Some value of the record is not what it was at the last Changed.
    void Changed();

private:
    friend class TUserInfo;
    std::atomic<bool> FPending{false};
};

class TUserInfo {
public:
    TUserInfo();
    ~TUserInfo();
    TUserInfo(const TUserInfo &) = delete;
    TUserInfo &operator=(const TUserInfo &) = delete;

#define QOR_USERINFO_PROPERTY(Type, Name)                                  \
    Type Name() const                                                      \
    {                                                                      \
        std::lock_guard<std::mutex> guard(FLock);                          \
        return F##Name;                                                    \
    }                                                                      \
    void Set##Name(const Type &Value)                                      \
    {                                                                      \
        {                                                                  \
            std::lock_guard<std::mutex> guard(FLock);                      \
            if (F##Name == Value)                                          \
                return;                                                    \
            F##Name = Value;                                               \
        }                                                                  \
        NotifyChanged();                                                   \
    }

    QOR_USERINFO_PROPERTY(QString, UserName)
    QOR_USERINFO_PROPERTY(QString, UserID)
    QOR_USERINFO_PROPERTY(QString, Token)
    QOR_USERINFO_PROPERTY(QString, Current)
    QOR_USERINFO_PROPERTY(QString, CID)
    QOR_USERINFO_PROPERTY(QString, RealName)
    QOR_USERINFO_PROPERTY(int, Sex)
    QOR_USERINFO_PROPERTY(QString, Company)
    QOR_USERINFO_PROPERTY(int, Level)
    QOR_USERINFO_PROPERTY(int, Jifen)
    QOR_USERINFO_PROPERTY(QString, AgentCompany)
    QOR_USERINFO_PROPERTY(QString, AgentEmail)
    QOR_USERINFO_PROPERTY(QString, AgentRaletion)
    QOR_USERINFO_PROPERTY(QString, AgentMobile)
    QOR_USERINFO_PROPERTY(double, Money)
    QOR_USERINFO_PROPERTY(double, FreezeMoney)
    QOR_USERINFO_PROPERTY(QString, ProjectState)
    QOR_USERINFO_PROPERTY(QString, EndTime)
    QOR_USERINFO_PROPERTY(int, ProductCount)
    QOR_USERINFO_PROPERTY(QString, TGTicket)
    QOR_USERINFO_PROPERTY(QString, SPTicket)
    QOR_USERINFO_PROPERTY(QString, TGWS_Ticket)
    QOR_USERINFO_PROPERTY(QString, USERWS_Ticket)
    QOR_USERINFO_PROPERTY(QString, BBWS_Ticket)
    QOR_USERINFO_PROPERTY(QString, WTLQ_Ticket)
    QOR_USERINFO_PROPERTY(bool, IsActiveTicketed)
    QOR_USERINFO_PROPERTY(bool, IsCompanyFinish)

#undef QOR_USERINFO_PROPERTY

    // The service's clock at its last answer: written by every signed request,
    // it is no state of the session and its changes are not told.
    QString ServerTime() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FServerTime;
    }
    void SetServerTime(const QString &Value)
    {
        std::lock_guard<std::mutex> guard(FLock);
        FServerTime = Value;
    }

    // The password text of the sign-in: as typed, or (a sign-in by web link)
    // the digest that the service expects, which is never hashed again.
    // SetPassword stores a typed password, SetPasswordDigest such a digest.
    QString Password() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FPassword;
    }
    void SetPassword(const QString &Value) { SetPasswordAs(Value, false); }
    void SetPasswordDigest(const QString &Value) { SetPasswordAs(Value, true); }
    // The password and whether it is that digest, read together.
    std::pair<QString, bool> PasswordAndKind() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        return {FPassword, FPasswordIsDigest};
    }

    // Copies everything but the tickets and ServerTime from Source.
    void Assign(const TUserInfo &Source);
    // Sign-out state (Current, Sex, the agent fields and ServerTime are kept).
    void Clear();
    // 17 lines, each ended by a carriage return.
    QString PrintClass() const;

    // Tells of the record's changes (window thread).
    TSessionNotifier *Notifier() const { return FNotifier.get(); }

private:
    void SetPasswordAs(const QString &Value, bool digest);
    // One Changed on the notifier's thread for the changes made until it runs.
    void NotifyChanged();

    std::shared_ptr<TSessionNotifier> FNotifier;
    mutable std::mutex FLock;
    QString FUserName;
    QString FUserID;
    QString FToken;
    QString FPassword;
    bool FPasswordIsDigest = false;
    QString FCurrent;
    QString FCID;
    QString FRealName;
    int FSex = 0;
    QString FCompany;
    int FLevel = 0;
    int FJifen = 0;
    QString FAgentCompany;
    QString FAgentEmail;
    QString FAgentRaletion;
    QString FAgentMobile;
    double FMoney = 0;
    double FFreezeMoney = 0;
    QString FProjectState;
    QString FEndTime;
    int FProductCount = 0;
    QString FTGTicket;
    QString FSPTicket;
    QString FTGWS_Ticket;
    QString FUSERWS_Ticket;
    QString FBBWS_Ticket;
    QString FWTLQ_Ticket;
    bool FIsActiveTicketed = false;
    bool FIsCompanyFinish = false;
    QString FServerTime;
};
