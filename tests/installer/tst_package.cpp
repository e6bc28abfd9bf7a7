// SPDX-License-Identifier: GPL-2.0-or-later
// The Debian package made from this build: its control fields and files, lintian,
// installing, upgrading from an older package and removing it in a private root
// (dpkg --root), and the client it holds starting. Two packages are made with cpack
// from the build tree: one of the build's version and an older one whose programs
// carry the older version record.

#include "tests/support/OrdinaryUser.h"
#include "tests/support/RunProgram.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "platform/VersionRecord.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QLocalSocket>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace pf = qor::platform;

namespace {

const QString kFolder = QStringLiteral("opt/Qor/QorOrvik");
const QString kOlderVersion = QStringLiteral("0.0.1.0");

struct Run {
    int code = -1;
    QString output; // standard output and standard error together
};

// Runs a program found on PATH with its standard error joined to its output.
Run Exec(const QString &program, const QStringList &args)
{
    Run r;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        r.output = program + QStringLiteral(": not found");
        return r;
    }
    QByteArray out;
    r.code = RunProgram(QStringLiteral("/bin/sh"),
                        QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 2>&1"), path} + args,
                        QByteArray(), out);
    r.output = QString::fromUtf8(out);
    return r;
}

// dpkg on a root folder of its own; without root rights under fakeroot.
Run Dpkg(const QString &root, const QStringList &args)
{
    QStringList all{QStringLiteral("--root=") + root, QStringLiteral("--force-depends"),
                    QStringLiteral("--force-script-chrootless"), QStringLiteral("--log=/dev/null")};
    all += args;
    if (::geteuid() == 0)
        return Exec(QStringLiteral("dpkg"), all);
    return Exec(QStringLiteral("fakeroot"), QStringList{QStringLiteral("dpkg"), QStringLiteral("--force-not-root")} + all);
}

// Regular files and links below root, relative to it, leaving out dpkg's own records.
QSet<QString> FilesBelow(const QString &root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        if (!rel.startsWith(QStringLiteral("var/lib/dpkg/")))
            files.insert(rel);
    }
    return files;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void files_data();
    void files();
    void filesOwnedAndPlaced();
    void noMaintainerScripts();
    void entriesPointIntoFolder_data();
    void entriesPointIntoFolder();
    void lintianFindsNoError();
    void installUpgradeRemove();
    void installedClientStarts();
    void cleanupTestCase();

private:
    QString MakePackage(const QString &outFolder, const QStringList &extra);
    QString Field(const QString &deb, const QString &name);
    QString EntryText(const QString &rel);

    QTemporaryDir FWork;
    QString FNew, FOld, FVersion, FExtracted;
    // Entries of the new package: "./path" (folders end with "/") -> "mode owner".
    QMap<QString, QString> FEntries;
    QStringList FStarted;
};

QString TestPackage::MakePackage(const QString &outFolder, const QStringList &extra)
{
    const QString build = qEnvironmentVariable("QOR_BUILD_DIR");
    QByteArray out;
    const int code = RunProgram(qEnvironmentVariable("QOR_CPACK"),
                                QStringList{QStringLiteral("--config"), build + QStringLiteral("/CPackConfig.cmake"),
                                            QStringLiteral("-B"), outFolder} + extra,
                                QByteArray(), out);
    const QStringList debs = QDir(outFolder).entryList({QStringLiteral("*.deb")}, QDir::Files);
    if (code != 0 || debs.size() != 1) {
        qWarning("cpack failed (%d): %s", code, out.constData());
        return {};
    }
    return outFolder + QLatin1Char('/') + debs.first();
}

QString TestPackage::Field(const QString &deb, const QString &name)
{
    const Run r = Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, name});
    return r.code == 0 ? r.output.trimmed() : QString();
}

void TestPackage::initTestCase()
{
    QVERIFY(FWork.isValid());
    FVersion = qEnvironmentVariable("QOR_VERSION");
    QVERIFY(!FVersion.isEmpty());
    QCOMPARE(Exec(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), kOlderVersion, QStringLiteral("lt"),
                                           FVersion}).code, 0);
    FNew = MakePackage(FWork.filePath(QStringLiteral("new")), {});
    QVERIFY(!FNew.isEmpty());
    FOld = MakePackage(FWork.filePath(QStringLiteral("old")),
                       {QStringLiteral("-D"), QStringLiteral("CPACK_PACKAGE_VERSION=") + kOlderVersion,
                        QStringLiteral("-D"), QStringLiteral("CPACK_QOR_STAMP_VERSION=") + kOlderVersion});
    QVERIFY(!FOld.isEmpty());

    const Run list = Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), FNew});
    QCOMPARE(list.code, 0);
    // "-rwxr-xr-x root/root 123 2026-12-13 12:00 ./opt/Qor/QorOrvik/Ventrell"
    static const QRegularExpression line(QStringLiteral("^(\\S+)\\s+(\\S+)\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\./.*?)( -> .*)?$"));
    for (const QString &l : list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l));
        FEntries.insert(m.captured(3), m.captured(1) + QLatin1Char(' ') + m.captured(2));
    }

    FExtracted = FWork.filePath(QStringLiteral("extracted"));
    QCOMPARE(Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), FNew, FExtracted}).code, 0);
}

void TestPackage::cleanupTestCase()
{
    for (const QString &program : std::as_const(FStarted))
        pf::TerminateProcessesByPath(program);
}

void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pattern");
    const QString arch = Exec(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).output.trimmed();
    QTest::newRow("Package") << QStringLiteral("Package") << QStringLiteral("^qortessaro$");
    QTest::newRow("Version") << QStringLiteral("Version") << QStringLiteral("^%1$").arg(QRegularExpression::escape(qEnvironmentVariable("QOR_VERSION")));
    QTest::newRow("Architecture") << QStringLiteral("Architecture") << QStringLiteral("^%1$").arg(arch);
    QTest::newRow("Maintainer") << QStringLiteral("Maintainer") << QStringLiteral("^[^<>]+ <[^@<>\\s]+@[^@<>\\s]+>$");
    QTest::newRow("Section") << QStringLiteral("Section") << QStringLiteral("^net$");
    QTest::newRow("Priority") << QStringLiteral("Priority") << QStringLiteral("^optional$");
    QTest::newRow("Installed-Size") << QStringLiteral("Installed-Size") << QStringLiteral("^[1-9][0-9]*$");
    // A one-line summary and an extended description below it.
    QTest::newRow("Description") << QStringLiteral("Description") << QStringLiteral("^\\S[^\\n]{5,78}\\n( \\S[^\\n]*\\n?){2,}$");
    // Dependencies come from the libraries the binaries link, with their versions.
    for (const char *dep : {"libc6", "libqt6core6", "libqt6widgets6", "libqt6webenginecore6", "libqt6webenginewidgets6",
                            "libcurl4", "libsodium23", "libquazip1-qt6-1", "libclamav[0-9]+"})
        QTest::newRow(dep) << QStringLiteral("Depends") << QStringLiteral("(^|, )%1 \\(>= [^)]+\\)(,|$)").arg(QLatin1String(dep));
}

void TestPackage::controlFields()
{
    QFETCH(QString, field);
    QFETCH(QString, pattern);
    const QString value = Field(FNew, field);
    QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(), qPrintable(field + QStringLiteral(": ") + value));
}

void TestPackage::files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    const QString program = QStringLiteral("-rwxr-xr-x");
    const QString data = QStringLiteral("-rw-r--r--");
    const QString folder = QStringLiteral("drwxr-xr-x");
    const QString f = QStringLiteral("./") + kFolder + QLatin1Char('/');
    QTest::newRow("program folder") << f << folder;
    QTest::newRow("client") << f + QStringLiteral("Ventrell") << program;
    QTest::newRow("companion") << f + QStringLiteral("Fendrel") << program;
    QTest::newRow("regsvr") << f + QStringLiteral("regsvr") << program;
    QTest::newRow("engine service") << f + QStringLiteral("YQ/KavoYQ") << program;
    QTest::newRow("engine") << f + QStringLiteral("GuardEngineQor.so") << data;
    QTest::newRow("engine signatures") << f + QStringLiteral("GuardEngineQor.db/qor.ndb") << data;
    QTest::newRow("pictures") << f + QStringLiteral("img/app/qor_128.png") << data;
    QTest::newRow("launcher") << QStringLiteral("./usr/share/applications/qortessaro.desktop") << data;
    QTest::newRow("kavo handler") << QStringLiteral("./usr/share/applications/qortessaro-kavo.desktop") << data;
    QTest::newRow("companion autostart") << QStringLiteral("./etc/xdg/autostart/qortessaro-companion.desktop") << data;
    QTest::newRow("engine record") << QStringLiteral("./usr/share/Qor/components/{9FA255BE-C25C-4D5B-B107-86D488B06694}.component") << data;
    QTest::newRow("scanner record") << QStringLiteral("./usr/share/Qor/components/{E7F556FC-C7E5-430D-8B8A-DBFFFED3C54D}.component") << data;
    QTest::newRow("icon 48") << QStringLiteral("./usr/share/icons/hicolor/48x48/apps/qortessaro.png") << data;
    QTest::newRow("icon 256") << QStringLiteral("./usr/share/icons/hicolor/256x256/apps/qortessaro.png") << data;
    QTest::newRow("copyright") << QStringLiteral("./usr/share/doc/qortessaro/copyright") << data;
    QTest::newRow("changelog") << QStringLiteral("./usr/share/doc/qortessaro/changelog.gz") << data;
}

void TestPackage::files()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QVERIFY2(FEntries.contains(path), qPrintable(path));
    QCOMPARE(FEntries.value(path), mode + QStringLiteral(" root/root"));
}

void TestPackage::filesOwnedAndPlaced()
{
    // Everything belongs to root, nothing is writable by others, and files lie only
    // in the program folder and the shared places the desktop reads.
    static const QRegularExpression place(QStringLiteral(
        "^\\./(opt/Qor/QorOrvik/.+|usr/share/(applications|Qor/components|icons/hicolor/[0-9x]+/apps|doc/qortessaro"
        "|lintian/overrides)/[^/]+|etc/xdg/autostart/[^/]+)$"));
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it) {
        QVERIFY2(it.value().endsWith(QStringLiteral(" root/root")), qPrintable(it.key() + QLatin1Char(' ') + it.value()));
        QVERIFY2(it.value().at(8) != QLatin1Char('w'), qPrintable(it.key()));
        if (!it.key().endsWith(QLatin1Char('/')))
            QVERIFY2(place.match(it.key()).hasMatch(), qPrintable(it.key()));
    }
    // Nothing a client writes at run time is shipped.
    for (const char *name : {"KX.ini", "log/", "report/", "Ventrell.bak", "other.zip"})
        QVERIFY2(!FEntries.contains(QStringLiteral("./") + kFolder + QLatin1Char('/') + QLatin1String(name)), name);
}

void TestPackage::noMaintainerScripts()
{
    // Nothing runs as root when the package is installed or removed: the desktop's
    // menu and icon caches follow /usr/share/applications and the hicolor theme
    // through dpkg's triggers.
    const QString control = FWork.filePath(QStringLiteral("control"));
    QCOMPARE(Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("--control"), FNew, control}).code, 0);
    QStringList members = QDir(control).entryList(QDir::Files);
    members.sort();
    QCOMPARE(members, (QStringList{QStringLiteral("conffiles"), QStringLiteral("control"), QStringLiteral("md5sums")}));
    QFile conffiles(control + QStringLiteral("/conffiles"));
    QVERIFY(conffiles.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(conffiles.readAll()).trimmed(),
             QStringLiteral("/etc/xdg/autostart/qortessaro-companion.desktop"));
}

QString TestPackage::EntryText(const QString &rel)
{
    QFile f(FExtracted + QLatin1Char('/') + rel);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void TestPackage::entriesPointIntoFolder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines");
    const QString f = QLatin1Char('/') + kFolder;
    QTest::newRow("launcher") << QStringLiteral("usr/share/applications/qortessaro.desktop")
                              << QStringList{QStringLiteral("Type=Application"), QStringLiteral("Name=QorTessaro"),
                                             QStringLiteral("Exec=") + f + QStringLiteral("/Ventrell"),
                                             QStringLiteral("Icon=qortessaro")};
    QTest::newRow("kavo handler") << QStringLiteral("usr/share/applications/qortessaro-kavo.desktop")
                                  << QStringList{QStringLiteral("Exec=") + f + QStringLiteral("/Ventrell %u"),
                                                 QStringLiteral("MimeType=x-scheme-handler/kavo;"),
                                                 QStringLiteral("NoDisplay=true")};
    QTest::newRow("companion") << QStringLiteral("etc/xdg/autostart/qortessaro-companion.desktop")
                               << QStringList{QStringLiteral("Name=Qor防御"),
                                              QStringLiteral("Exec=") + f + QStringLiteral("/Fendrel")};
    QTest::newRow("engine record") << QStringLiteral("usr/share/Qor/components/{9FA255BE-C25C-4D5B-B107-86D488B06694}.component")
                                   << QStringList{QStringLiteral("Library=") + f + QStringLiteral("/GuardEngineQor.so")};
}

void TestPackage::entriesPointIntoFolder()
{
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    const QStringList have = EntryText(file).split(QLatin1Char('\n'));
    for (const QString &l : std::as_const(lines))
        QVERIFY2(have.contains(l), qPrintable(file + QStringLiteral(": ") + l));
    // Every program an entry names is in the package and executable.
    static const QRegularExpression exec(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = exec.match(have.join(QLatin1Char('\n')));
    if (m.hasMatch())
        QVERIFY2(QFileInfo(FExtracted + m.captured(1)).isExecutable(), qPrintable(m.captured(1)));
}

void TestPackage::lintianFindsNoError()
{
    const Run r = Exec(QStringLiteral("lintian"),
                       {QStringLiteral("--fail-on"), QStringLiteral("error"), QStringLiteral("--no-tag-display-limit"), FNew});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    QVERIFY2(!QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption).match(r.output).hasMatch(),
             qPrintable(r.output));
}

void TestPackage::installUpgradeRemove()
{
    const QString root = FWork.filePath(QStringLiteral("root"));
    for (const char *d : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d)));
    for (const char *f : {"var/lib/dpkg/status", "var/lib/dpkg/available"}) {
        QFile file(root + QLatin1Char('/') + QLatin1String(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto installedVersion = [&] {
        return Exec(QStringLiteral("dpkg-query"),
                    {QStringLiteral("--admindir=") + root + QStringLiteral("/var/lib/dpkg"),
                     QStringLiteral("--showformat=${Version} ${db:Status-Abbrev}"), QStringLiteral("--show"),
                     QStringLiteral("qortessaro")}).output.trimmed();
    };
    const QString client = root + QLatin1Char('/') + kFolder + QStringLiteral("/Ventrell");

    // The older package.
    Run r = Dpkg(root, {QStringLiteral("--install"), FOld});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    QCOMPARE(installedVersion(), kOlderVersion + QStringLiteral(" ii"));
    QCOMPARE(pf::ReadVersionRecord(client), kOlderVersion);

    // The upgrade leaves exactly the new package's files, every program with the new version record.
    r = Dpkg(root, {QStringLiteral("--install"), FNew});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    QCOMPARE(installedVersion(), FVersion + QStringLiteral(" ii"));
    for (const char *program : {"Ventrell", "Fendrel", "regsvr", "YQ/KavoYQ", "GuardEngineQor.so"})
        QCOMPARE(pf::ReadVersionRecord(root + QLatin1Char('/') + kFolder + QLatin1Char('/') + QLatin1String(program)),
                 FVersion);
    QSet<QString> expected;
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it)
        if (!it.key().endsWith(QLatin1Char('/')))
            expected.insert(it.key().mid(2));
    QCOMPARE(FilesBelow(root), expected);

    // Removing keeps only the configuration file (the companion's autostart entry)...
    r = Dpkg(root, {QStringLiteral("--remove"), QStringLiteral("qortessaro")});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    QCOMPARE(installedVersion(), FVersion + QStringLiteral(" rc"));
    QCOMPARE(FilesBelow(root), QSet<QString>{QStringLiteral("etc/xdg/autostart/qortessaro-companion.desktop")});
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/opt/Qor")));
    // ...and purging removes that as well: no launcher, menu entry or record is left.
    r = Dpkg(root, {QStringLiteral("--purge"), QStringLiteral("qortessaro")});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    QCOMPARE(FilesBelow(root), QSet<QString>());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/usr/share/applications")));
}

void TestPackage::installedClientStarts()
{
    // The client of the package, started as a launcher starts it, runs its window and
    // opens its local socket; the companion it starts comes from the same folder. Run
    // by root, the test starts it as an ordinary user ("nobody"), for whom the
    // installed folder is read-only as on a real system: what it writes goes to that
    // user's data folder.
    const QString folder = FExtracted + QLatin1Char('/') + kFolder;
    const QString client = folder + QStringLiteral("/Ventrell");
    const QString companion = folder + QStringLiteral("/Fendrel");
    FStarted << client << companion;
    const bool asNobody = ::geteuid() == 0;
    const uid_t user = qortest::OrdinaryUser();
    const QString dataHome = FWork.filePath(QStringLiteral("home/.local/share"));
    QString runtime = pf::RuntimeFolder();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), FExtracted + QStringLiteral("/usr/share:/usr/share"));
    if (asNobody) {
        const QString home = FWork.filePath(QStringLiteral("home"));
        runtime = FWork.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(dataHome));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(FWork.path(), QFile::permissions(FWork.path()) | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        for (const QString &p : {home, home + QStringLiteral("/.local"), dataHome, runtime})
            QVERIFY(qortest::ChownTo(p, user));
        qortest::SetUserSession(env, home, dataHome, runtime);
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    qortest::StartAs(p, user, client);
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(qortest::ClientListens(runtime, user) || p.state() == QProcess::NotRunning, 180000);
    QVERIFY2(p.state() == QProcess::Running, "the client ended on start");
    auto pids = [](const QString &path) {
        QList<qint64> found;
        for (const pf::ProcessInfo &i : pf::ListProcesses())
            if (pf::ProcessMatchesPath(i, path))
                found << i.pid;
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!pids(companion).isEmpty(), 60000);
    // The pages it unpacked on start lie in its folder, or in the user's own when the
    // folder is not theirs.
    const QString pages = asNobody ? dataHome + QStringLiteral("/Qor/QorOrvik/report") : folder + QStringLiteral("/report");
    QVERIFY2(QFileInfo(pages + QStringLiteral("/check.html")).size() > 0, qPrintable(pages));
    if (asNobody)
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/report")));
    p.terminate();
    QVERIFY(p.waitForFinished(60000) || (p.kill(), p.waitForFinished(10000)));
    for (const qint64 pid : pids(companion))
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(pids(client).isEmpty() && pids(companion).isEmpty(), 30000);
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
