// SPDX-License-Identifier: GPL-2.0-or-later
// The updater against the development server's update host: the item rules,
// signed descriptions and files, the ".bak" files it leaves, and the restart
// command it sends to the companion's port.
#include "common/AcceptedVersions.h"
#include "common/FileFun.h"
#include "common/sign/Minisign.h"
#include "client/workers/UpdateThread.h"
#include "WorkerTestCase.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "tests/support/RunProgram.h"
#include "tests/support/VersionedFile.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads the whole file, or returns an empty array when it cannot be opened, so a missing file and
// an empty file compare equal in the checks below.
QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, because Prepare removes the whole Kavo content tree before
// each case; returns true only when the file opened and every byte was written.
bool WriteText(const QString &file, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

using qortest::MakeVersioned;

// Loads the development secret key from the file under the folder named by QOR_SOURCE_DIR; the
// cases expect the worker to accept what is signed with this key.
Minisign::SecretKey DevKey()
{
    Minisign::SecretKey key;
    Minisign::ParseSecretKey(ReadAll(qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/devserver/keys/update-dev.key")),
                             &key);
    return key;
}

// Generates a new key pair on each call and keeps only the secret half. This gives a well-formed
// signature from a key the worker does not know, which the "wrong key" rows use.
Minisign::SecretKey OtherKey()
{
    QByteArray pub, sec;
    Minisign::GenerateKeyPair(&pub, &sec, QStringLiteral("another key"));
    Minisign::SecretKey key;
    Minisign::ParseSecretKey(sec, &key);
    return key;
}

// Writes file.minisig next to the file, with a trusted comment built from name, version and the
// current time. The cases vary name and version separately, to show that the worker checks both as
// well as the key.
bool Sign(const QString &file, const Minisign::SecretKey &key, const QString &name, const QString &version)
{
    return Minisign::SignFile(file, file + QStringLiteral(".minisig"), key,
                              Minisign::UpdateComment(name, version, QDateTime::currentSecsSinceEpoch()));
}

// One ITEM line of a published description: its name, listed version, FaceUpdate text and download
// address.
struct ItemSpec {
    QString name, ver, face, url;
};

// Every ITEM gets an empty Path. A null face leaves the FaceUpdate attribute out, while a non-null
// face writes it, even when empty. The Title is the fixed prefix followed by the name, and notices
// quote it, e.g. the title for "Ventrell" is what newerFileBecomesExecutableBak looks for.
QByteArray Description(const QList<ItemSpec> &items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n";
    for (const ItemSpec &i : items)
        xml += QStringLiteral("  <ITEM Path=\"\" Name=\"%1\" Ver=\"%2\" %3 Title=\"标题%1\" Url=\"%4\"/>\n")
                   .arg(i.name, i.ver, i.face.isNull() ? QString() : QStringLiteral("FaceUpdate=\"%1\"").arg(i.face),
                        i.url)
                   .toUtf8();
    // Each description also carries an element that is not an ITEM, so every publication exercises
    // the parser's skipping of other tags.
    xml += "  <Other Name=\"x\"/>\n</update>\n";
    return xml;
}

// Starts a program without waiting for it (posix_spawn, see RunProgram.h).
qint64 Spawn(const QString &program, const QStringList &args)
{
    // The encoded arguments live in bytes until posix_spawn returns; argv only points into them,
    // so the list must outlive the call.
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &a : args)
        bytes << QFile::encodeName(a);
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    // posix_spawn needs argv to end in a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is used as the path with no PATH search, and the child inherits this process's
    // environment. A pid of 0 doubles as the failure value, because no child gets that pid.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    return pid;
}

} // namespace

// Prepare gives each case a fresh install folder, companion server and worker. The worker's
// callbacks only count events and record texts, and the assertions read those counters afterwards.
class TestUpdateThread : public WorkerTestCase {
    Q_OBJECT

protected:
    // The order matters: the companion must listen before its full server name is handed to the
    // worker, and the Kavo tree is removed so that nothing published by an earlier case is served.
    void Prepare() override
    {
        FInstall = std::make_unique<QTemporaryDir>();
        QVERIFY(FInstall->isValid());
        // Each case starts as a user who never accepted a description.
        QFile::remove(AcceptedVersions::DefaultFile());
        // Resetting the counter is harmless because NewerTime adds it to the current time, so
        // dates still rise within a case.
        FPublished = 0;
        QDir(FServer.ContentDir() + QStringLiteral("/Kavo")).removeRecursively();
        FNotices.clear();
        FAfter = 0;
        FMainEnd = 0;
        FAnswer = true;
        FCommands.clear();
        FCompanion = std::make_unique<QLocalServer>();
        // The socket lives inside the case's temporary folder, so every case has its own server
        // name.
        QVERIFY(FCompanion->listen(FInstall->filePath(QStringLiteral("companion"))));
        connect(FCompanion.get(), &QLocalServer::newConnection, this, [this] {
            // Loops because one signal can stand for several pending connections. Bytes from every
            // socket are appended to FCommands in arrival order, and each socket deletes itself on
            // disconnect.
            while (QLocalSocket *s = FCompanion->nextPendingConnection()) {
                connect(s, &QLocalSocket::readyRead, s, [this, s] { FCommands += s->readAll(); });
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        FWorker = std::make_unique<TUpdateThread>();
        // Debug is on by default, so the "debug" channel that Publish writes is the one fetched;
        // see the channels rows.
        FWorker->SetDebug(true);
        // The trailing slash is part of the path the worker reports; readOnlyInstallationSaysSo
        // expects it in the status text.
        FWorker->SetAppPath(FInstall->path() + QLatin1Char('/'));
        FWorker->SetUpdateUrl(FServer.WebBase() + QStringLiteral("/update/"));
        FWorker->SetCompanionSocket(FCompanion->fullServerName());
        // This path is the one the restart command names in newerFileBecomesExecutableBak.
        FWorker->SetClientPath(FInstall->filePath(QStringLiteral("Ventrell")));
        FWorker->SetOnNotice([this](TUpdateThread *t) { FNotices << t->Info(); });
        FWorker->SetOnAfterCheckUpdate([this](TUpdateThread *, bool &) { ++FAfter; });
        // FAnswer is the user's reply to the question. With false, the ".bak" stays waiting and no
        // command reaches the companion.
        FWorker->SetOnMainUpdateEnd([this](TUpdateThread *, bool &need) {
            ++FMainEnd;
            need = FAnswer;
        });
    }

    // Maps a path relative to the Kavo folder into the server's content tree, e.g.
    // "files/Ventrell" gives <content>/Kavo/files/Ventrell.
    QString Kavo(const QString &rel) const { return FServer.ContentDir() + QStringLiteral("/Kavo/") + rel; }
    QString Installed(const QString &name) const { return FInstall->filePath(name); }

    // Publishes a description for the debug channel, signed with the development key
    // as the given version.
    void Publish(const QList<ItemSpec> &items, const QString &version = QStringLiteral("1"))
    {
        // Version "1" is the default signed description version. olderDescriptionRefused passes
        // larger and smaller ones explicitly.
        PublishChannel(QStringLiteral("debug"), items, version);
    }

    void PublishChannel(const QString &channel, const QList<ItemSpec> &items, const QString &version)
    {
        // rel is the name the signature is made for, and desc is where it lies on disk.
        // descriptionSignatures signs a description with another channel's rel to show that the
        // name is checked.
        const QString rel = QStringLiteral("Kavo/") + channel + QStringLiteral("/Update.xml");
        const QString desc = Kavo(channel + QStringLiteral("/Update.xml"));
        QVERIFY(WriteText(desc, Description(items)));
        QVERIFY(Sign(desc, DevKey(), rel, version));
        // Both the description and its signature get later dates, so a copy the client fetched
        // earlier is not answered "not modified".
        NewerTime(desc);
        NewerTime(desc + QStringLiteral(".minisig"));
    }

    // Dates a file later than anything published before, so that a client's copy
    // (dated in whole seconds) is never answered "not modified".
    void NewerTime(const QString &file)
    {
        // Each call dates the file 10 seconds further ahead: the first call gives now+10 s and the
        // second now+20 s. Two publications within the same second therefore still differ. The
        // time is passed in milliseconds.
        ++FPublished;
        QVERIFY(qor::platform::SetModifiedTime(
            file, (QDateTime::currentSecsSinceEpoch() + 10 * FPublished) * 1000));
    }

    // Runs one check in a process of its own, as a client started anew; its status texts.
    QString RunnerCheck()
    {
        const QString runner = QCoreApplication::applicationDirPath() + QStringLiteral("/qor_updaterunner");
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        // Turns off leak detection only for the child, appending with ':' to any existing options.
        // The old value is restored right after, so later children inherit the original settings.
        qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
        QByteArray out;
        // The runner gets the install folder and the update base address, the same values the
        // in-process worker gets in Prepare.
        const int rc = RunProgram(runner, {FInstall->path(), FServer.WebBase() + QStringLiteral("/update/")},
                                  QByteArray(), out);
        qputenv("ASAN_OPTIONS", asan);
        // A nonzero exit code comes back as text, so the QVERIFY2 messages that print the output
        // also show the failure.
        return rc == 0 ? QString::fromUtf8(out) : QStringLiteral("runner failed: %1").arg(rc);
    }

    // A published file under Kavo/files/<name>, signed for name and version.
    void PublishFile(const QString &name, const QString &version)
    {
        const QString file = Kavo(QStringLiteral("files/") + name);
        // The served file carries the given version record and content "new <name>". Sign then
        // ties its signature to the same name and version.
        QVERIFY(MakeVersioned(file, version, "new " + name.toUtf8()));
        QVERIFY(Sign(file, DevKey(), name, version));
    }

    QString FileUrl(const QString &name) const
    {
        // An absolute address into the files folder; newerFileBecomesExecutableBak also uses a
        // relative one.
        return FServer.WebBase() + QStringLiteral("/update/Kavo/files/") + name;
    }

    // Starts the worker and waits for the end of its first check.
    void RunOneCheck()
    {
        // The wait is satisfied by the first OnAfterCheckUpdate. Later checks in a case are
        // started with MakeUpdate and are counted past this one.
        FWorker->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(FAfter >= 1, 60000);
    }

    bool NoticeContains(const QString &text) const
    {
        // Matches substrings across every notice recorded so far in the case.
        for (const QString &n : FNotices)
            if (n.contains(text))
                return true;
        return false;
    }

    // A fresh temporary folder per case acts as the installation, holding the installed files, the
    // ".bak" files and the companion socket.
    std::unique_ptr<QTemporaryDir> FInstall;
    std::unique_ptr<TUpdateThread> FWorker;
    std::unique_ptr<QLocalServer> FCompanion;
    QStringList FNotices;
    // The number of finished checks, counted by OnAfterCheckUpdate.
    int FAfter = 0;
    // How often the worker asked whether to restart, which happens only after at least one
    // verified ".bak"; the signature cases show this.
    int FMainEnd = 0;
    // The reply given to that question through the need reference.
    bool FAnswer = true;
    // Everything the companion received, such as "RESET <path>\r\n".
    QByteArray FCommands;
    int FPublished = 0;

private slots:
    // Stops the worker within 20 seconds and destroys it before the companion server it writes to.
    void cleanup()
    {
        QVERIFY(FWorker->StopAndWait(20000));
        FWorker.reset();
        FCompanion.reset();
    }

    // The expected path is release when neither switch is set, debug2 for Debug2 alone, and debug
    // whenever Debug is set, because Debug wins over Debug2.
    void channels_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("debug2");
        QTest::addColumn<QString>("path");
        QTest::newRow("release") << false << false << "Kavo/release/Update.xml";
        QTest::newRow("debug2") << false << true << "Kavo/debug2/Update.xml";
        QTest::newRow("debug") << true << false << "Kavo/debug/Update.xml";
        QTest::newRow("both: debug") << true << true << "Kavo/debug/Update.xml";
    }

    // The switches choose the description the update host is asked for: each
    // channel has its own, and only the chosen one is fetched.
    void channels()
    {
        QFETCH(bool, debug);
        QFETCH(bool, debug2);
        QFETCH(QString, path);
        // All three channels are published with valid signatures, so a wrong choice would still
        // succeed, and only the request counts reveal which description was fetched.
        const QStringList all{QStringLiteral("release"), QStringLiteral("debug"), QStringLiteral("debug2")};
        for (const QString &channel : all)
            PublishChannel(channel, {}, QStringLiteral("1"));
        FWorker->SetDebug(debug);
        FWorker->SetDebug2(debug2);
        RunOneCheck();
        for (const QString &channel : all) {
            const QString rel = QStringLiteral("Kavo/") + channel + QStringLiteral("/Update.xml");
            const auto asked = FServer.Requests(QStringLiteral("/update/") + rel);
            // A channel must have GET requests exactly when it is the expected one; the other two
            // must get none at all.
            QCOMPARE(asked.Count(QStringLiteral("GET")) > 0, rel == path);
            QCOMPARE(FServer.Requests(QStringLiteral("/update/") + rel + QStringLiteral(".minisig")).Count(QStringLiteral("GET")) > 0,
                     rel == path);
        }
        // The fetched one was verified and used.
        QVERIFY(QFileInfo::exists(Installed(QStringLiteral("KXUpdate.xml"))));
        QVERIFY(!NoticeContains(QStringLiteral("签名校验失败")));
    }

    void itemRules_data()
    {
        // An empty string means that a file exists but has no version record; that row shows such
        // a file is never replaced.
        QTest::addColumn<QString>("installed"); // "-": no installed file
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("face");      // null: attribute absent
        QTest::addColumn<bool>("wanted");
        QTest::newRow("newer") << "1.0.0.0" << "1.0.0.1" << "true" << true;
        QTest::newRow("1.0.0.9 < 1.0.1.0") << "1.0.0.9" << "1.0.1.0" << "TRUE" << true;
        // Parts compare as numbers: 9 < 10 here, which text order would reverse.
        QTest::newRow("numeric order") << "1.0.0.9" << "1.0.0.10" << "1" << true;
        QTest::newRow("equal") << "1.0.1.0" << "1.0.1.0" << "true" << false;
        QTest::newRow("older listed") << "1.0.2.0" << "1.0.1.0" << "true" << false;
        // Versions with different numbers of parts are not compared, so the item is not wanted.
        QTest::newRow("1.2 vs 1.2.0.1: parts differ") << "1.2" << "1.2.0.1" << "true" << false;
        QTest::newRow("no version record") << "" << "1.0.0.1" << "true" << false;
        // A missing file is wanted whatever the listed version is, even an empty one, as long as
        // FaceUpdate allows it; "-5" is accepted in the next row.
        QTest::newRow("missing, any version") << "-" << "0.0.0.1" << "true" << true;
        QTest::newRow("missing, no version") << "-" << "" << "-5" << true;
        // Only "true" or "1" in the rows allow an update; "false", "0", other text and an absent
        // attribute all refuse it, even for a missing file.
        QTest::newRow("FaceUpdate false") << "1.0.0.0" << "1.0.0.1" << "false" << false;
        QTest::newRow("FaceUpdate 0") << "-" << "1.0.0.1" << "0" << false;
        QTest::newRow("FaceUpdate other text") << "1.0.0.0" << "1.0.0.1" << "yes" << false;
        QTest::newRow("FaceUpdate absent") << "-" << "1.0.0.1" << QString() << false;
    }

    void itemRules()
    {
        QFETCH(QString, installed);
        QFETCH(QString, listed);
        QFETCH(QString, face);
        QFETCH(bool, wanted);
        // Only the listed version and FaceUpdate vary; the name and title are fixed.
        TUpdateThread::TUpdateItem item{QString(), QStringLiteral("x"), listed, face, QStringLiteral("t"), QString()};
        // "-" becomes "no installed file" with a null version, and every other row passes an
        // existing file with its version text.
        QCOMPARE(TUpdateThread::ItemWanted(item, installed != QLatin1String("-"),
                                           installed == QLatin1String("-") ? QString() : installed),
                 wanted);
    }

    // Items of a description: only paths that stay inside the program folder;
    // the others are reported and left out.
    void descriptionItems_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("relative"); // empty: left out
        QTest::newRow("program folder") << QString() << QStringLiteral("Ventrell") << QStringLiteral("Ventrell");
        // Backslashes count as separators and become '/', and a trailing one ends the folder.
        QTest::newRow("backslash folder") << QStringLiteral("YQ\\") << QStringLiteral("KavoYQ") << QStringLiteral("YQ/KavoYQ");
        // An empty component from a doubled slash is kept as it is and not rejected.
        QTest::newRow("double slash") << QStringLiteral("a//") << QStringLiteral("b") << QStringLiteral("a//b");
        QTest::newRow("three dots is a name") << QString() << QStringLiteral("...") << QStringLiteral("...");
        // Any ".." or "." component, an absolute path, a name of "..", or an empty name rejects
        // the item.
        QTest::newRow("parent") << QStringLiteral("../") << QStringLiteral("Ventrell") << QString();
        QTest::newRow("parent, backslashes") << QStringLiteral("..\\..\\") << QStringLiteral("x") << QString();
        QTest::newRow("parent inside") << QStringLiteral("a/../../") << QStringLiteral("x") << QString();
        QTest::newRow("absolute") << QStringLiteral("/etc/") << QStringLiteral("passwd") << QString();
        QTest::newRow("dot") << QStringLiteral("a/./") << QStringLiteral("b") << QString();
        QTest::newRow("name is parent") << QString() << QStringLiteral("..") << QString();
        QTest::newRow("no name") << QStringLiteral("a/") << QString() << QString();
        QTest::newRow("nothing") << QString() << QString() << QString();
    }

    void descriptionItems()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, relative);
        // The tested Item comes first, then a lowercase "item" named "last", then an Other element
        // with a parent path. Items match regardless of the tag's case; Other is neither an item
        // nor a rejection, since rejected holds at most the tested entry.
        const QString xml = QStringLiteral("<Update><Item Path=\"%1\" Name=\"%2\" Ver=\"1.0.0.1\" FaceUpdate=\"1\"/>"
                                           "<item Path=\"\" Name=\"last\"/><Other Path=\"../\" Name=\"x\"/></Update>")
                                .arg(path.toHtmlEscaped(), name.toHtmlEscaped());
        QList<TUpdateThread::TUpdateItem> items;
        QStringList rejected;
        // The error and line outputs are optional and are passed as null here.
        QVERIFY(TUpdateThread::ParseDescription(xml.toUtf8(), &items, nullptr, nullptr, &rejected));
        QCOMPARE(items.size(), relative.isEmpty() ? 1 : 2);
        QCOMPARE(items.last().Name, QStringLiteral("last"));
        if (relative.isEmpty()) {
            // A rejection is reported as path plus name with backslashes made '/', e.g. "..\..\"
            // with "x" gives "../../x".
            QCOMPARE(rejected, QStringList{QString(path + name).replace(QLatin1Char('\\'), QLatin1Char('/'))});
        } else {
            QVERIFY(rejected.isEmpty());
            QCOMPARE(TUpdateThread::ItemRelativePath(items.first()), relative);
            QCOMPARE(items.first().Ver, QStringLiteral("1.0.0.1"));
        }

        QString error;
        int line = 0;
        QVERIFY(!TUpdateThread::ParseDescription("<Update><Item Path=\"a\">\n</Update>", &items, &error, &line));
        QVERIFY(items.isEmpty());
        QVERIFY(!error.isEmpty());
        QCOMPARE(line, 2);
    }

    // A newer program becomes a complete, executable ".bak" beside the installed
    // one; the user agrees and the companion gets the restart command.
    void newerFileBecomesExecutableBak()
    {
        QVERIFY(MakeVersioned(Installed(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        QFile::setPermissions(Installed(QStringLiteral("Ventrell")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PublishFile(QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"));
        QVERIFY(WriteText(Installed(QStringLiteral("KX-unrelated.txt")), "x"));
        // Other items: current, not to be forced, and missing with a relative address.
        PublishFile(QStringLiteral("Fendrel"), QStringLiteral("2.0.0.0"));
        // Ventrell is newer and allowed. Other is refused by FaceUpdate even though its file is
        // missing and its version higher. Fendrel is missing and its relative address resolves
        // against the description's address to Kavo/files/Fendrel.
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))},
                 {QStringLiteral("Other"), QStringLiteral("9.0.0.0"), QStringLiteral("false"), FileUrl(QStringLiteral("Ventrell"))},
                 {QStringLiteral("Fendrel"), QStringLiteral("2.0.0.0"), QStringLiteral("1"), QStringLiteral("../files/Fendrel")}});
        RunOneCheck();

        const QString bak = Installed(QStringLiteral("Ventrell.bak"));
        QCOMPARE(ReadAll(bak), ReadAll(Kavo(QStringLiteral("files/Ventrell"))));
        QVERIFY(QFileInfo(bak).isExecutable());
        QCOMPARE(FileFun::GetFileVersion(bak), QStringLiteral("1.0.0.1"));
        QCOMPARE(ReadAll(Installed(QStringLiteral("Fendrel.bak"))), ReadAll(Kavo(QStringLiteral("files/Fendrel"))));
        QVERIFY(QFileInfo(Installed(QStringLiteral("Fendrel.bak"))).isExecutable());
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("Other.bak"))));
        // None of the intermediate names may remain after a finished check.
        for (const QString &leftover : {QStringLiteral("Ventrell.new"), QStringLiteral("Ventrell.tmp"),
                                        QStringLiteral("Ventrell.downfile"), QStringLiteral("KXUpdate.tmp")})
            QVERIFY2(!QFileInfo::exists(Installed(leftover)), qPrintable(leftover));
        QVERIFY(QFileInfo::exists(Installed(QStringLiteral("KXUpdate.xml"))));
        QVERIFY(NoticeContains(QStringLiteral("标题Ventrell  下载完成")));
        QVERIFY(NoticeContains(QStringLiteral("下载升级配置文件100%")));
        // There is one question for the whole check, not one per downloaded file.
        QCOMPARE(FMainEnd, 1);
        // The command is "RESET", the installed client path, then CR LF. QTRY waits because the
        // local socket delivers asynchronously.
        QTRY_COMPARE(FCommands, "RESET " + Installed(QStringLiteral("Ventrell")).toUtf8() + "\r\n");
        QVERIFY(FWorker->HasNew());
    }

    // Only a file signed with the update key, for its own name and the listed
    // version, becomes a ".bak"; every other one is deleted and said so.
    void signatures_data()
    {
        // The fault names the way the served file or its signature is spoiled; an empty fault
        // means a valid file.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << "" << true;
        QTest::newRow("unsigned") << "unsigned" << false;
        QTest::newRow("wrong key") << "key" << false;
        QTest::newRow("tampered") << "tampered" << false;
        QTest::newRow("signed for another file") << "name" << false;
        QTest::newRow("older signed version") << "version" << false;
    }

    void signatures()
    {
        QFETCH(QString, fault);
        QFETCH(bool, accepted);
        QVERIFY(MakeVersioned(Installed(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        const QString file = Kavo(QStringLiteral("files/Ventrell"));
        QVERIFY(MakeVersioned(file, QStringLiteral("1.0.0.2"), "new"));
        // The "key", "name" and "version" rows each change exactly one input of the signature and
        // keep the other two correct.
        const Minisign::SecretKey key = fault == QLatin1String("key") ? OtherKey() : DevKey();
        QVERIFY(Sign(file, key, fault == QLatin1String("name") ? QStringLiteral("Fendrel") : QStringLiteral("Ventrell"),
                     fault == QLatin1String("version") ? QStringLiteral("1.0.0.1") : QStringLiteral("1.0.0.2")));
        // With the signature file removed there is nothing to verify against. Prepare removed the
        // Kavo tree, so no earlier signature is served in its place.
        if (fault == QLatin1String("unsigned"))
            QFile::remove(file + QStringLiteral(".minisig"));
        // One byte is appended after signing, so the content no longer matches the signature.
        if (fault == QLatin1String("tampered")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::Append));
            f.write("!");
        }
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.2"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}});
        RunOneCheck();

        const QString bak = Installed(QStringLiteral("Ventrell.bak"));
        QCOMPARE(QFileInfo::exists(bak), accepted);
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("Ventrell.new"))));
        // A rejected file never leads to the question.
        QCOMPARE(FMainEnd, accepted ? 1 : 0);
        QCOMPARE(NoticeContains(QStringLiteral("标题Ventrell  签名校验失败，已删除")), !accepted);
        if (accepted)
            QCOMPARE(ReadAll(bak), ReadAll(file));
    }

    // A description that fails verification is neither used nor kept.
    void descriptionSignatures_data()
    {
        // Each row makes the description itself unverifiable, while the file it lists is validly
        // published.
        QTest::addColumn<QString>("fault");
        QTest::newRow("unsigned") << "unsigned";
        QTest::newRow("other channel's") << "channel";
        QTest::newRow("wrong key") << "key";
    }

    void descriptionSignatures()
    {
        QFETCH(QString, fault);
        PublishFile(QStringLiteral("Ventrell"), QStringLiteral("1.0.0.2"));
        const QString desc = Kavo(QStringLiteral("debug/Update.xml"));
        QVERIFY(WriteText(desc, Description({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.2"), QStringLiteral("true"),
                                              FileUrl(QStringLiteral("Ventrell"))}})));
        // In the "unsigned" row no .minisig exists for the description at all.
        if (fault != QLatin1String("unsigned"))
            QVERIFY(Sign(desc, fault == QLatin1String("key") ? OtherKey() : DevKey(),
                         fault == QLatin1String("channel") ? QStringLiteral("Kavo/release/Update.xml")
                                                           : QStringLiteral("Kavo/debug/Update.xml"),
                         QStringLiteral("1")));
        RunOneCheck();
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("Ventrell.bak"))));
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("KXUpdate.xml"))));
        QVERIFY(NoticeContains(QStringLiteral("升级配置文件签名校验失败")));
        QCOMPARE(FMainEnd, 0);
        // The worker never asks for the listed file once its description is refused.
        QCOMPARE(FServer.RequestCount(QStringLiteral("/update/Kavo/files/Ventrell")), 0);
    }

    // A description the XML reader rejects ends that check only: the next one runs.
    // A folder installed by someone else (a system-wide installation) cannot be
    // updated by this user: the check ends at once and its status says why.
    void readOnlyInstallationSaysSo()
    {
        PublishFile(QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"));
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}});
        QVERIFY(MakeVersioned(Installed(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        // A snapshot of the folder's entries, used to prove afterwards that the check created
        // nothing.
        const QStringList before = QDir(FInstall->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        // Root may write anything: the runner then runs as "nobody", for whom the folder is root's.
        QVERIFY(QFile::setPermissions(FInstall->path(), ::geteuid() == 0 ? readOnly | QFileDevice::WriteOwner : readOnly));
        const QString runner = QCoreApplication::applicationDirPath() + QStringLiteral("/qor_updaterunner");
        QStringList args{runner, FInstall->path(), FServer.WebBase() + QStringLiteral("/update/")};
        QString program = runner;
        // setpriv switches the real and effective user and group to 65534 and drops supplementary
        // groups. Otherwise the runner is the program itself, so it is removed from the argument
        // list.
        if (::geteuid() == 0) {
            program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")} + args;
        } else {
            args.removeFirst();
        }
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
        QByteArray out;
        const int rc = RunProgram(program, args, QByteArray(), out);
        qputenv("ASAN_OPTIONS", asan);
        // Owner write permission is restored before any comparison, so the temporary folder can
        // still be removed when a check fails.
        QFile::setPermissions(FInstall->path(), readOnly | QFileDevice::WriteOwner);
        QCOMPARE(rc, 0);
        const QString text = QString::fromUtf8(out);
        // The status text names the folder with its trailing slash.
        QVERIFY2(text.contains(QStringLiteral("无法写入安装文件夹 ") + FInstall->path() + QLatin1Char('/')), out.constData());
        QCOMPARE(QDir(FInstall->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    // The description is validly signed but its XML is malformed: the attribute list is never
    // closed. The signature passes, the parse fails, a second check still finishes after
    // MakeUpdate, and the worker keeps running.
    void rejectedDescriptionEndsOnlyThatCheck()
    {
        const QString desc = Kavo(QStringLiteral("debug/Update.xml"));
        QVERIFY(WriteText(desc, "<update><Item Name=\"x\"</update>"));
        QVERIFY(Sign(desc, DevKey(), QStringLiteral("Kavo/debug/Update.xml"), QStringLiteral("1")));
        RunOneCheck();
        FWorker->MakeUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(FAfter >= 2, 30000);
        QVERIFY(FWorker->isRunning());
    }

    // A waiting ".bak" is found again at the next check: the description and the
    // file are answered "not modified", both are verified and the question comes again.
    void notModifiedIsStillParsed()
    {
        // With the reply false, the first check leaves a verified ".bak" waiting.
        QVERIFY(MakeVersioned(Installed(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        PublishFile(QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"));
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}});
        FAnswer = false;
        RunOneCheck();
        QCOMPARE(FMainEnd, 1);
        QVERIFY(FServer.Reset());
        // The second check finds the ".bak" again and asks the question a second time.
        FWorker->MakeUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(FAfter >= 2, 30000);
        QCOMPARE(FMainEnd, 2);
        QVERIFY(QFileInfo::exists(Installed(QStringLiteral("Ventrell.bak"))));
        // Nothing was fetched again: every GET was answered 304.
        const auto desc = FServer.Requests(QStringLiteral("/update/Kavo/debug/Update.xml"));
        // At least one request must have asked about the description, and each one carried
        // If-Modified-Since, as did each request for the file.
        QVERIFY(desc.Count(QStringLiteral("GET")) + desc.Count(QStringLiteral("HEAD")) >= 1);
        for (const auto &r : desc.requests)
            QVERIFY(!r.ifModifiedSince.isEmpty());
        for (const auto &r : FServer.Requests(QStringLiteral("/update/Kavo/files/Ventrell")).requests)
            QVERIFY(!r.ifModifiedSince.isEmpty());
        QVERIFY(FCommands.isEmpty()); // the user said no
    }

    // A transfer that breaks off leaves a waiting ".bak" where it was.
    void brokenTransferKeepsWaitingBak()
    {
        // After the first check a verified ".bak" waits, because the reply was false.
        QVERIFY(MakeVersioned(Installed(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        PublishFile(QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"));
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}});
        FAnswer = false;
        RunOneCheck();
        const QString bak = Installed(QStringLiteral("Ventrell.bak"));
        const QByteArray bytes = ReadAll(bak);
        QVERIFY(!bytes.isEmpty());
        // From now on every request for the file is answered with status 500.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/update/Kavo/files/Ventrell")).Status(500).Always()));
        FWorker->MakeUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(FAfter >= 2, 30000);
        // The waiting ".bak" keeps its bytes, no ".new" is left behind, and no second question is
        // asked.
        QCOMPARE(ReadAll(bak), bytes);
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("Ventrell.new"))));
        QCOMPARE(FMainEnd, 1);
    }

    // A verified ".bak" waits (the user answered "later"). At the next check the
    // host answers the same file's address with another file, and holds the
    // answer for its signature open; the client exits meanwhile. The waiting
    // ".bak" stays the verified file with its own signature: the host's file
    // never takes that name.
    void exitWhileSignatureIsHeldKeepsVerifiedBak()
    {
        // This is the same setup as above: a verified ".bak" is left waiting after the reply
        // false.
        QVERIFY(MakeVersioned(Installed(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        PublishFile(QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"));
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}});
        FAnswer = false;
        RunOneCheck();
        QCOMPARE(FMainEnd, 1);
        const QString bak = Installed(QStringLiteral("Ventrell.bak"));
        const QByteArray verified = ReadAll(bak);
        QCOMPARE(verified, ReadAll(Kavo(QStringLiteral("files/Ventrell"))));

        // The host's own choice, with a raised version record and a later date.
        const QString file = Kavo(QStringLiteral("files/Ventrell"));
        // The served file is replaced with a higher version record and a later date, so the next
        // check fetches it again.
        QVERIFY(MakeVersioned(file, QStringLiteral("9.0.0.0"), "the host's choice"));
        NewerTime(file);
        const QByteArray hostFile = ReadAll(file);
        QVERIFY(FServer.Reset());
        // The signature request is held for two minutes, longer than the wait below, so the check
        // is still in progress when Stop comes.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/update/Kavo/files/Ventrell.minisig")).Delay(120000)));
        FWorker->MakeUpdate();
        // Stop comes only once the signature has been asked for and the new file has already been
        // fetched.
        QTRY_VERIFY_WITH_TIMEOUT(FServer.RequestCount(QStringLiteral("/update/Kavo/files/Ventrell.minisig")) >= 1, 60000);
        QVERIFY(FServer.Requests(QStringLiteral("/update/Kavo/files/Ventrell")).Count(QStringLiteral("GET")) >= 1);
        QVERIFY(FWorker->StopAndWait(20000)); // the client exits

        QCOMPARE(ReadAll(bak), verified);
        QString comment, why;
        // The waiting ".bak" must still verify against its own signature file.
        QVERIFY2(Minisign::VerifyFile(bak, bak + QStringLiteral(".minisig"), Minisign::BuiltInUpdateKey(), &comment, &why),
                 qPrintable(why));
        // No ".bak" of any name may hold the host's replacement file.
        for (const QString &name : QDir(FInstall->path()).entryList({QStringLiteral("*.bak")}, QDir::Files | QDir::Hidden))
            QVERIFY2(ReadAll(Installed(name)) != hostFile, qPrintable(name));
    }

    // The description's signed version never goes back: an older description,
    // signed just as well, is refused, also by a client started anew; a newer
    // one is taken again.
    void olderDescriptionRefused()
    {
        QVERIFY(MakeVersioned(Installed(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        PublishFile(QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"));
        // What the host publishes now: nothing newer than the installed program.
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.0"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}},
                QStringLiteral("1765700000"));
        // Nothing is newer, so no question is asked, but the accepted description is kept as
        // KXUpdate.xml and its version is recorded.
        RunOneCheck();
        QCOMPARE(FMainEnd, 0);
        QVERIFY(QFileInfo::exists(Installed(QStringLiteral("KXUpdate.xml"))));
        // The worker is stopped, so the runner below is the only client acting on the folder.
        QVERIFY(FWorker->StopAndWait(20000));

        // An older description replayed.
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}},
                QStringLiteral("1765600000"));
        QVERIFY(FServer.Reset());
        // A new process refuses it as well, so the recorded version outlives the worker. The
        // earlier KXUpdate.xml is gone afterwards, and the listed file is never requested.
        QString out = RunnerCheck();
        QVERIFY2(out.contains(QStringLiteral("升级配置文件版本过旧，已忽略")), qPrintable(out));
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("Ventrell.bak"))));
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("KXUpdate.xml"))));
        QCOMPARE(FServer.RequestCount(QStringLiteral("/update/Kavo/files/Ventrell")), 0);

        // The next newer one is used.
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}},
                QStringLiteral("1765700001"));
        out = RunnerCheck();
        QVERIFY2(!out.contains(QStringLiteral("已忽略")), qPrintable(out));
        QCOMPARE(ReadAll(Installed(QStringLiteral("Ventrell.bak"))), ReadAll(Kavo(QStringLiteral("files/Ventrell"))));
    }

    // A process ended with SIGKILL in the middle of a download leaves the
    // installed file as it was and no ".bak"; the next run resumes and leaves a
    // complete, executable one.
    void killedDuringDownload()
    {
        QVERIFY(MakeVersioned(Installed(QStringLiteral("Ventrell")), QStringLiteral("1.0.0.0"), "old"));
        QFile::setPermissions(Installed(QStringLiteral("Ventrell")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray old = ReadAll(Installed(QStringLiteral("Ventrell")));
        PublishFile(QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"));
        Publish({{QStringLiteral("Ventrell"), QStringLiteral("1.0.0.1"), QStringLiteral("true"), FileUrl(QStringLiteral("Ventrell"))}});
        // Every GET for the file is throttled to 128 KiB per second, so the download stays in
        // progress long enough to be interrupted.
        QVERIFY(FServer.SetFault(DevServerProcess::Fault(QStringLiteral("/update/Kavo/files/Ventrell"))
                                     .Method(QStringLiteral("GET")).Rate(128 * 1024).Always()));
        const QString runner = QCoreApplication::applicationDirPath() + QStringLiteral("/qor_updaterunner");
        const QStringList args{FInstall->path(), FServer.WebBase() + QStringLiteral("/update/")};
        // The runner is spawned without waiting, so this process can kill it.
        const qint64 pid = Spawn(runner, args);
        QVERIFY(pid != 0);
        // The kill comes only after more than 64 KiB has reached the ".tmp", so a later run has
        // something to resume from.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(Installed(QStringLiteral("Ventrell.tmp"))).size() > 64 * 1024, 60000);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        int status = 0;
        // waitpid reaps the child and confirms that it ended by the signal and not by exiting.
        QCOMPARE(::waitpid(static_cast<pid_t>(pid), &status, 0), static_cast<pid_t>(pid));
        QVERIFY(WIFSIGNALED(status));
        // The interrupted download has touched neither the installed file nor the ".bak" name.
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("Ventrell.bak"))));
        QCOMPARE(ReadAll(Installed(QStringLiteral("Ventrell"))), old);

        QVERIFY(FServer.Reset());
        // What the helper's libraries keep at exit is not this test's concern.
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
        QByteArray out;
        // The second run completes the download, with the same arguments as the killed one.
        const int rc = RunProgram(runner, args, QByteArray(), out);
        qputenv("ASAN_OPTIONS", asan);
        QCOMPARE(rc, 0);
        const QString bak = Installed(QStringLiteral("Ventrell.bak"));
        QCOMPARE(ReadAll(bak), ReadAll(Kavo(QStringLiteral("files/Ventrell"))));
        QVERIFY(QFileInfo(bak).isExecutable());
        QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("Ventrell.tmp"))));
        // The transfer went on from where it stopped.
        bool resumed = false;
        // A Range such as "bytes=65536-" counts as resumed; "bytes=0-" would mean the download
        // started over.
        for (const QString &range : FServer.Requests(QStringLiteral("/update/Kavo/files/Ventrell")).Ranges())
            resumed = resumed || (range.startsWith(QLatin1String("bytes=")) && !range.startsWith(QLatin1String("bytes=0-")));
        QVERIFY(resumed);
    }
};

// Runs the cases under a QCoreApplication, whose event loop drives the QTRY waits, the worker
// callbacks and the companion's socket signals.
QTEST_GUILESS_MAIN(TestUpdateThread)
#include "tst_updatethread.moc"
