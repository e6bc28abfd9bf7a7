// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file: defaults with and without Debug, key spellings, save
// rules, hand edits kept, and the remembered password in the secret store
// (with the move of an older Login/Pwd out of the file). Runs in a D-Bus
// session with a secret store.

#include "client/globals/GlobalVars_Unt.h"
#include "platform/Platform.h"
#include "client/config/KXConfig.h"
#include "client/config/PasswordStore.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

QString ReadFile(const QString &path) { return qortest::ReadText(path); }

// QVERIFY returns only from this helper. A failed write is recorded, but the calling test goes on.
void WriteFile(const QString &path, const QString &text) { QVERIFY(qortest::WriteText(path, text)); }

// "Section/Key" of every key line, in file order.
QStringList Keys(const QString &text)
{
    QStringList keys;
    QString section;
    // Splits on LF or CR LF, so files written either way give the same keys. For example,
    // "[Login]" followed by "AutoLogin=0" gives "Login/AutoLogin". Lines without '=' outside a
    // header are ignored.
    for (const QString &raw : text.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            section = line.mid(1, line.size() - 2);
        else if (line.contains(QLatin1Char('=')))
            keys << section + QLatin1Char('/') + line.left(line.indexOf(QLatin1Char('=')));
    }
    return keys;
}

bool HasPwd(const QString &text)
{
    // Matches a Pwd key at the start of a line, blanks allowed. "RemeberPwd=1" does not match,
    // because there "Pwd" follows letters.
    return text.contains(QRegularExpression(QStringLiteral("(^|\n)\\s*Pwd\\s*=")));
}

QString StoredPassword(const TConfig &config, bool *found = nullptr)
{
    // Reads the store directly, not through TConfig, so the test sees what is really stored and
    // not a value the settings object holds in memory.
    const auto r = PasswordStore::Read(TConfig::PasswordStoreService(), config.PasswordStoreKey());
    if (found)
        *found = r.found;
    return r.text;
}

} // namespace

class TestKXConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    // init() makes a new folder before every test function and data row, so Ini() is a new, absent
    // file each time.
    QString Ini() const { return FDir->filePath(QStringLiteral("KX.ini")); }

private slots:
    void init()
    {
        // Replacing the pointer deletes the previous folder and its files.
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
    }

    void initTestCase()
    {
        // The tests need a reachable secret store; say so plainly when it is missing.
        QTemporaryDir dir;
        // The probe uses a folder of its own so the check leaves nothing in the tests' folders.
        TConfig probe(dir.filePath(QStringLiteral("KX.ini")));
        QVERIFY2(probe.PasswordStoreAvailable(), qPrintable(probe.LastPasswordStoreError()));
    }

    void releaseDefaults()
    {
        {
            // The block ends this object's life; its destruction is what writes the file checked
            // below.
            TConfig c(Ini());
            QVERIFY(!c.Debug());
            QVERIFY(!c.Debug2());
            QVERIFY(!c.AutoLogin());
            QVERIFY(!c.RememberPwd());
            QVERIFY(c.UserName().isEmpty());
            QVERIFY(c.GetPwd().isEmpty());
            QCOMPARE(c.Version(), QStringLiteral("1.0.0.0"));
            QCOMPARE(c.FYDefaultPort(), 28131);
            QCOMPARE(c.SCCS(), 0);
            QCOMPARE(c.DealCount(), 0);
            // The default setup date is the current time. Two minutes allows for a slow run.
            QVERIFY(qAbs(c.SetupDate().secsTo(QDateTime::currentDateTime())) < 120);
            const QStringList roots{c.ToolUrl(), c.TGUrl(), c.SPUrl(), c.BBUrl(), c.FWUrl(), c.UserUrl(),
                                    c.PortUrl(), c.OlmUrl(), c.WSService(), c.ShangPuDomain(), c.OlmDomain()};
            for (const QString &root : roots) {
                QVERIFY2(root.startsWith(QLatin1String("https://")) && root.endsWith(QLatin1String(".qortessaro.example/")),
                         qPrintable(root));
            }
            QCOMPARE(c.ShangPuDomain(), c.SPUrl());
            QCOMPARE(c.RegUrl(), c.OlmUrl() + QStringLiteral("api/gzuser/regiestuser"));
            QCOMPARE(c.LoginUrl(), c.OlmUrl() + QStringLiteral("api/gzuser/tokenlogin"));
            QCOMPARE(c.UserInfoUrl(), c.OlmUrl() + QStringLiteral("api/gzuser/user"));
            QVERIFY(c.ChargeUrl().startsWith(QLatin1String("https://")));
            QVERIFY(c.ChargeUrl().endsWith(QLatin1String(".qortessaro.example/recharge")));
            QVERIFY(c.CenterTicketService().endsWith(QLatin1String(".qortessaro.example/v1/tickets")));
            // TicketService is SPUrl without its trailing slash, and the ticket URLs below add
            // "?ticket=%s" to it.
            QCOMPARE(c.TicketService() + QLatin1Char('/'), c.SPUrl());
            QCOMPARE(c.TicketFWUrl(), c.TicketService() + QStringLiteral("?ticket=%s"));
            QCOMPARE(c.TGWSService() + QLatin1Char('/'), c.TGUrl());
            QCOMPARE(c.TGWSURL(), c.TGWSService() + QStringLiteral("?ticket=%s"));
            QCOMPARE(c.USERWSService() + QLatin1Char('/'), c.UserUrl());
            QCOMPARE(c.USERWSURL(), c.USERWSService() + QStringLiteral("?ticket=%s"));
            QCOMPARE(c.BBWSService() + QLatin1Char('/'), c.BBUrl());
            QCOMPARE(c.BBWSURL(), c.BBWSService() + QStringLiteral("?ticket=%s"));
            QVERIFY(c.WTLQService().endsWith(QLatin1String(".qortessaro.example/User/")));
            QCOMPARE(c.WTLQURL(), c.WTLQService() + QStringLiteral("?ticket=%s"));
            // Only the key's length is checked, not its content.
            QCOMPARE(c.SignKey().size(), 29);
            // Construction and getters alone do not create the file.
            QVERIFY(!QFile::exists(Ini())); // nothing written before the first save
        }
        // After the first exit the file holds exactly the nine saved keys.
        const QString text = ReadFile(Ini());
        // Keys keeps file order, so this checks the sections, the order of writing and the
        // spelling "RemeberPwd" that the file uses.
        QCOMPARE(Keys(text), (QStringList{QStringLiteral("Login/AutoLogin"), QStringLiteral("Login/RemeberPwd"),
                                          QStringLiteral("Login/UserName"), QStringLiteral("Save/SCCS"),
                                          QStringLiteral("Save/DealCount"), QStringLiteral("Setup/SetupDate"),
                                          QStringLiteral("Setup/Version"), QStringLiteral("Set/Debug2"),
                                          QStringLiteral("Server/FYDefaultPort")}));
        QVERIFY(text.contains(QStringLiteral("AutoLogin=0\n")));
        QVERIFY(text.contains(QStringLiteral("FYDefaultPort=28131\n")));
    }

    void testDefaults_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("release") << false;
        QTest::newRow("test") << true;
    }
    void testDefaults()
    {
        QFETCH(bool, debug);
        // Debug comes from the file only; the two rows cover both values.
        WriteFile(Ini(), debug ? QStringLiteral("[Set]\nDebug=1\n") : QStringLiteral("[Set]\nDebug=0\n"));
        TConfig c(Ini());
        QCOMPARE(c.Debug(), debug);
        const QString web = QStringLiteral("http://127.0.0.1:7093/");
        // The fifteen keys of the address step, TicketService and TicketFWUrl switch ...
        const QList<QPair<QString, QString>> switching{
            {c.ToolUrl(), web + QStringLiteral("tool/")}, {c.TGUrl(), web + QStringLiteral("tg/")},
            {c.SPUrl(), web + QStringLiteral("shop/")}, {c.BBUrl(), web + QStringLiteral("bb/")},
            {c.FWUrl(), web + QStringLiteral("fw/")}, {c.UserUrl(), web + QStringLiteral("user/")},
            {c.PortUrl(), web + QStringLiteral("notice/")}, {c.OlmUrl(), QStringLiteral("http://127.0.0.1:7091/")},
            {c.RegUrl(), QStringLiteral("http://127.0.0.1:7091/api/gzuser/regiestuser")},
            {c.LoginUrl(), QStringLiteral("http://127.0.0.1:7091/api/gzuser/tokenlogin")},
            {c.UserInfoUrl(), QStringLiteral("http://127.0.0.1:7091/api/gzuser/user")},
            {c.WSService(), web + QStringLiteral("wss/")}, {c.ShangPuDomain(), web + QStringLiteral("shop/")},
            {c.OlmDomain(), QStringLiteral("http://127.0.0.1:7090/")},
            {c.ChargeUrl(), QStringLiteral("http://127.0.0.1:7092/recharge")},
            {c.TicketService(), web + QStringLiteral("shop")},
            {c.TicketFWUrl(), web + QStringLiteral("shop?ticket=%s")},
        };
        // In release mode only the https scheme is checked, so the exact addresses may change
        // without breaking this test.
        for (const auto &[value, testValue] : switching) {
            if (debug)
                QCOMPARE(value, testValue);
            else
                QVERIFY2(value.startsWith(QLatin1String("https://")), qPrintable(value));
        }
        // ... the other ticket keys keep their single defaults.
        for (const QString &value : {c.CenterTicketService(), c.TGWSService(), c.TGWSURL(), c.USERWSService(),
                                     c.USERWSURL(), c.BBWSService(), c.BBWSURL(), c.WTLQService(), c.WTLQURL()})
            QVERIFY2(value.startsWith(QLatin1String("https://")) && value.contains(QLatin1String(".qortessaro.example")),
                     qPrintable(value));
    }

    void fileValuesWin_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("release") << false;
        QTest::newRow("test") << true;
    }
    void fileValuesWin()
    {
        QFETCH(bool, debug);
        // %1 sets Debug, so values from the file must win over the defaults in both modes.
        WriteFile(Ini(), QStringLiteral("[Set]\nDebug=%1\n[Server]\nOlmUrl=http://olm.local/\nTicketFWUrl=t?%s\n"
                                        "WTLQURL=w?ticket=%s\nCenterTicketService=http://sso.local/v1/tickets\n"
                                        "FYDefaultPort=4000\n[Save]\nSCCS=7\n")
                             .arg(debug ? 1 : 0));
        TConfig c(Ini());
        QCOMPARE(c.OlmUrl(), QStringLiteral("http://olm.local/"));
        QCOMPARE(c.TicketFWUrl(), QStringLiteral("t?%s"));
        QCOMPARE(c.WTLQURL(), QStringLiteral("w?ticket=%s"));
        QCOMPARE(c.CenterTicketService(), QStringLiteral("http://sso.local/v1/tickets"));
        QCOMPARE(c.FYDefaultPort(), 4000);
        QCOMPARE(c.SCCS(), 7);
        // Keys that depend on OlmUrl by default keep their own defaults.
        QVERIFY(!c.RegUrl().startsWith(QLatin1String("http://olm.local/")));
    }

    void keySpellings()
    {
        // Both spellings are present, and the misspelled key wins: RemeberPwd=1 gives true despite
        // RememberPwd=0, and ToolRrl wins over ToolUrl. Saving writes back under the misspelled
        // key.
        WriteFile(Ini(), QStringLiteral("[Login]\nRemeberPwd=1\nRememberPwd=0\n[Server]\nToolRrl=http://tools.local/\n"
                                        "ToolUrl=http://wrong.local/\n"));
        {
            TConfig c(Ini());
            QVERIFY(c.RememberPwd());
            QCOMPARE(c.ToolUrl(), QStringLiteral("http://tools.local/"));
            c.SetRememberPwd(false);
        }
        const QString text = ReadFile(Ini());
        QVERIFY(text.contains(QStringLiteral("RemeberPwd=0\n")));
        QVERIFY(text.contains(QStringLiteral("ToolRrl=http://tools.local/\n")));
    }

    void readingRules_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<int>("sccs");
        QTest::addColumn<int>("port");
        // Columns are the file text, then the expected AutoLogin, SCCS and FYDefaultPort. A value
        // that is not a whole integer gives the default, 0 or 28131.
        QTest::newRow("any non-zero integer is true") << QStringLiteral("[Login]\nAutoLogin=2\n") << true << 0 << 28131;
        QTest::newRow("negative is true") << QStringLiteral("[Login]\nAutoLogin=-1\n") << true << 0 << 28131;
        QTest::newRow("text is the default") << QStringLiteral("[Login]\nAutoLogin=yes\n") << false << 0 << 28131;
        QTest::newRow("integer not a number") << QStringLiteral("[Save]\nSCCS=many\n[Server]\nFYDefaultPort=12ab\n")
                                              << false << 0 << 28131;
        // Section and key names ignore case, and blanks around keys and values are trimmed: "
        // sccs = 12 " reads as 12.
        QTest::newRow("case and blanks") << QStringLiteral("[save]\n  sccs = 12 \n[SERVER]\nfydefaultport=99\n")
                                         << false << 12 << 99;
        QTest::newRow("CR LF line ends") << QStringLiteral("[Login]\r\nAutoLogin=1\r\n[Save]\r\nSCCS=3\r\n") << true << 3
                                         << 28131;
    }
    void readingRules()
    {
        QFETCH(QString, file);
        QFETCH(bool, autoLogin);
        QFETCH(int, sccs);
        QFETCH(int, port);
        WriteFile(Ini(), file);
        TConfig c(Ini());
        QCOMPARE(c.AutoLogin(), autoLogin);
        QCOMPARE(c.SCCS(), sccs);
        QCOMPARE(c.FYDefaultPort(), port);
    }

    void setupDate()
    {
        QDateTime first;
        {
            TConfig c(Ini());
            first = c.SetupDate();
        }
        // A later second: a value written again would differ.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime().toSecsSinceEpoch() > first.toSecsSinceEpoch(), 5000);
        {
            TConfig c(Ini());
            QCOMPARE(c.SetupDate().toSecsSinceEpoch(), first.toSecsSinceEpoch()); // fixed once saved
        }
        QString text = ReadFile(Ini());
        // Only the value is replaced. An unreadable date falls back to the current time.
        text.replace(QRegularExpression(QStringLiteral("SetupDate=[^\n]*")), QStringLiteral("SetupDate=not a date"));
        WriteFile(Ini(), text);
        TConfig c(Ini());
        QVERIFY(qAbs(c.SetupDate().secsTo(QDateTime::currentDateTime())) < 120);
    }

    void saveRules()
    {
        // A leading comment line, an unknown key in a known section and a whole unknown section
        // must all survive a save.
        WriteFile(Ini(), QStringLiteral("; settings of QorTessaro\n[Set]\nDebug=1\nOwnFlag=yes\n\n"
                                        "[Server]\nOlmUrl=http://olm.local/\n[Extra]\nKeep=me\n"));
        TConfig c(Ini());
        c.SaveConfig();
        const QString saved = ReadFile(Ini());
        // File order is kept. Debug2 is added inside the existing [Set] section, after the keys
        // already there.
        QVERIFY(saved.startsWith(QStringLiteral("; settings of QorTessaro\n[Set]\nDebug=1\nOwnFlag=yes\nDebug2=0\n")));
        QVERIFY(saved.contains(QStringLiteral("[Extra]\nKeep=me\n")));
        QVERIFY(saved.contains(QStringLiteral("OlmUrl=http://olm.local/\n")));
        QCOMPARE(saved.count(QStringLiteral("Debug=")), 1);

        // Setters that change nothing write nothing; a hand edit survives.
        WriteFile(Ini(), saved + QStringLiteral("[Hand]\nEdited=1\n"));
        const QString handEdited = ReadFile(Ini());
        c.SetAutoLogin(false);
        c.SetRememberPwd(false);
        c.SetSCCS(0);
        c.SetDealCount(0);
        QCOMPARE(ReadFile(Ini()), handEdited);
        // A change saves at once, keeping the hand edit.
        c.SetDealCount(5);
        QString now = ReadFile(Ini());
        QVERIFY(now.contains(QStringLiteral("DealCount=5\n")));
        QVERIFY(now.contains(QStringLiteral("[Hand]\nEdited=1\n")));
        // Plain field writes are saved with the next save only.
        c.SetUserName(QStringLiteral("alice\nInjected=1"));
        c.SetDebug2(true);
        // SetUserName and SetDebug2 do not save on their own; the save by the following
        // SetAutoLogin writes them along.
        QVERIFY(!ReadFile(Ini()).contains(QStringLiteral("alice")));
        c.SetAutoLogin(true);
        now = ReadFile(Ini());
        QVERIFY(now.contains(QStringLiteral("UserName=aliceInjected=1\n"))); // one line, whatever the input
        QVERIFY(now.contains(QStringLiteral("Debug2=1\n")));
        QVERIFY(now.contains(QStringLiteral("AutoLogin=1\n")));
        // Setting the password always saves, even to the same value.
        c.SetPwd(QString());
        // With the file deleted, setting the same empty password still saves and makes the file
        // again. No Pwd key is ever written to it.
        QFile::remove(Ini());
        c.SetPwd(QString());
        QVERIFY(QFile::exists(Ini()));
        QVERIFY(!HasPwd(ReadFile(Ini())));
    }

    // A settings file that cannot be written (a read-only program folder)
    // leaves the values in memory and reports the failure; nothing raises.
    void unwritableFile()
    {
        // The folder "missing" does not exist, so every save of this file fails.
        const QString ini = FDir->filePath(QStringLiteral("missing/KX.ini"));
        TConfig c(ini);
        QVERIFY(!c.SaveConfig());
        QVERIFY(!c.LastSaveError().isEmpty());
        c.SetAutoLogin(true);
        c.SetSCCS(3);
        c.SetPwd(QStringLiteral("kept"));
        QVERIFY(c.AutoLogin());
        QCOMPARE(c.SCCS(), 3);
        QCOMPARE(c.GetPwd(), QStringLiteral("kept"));
        // The saving setters failed quietly: the values stay in memory and nothing is on disk.
        QVERIFY(!QFile::exists(ini));
        // Once the folder exists, the next save writes everything.
        QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("missing")));
        QVERIFY(c.SaveConfig());
        QVERIFY(c.LastSaveError().isEmpty());
        const QString text = ReadFile(ini);
        // Exactly one AutoLogin line, so the late save does not add duplicates.
        QCOMPARE(text.count(QStringLiteral("AutoLogin=1")), 1);
        QVERIFY(text.contains(QStringLiteral("SCCS=3")));
        // Removes "kept" from the secret store, which outlives the temporary folder.
        c.SetPwd(QString());
    }

    void passwordReadAtFirstUse()
    {
        // The settings are read without the store (the client's window does not
        // wait for it): the password is asked for when it is first needed, so a
        // password stored after the settings were read is the one used.
        TConfig c(Ini());
        c.SetUserName(QStringLiteral("demo"));
        c.SetRememberPwd(true);
        // The store key belongs to this settings file; another file gets another key, as
        // passwordInSecretStore shows.
        const QString key = c.PasswordStoreKey();
        // Written to the store after the settings were read, without the config object knowing.
        QVERIFY(PasswordStore::Write(TConfig::PasswordStoreService(), key, QStringLiteral("stored later")).ok);
        QCOMPARE(c.GetPwd(), QStringLiteral("stored later"));
        QVERIFY(c.PasswordStoreAvailable());
        // Once read, the run keeps it; what the client sets replaces it.
        QVERIFY(PasswordStore::Write(TConfig::PasswordStoreService(), key, QStringLiteral("changed elsewhere")).ok);
        // The second stored value is not seen: after its first read, the password stays in memory
        // for the run.
        QCOMPARE(c.GetPwd(), QStringLiteral("stored later"));
        c.SetPwd(QString());
        QVERIFY(c.GetPwd().isEmpty());
        bool found = true;
        // Clearing the password also removed it from the store, so the lookup finds nothing.
        StoredPassword(c, &found);
        QVERIFY(!found);
    }

    void passwordInSecretStore()
    {
        // Non-ASCII text plus '=', '&', ';' and brackets, characters that would need care in an
        // ini line.
        const QString secret = QStringLiteral("Geheim 密码 =&;[x]");
        {
            TConfig c(Ini());
            QVERIFY(c.PasswordStoreAvailable());
            c.SetUserName(QStringLiteral("demo"));
            c.SetRememberPwd(true);
            c.SetPwd(secret);
            QCOMPARE(c.GetPwd(), secret);
            QCOMPARE(StoredPassword(c), secret);
        }
        const QString text = ReadFile(Ini());
        QVERIFY(!HasPwd(text));
        QVERIFY(!text.contains(QStringLiteral("Geheim")));
        // Not even in the Base64 form older clients wrote.
        QVERIFY(!text.contains(QString::fromLatin1(secret.toUtf8().toBase64())));
        {
            TConfig c(Ini());
            QCOMPARE(c.GetPwd(), secret);
            c.SetPwd(QString()); // forgetting removes it from the store
            bool found = true;
            StoredPassword(c, &found);
            QVERIFY(!found);
        }
        TConfig c(Ini());
        QVERIFY(c.GetPwd().isEmpty());
        // Another settings file has its own remembered password.
        QTemporaryDir other;
        // A second settings file in another folder, with its own store key.
        TConfig d(other.filePath(QStringLiteral("KX.ini")));
        d.SetPwd(QStringLiteral("other"));
        QVERIFY(c.PasswordStoreKey() != d.PasswordStoreKey());
        // Setting d's password leaves c's file without one.
        QVERIFY(TConfig(Ini()).GetPwd().isEmpty());
        // Removes d's stored password so no entry outlives the test.
        d.SetPwd(QString());
    }

    // A Login/Pwd written by an older client (MIME Base64, lines of 76
    // characters joined by CR LF) moves into the store and leaves the file.
    void passwordMigration_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("short") << QStringLiteral("old-pass");
        QTest::newRow("longer than 57 bytes") << QStringLiteral("a very long remembered password 0123456789 "
                                                                "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ "
                                                                "!@#$%^&*()_+ and more text to make three lines");
        QTest::newRow("empty") << QString();
    }
    void passwordMigration()
    {
        QFETCH(QString, password);
        // Builds the older client's form: Base64 broken into lines of 76 characters joined by CR
        // LF. 57 bytes make exactly 76 characters, so longer text needs a second line that has no
        // '='.
        QByteArray b64 = password.toUtf8().toBase64();
        QStringList lines;
        for (int i = 0; i < b64.size(); i += 76)
            lines << QString::fromLatin1(b64.mid(i, 76));
        if (password.size() > 57)
            QVERIFY(lines.size() >= 2);
        WriteFile(Ini(), QStringLiteral("[Login]\r\nAutoLogin=1\r\nUserName=demo\r\nPwd=%1\r\nRemeberPwd=1\r\n"
                                        "[Other]\r\nKeep=1\r\n")
                             .arg(lines.join(QStringLiteral("\r\n"))));
        {
            TConfig c(Ini());
            QCOMPARE(c.GetPwd(), password);
            QVERIFY(c.AutoLogin());
            QVERIFY(c.RememberPwd());
            QCOMPARE(c.UserName(), QStringLiteral("demo"));
            const QString moved = ReadFile(Ini());
            QVERIFY2(!HasPwd(moved), qPrintable(moved));
            for (const QString &line : lines)
                QVERIFY(line.isEmpty() || !moved.contains(line));
            // The keys after Pwd and the following section are kept, with their CR LF line ends.
            QVERIFY(moved.contains(QStringLiteral("RemeberPwd=1\r\n[Other]\r\nKeep=1\r\n")));
            bool found = false;
            QCOMPARE(StoredPassword(c, &found), password);
            // An empty old password leaves nothing in the store.
            QCOMPARE(found, !password.isEmpty());
        }
        // A new object reads the moved password from the store, since the file no longer holds it.
        TConfig again(Ini());
        QCOMPARE(again.GetPwd(), password);
        // Removes the migrated password from the store.
        again.SetPwd(QString());
    }

    void globalObjects()
    {
        WriteFile(Ini(), QStringLiteral("[Server]\nUserUrl=http://user.local/\n"));
        GlobalVarsInit(Ini());
        QVERIFY(GUserInfo && GConfig && GInterface);
        // The interface takes its domain from UserUrl in the file.
        QCOMPARE(GInterface->Domain(), QStringLiteral("http://user.local/"));
        QCOMPARE(GUserInfo->ProductCount(), 0);
        QVERIFY(GUserInfo->CID().isEmpty());
        const QString serial = qor::platform::VolumeSerial();
        // The volume serial is eight upper-case hex digits; the machine id is the lower-case MD5
        // hex of that text.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(serial).hasMatch());
        QCOMPARE(GMachineId, Md5Lower(serial));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(GMachineId).hasMatch());
        QCOMPARE(MachineId(), GMachineId);
        // An unreadable volume serial hashes the empty text.
        QVERIFY(qor::platform::VolumeSerial(FDir->filePath(QStringLiteral("no/such/volume"))).isEmpty());
        QCOMPARE(MachineId(FDir->filePath(QStringLiteral("no/such/volume"))),
                 QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        // A second call must not replace the objects made by the first one.
        GlobalVarsInit(Ini()); // once only
        GConfig->SetSCCS(0);
        GConfig->SetDebug2(true);
        // Finalizing frees the globals and clears the machine id. Freeing the settings saves them,
        // so the Debug2 change reaches the file.
        GlobalVarsFinalize();
        QVERIFY(!GUserInfo && !GConfig && !GInterface && GMachineId.isEmpty());
        QVERIFY(ReadFile(Ini()).contains(QStringLiteral("Debug2=1"))); // freeing the settings saved them
    }

    // The settings are read from worker threads while the window thread writes.
    void concurrentUse()
    {
        TConfig c(Ini());
        // 200 rounds of reads run against 50 writes from this thread; the test needs them to
        // finish without a crash or a broken value.
        std::thread reader([&c] {
            for (int i = 0; i < 200; ++i) {
                (void)c.UserName();
                (void)c.AutoLogin();
                (void)c.GetPwd();
                (void)c.OlmUrl();
            }
        });
        for (int i = 0; i < 50; ++i) {
            c.SetUserName(QStringLiteral("user%1").arg(i));
            c.SetAutoLogin(i % 2 == 0);
        }
        reader.join();
        // After join, the last write, i = 49, is the value read.
        QCOMPARE(c.UserName(), QStringLiteral("user49"));
    }
};

QTEST_GUILESS_MAIN(TestKXConfig)
#include "tst_kxconfig.moc"
