// SPDX-License-Identifier: GPL-2.0-or-later
#include "KXConfig.h"

#include "common/FileFun.h"
#include "IniFile.h"
#include "PasswordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Release servers (https, hosts under qortessaro.example) and the test
// servers (devserver on loopback; see devserver/ for the path prefixes of the
// roles on the web listener). The test addresses are the defaults when
// Set/Debug is on.
const QString kRelease = QStringLiteral("https://%1.qortessaro.example/");
const QString kTestWeb = QStringLiteral("http://127.0.0.1:7093/");
const QString kTestBackoffice = QStringLiteral("http://127.0.0.1:7090/");
const QString kTestAccount = QStringLiteral("http://127.0.0.1:7091/");
const QString kTestRecharge = QStringLiteral("http://127.0.0.1:7092/");

// Fills the host label into kRelease's placeholder, giving a root that ends with '/'.
QString ReleaseRoot(const char *host)
{
    return kRelease.arg(QLatin1String(host));
}

QString TestRoot(const char *prefix)
{
    // All test roles share one web listener and differ by path: TestRoot("tool") is kTestWeb
    // followed by "tool/".
    return kTestWeb + QLatin1String(prefix) + QLatin1Char('/');
}

QString NoSlash(QString url)
{
    // Only one trailing slash is removed, so a suffix starting with '?' follows the path directly.
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// The "%s" stays in the stored addresses; nothing in this file fills it.
const QString kTicketSuffix = QStringLiteral("?ticket=%s");

// The text that signs account and back-office requests; the service knows the
// same text.
const QString kDefaultSignKey = QStringLiteral("qortessaro.devserver.signkey1");

const QString kStoreService = QStringLiteral("QorTessaro");

} // namespace

// Delegates to the file constructor with KX.ini in FileFun::GetDataPath().
TConfig::TConfig() : TConfig(FileFun::GetDataPath() + QStringLiteral("KX.ini")) {}

TConfig::TConfig(const QString &iniFileName) : FIni(std::make_unique<TIniFile>(iniFileName))
{
    LoadConfig();
}

TConfig::~TConfig()
{
    // The destructor cannot report a failed save; the values written are simply lost then.
    SaveConfig();
}

QString TConfig::FileName() const
{
    return FIni->FileName();
}

void TConfig::LoadConfig()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    TIniFile &ini = *FIni;

    // Set/Debug is read first because it decides the address defaults below.
    FDebug = ini.ReadBool(QStringLiteral("Set"), QStringLiteral("Debug"), false);
    FDebug2 = ini.ReadBool(QStringLiteral("Set"), QStringLiteral("Debug2"), false);

    FAutoLogin = ini.ReadBool(QStringLiteral("Login"), QStringLiteral("AutoLogin"), false);
    FRememberPwd = ini.ReadBool(QStringLiteral("Login"), QStringLiteral("RemeberPwd"), false);
    FUserName = ini.ReadString(QStringLiteral("Login"), QStringLiteral("UserName"), QString());
    // A password an older client left in the file is moved into the store now;
    // otherwise the store is asked at the password's first use.
    if (ini.ValueExists(QStringLiteral("Login"), QStringLiteral("Pwd")))
        LoadPassword();

    bool dateOk = false;
    const QString dateText = ini.ReadString(QStringLiteral("Setup"), QStringLiteral("SetupDate"), QString());
    // A missing or unreadable date becomes the current time, which SaveLocked then writes, so the
    // first run records its date.
    FSetupDate = TextToDateTime(dateText, &dateOk);
    if (!dateOk)
        FSetupDate = QDateTime::currentDateTime();
    FVersion = ini.ReadString(QStringLiteral("Setup"), QStringLiteral("Version"), QStringLiteral("1.0.0.0"));
    FFYDefaultPort = ini.ReadInteger(QStringLiteral("Server"), QStringLiteral("FYDefaultPort"), 28131);

    const bool test = FDebug;
    auto pick = [test](const QString &release, const QString &testValue) { return test ? testValue : release; };
    // A key present in the file always wins; an empty "Key=" gives an empty address, not the
    // default, because only an absent key falls back.
    auto server = [&ini](const char *key, const QString &def) {
        return ini.ReadString(QStringLiteral("Server"), QLatin1String(key), def);
    };

    const QString olmRelease = ReleaseRoot("api");
    // This default root also prefixes RegUrl, LoginUrl and UserInfoUrl; an OlmUrl set in the file
    // does not move those three.
    const QString olm = pick(olmRelease, kTestAccount);
    FToolUrl = server("ToolRrl", pick(ReleaseRoot("tool"), TestRoot("tool")));
    FTGUrl = server("TGUrl", pick(ReleaseRoot("tg"), TestRoot("tg")));
    FSPUrl = server("SPUrl", pick(ReleaseRoot("shop"), TestRoot("shop")));
    FBBUrl = server("BBUrl", pick(ReleaseRoot("bb"), TestRoot("bb")));
    FFWUrl = server("FWUrl", pick(ReleaseRoot("fw"), TestRoot("fw")));
    FUserUrl = server("UserUrl", pick(ReleaseRoot("user"), TestRoot("user")));
    FPortUrl = server("PortUrl", pick(ReleaseRoot("notice"), TestRoot("notice")));
    FOlmUrl = server("OlmUrl", olm);
    FRegUrl = server("RegUrl", olm + QStringLiteral("api/gzuser/regiestuser"));
    FLoginUrl = server("LoginUrl", olm + QStringLiteral("api/gzuser/tokenlogin"));
    FUserInfoUrl = server("UserInfoUrl", olm + QStringLiteral("api/gzuser/user"));
    FWSService = server("WSService", pick(ReleaseRoot("wss"), TestRoot("wss")));
    FShangPuDomain = server("ShangPuDomain", pick(ReleaseRoot("shop"), TestRoot("shop")));
    FOlmDomain = server("OlmDomain", pick(ReleaseRoot("admin"), kTestBackoffice));
    FChargeUrl = server("ChargeUrl", pick(QStringLiteral("https://pay.qortessaro.example/recharge"),
                                          kTestRecharge + QStringLiteral("recharge")));

    // Unlike the addresses above, this one and the TG, USER, BB and WTLQ service defaults below
    // ignore Set/Debug.
    FCenterTicketService = server("CenterTicketService", QStringLiteral("https://sso.qortessaro.example/v1/tickets"));
    const QString shopService = pick(NoSlash(ReleaseRoot("shop")), NoSlash(TestRoot("shop")));
    FTicketService = server("TicketService", shopService);
    // The default is the shop root without its slash, followed by kTicketSuffix.
    FTicketFWUrl = server("TicketFWUrl", shopService + kTicketSuffix);
    const QString tg = NoSlash(ReleaseRoot("tg"));
    FTGWSService = server("TGWSService", tg);
    FTGWSURL = server("TGWSURL", tg + kTicketSuffix);
    const QString user = NoSlash(ReleaseRoot("user"));
    FUSERWSService = server("USERWSService", user);
    FUSERWSURL = server("USERWSURL", user + kTicketSuffix);
    const QString bb = NoSlash(ReleaseRoot("bb"));
    FBBWSService = server("BBWSService", bb);
    FBBWSURL = server("BBWSURL", bb + kTicketSuffix);
    const QString wtlq = QStringLiteral("https://hr.qortessaro.example/User/");
    FWTLQService = server("WTLQService", wtlq);
    FWTLQURL = server("WTLQURL", wtlq + kTicketSuffix);
    FUpdateUrl = server("UpdateUrl", pick(ReleaseRoot("update"), TestRoot("update")));
    // Without Server/SignKey in the file the built-in text is used.
    FSignKey = server("SignKey", kDefaultSignKey);

    FSCCS = ini.ReadInteger(QStringLiteral("Save"), QStringLiteral("SCCS"), 0);
    FDealCount = ini.ReadInteger(QStringLiteral("Save"), QStringLiteral("DealCount"), 0);
}

QString TConfig::PasswordStoreService()
{
    return kStoreService;
}

QString TConfig::PasswordStoreKey() const
{
    // One remembered password per settings file.
    const QFileInfo info(FIni->FileName());
    // The absolute, cleaned path keys the entry, so two relative names for one file share it and
    // different files do not.
    return QStringLiteral("Login/Pwd:") + QDir::cleanPath(info.absoluteFilePath());
}

QString TConfig::OldPwdText(int *extraLines) const
{
    // An older client kept the password in the file as MIME Base64; a long one
    // spans several lines of 76 characters.
    const TIniFile &ini = *FIni;
    QString encoded = ini.ReadString(QStringLiteral("Login"), QStringLiteral("Pwd"), QString());
    *extraLines = 0;
    // Only a first line of exactly 76 characters can continue; a shorter one is the whole value.
    if (encoded.size() != 76)
        return encoded;
    // Following lines are taken while they are plain Base64 text: lines of 76, 76 and 20
    // characters give the joined text and extraLines 2, stopping after the short line; a blank,
    // comment or key line stops at once.
    static const QRegularExpression base64Line(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
    for (const QString &line : ini.LinesAfter(QStringLiteral("Login"), QStringLiteral("Pwd"))) {
        const QString trimmed = line.trimmed();
        if (!base64Line.match(trimmed).hasMatch())
            break;
        encoded += trimmed;
        ++*extraLines;
        if (trimmed.size() != 76)
            break;
    }
    return encoded;
}

bool TConfig::LoadStoredPassword() const
{
    // The store is asked at most once until LoadPassword clears FPwdLoaded; afterwards the answer
    // is whether a non-empty password is known.
    if (FPwdLoaded)
        return !FPwd.isEmpty();
    FPwdLoaded = true;
    const PasswordStore::Result stored = PasswordStore::Read(PasswordStoreService(), PasswordStoreKey());
    // ok tells whether the store answered at all, found whether it held an entry for this key.
    FStoreAvailable = stored.ok;
    FStoreError = stored.error;
    if (stored.found)
        FPwd = stored.text;
    return stored.found;
}

void TConfig::LoadPassword()
{
    // Forces a fresh question to the store even if the password was read before.
    FPwdLoaded = false;
    const bool found = LoadStoredPassword();

    TIniFile &ini = *FIni;
    if (!ini.ValueExists(QStringLiteral("Login"), QStringLiteral("Pwd")))
        return;
    int extraLines = 0;
    const QString encoded = OldPwdText(&extraLines);
    const QString oldPwd = QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1()));
    // The file's line stays until a store is reachable, and its password serves for this run.
    if (!FStoreAvailable) {
        // Kept where it is until a secret store can take it.
        FPwd = oldPwd;
        return;
    }
    // A password already in the store wins; the file's one is copied only when the store has none.
    if (!found && !oldPwd.isEmpty()) {
        const PasswordStore::Result written = PasswordStore::Write(PasswordStoreService(), PasswordStoreKey(), oldPwd);
        // A failed write is handled like an unreachable store: the file keeps the password.
        if (!written.ok) {
            FStoreAvailable = false;
            FStoreError = written.error;
            FPwd = oldPwd;
            return;
        }
        FPwd = oldPwd;
    }
    // Removes the Pwd line together with the continuation lines counted by OldPwdText.
    ini.DeleteKey(QStringLiteral("Login"), QStringLiteral("Pwd"), extraLines);
    // When the file cannot be written now, the removal stays pending and is
    // written with the next save.
    ini.UpdateFile(&FSaveError);
}

bool TConfig::SaveConfig()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return SaveLocked();
}

QString TConfig::LastSaveError() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FSaveError;
}

// The caller holds FLock. Every listed key is written on each save, changed or not; Set/Debug and
// the addresses are never written, so their hand edits stay.
bool TConfig::SaveLocked()
{
    TIniFile &ini = *FIni;
    ini.WriteBool(QStringLiteral("Login"), QStringLiteral("AutoLogin"), FAutoLogin);
    ini.WriteBool(QStringLiteral("Login"), QStringLiteral("RemeberPwd"), FRememberPwd);
    ini.WriteString(QStringLiteral("Login"), QStringLiteral("UserName"), FUserName);
    ini.WriteInteger(QStringLiteral("Save"), QStringLiteral("SCCS"), FSCCS);
    ini.WriteInteger(QStringLiteral("Save"), QStringLiteral("DealCount"), FDealCount);
    ini.WriteString(QStringLiteral("Setup"), QStringLiteral("SetupDate"), DateTimeToText(FSetupDate));
    ini.WriteString(QStringLiteral("Setup"), QStringLiteral("Version"), FVersion);
    ini.WriteBool(QStringLiteral("Set"), QStringLiteral("Debug2"), FDebug2);
    ini.WriteInteger(QStringLiteral("Server"), QStringLiteral("FYDefaultPort"), FFYDefaultPort);
    if (!ini.UpdateFile(&FSaveError))
        return false;
    // A successful save clears the reason left by an earlier failure.
    FSaveError.clear();
    return true;
}

bool TConfig::AutoLogin() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FAutoLogin;
}

void TConfig::SetAutoLogin(bool value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // These setters save only when the value changes; a failed save keeps the new value in memory.
    if (value == FAutoLogin)
        return;
    FAutoLogin = value;
    SaveLocked();
}

bool TConfig::RememberPwd() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FRememberPwd;
}

void TConfig::SetRememberPwd(bool value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (value == FRememberPwd)
        return;
    FRememberPwd = value;
    SaveLocked();
}

int TConfig::SCCS() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FSCCS;
}

void TConfig::SetSCCS(int value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (value == FSCCS)
        return;
    FSCCS = value;
    SaveLocked();
}

int TConfig::DealCount() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDealCount;
}

void TConfig::SetDealCount(int value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (value == FDealCount)
        return;
    FDealCount = value;
    SaveLocked();
}

QString TConfig::GetPwd() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The first call may wait on the secret store.
    LoadStoredPassword();
    return FPwd;
}

void TConfig::SetPwd(const QString &value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Marked loaded so that a later GetPwd does not replace this value with the store's.
    FPwdLoaded = true;
    FPwd = value;
    const PasswordStore::Result r = value.isEmpty()
        ? PasswordStore::Remove(PasswordStoreService(), PasswordStoreKey())
        : PasswordStore::Write(PasswordStoreService(), PasswordStoreKey(), value);
    FStoreAvailable = r.ok;
    FStoreError = r.error;
    if (FIni->ValueExists(QStringLiteral("Login"), QStringLiteral("Pwd"))) {
        // A password an older client left in the file is forgotten or replaced by
        // this one, even when no secret store takes the new one: otherwise the next
        // start would load the old password again.
        int extraLines = 0;
        // Called only for the count of continuation lines to delete with the key.
        OldPwdText(&extraLines);
        FIni->DeleteKey(QStringLiteral("Login"), QStringLiteral("Pwd"), extraLines);
    }
    SaveLocked();
}

QString TConfig::UserName() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FUserName;
}

void TConfig::SetUserName(const QString &value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Not saved here: the file gets it at the next SaveConfig or saving setter.
    FUserName = value;
}

bool TConfig::Debug() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDebug;
}

void TConfig::SetDebug(bool value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Set/Debug is never written back, and the addresses were chosen at load, so this changes
    // neither the file nor the servers used.
    FDebug = value;
}

bool TConfig::Debug2() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FDebug2;
}

void TConfig::SetDebug2(bool value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FDebug2 = value;
}

QString TConfig::Version() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FVersion;
}

void TConfig::SetVersion(const QString &value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FVersion = value;
}

int TConfig::FYDefaultPort() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FFYDefaultPort;
}

void TConfig::SetFYDefaultPort(int value)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Kept in memory until the next save writes it.
    FFYDefaultPort = value;
}

bool TConfig::PasswordStoreAvailable() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    LoadStoredPassword();
    return FStoreAvailable;
}

QString TConfig::LastPasswordStoreError() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    LoadStoredPassword();
    return FStoreError;
}

namespace {

QString DateTimeFormat()
{
    const QLocale locale = QLocale::system();
    // A short format such as "M/d/yy" becomes "M/d/yyyy"; one already holding "yyyy" is left
    // alone, which keeps it from growing to eight letters.
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year would come back in the wrong century.
    if (!date.contains(QLatin1String("yyyy")))
        date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    QString time = locale.timeFormat(QLocale::LongFormat);
    // Time-zone names cannot always be read back; the value is local time.
    time.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    return date + QLatin1Char(' ') + time.trimmed();
}

} // namespace

QString TConfig::DateTimeToText(const QDateTime &value)
{
    // Writing and reading use the same format, so a value written under one system locale may not
    // parse under another.
    return QLocale::system().toString(value, DateTimeFormat());
}

QDateTime TConfig::TextToDateTime(const QString &text, bool *ok)
{
    QDateTime dt;
    // Empty or blank text stays invalid, so ok is false.
    if (!text.trimmed().isEmpty()) {
        dt = QLocale::system().toDateTime(text.trimmed(), DateTimeFormat());
        if (!dt.isValid())
            dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    }
    if (ok)
        *ok = dt.isValid();
    return dt;
}
