// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's settings: "KX.ini" in the program folder. Every setting is read
// once at creation and kept for the run; the user-changeable ones are written
// back by SaveConfig (and at destruction). Set/Debug chooses the test servers'
// addresses as defaults instead of the release servers'.
//
// The remembered password is never written to KX.ini: it lives in the
// desktop's secret store. A Login/Pwd left in the file by an older client is
// moved into the store and removed from the file. The store is asked for the
// password at its first use (Pwd, PasswordStoreAvailable), not when the settings
// are read: the start-up does not wait for it. When no secret store can be
// reached the password is remembered for this run only, and
// PasswordStoreAvailable() says so.
//
// Address settings never change after loading and may be read from any thread.
// The run-time settings (AutoLogin, RememberPwd, UserName, Pwd, SCCS,
// DealCount, Debug2, Version, FYDefaultPort) are guarded as well.

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>

class TIniFile;

class TConfig {
public:
    // KX.ini in the program folder.
    TConfig();
    // The given settings file (tests, tools).
    explicit TConfig(const QString &iniFileName);
    ~TConfig();
    TConfig(const TConfig &) = delete;
    TConfig &operator=(const TConfig &) = delete;

    // Writes AutoLogin, RemeberPwd, UserName, SCCS, DealCount, SetupDate,
    // Version, Debug2 and FYDefaultPort. False when the file cannot be written
    // (a read-only program folder): the values stay in memory for this run
    // and LastSaveError tells why. The setters that save behave the same way.
    bool SaveConfig();
    QString LastSaveError() const;

    QString FileName() const;

    bool AutoLogin() const;
    void SetAutoLogin(bool value);
    bool RememberPwd() const;
    void SetRememberPwd(bool value);
    int SCCS() const;
    void SetSCCS(int value);
    int DealCount() const;
    void SetDealCount(int value);
    QString GetPwd() const;
    QString Pwd() const { return GetPwd(); }
    // Remembers the password (in the secret store, or for this run only),
    // then saves the settings, even when the value is unchanged. An empty
    // password removes the stored one.
    void SetPwd(const QString &value);

    QString UserName() const;
    void SetUserName(const QString &value);
    bool Debug() const;
    void SetDebug(bool value);
    bool Debug2() const;
    void SetDebug2(bool value);
    QString Version() const;
    void SetVersion(const QString &value);
    int FYDefaultPort() const;
    void SetFYDefaultPort(int value);

    // False when the secret store could not be reached (the password is then
    // kept in memory for this run only); LastPasswordStoreError tells why.
    bool PasswordStoreAvailable() const;
    QString LastPasswordStoreError() const;

    // Read-only settings.
    const QString &UserInfoUrl() const { return FUserInfoUrl; }
    const QString &TGUrl() const { return FTGUrl; }
    const QString &SPUrl() const { return FSPUrl; }
    const QString &BBUrl() const { return FBBUrl; }
    const QString &FWUrl() const { return FFWUrl; }
    const QString &RegUrl() const { return FRegUrl; }
    const QString &LoginUrl() const { return FLoginUrl; }
    const QString &ToolUrl() const { return FToolUrl; }
    const QString &UserUrl() const { return FUserUrl; }
    const QString &PortUrl() const { return FPortUrl; }
    const QString &ChargeUrl() const { return FChargeUrl; }
    const QString &OlmUrl() const { return FOlmUrl; }
    const QDateTime &SetupDate() const { return FSetupDate; }
    const QString &OlmDomain() const { return FOlmDomain; }
    const QString &ShangPuDomain() const { return FShangPuDomain; }
    const QString &TicketService() const { return FTicketService; }
    const QString &TicketFWUrl() const { return FTicketFWUrl; }
    const QString &CenterTicketService() const { return FCenterTicketService; }
    const QString &WSService() const { return FWSService; }
    const QString &TGWSService() const { return FTGWSService; }
    const QString &USERWSService() const { return FUSERWSService; }
    const QString &BBWSService() const { return FBBWSService; }
    const QString &TGWSURL() const { return FTGWSURL; }
    const QString &USERWSURL() const { return FUSERWSURL; }
    const QString &BBWSURL() const { return FBBWSURL; }
    const QString &WTLQService() const { return FWTLQService; }
    const QString &WTLQURL() const { return FWTLQURL; }
    // Root of the update host (Server/UpdateUrl, ending in "/"): the updater's
    // descriptions lie below it at "Kavo/<channel>/Update.xml".
    const QString &UpdateUrl() const { return FUpdateUrl; }
    // The text shared with the service that signs account and back-office
    // requests (Server/SignKey).
    const QString &SignKey() const { return FSignKey; }

    // The name under which the password is kept in the secret store.
    static QString PasswordStoreService();
    QString PasswordStoreKey() const;

    // The text form of SetupDate in the file: the user's short date (with a
    // four-digit year) and long time.
    static QString DateTimeToText(const QDateTime &value);
    static QDateTime TextToDateTime(const QString &text, bool *ok);

private:
    void LoadConfig();
    void LoadPassword();
    // Reads the password from the store once (FLock held); whether the store had one.
    bool LoadStoredPassword() const;
    bool SaveLocked();
    QString OldPwdText(int *extraLines) const;

    mutable std::recursive_mutex FLock;
    std::unique_ptr<TIniFile> FIni;

    bool FAutoLogin = false;
    bool FRememberPwd = false;
    QString FUserName;
    mutable QString FPwd;
    mutable bool FPwdLoaded = false;
    QString FUserInfoUrl;
    QString FTGUrl;
    QString FSPUrl;
    QString FBBUrl;
    QString FFWUrl;
    bool FDebug = false;
    bool FDebug2 = false;
    int FSCCS = 0;
    int FDealCount = 0;
    QString FRegUrl;
    QString FLoginUrl;
    QString FToolUrl;
    QString FUserUrl;
    QString FPortUrl;
    QString FChargeUrl;
    QString FOlmUrl;
    QDateTime FSetupDate;
    QString FOlmDomain;
    QString FShangPuDomain;
    QString FVersion;
    QString FTicketService;
    QString FTicketFWUrl;
    QString FCenterTicketService;
    QString FWSService;
    QString FTGWSService;
    QString FUSERWSService;
    QString FBBWSService;
    QString FTGWSURL;
    QString FUSERWSURL;
    QString FBBWSURL;
    QString FWTLQService;
    QString FWTLQURL;
    QString FUpdateUrl;
    int FFYDefaultPort = 28131;
    QString FSignKey;

    QString FSaveError;
    mutable bool FStoreAvailable = true;
    mutable QString FStoreError;
};
