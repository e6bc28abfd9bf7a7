// SPDX-License-Identifier: GPL-2.0-or-later
// The Debian package made from this build: its control fields and files, the
// commands it puts on PATH with their manual pages, lintian, installing, upgrading
// from an older package and removing it in a private root (dpkg --root), and the
// client it holds starting. Two packages are made from the build tree with
// dpkg-buildpackage and the project's debian/ folder (which packs a built tree when
// given QOR_BUILT_TREE): one of the build's version and an older one, whose programs
// carry the older version record. QOR_PACKAGE_DEB names a package built already (by
// scripts/package) to check instead of the first.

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

// Checks a Debian package built from this tree by reading it with dpkg-deb, installing it with
// dpkg in a private root and running its programs. initTestCase must run first: it builds or picks
// the new package and builds the older one. It also lists the new package's entries into FEntries
// and FLinks and extracts it into FExtracted, which the later slots only read.
// installedClientStarts records the programs it launches in FStarted so that cleanupTestCase can
// end them. kFolder is the program folder, relative to the root, on which most paths below are
// built.
const QString kFolder = QStringLiteral("opt/Qor/QorOrvik");
// initTestCase checks that this sorts lower than QOR_VERSION under dpkg's ordering, so installing
// the new package over it is an upgrade.
const QString kOlderVersion = QStringLiteral("0.0.1.0");

// code stays -1 when the program is not on PATH, so a missing tool fails any comparison with 0.
struct Run {
    int code = -1;
    QString output; // standard output and standard error together
};

// Runs a program found on PATH with its standard error joined to its output.
Run Exec(const QString &program, const QStringList &args)
{
    Run r;
    const QString path = QStandardPaths::findExecutable(program);
    // A program not found is reported in the output instead of being run, leaving code at -1.
    if (path.isEmpty()) {
        r.output = program + QStringLiteral(": not found");
        return r;
    }
    QByteArray out;
    // The shell redirects standard error into standard output and then replaces itself with the
    // program; the program's path becomes $0 and args fill $@, so no argument text is reparsed by
    // the shell.
    r.code = RunProgram(QStringLiteral("/bin/sh"),
                        QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 2>&1"), path} + args,
                        QByteArray(), out);
    r.output = QString::fromUtf8(out);
    return r;
}

// dpkg on a root folder of its own; without root rights under fakeroot.
Run Dpkg(const QString &root, const QStringList &args)
{
    // --force-depends lets the package install although its dependencies are absent from the
    // private root's empty status file, --force-script-chrootless keeps dpkg from chrooting into
    // root, and --log=/dev/null sends its log nowhere.
    QStringList all{QStringLiteral("--root=") + root, QStringLiteral("--force-depends"),
                    QStringLiteral("--force-script-chrootless"), QStringLiteral("--log=/dev/null")};
    all += args;
    // Run as root, dpkg is called directly; otherwise fakeroot makes dpkg see itself as root and
    // --force-not-root lets it proceed without root rights.
    if (::geteuid() == 0)
        return Exec(QStringLiteral("dpkg"), all);
    return Exec(QStringLiteral("fakeroot"), QStringList{QStringLiteral("dpkg"), QStringLiteral("--force-not-root")} + all);
}

// Regular files and links below root, relative to it, leaving out dpkg's own records.
QSet<QString> FilesBelow(const QString &root)
{
    QSet<QString> files;
    // QDir::System also lists broken symbolic links, so a link whose target is gone still counts
    // as a file.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        // The test and dpkg create dpkg's database files, not the package, so they are left out of
        // the comparison.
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
    void commandsOnPath_data();
    void commandsOnPath();
    void lintianFindsNoError();
    void installUpgradeRemove();
    void installedClientStarts();
    void cleanupTestCase();

private:
    QString MakePackage(const QString &outFolder, const QString &version);
    QString Field(const QString &deb, const QString &name);
    QString EntryText(const QString &rel);
    QString LinkTarget(const QString &entry) const;

    QTemporaryDir FWork;
    QString FNew, FOld, FVersion, FExtracted;
    // Entries of the new package: "./path" (folders end with "/") -> "mode owner".
    QMap<QString, QString> FEntries;
    QMap<QString, QString> FLinks; // symbolic links of the new package: "./path" -> target
    QStringList FStarted;
};

// Returns the path of the single .deb written into outFolder, or an empty string on any failure;
// callers check that with isEmpty or isFile.
QString TestPackage::MakePackage(const QString &outFolder, const QString &version)
{
    // A source folder holding the project's debian/ folder, its changelog naming
    // the version wanted; dpkg-buildpackage writes the package beside it. What an
    // earlier package build left in debian/ (its build tree, staging folder, logs)
    // is not taken.
    const QString debian = qEnvironmentVariable("QOR_SOURCE_DIR") + QStringLiteral("/debian");
    // dpkg-buildpackage writes the package into the parent of the source folder, so using
    // outFolder/src leaves it directly in outFolder, where entryList looks for it.
    const QString src = outFolder + QStringLiteral("/src");
    // Matches build leftovers: a name that is exactly "files", or ends in .substvars, .log or
    // -stamp; e.g. "debhelper-build-stamp" and "files" are skipped, "rules" is kept.
    static const QRegularExpression leftover(QStringLiteral("(^files|\\.substvars|\\.log|-stamp)$"));
    QDirIterator it(debian, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = QDir(debian).relativeFilePath(from);
        // Only top-level files and those under source/ are copied; any other subfolder is skipped,
        // e.g. "source/format" is copied, "x/y" is not.
        if ((rel.contains(QLatin1Char('/')) && !rel.startsWith(QStringLiteral("source/"))) || leftover.match(rel).hasMatch())
            continue;
        const QString to = src + QStringLiteral("/debian/") + rel;
        // Permissions are copied so executable files such as debian/rules stay executable; any
        // failed folder, copy or permission step makes the whole build return an empty path.
        if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(from, to)
            || !QFile::setPermissions(to, QFileInfo(from).permissions()))
            return {};
    }
    QFile changelog(src + QStringLiteral("/debian/changelog"));
    if (!changelog.open(QIODevice::ReadWrite))
        return {};
    QString text = QString::fromUtf8(changelog.readAll());
    text.replace(QRegularExpression(QStringLiteral("^qortessaro \\([^)]+\\)")), QStringLiteral("qortessaro (%1)").arg(version));
    // Truncates the file so the rewritten text replaces the old one rather than following it.
    changelog.resize(0);
    changelog.write(text.toUtf8());
    changelog.close();

    QByteArray out;
    // $0 is the source folder and $1 the build folder, passed on as QOR_BUILT_TREE. nocheck skips
    // the package's own tests and noddebs drops debug-symbol packages, so only one .deb is
    // expected. Only binary packages are built, unsigned, without cleaning first or checking build
    // dependencies.
    const int code = RunProgram(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("cd \"$0\" && QOR_BUILT_TREE=\"$1\" DEB_BUILD_OPTIONS='nocheck noddebs' "
                        "exec dpkg-buildpackage --build=binary --no-pre-clean --no-check-builddeps "
                        "--no-sign 2>&1"),
         src, qEnvironmentVariable("QOR_BUILD_DIR")},
        QByteArray(), out);
    const QStringList debs = QDir(outFolder).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // Any count of .deb files other than one, as when leftovers of an earlier run remain, counts
    // as failure just like a nonzero exit.
    if (code != 0 || debs.size() != 1) {
        qWarning("dpkg-buildpackage failed (%d): %s", code, out.constData());
        return {};
    }
    return outFolder + QLatin1Char('/') + debs.first();
}

QString TestPackage::LinkTarget(const QString &entry) const
{
    // "./usr/bin/x" -> "opt/Qor/QorOrvik/x", whether the link is absolute or relative.
    const QString link = FLinks.value(entry);
    // An absolute target loses its leading slash to become relative to the package root:
    // "/opt/Qor/QorOrvik/x" gives "opt/Qor/QorOrvik/x".
    if (link.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(link).mid(1);
    // A relative target is resolved from the link's folder: "./usr/bin/x" pointing to
    // "../../opt/Qor/QorOrvik/x" gives "./usr/bin/../../opt/Qor/QorOrvik/x", which cleanPath
    // reduces to "opt/Qor/QorOrvik/x".
    return QDir::cleanPath(QFileInfo(entry).path() + QLatin1Char('/') + link);
}

QString TestPackage::Field(const QString &deb, const QString &name)
{
    const Run r = Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, name});
    // Only surrounding whitespace is trimmed, so a multi-line Description keeps its inner line
    // breaks; a failing dpkg-deb gives an empty value, which then fails the pattern in
    // controlFields.
    return r.code == 0 ? r.output.trimmed() : QString();
}

void TestPackage::initTestCase()
{
    QVERIFY(FWork.isValid());
    FVersion = qEnvironmentVariable("QOR_VERSION");
    QVERIFY(!FVersion.isEmpty());
    // Exit code 0 means the older version really sorts before the build's own.
    QCOMPARE(Exec(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), kOlderVersion, QStringLiteral("lt"),
                                           FVersion}).code, 0);
    // A package named in QOR_PACKAGE_DEB is checked as given and only otherwise built, while the
    // older package is built every time.
    FNew = qEnvironmentVariable("QOR_PACKAGE_DEB");
    if (FNew.isEmpty())
        FNew = MakePackage(FWork.filePath(QStringLiteral("new")), FVersion);
    QVERIFY(QFileInfo(FNew).isFile());
    FOld = MakePackage(FWork.filePath(QStringLiteral("old")), kOlderVersion);
    QVERIFY(!FOld.isEmpty());

    const Run list = Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), FNew});
    QCOMPARE(list.code, 0);
    // "-rwxr-xr-x root/root 123 2026-12-13 12:00 ./opt/Qor/QorOrvik/Ventrell"
    static const QRegularExpression line(QStringLiteral("^(\\S+)\\s+(\\S+)\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\./.*?)( -> .*)?$"));
    for (const QString &l : list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        // A line of any other shape fails setup, so no later test works from a partial listing.
        QVERIFY2(m.hasMatch(), qPrintable(l));
        FEntries.insert(m.captured(3), m.captured(1) + QLatin1Char(' ') + m.captured(2));
        if (m.hasCaptured(4))
            FLinks.insert(m.captured(3), m.captured(4).mid(4));
    }

    FExtracted = FWork.filePath(QStringLiteral("extracted"));
    // Later tests read and run this extracted tree; dpkg does not install it.
    QCOMPARE(Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), FNew, FExtracted}).code, 0);
}

void TestPackage::cleanupTestCase()
{
    // Ends the client and companion that installedClientStarts recorded, also when that test
    // failed before reaching its own shutdown.
    for (const QString &program : std::as_const(FStarted))
        pf::TerminateProcessesByPath(program);
}

void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pattern");
    // The Architecture row expects the host's own architecture as dpkg reports it.
    const QString arch = Exec(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).output.trimmed();
    QTest::newRow("Package") << QStringLiteral("Package") << QStringLiteral("^qortessaro$");
    // The version is escaped so that its dots match only dots.
    QTest::newRow("Version") << QStringLiteral("Version") << QStringLiteral("^%1$").arg(QRegularExpression::escape(qEnvironmentVariable("QOR_VERSION")));
    QTest::newRow("Architecture") << QStringLiteral("Architecture") << QStringLiteral("^%1$").arg(arch);
    // A name, then an address in angle brackets with exactly one @ and no spaces.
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
    // Modes as dpkg-deb --contents prints them: programs executable by everyone, data readable by
    // everyone, folders readable and enterable.
    const QString program = QStringLiteral("-rwxr-xr-x");
    const QString data = QStringLiteral("-rw-r--r--");
    const QString folder = QStringLiteral("drwxr-xr-x");
    // f is "./opt/Qor/QorOrvik/", the form the program folder's paths take in FEntries.
    const QString f = QStringLiteral("./") + kFolder + QLatin1Char('/');
    QTest::newRow("program folder") << f << folder;
    QTest::newRow("client") << f + QStringLiteral("Ventrell") << program;
    QTest::newRow("browser engine") << f + QStringLiteral("QorBrowser.so") << data;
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
    QTest::newRow("AppStream record") << QStringLiteral("./usr/share/metainfo/example.qortessaro.QorTessaro.metainfo.xml") << data;
    for (const char *tool : {"qor-scan", "qor-account", "qor-fetch", "qorlog"})
        QTest::newRow(tool) << f + QLatin1String(tool) << program;
    // Each command gets two rows: its /usr/bin entry must be a symbolic link, and its
    // gzip-compressed manual page must be present.
    for (const char *command : {"qortessaro", "qor-scan", "qor-account", "qor-fetch", "qorlog"}) {
        QTest::newRow(QByteArray("command ") + command) << QStringLiteral("./usr/bin/") + QLatin1String(command)
                                                        << QStringLiteral("lrwxrwxrwx");
        QTest::newRow(QByteArray("manual page ") + command)
            << QStringLiteral("./usr/share/man/man1/%1.1.gz").arg(QLatin1String(command)) << data;
    }
}

void TestPackage::files()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QVERIFY2(FEntries.contains(path), qPrintable(path));
    // initTestCase stored each entry as "mode owner", so the mode and the root ownership are
    // checked together.
    QCOMPARE(FEntries.value(path), mode + QStringLiteral(" root/root"));
}

void TestPackage::filesOwnedAndPlaced()
{
    // Everything belongs to root, nothing is writable by others, and files lie only
    // in the program folder and the shared places the desktop reads.
    static const QRegularExpression place(QStringLiteral(
        "^\\./(opt/Qor/QorOrvik/.+|usr/share/(applications|Qor/components|icons/hicolor/[0-9x]+/apps|doc/qortessaro"
        "|lintian/overrides|metainfo|man/man1)/[^/]+|usr/bin/[^/]+|etc/xdg/autostart/[^/]+)$"));
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it) {
        QVERIFY2(it.value().endsWith(QStringLiteral(" root/root")), qPrintable(it.key() + QLatin1Char(' ') + it.value()));
        // A link's own permission bits mean nothing; it points at a file of the package.
        if (FLinks.contains(it.key())) {
            const QString target = LinkTarget(it.key());
            // The target must be an entry of the package and not itself a link, so no link dangles
            // or forms a chain.
            QVERIFY2(FEntries.contains(QStringLiteral("./") + target) && !FLinks.contains(QStringLiteral("./") + target),
                     qPrintable(it.key() + QStringLiteral(" -> ") + FLinks.value(it.key())));
        } else {
            // In a mode such as "-rwxr-xr-x", index 0 is the type and 7 to 9 are the others' bits,
            // so index 8 is their write bit.
            QVERIFY2(it.value().at(8) != QLatin1Char('w'), qPrintable(it.key()));
        }
        // Folder entries end with "/" and are exempt from the placement pattern.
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
    // Unpacks the control members into a folder so their names can be listed; any preinst,
    // postinst, prerm or postrm among them would fail the comparison.
    QCOMPARE(Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("--control"), FNew, control}).code, 0);
    QStringList members = QDir(control).entryList(QDir::Files);
    members.sort();
    // Sorted so the comparison holds whatever order the listing returns.
    QCOMPARE(members, (QStringList{QStringLiteral("conffiles"), QStringLiteral("control"), QStringLiteral("md5sums")}));
    QFile conffiles(control + QStringLiteral("/conffiles"));
    QVERIFY(conffiles.open(QIODevice::ReadOnly));
    // The autostart entry is the only conffile, which is why it survives --remove in
    // installUpgradeRemove.
    QCOMPARE(QString::fromUtf8(conffiles.readAll()).trimmed(),
             QStringLiteral("/etc/xdg/autostart/qortessaro-companion.desktop"));
}

QString TestPackage::EntryText(const QString &rel)
{
    QFile f(FExtracted + QLatin1Char('/') + rel);
    // A missing file gives an empty text, which then fails every expected line.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void TestPackage::entriesPointIntoFolder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines");
    // f is "/opt/Qor/QorOrvik", the absolute path the installed entries name.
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
    // Lines are compared whole, so each expected line must appear exactly, with nothing added
    // after it.
    const QStringList have = EntryText(file).split(QLatin1Char('\n'));
    for (const QString &l : std::as_const(lines))
        QVERIFY2(have.contains(l), qPrintable(file + QStringLiteral(": ") + l));
    // Every program an entry names is in the package and executable.
    static const QRegularExpression exec(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = exec.match(have.join(QLatin1Char('\n')));
    if (m.hasMatch())
        QVERIFY2(QFileInfo(FExtracted + m.captured(1)).isExecutable(), qPrintable(m.captured(1)));
}

void TestPackage::commandsOnPath_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("program");
    // Only the client's command differs from its program name; each tool is linked under its own
    // name.
    QTest::newRow("client") << QStringLiteral("qortessaro") << QStringLiteral("Ventrell");
    for (const char *tool : {"qor-scan", "qor-account", "qor-fetch", "qorlog"})
        QTest::newRow(tool) << QString::fromLatin1(tool) << QString::fromLatin1(tool);
}

void TestPackage::commandsOnPath()
{
    // The link in /usr/bin names the program in the program folder, which answers
    // --version and --help without a display, and the command has its manual page.
    QFETCH(QString, command);
    QFETCH(QString, program);
    const QString entry = QStringLiteral("./usr/bin/") + command;
    QVERIFY2(FLinks.contains(entry), qPrintable(entry));
    // Absolute and relative links both pass, since LinkTarget reduces either form to a path
    // relative to the root.
    QCOMPARE(LinkTarget(entry), kFolder + QLatin1Char('/') + program);
    // The program is run at its resolved place in the extracted tree, not through the link.
    const QString path = FExtracted + QLatin1Char('/') + LinkTarget(entry);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing both display variables means a program that needed a display to answer would fail
    // here.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char *option : {"--version", "--help"}) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(path, {QLatin1String(option)});
        // Each option gets up to 60 seconds before the row fails.
        QVERIFY2(p.waitForFinished(60000), option);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (QByteArray(option) == "--version")
            QCOMPARE(out.trimmed(), command + QLatin1Char(' ') + FVersion);
        else
            QVERIFY2(out.contains(QStringLiteral("usage: ") + command) || out.contains(QStringLiteral("用法: ") + command),
                     qPrintable(out));
    }
    if (program == QLatin1String("Ventrell")) {
        // The package's client carries no tours: their options are refused like any
        // unknown one, before anything starts.
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(path, {QStringLiteral("--screenshot"), QStringLiteral("x.png")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // The refusal must end normally with code 2 and name the option on standard error.
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("Unknown option 'screenshot'")), qPrintable(err));
    }
    // gzip -dc writes the decompressed page to standard output, which Exec captures.
    const Run page = Exec(QStringLiteral("gzip"), {QStringLiteral("-dc"), FExtracted + QStringLiteral("/usr/share/man/man1/")
                                                                             + command + QStringLiteral(".1.gz")});
    QCOMPARE(page.code, 0);
    // The page needs a NAME section and "command - " in it; on failure only its first 400
    // characters are shown.
    QVERIFY2(page.output.contains(QStringLiteral(".SH NAME")) && page.output.contains(command + QStringLiteral(" - ")),
             qPrintable(page.output.left(400)));
}

void TestPackage::lintianFindsNoError()
{
    // --fail-on error makes lintian exit nonzero for errors only, so warnings pass;
    // --no-tag-display-limit prints every tag instead of capping repeated ones.
    const Run r = Exec(QStringLiteral("lintian"),
                       {QStringLiteral("--fail-on"), QStringLiteral("error"), QStringLiteral("--no-tag-display-limit"), FNew});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    // An "E: " line fails the test even when the exit code is 0.
    QVERIFY2(!QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption).match(r.output).hasMatch(),
             qPrintable(r.output));
}

void TestPackage::installUpgradeRemove()
{
    const QString root = FWork.filePath(QStringLiteral("root"));
    // These dpkg database folders, together with the empty status and available files, must exist
    // before dpkg can work on a fresh root.
    for (const char *d : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d)));
    for (const char *f : {"var/lib/dpkg/status", "var/lib/dpkg/available"}) {
        QFile file(root + QLatin1Char('/') + QLatin1String(f));
        // Opening for writing creates the file empty; it closes when file leaves scope at the end
        // of each pass.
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
    // The older client must carry the older version record, so the later check of new records
    // shows that the upgrade replaced it.
    QCOMPARE(pf::ReadVersionRecord(client), kOlderVersion);

    // The upgrade leaves exactly the new package's files, every program with the new version record.
    r = Dpkg(root, {QStringLiteral("--install"), FNew});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    QCOMPARE(installedVersion(), FVersion + QStringLiteral(" ii"));
    // Every program and library is checked, not only the client, so any file left from the older
    // package would show its old record.
    for (const char *program : {"Ventrell", "QorBrowser.so", "Fendrel", "regsvr", "YQ/KavoYQ", "GuardEngineQor.so", "qor-scan",
                                "qor-account", "qor-fetch", "qorlog"})
        QCOMPARE(pf::ReadVersionRecord(root + QLatin1Char('/') + kFolder + QLatin1Char('/') + QLatin1String(program)),
                 FVersion);
    // The expected set is the new package's entries without folders, and without the leading "./"
    // so they match FilesBelow's relative paths; links count as files here.
    QSet<QString> expected;
    for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it)
        if (!it.key().endsWith(QLatin1Char('/')))
            expected.insert(it.key().mid(2));
    // Equal sets mean no file of the older package outlived the upgrade and none of the new one is
    // missing.
    QCOMPARE(FilesBelow(root), expected);

    // Removing keeps only the configuration file (the companion's autostart entry)...
    r = Dpkg(root, {QStringLiteral("--remove"), QStringLiteral("qortessaro")});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    QCOMPARE(installedVersion(), FVersion + QStringLiteral(" rc"));
    QCOMPARE(FilesBelow(root), QSet<QString>{QStringLiteral("etc/xdg/autostart/qortessaro-companion.desktop")});
    // The program folder goes with its parent once both are empty.
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/opt/Qor")));
    // ...and purging removes that as well: no launcher, menu entry or record is left.
    r = Dpkg(root, {QStringLiteral("--purge"), QStringLiteral("qortessaro")});
    QVERIFY2(r.code == 0, qPrintable(r.output));
    QCOMPARE(FilesBelow(root), QSet<QString>());
    // Purging also removes the shared folders the package had created.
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
    // Only a root run switches to an ordinary user with a private session; otherwise the client
    // runs as the current user with the host's runtime folder.
    const bool asNobody = ::geteuid() == 0;
    const uid_t user = qortest::OrdinaryUser();
    const QString dataHome = FWork.filePath(QStringLiteral("home/.local/share"));
    QString runtime = pf::RuntimeFolder();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The extracted /usr/share comes first in the data path, so the package's own desktop entries
    // and records are found before the host's.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), FExtracted + QStringLiteral("/usr/share:/usr/share"));
    if (asNobody) {
        const QString home = FWork.filePath(QStringLiteral("home"));
        runtime = FWork.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(dataHome));
        QVERIFY(QDir().mkpath(runtime));
        // Others get execute on the work folder so the ordinary user can reach the folders below
        // it.
        QVERIFY(QFile::setPermissions(FWork.path(), QFile::permissions(FWork.path()) | QFileDevice::ExeOther));
        // The runtime folder is made owner-only, as XDG runtime folders are expected to be, before
        // it is handed to the user.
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
    // Waits up to 180 seconds for the client's local socket but stops early if the client exits,
    // so the next line can report that case.
    QTRY_VERIFY_WITH_TIMEOUT(qortest::ClientListens(runtime, user) || p.state() == QProcess::NotRunning, 180000);
    QVERIFY2(p.state() == QProcess::Running, "the client ended on start");
    // Collects the pid of every running process whose executable matches the given path.
    auto pids = [](const QString &path) {
        QList<qint64> found;
        for (const pf::ProcessInfo &i : pf::ListProcesses())
            if (pf::ProcessMatchesPath(i, path))
                found << i.pid;
        return found;
    };
    // The companion is looked up by its path in the extracted folder, so finding it shows it was
    // started from there.
    QTRY_VERIFY_WITH_TIMEOUT(!pids(companion).isEmpty(), 60000);
    // The pages it unpacked on start lie in its folder, or in the user's own when the
    // folder is not theirs.
    const QString pages = asNobody ? dataHome + QStringLiteral("/Qor/QorOrvik/report") : folder + QStringLiteral("/report");
    // A non-empty check.html shows the pages were unpacked into a folder this user may write.
    QVERIFY2(QFileInfo(pages + QStringLiteral("/check.html")).size() > 0, qPrintable(pages));
    if (asNobody)
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/report")));
    p.terminate();
    // If terminate goes unanswered for 60 seconds the client is killed, and the check passes only
    // if that ends it within 10 seconds.
    QVERIFY(p.waitForFinished(60000) || (p.kill(), p.waitForFinished(10000)));
    // The companion was not started by this QProcess, so it is ended by pid.
    for (const qint64 pid : pids(companion))
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    // Both must be gone by path within 30 seconds, so no process of this test outlives it.
    QTRY_VERIFY_WITH_TIMEOUT(pids(client).isEmpty() && pids(companion).isEmpty(), 30000);
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
