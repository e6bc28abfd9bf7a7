// SPDX-License-Identifier: GPL-2.0-or-later
// Platform layer against temporary HOME and XDG folders.

#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "platform/Platform.h"
#include "platform/PrivateRuntime.h"
#include "platform/Process.h"
#include "platform/VersionRecord.h"
#include "tests/support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <thread>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using qortest::CopyOfSleep;

using namespace qor::platform;

namespace {

// Gives an empty array when the file cannot be opened, so the tests treat a missing file and an
// empty file alike; the expected "no file" results are written as an empty QByteArray for this
// reason.
QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any earlier content. If a check fails here, only this helper returns; the failure is
// still recorded for the running test, but the caller carries on.
void WriteAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Grows the buffer with zero bytes when the value would end past its end, then copies the raw
// bytes of v in the machine's own byte order. Anything the buffer already held beyond at + sizeof
// v is left as it was.
template <typename T>
void Put(QByteArray &buf, qsizetype at, const T &v)
{
    if (buf.size() < at + qsizetype(sizeof v))
        buf.resize(at + qsizetype(sizeof v), '\0');
    std::memcpy(buf.data() + at, &v, sizeof v);
}

// Works like Put for a run of bytes: the buffer is zero-extended to at least at + bytes.size(),
// then the bytes are copied in place.
void PutBytes(QByteArray &buf, qsizetype at, const QByteArray &bytes)
{
    if (buf.size() < at + bytes.size())
        buf.resize(at + bytes.size(), '\0');
    std::memcpy(buf.data() + at, bytes.constData(), size_t(bytes.size()));
}

// Appends one ELF note (header, name and descriptor padded to 4) to buf.
void AppendNote(QByteArray &buf, const QByteArray &name, quint32 type, const QByteArray &desc, quint32 descsz)
{
    // namesz counts the terminating NUL, so "GNU" gives 4 and "QorVer" gives 7. The name is then
    // padded to 8 bytes. descsz is written as given, whatever the length of desc.
    const quint32 hdr[3] = {quint32(name.size() + 1), descsz, type};
    QByteArray n = name;
    n.append('\0');
    while (n.size() % 4)
        n.append('\0');
    QByteArray d = desc.left(descsz);
    d.resize(descsz, '\0');
    while (d.size() % 4)
        d.append('\0');
    buf.append(reinterpret_cast<const char *>(hdr), sizeof hdr);
    buf.append(n);
    buf.append(d);
}

// A minimal relocatable-looking ELF file with a section string table and one note section.
template <typename Ehdr, typename Shdr>
QByteArray MakeElf(unsigned char cls, const QByteArray &sectionName, const QByteArray &noteName,
                   const QByteArray &version, bool leadingNote)
{
    QByteArray out;
    // String table layout: offset 0 is the empty name, ".shstrtab" starts at offset 1, and
    // sectionName starts at offset 11. The section headers below refer to these offsets through
    // sh_name 1 and 11.
    const QByteArray strtab = QByteArray("\0.shstrtab\0", 11) + sectionName + QByteArray("\0", 1);
    // The string table sits right after the ELF header, which is written last once the section
    // header offset is known.
    const qsizetype strOff = sizeof(Ehdr);
    PutBytes(out, strOff, strtab);
    // Notes start at the next multiple of 8. For the 64-bit default, 64 header bytes plus a
    // 29-byte table end at 93, so noteOff is 96.
    qsizetype noteOff = (out.size() + 7) & ~qsizetype(7);
    QByteArray notes;
    // The optional leading note makes a reader step over a foreign note before it reaches the
    // version note.
    if (leadingNote)
        AppendNote(notes, "GNU", 3, QByteArray(20, 'x'), 20);
    // The version note always gets a 32-byte descriptor, so a version of up to 31 characters still
    // ends with a NUL.
    AppendNote(notes, noteName, 0x514f5256u, version, 32);
    PutBytes(out, noteOff, notes);
    // The section header table is also aligned to 8. With only the version note (12 + 8 + 32 = 52
    // bytes) starting at 96, it begins at 152.
    const qsizetype shOff = (out.size() + 7) & ~qsizetype(7);

    // Zero-initialised, so every field not set below, such as the program header fields, stays 0.
    Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = cls;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    // A relocatable type has no program headers, so only the section table describes the file.
    eh.e_type = ET_REL;
    eh.e_machine = cls == ELFCLASS64 ? EM_X86_64 : EM_386;
    eh.e_version = EV_CURRENT;
    eh.e_shoff = shOff;
    eh.e_ehsize = sizeof(Ehdr);
    eh.e_shentsize = sizeof(Shdr);
    // Three entries: index 0 is the reserved null section, 1 is the section name table (also named
    // by e_shstrndx), and 2 is the note section.
    eh.e_shnum = 3;
    eh.e_shstrndx = 1;
    // The header goes in last. The buffer already reaches past its 64 or 52 bytes, so Put only
    // overwrites and does not resize.
    Put(out, 0, eh);

    // sh[0] stays all zero, as the null section must.
    Shdr sh[3] = {};
    sh[1].sh_name = 1;
    sh[1].sh_type = SHT_STRTAB;
    sh[1].sh_offset = strOff;
    sh[1].sh_size = strtab.size();
    sh[1].sh_addralign = 1;
    // Offset 11 in the string table is where sectionName begins, so changing sectionName renames
    // this section.
    sh[2].sh_name = 11;
    sh[2].sh_type = SHT_NOTE;
    sh[2].sh_offset = noteOff;
    sh[2].sh_size = notes.size();
    sh[2].sh_addralign = 4;
    // Each header is placed at shOff + i * sizeof(Shdr). This table is what the "bad section name"
    // and "section beyond the file" rows later patch in place.
    for (int i = 0; i < 3; ++i)
        Put(out, shOff + i * qsizetype(sizeof(Shdr)), sh[i]);
    return out;
}

// The defaults build the well-formed case. The section and note-name parameters let rows swap in a
// wrong section name or note owner.
QByteArray Elf64(const QByteArray &version, bool leading = false, const QByteArray &section = ".note.qor.version",
                 const QByteArray &noteName = "QorVer")
{
    return MakeElf<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, section, noteName, version, leading);
}

QByteArray Elf32(const QByteArray &version, bool leading = false)
{
    return MakeElf<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, ".note.qor.version", "QorVer", version, leading);
}

// Fills only name and program; every other Launcher field keeps its default.
Launcher MakeLauncher(const QString &name, const QString &program)
{
    Launcher l;
    l.name = name;
    l.program = program;
    return l;
}

// qWaitFor keeps processing events while it polls cond. It returns cond's last result when the
// limit (5 s by default) runs out.
bool WaitFor(const std::function<bool()> &cond, int ms = 5000)
{
    return QTest::qWaitFor(cond, ms);
}

} // namespace

// Runs the platform functions against folders inside one temporary root. HOME and the XDG
// variables point there, so nothing touches the real user's files. The environment is process-wide
// and shared by all tests. A test that changes it restores the fixture values before its first
// comparison, so a failure cannot leave later tests with a wrong environment.
class TestPlatform : public QObject {
    Q_OBJECT

    QTemporaryDir FRoot;
    // The fixture's HOME and XDG folders, all below FRoot, which removes them when the test object
    // is destroyed.
    QString FHome, FData, FConfig, FCache, FRuntime;

private slots:
    void initTestCase()
    {
        // Every path below depends on the temporary root, so the run stops here if it could not be
        // created.
        QVERIFY(FRoot.isValid());
        FHome = FRoot.filePath(QStringLiteral("home"));
        FData = FRoot.filePath(QStringLiteral("data"));
        FConfig = FRoot.filePath(QStringLiteral("config"));
        FCache = FRoot.filePath(QStringLiteral("cache"));
        FRuntime = FRoot.filePath(QStringLiteral("run"));
        for (const QString &d : {FHome, FData, FConfig, FCache, FRuntime})
            QVERIFY(QDir().mkpath(d));
        ::chmod(QFile::encodeName(FRuntime).constData(), 0700);
        // Set before any platform call, so every folder query in the tests resolves inside FRoot.
        qputenv("HOME", FHome.toLocal8Bit());
        qputenv("XDG_DATA_HOME", FData.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", FConfig.toLocal8Bit());
        qputenv("XDG_CACHE_HOME", FCache.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", FRuntime.toLocal8Bit());
    }

    // ---- folders ----

    // A folder its user may write keeps the program's files; anything else (here a
    // folder that is not there) sends them to the user's own, private data folder.
    void userDataFolder()
    {
        // A writable, existing folder is returned as is with a trailing slash added, with or
        // without the list of file names and whether or not the caller already ended it with a
        // slash.
        const QString program = FRoot.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(program));
        QCOMPARE(UserDataFolderFor(program, {QStringLiteral("KX.ini")}), program + QLatin1Char('/'));
        QCOMPARE(UserDataFolderFor(program + QLatin1Char('/')), program + QLatin1Char('/'));
        const QString own = FData + QStringLiteral("/Qor/QorOrvik");
        // Guards the next check: the own folder must be created by the call itself, not by an
        // earlier run.
        QVERIFY(!QFileInfo::exists(own));
        QCOMPARE(UserDataFolderFor(FRoot.filePath(QStringLiteral("gone"))), own + QLatin1Char('/'));
        QVERIFY(QFileInfo(own).isDir());
        // The current-user bits are masked out, leaving the owner, group and other bits. These
        // must equal owner rwx alone, that is mode 0700.
        QCOMPARE(QFileInfo(own).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Removed again, so a later run can check once more that the call creates it.
        QVERIFY(QDir(own).removeRecursively());
    }

    void copyFileIfAbsent_data()
    {
        // Three rows: a fresh copy, an existing destination left untouched (no copy), and a
        // missing source (no copy, no destination).
        QTest::addColumn<bool>("sourceThere");
        QTest::addColumn<QByteArray>("destBefore"); // none when empty
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QByteArray>("destAfter");
        QTest::newRow("copied") << true << QByteArray() << true << QByteArray("seed");
        QTest::newRow("user's copy kept") << true << QByteArray("mine") << false << QByteArray("mine");
        QTest::newRow("no source") << false << QByteArray() << false << QByteArray();
    }

    void copyFileIfAbsent()
    {
        QFETCH(bool, sourceThere);
        QFETCH(QByteArray, destBefore);
        QFETCH(bool, copied);
        QFETCH(QByteArray, destAfter);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source.ini"));
        const QString dest = dir.filePath(QStringLiteral("dest.ini"));
        if (sourceThere)
            WriteAll(source, "seed");
        if (!destBefore.isEmpty())
            WriteAll(dest, destBefore);
        // The return value reports whether a copy was made, not whether the destination exists
        // afterwards; in the "user's copy kept" row it is false although dest exists.
        QCOMPARE(CopyFileIfAbsent(source, dest), copied);
        QCOMPARE(ReadAll(dest), destAfter);
        // A new copy is owner read and write only (0600), whatever mode the source had.
        if (copied)
            QCOMPARE(QFileInfo(dest).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Nothing is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), int(sourceThere) + int(!destAfter.isEmpty()));
    }

    void folders()
    {
        // The program folder ends with a slash but the program file does not. The XDG base folders
        // come back without a slash, while the Qor subfolders below end with one.
        QCOMPARE(ProgramFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        QCOMPARE(ProgramFile(), QCoreApplication::applicationFilePath());
        QCOMPARE(DataHome(), FData);
        QCOMPARE(ConfigHome(), FConfig);
        QCOMPARE(CacheHome(), FCache);
        QCOMPARE(RuntimeFolder(), FRuntime);
        QCOMPARE(ApplicationsFolder(), FData + QStringLiteral("/applications"));
        QCOMPARE(AutostartFolder(), FConfig + QStringLiteral("/autostart"));
        // The cache subfolder is named after the running executable, here tst_platform.
        QCOMPARE(HtmlCacheFolder(), FCache + QStringLiteral("/Qor/HtmlCache/tst_platform/"));
        QCOMPARE(ComponentRecordsFolder(), FData + QStringLiteral("/Qor/components/"));
        // root gets the system-wide /opt, and any other user gets a folder below HOME.
        QCOMPARE(ProgramFilesFolder(),
                 ::geteuid() == 0 ? QStringLiteral("/opt") : FHome + QStringLiteral("/.local/opt"));
    }

    void xdgFallbacks()
    {
        // Unset or relative XDG variables fall back to the defaults below HOME.
        qputenv("XDG_DATA_HOME", "relative/path");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        // The results are captured before the environment is restored. A failing QCOMPARE returns
        // at once, and leaving these variables changed would break every later test.
        const QString data = DataHome(), config = ConfigHome(), runtime = RuntimeFolder();
        qputenv("XDG_DATA_HOME", FData.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", FConfig.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", FRuntime.toLocal8Bit());
        QCOMPARE(data, FHome + QStringLiteral("/.local/share"));
        QCOMPARE(config, FHome + QStringLiteral("/.config"));
        // The runtime folder has no default below HOME, so without XDG_RUNTIME_DIR it is empty.
        QVERIFY(runtime.isEmpty());
    }

    void desktopFolder()
    {
        // With no user-dirs.dirs in the config folder, the default is HOME/Desktop.
        QCOMPARE(DesktopFolder(), FHome + QStringLiteral("/Desktop"));
        const QString dirs = FConfig + QStringLiteral("/user-dirs.dirs");
        // $HOME inside the quoted value is expanded to the fixture HOME, and non-ASCII folder
        // names pass through unchanged.
        WriteAll(dirs, "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n");
        const QString configured = DesktopFolder();
        // Removed before comparing, so a failure cannot leave the setting in place for later
        // tests.
        QFile::remove(dirs);
        QCOMPARE(configured, FHome + QStringLiteral("/Arbeitsfläche"));
    }

    void volumeSerial()
    {
        const QString serial = VolumeSerial();
        // Exactly eight upper-case hexadecimal digits; the second call must return the same text.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(serial).hasMatch(), qPrintable(serial));
        QCOMPARE(VolumeSerial(), serial);
    }

    // ---- launchers ----

    void launcherExec_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("url");
        QTest::addColumn<QString>("exec");
        // The program is always quoted, even with no blank in it. The url flag appends %u as the
        // field for the URL being opened.
        QTest::newRow("plain") << "/opt/Qor/Ventrell" << QStringList() << false << "\"/opt/Qor/Ventrell\"";
        QTest::newRow("url") << "/opt/Qor/Ventrell" << QStringList() << true << "\"/opt/Qor/Ventrell\" %u";
        QTest::newRow("blank in path") << "/home/u/My Apps/Ventrell" << QStringList() << false
                                       << "\"/home/u/My Apps/Ventrell\"";
        // Inside quotes ", `, $ and \ take a backslash; then every backslash is doubled for
        // the string value.
        QTest::newRow("reserved") << "/opt/a\"b$c`d\\e" << QStringList() << false
                                  << "\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\"";
        // Every % is doubled, in the program path and in the arguments alike. In "/opt/100%/x" and
        // "50%" each single % becomes %%.
        QTest::newRow("percent") << "/opt/100%/x" << QStringList{QStringLiteral("50%")} << false
                                 << "\"/opt/100%%/x\" 50%%";
        // Arguments are quoted only when needed: "-a" stays bare, "b c" is quoted for its blank,
        // and an empty argument becomes "" so it is not lost.
        QTest::newRow("args") << "/opt/x" << QStringList{QStringLiteral("-a"), QStringLiteral("b c"), QString()}
                              << false << "\"/opt/x\" -a \"b c\" \"\"";
        QTest::newRow("chinese") << "/opt/安全/卫士" << QStringList() << false << "\"/opt/安全/卫士\"";
    }

    void launcherExec()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(bool, url);
        QFETCH(QString, exec);
        QCOMPARE(LauncherExec(program, args, url), exec);
    }

    void launcherFile()
    {
        const QString folder = FRoot.filePath(QStringLiteral("launchers"));
        QVERIFY(QDir().mkpath(folder));
        Launcher l;
        // The name carries a line break that, written raw, would add a key "X=1".
        l.name = QStringLiteral("QorTessaro\nX=1");
        l.program = QStringLiteral("/opt/Qor/Ventrell");
        l.workingFolder = QStringLiteral("/opt/Qor");
        l.icon = QStringLiteral("/opt/Qor/Ventrell.png");
        const QString file = folder + QStringLiteral("/a.desktop");
        // The third argument asks for the file to be made executable, as the isExecutable check
        // below confirms; with false it is not.
        QVERIFY(WriteLauncher(file, l, true));
        const QStringList lines = QString::fromUtf8(ReadAll(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The group header must be the first non-empty line.
        QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        // A line break in a value must not start a new key.
        QVERIFY(lines.contains(QStringLiteral("Name=QorTessaro\\nX=1")));
        QVERIFY(!lines.contains(QStringLiteral("X=1")));
        QVERIFY(lines.contains(QStringLiteral("Exec=\"/opt/Qor/Ventrell\"")));
        QVERIFY(lines.contains(QStringLiteral("Path=/opt/Qor")));
        QVERIFY(lines.contains(QStringLiteral("Icon=/opt/Qor/Ventrell.png")));
        QVERIFY(QFileInfo(file).isExecutable());

        const QString plain = folder + QStringLiteral("/b.desktop");
        QVERIFY(WriteLauncher(plain, l, false));
        QVERIFY(!QFileInfo(plain).isExecutable());
        // A launcher without a program is refused, and no file is written for it.
        l.program.clear();
        QVERIFY(!WriteLauncher(folder + QStringLiteral("/c.desktop"), l));
        // The parent folder "missing" does not exist, and WriteLauncher does not create it, so the
        // write fails.
        QVERIFY(!WriteLauncher(FRoot.filePath(QStringLiteral("missing/d.desktop")), MakeLauncher(QStringLiteral("n"), QStringLiteral("/x"))));
    }

    void programIcon()
    {
        const QString folder = FRoot.filePath(QStringLiteral("icons"));
        QVERIFY(QDir().mkpath(folder));
        const QString prog = folder + QStringLiteral("/Ventrell");
        // With no icon file beside the program, the result is empty.
        QVERIFY(ProgramIcon(prog, 0).isEmpty());
        WriteAll(prog + QStringLiteral(".png"), "png");
        WriteAll(prog + QStringLiteral("-1.svg"), "svg");
        // Index 0 takes the plain name.png. Index 1 takes name-1.svg. Index 2 has no name-2 file,
        // so it falls back to name.png.
        QCOMPARE(ProgramIcon(prog, 0), prog + QStringLiteral(".png"));
        QCOMPARE(ProgramIcon(prog, 1), prog + QStringLiteral("-1.svg"));
        QCOMPARE(ProgramIcon(prog, 2), prog + QStringLiteral(".png"));
    }

    // ---- program groups ----

    void programGroup()
    {
        const QString group = QStringLiteral("Qor Tessaro");
        // The group folder is a subfolder of the applications folder named after the group, blanks
        // included.
        const QString folder = ProgramGroupFolder(group);
        QCOMPARE(folder, FData + QStringLiteral("/applications/Qor Tessaro"));
        QVERIFY(QDir().mkpath(folder));
        const Launcher l = MakeLauncher(QStringLiteral("QorTessaro"), QStringLiteral("/opt/Qor/Ventrell"));
        QVERIFY(WriteLauncher(folder + QStringLiteral("/QorTessaro.desktop"), l));
        QVERIFY(WriteLauncher(folder + QStringLiteral("/卸载.desktop"), l));
        // Builds the .directory and .menu files from the launchers now in the group folder, so it
        // must run after they are written.
        QVERIFY(UpdateProgramGroupMenu(group));

        const QString directory = ProgramGroupDirectoryFile(group);
        const QString menu = ProgramGroupMenuFile(group);
        QCOMPARE(directory, FData + QStringLiteral("/desktop-directories/Qor Tessaro.directory"));
        QCOMPARE(menu, FConfig + QStringLiteral("/menus/applications-merged/Qor Tessaro.menu"));
        const QString dirText = QString::fromUtf8(ReadAll(directory));
        QVERIFY(dirText.contains(QStringLiteral("Type=Directory\n")));
        QVERIFY(dirText.contains(QStringLiteral("Name=Qor Tessaro\n")));

        QDomDocument doc;
        QVERIFY(doc.setContent(ReadAll(menu)));
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("Menu"));
        QCOMPARE(root.firstChildElement(QStringLiteral("Name")).text(), QStringLiteral("Applications"));
        const QDomElement sub = root.firstChildElement(QStringLiteral("Menu"));
        QCOMPARE(sub.firstChildElement(QStringLiteral("Name")).text(), group);
        QCOMPARE(sub.firstChildElement(QStringLiteral("Directory")).text(), QStringLiteral("Qor Tessaro.directory"));
        QStringList files;
        const QDomNodeList names = sub.firstChildElement(QStringLiteral("Include")).elementsByTagName(QStringLiteral("Filename"));
        for (int i = 0; i < names.size(); ++i)
            files << names.at(i).toElement().text();
        files.sort();
        QCOMPARE(files, (QStringList{QStringLiteral("Qor Tessaro-QorTessaro.desktop"), QStringLiteral("Qor Tessaro-卸载.desktop")}));

        // Removal deletes the group folder, its .directory file and its .menu file, but keeps the
        // applications folder that holds the group.
        QVERIFY(RemoveProgramGroup(group));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(directory));
        QVERIFY(!QFileInfo::exists(menu));
        QVERIFY(QFileInfo(ApplicationsFolder()).isDir());
        // Removing a group with nothing left still reports success.
        QVERIFY(RemoveProgramGroup(group));   // nothing left to remove
    }

    void programGroupNames_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("valid");
        // Non-ASCII names are valid. Empty names, "." and "..", and names with a slash or a line
        // break are rejected, so a group can never reach outside the applications folder.
        QTest::newRow("plain") << "QorTessaro" << true;
        QTest::newRow("chinese") << "Qor安全卫士" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dotdot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("escape") << "../../x" << false;
        QTest::newRow("newline") << "a\nb" << false;
    }

    void programGroupNames()
    {
        QFETCH(QString, group);
        QFETCH(bool, valid);
        QCOMPARE(IsValidGroupName(group), valid);
        // An invalid name yields an empty folder path rather than a path that only looks safe.
        QCOMPARE(ProgramGroupFolder(group).isEmpty(), !valid);
        if (!valid) {
            // Every operation on an invalid name fails, so nothing is created or deleted for it.
            QVERIFY(!RemoveProgramGroup(group));
            QVERIFY(!UpdateProgramGroupMenu(group));
        }
    }

    // ---- autostart ----

    void autostart()
    {
        const QString name = QStringLiteral("Qor防御");
        const QString program = QStringLiteral("/opt/Qor/Qor Orvik/Fendrel");
        // The autostart file is named after the entry name, with .desktop appended, in the
        // autostart folder.
        QCOMPARE(AutostartFile(name), FConfig + QStringLiteral("/autostart/Qor防御.desktop"));
        QVERIFY(!AutostartExists(name));
        // Removing an entry that does not exist still reports success.
        QVERIFY(RemoveAutostart(name));
        QVERIFY(CreateAutostart(name, program));
        QVERIFY(AutostartExists(name));
        const QStringList lines = QString::fromUtf8(ReadAll(AutostartFile(name))).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("Exec=\"/opt/Qor/Qor Orvik/Fendrel\"")));
        QVERIFY(lines.contains(QStringLiteral("Name=Qor防御")));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(RemoveAutostart(name));
        QVERIFY(!AutostartExists(name));
        // A name containing ".." is refused, so an autostart file cannot be written outside the
        // autostart folder.
        QVERIFY(!CreateAutostart(QStringLiteral("../evil"), program));
        // An empty program is refused, as with WriteLauncher.
        QVERIFY(!CreateAutostart(name, QString()));
    }

    // ---- URL schemes ----

    void urlScheme()
    {
        const QString list = FConfig + QStringLiteral("/mimeapps.list");
        // A mimeapps.list with other groups and an old default for the scheme. Registering must
        // replace only that one entry.
        WriteAll(list, "[Added Associations]\ntext/html=firefox.desktop;\n\n"
                       "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/kavo=old.desktop;\n"
                       "x-scheme-handler/mailto=thunderbird.desktop;\n\n[Removed Associations]\nimage/png=gimp.desktop;\n");
        const QString program = QStringLiteral("/opt/Qor/My Qor/Ventrell");
        // The scheme is registered in mixed case; the launcher's MimeType and the list entry use
        // it in lower case.
        QVERIFY(RegisterUrlScheme(QStringLiteral("Kavo"), program));
        const QString launcher = UrlSchemeLauncherFile(QStringLiteral("Kavo"));
        QCOMPARE(QFileInfo(launcher).path(), FData + QStringLiteral("/applications"));
        const QStringList lines = QString::fromUtf8(ReadAll(launcher)).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("MimeType=x-scheme-handler/kavo;")));
        QVERIFY(lines.contains(QStringLiteral("Exec=\"/opt/Qor/My Qor/Ventrell\" %u")));
        QVERIFY(lines.contains(QStringLiteral("NoDisplay=true")));
        // The default handler is the launcher's file name, which replaced old.desktop.
        QCOMPARE(DefaultUrlSchemeHandler(QStringLiteral("kavo")), QFileInfo(launcher).fileName());

        // Registering again changes nothing; other entries stay as they were.
        QVERIFY(RegisterUrlScheme(QStringLiteral("kavo"), program));
        const QString text = QString::fromUtf8(ReadAll(list));
        QCOMPARE(text.count(QStringLiteral("x-scheme-handler/kavo=")), 1);
        QVERIFY(text.contains(QStringLiteral("[Added Associations]\ntext/html=firefox.desktop;\n")));
        QVERIFY(text.contains(QStringLiteral("x-scheme-handler/mailto=thunderbird.desktop;\n")));
        QVERIFY(text.contains(QStringLiteral("[Removed Associations]\nimage/png=gimp.desktop;\n")));
        QCOMPARE(DefaultUrlSchemeHandler(QStringLiteral("mailto")), QStringLiteral("thunderbird.desktop"));

        // Unregistering deletes the launcher and the scheme's default entry, and keeps the other
        // schemes and groups.
        QVERIFY(UnregisterUrlScheme(QStringLiteral("kavo")));
        QVERIFY(!QFileInfo::exists(launcher));
        QVERIFY(DefaultUrlSchemeHandler(QStringLiteral("kavo")).isEmpty());
        QCOMPARE(DefaultUrlSchemeHandler(QStringLiteral("mailto")), QStringLiteral("thunderbird.desktop"));
        QVERIFY(QString::fromUtf8(ReadAll(list)).contains(QStringLiteral("text/html=firefox.desktop;")));

        // Without any mimeapps.list the group is created.
        QFile::remove(list);
        // The expected text shows the launcher file is named qor-<lower-case
        // scheme>-handler.desktop. Only the group that is needed is written.
        QVERIFY(RegisterUrlScheme(QStringLiteral("kavo"), program));
        QCOMPARE(QString::fromUtf8(ReadAll(list)),
                 QStringLiteral("[Default Applications]\nx-scheme-handler/kavo=qor-kavo-handler.desktop;\n"));
    }

    void urlSchemeNames_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("valid");
        // A valid scheme starts with a letter, followed by letters, digits, "+", "-" or ".";
        // "web+qor-1.x" passes for this reason. Blanks, slashes, line breaks and "=" are refused.
        QTest::newRow("word") << "Kavo" << true;
        QTest::newRow("with digits and signs") << "web+qor-1.x" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading digit") << "1abc" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("path") << "../x" << false;
        QTest::newRow("newline") << "a\nb" << false;
        QTest::newRow("equals") << "a=b" << false;
    }

    void urlSchemeNames()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, valid);
        QCOMPARE(IsValidUrlScheme(scheme), valid);
        // An invalid scheme must not write a launcher or a list entry.
        if (!valid)
            QVERIFY(!RegisterUrlScheme(scheme, QStringLiteral("/opt/x")));
    }

    // ---- processes ----

    void terminateByNameAndPath()
    {
        // Two copies of sleep with the same long (beyond the kernel's short name) unique name
        // in two folders.
        const QString name = QStringLiteral("qor-sleeper-%1-platform").arg(::getpid());
        // CopyOfSleep puts a copy of the sleep program under the given name in each folder, so
        // both processes share one name and differ only by path.
        const QString a = CopyOfSleep(FRoot.filePath(QStringLiteral("procA")), name);
        const QString b = CopyOfSleep(FRoot.filePath(QStringLiteral("procB")), name);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // The name is unique to this test process, so no process can match it before these two
        // start.
        QVERIFY(!IsProcessRunning(name));
        QProcess pa, pb;
        pa.start(a, {QStringLiteral("300")});
        pb.start(b, {QStringLiteral("300")});
        QVERIFY(pa.waitForStarted());
        QVERIFY(pb.waitForStarted());
        // Waited for rather than checked once, since the process list can lag behind
        // waitForStarted.
        QVERIFY(WaitFor([&] { return IsProcessRunning(name); }));
        // Name matching ignores case, and the long name is matched in full rather than by the
        // kernel's short name.
        QVERIFY(IsProcessRunning(name.toUpper()));
        QVERIFY(IsProcessRunning(a));   // the full path matches too

        int seen = 0;
        // ListProcesses reports the full path, the program's file name and whether the current
        // user owns it; exactly one entry may carry pa's pid.
        for (const ProcessInfo &p : ListProcesses()) {
            if (p.pid == pa.processId()) {
                QCOMPARE(p.path, a);
                QCOMPARE(p.imageName, name);
                QVERIFY(p.ownedByUser);
                ++seen;
            }
        }
        QCOMPARE(seen, 1);

        // The path is matched ignoring case. Only the process from folder A dies, and the
        // same-named copy in B keeps running.
        QCOMPARE(TerminateProcessesByPath(a.toUpper()), 1);
        QVERIFY(pa.waitForFinished(10000));
        // CrashExit shows the process was ended by a signal, not by exiting on its own.
        QCOMPARE(pa.exitStatus(), QProcess::CrashExit);
        QCOMPARE(pb.state(), QProcess::Running);
        QVERIFY(IsProcessRunning(name));

        // Returns the number of processes ended; pa is gone already, so only pb counts.
        QCOMPARE(TerminateProcessesByName(name), 1);
        QVERIFY(pb.waitForFinished(10000));
        QVERIFY(WaitFor([&] { return !IsProcessRunning(name); }));
        // With no match left, nothing is ended and the count is 0.
        QCOMPARE(TerminateProcessesByName(name), 0);
    }

    // The wait for processes ends with them: one still running after the
    // limit says so, two that end (one ended from outside, one by itself) are
    // waited for without a limit; ended or unknown ones need no waiting.
    void waitProcessesEnd()
    {
        const QString exe = CopyOfSleep(FRoot.filePath(QStringLiteral("procW")),
                                        QStringLiteral("qor-waited-%1").arg(::getpid()));
        QVERIFY(!exe.isEmpty());
        QProcess killed, ending;
        killed.start(exe, {QStringLiteral("300")});
        QVERIFY(killed.waitForStarted());
        // A process still running when the 200 ms limit runs out makes the wait report false and
        // leaves the process running.
        QVERIFY(!WaitProcessesEnd({killed.processId()}, 200));
        QCOMPARE(killed.state(), QProcess::Running);

        ending.start(exe, {QStringLiteral("0.5")});
        QVERIFY(ending.waitForStarted());
        // The SIGKILL comes from another thread while WaitProcessesEnd may already be waiting, so
        // the wait must notice a process ended from outside.
        std::thread killer([pid = killed.processId()] { ::kill(pid_t(pid), SIGKILL); });
        // -1 means no time limit; the call returns only after both processes have ended.
        QVERIFY(WaitProcessesEnd({killed.processId(), ending.processId()}, -1));
        killer.join();
        QVERIFY(killed.waitForFinished(10000));
        QVERIFY(ending.waitForFinished(10000));
        QCOMPARE(ending.exitStatus(), QProcess::NormalExit);

        // An empty list needs no waiting and succeeds.
        QVERIFY(WaitProcessesEnd({}, -1));
        QVERIFY(WaitProcessesEnd({ending.processId(), 0}, -1)); // gone (reaped) already
    }

    void neverTerminatesItself()
    {
        // Matching the test program's own name or path must not end this process.
        const QString me = QFileInfo(ProgramFile()).fileName();
        QVERIFY(IsProcessRunning(me));
        QCOMPARE(TerminateProcessesByName(me), 0);
        QCOMPARE(TerminateProcessesByPath(ProgramFile()), 0);
        QVERIFY(!TerminateProcess(CurrentProcessId()));
        // pid 0 and -1 are refused; kill() would treat them as the process group and as every
        // process this user can signal.
        QVERIFY(!TerminateProcess(0));
        QVERIFY(!TerminateProcess(-1));
    }

    void othersProcessesAreSpared()
    {
        // Under root, pid 1 belongs to the same user, so the check would not test anything.
        if (::geteuid() == 0)
            QSKIP("every process belongs to root here");
        // Process 1 belongs to root, so a non-root caller may not end it.
        QVERIFY(!TerminateProcess(1));
    }

    void startDetached()
    {
        // The folder name contains a blank, so the working folder and the argument list are
        // checked with a path that a shell would split.
        const QString folder = FRoot.filePath(QStringLiteral("detached dir"));
        const QString name = QStringLiteral("qor-detached-%1").arg(::getpid());
        const QString exe = CopyOfSleep(folder, name);
        QVERIFY(!exe.isEmpty());
        // Returns the new pid; for a program that cannot be started it returns 0.
        const qint64 pid = StartDetached(exe, {QStringLiteral("120")});
        QVERIFY(pid > 0);
        QVERIFY(WaitFor([&] { return IsProcessRunning(name); }));
        // Runs in its own folder, with the argument as given (no shell in between).
        const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
        QCOMPARE(cwd, folder);
        const QByteArray cmdline = ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // /proc/<pid>/cmdline separates the arguments with NUL and ends with one, so the expected
        // bytes are the path, NUL, "120" and NUL.
        QCOMPARE(cmdline, exe.toLocal8Bit() + QByteArray("\0" "120" "\0", 5));
        QVERIFY(TerminateProcess(pid));
        QVERIFY(WaitFor([&] { return !IsProcessRunning(name); }));
        QCOMPARE(StartDetached(FRoot.filePath(QStringLiteral("no-such-program"))), 0);
    }

    // ---- single-instance lock ----

    void lockInProcess()
    {
        const QString name = QStringLiteral("QorKavo_MUTEX");
        // The lock file is named after the lock name plus .lock, in the private runtime folder.
        QCOMPARE(InstanceLock::LockFile(name), FRuntime + QStringLiteral("/QorKavo_MUTEX.lock"));
        InstanceLock a(name), b(name), other(QStringLiteral("Other"));
        QVERIFY(a.TryAcquire());
        // Acquiring again through the same object succeeds.
        QVERIFY(a.TryAcquire());
        // Another object for the same name is refused even inside the same process.
        QVERIFY(!b.TryAcquire());
        // Locks with different names do not affect each other.
        QVERIFY(other.TryAcquire());
        a.Release();
        QVERIFY(!a.IsHeld());
        // After Release the name is free again for another object.
        QVERIFY(b.TryAcquire());
    }

    // The folder of the lock and the local sockets: the session's runtime folder
    // only when it is this user's and private, else a folder below the user's own
    // data, never a name in a shared folder that another user could make first.
    void privateFolder_data()
    {
        QTest::addColumn<QString>("runtimeMode");  // "": unset, "0700", "0755", "link", "other"
        QTest::addColumn<QString>("fallbackMode"); // the fallback folder before: "": none, "0755", "other", "link"
        QTest::addColumn<bool>("usesRuntime");
        QTest::addColumn<bool>("hasFolder");       // a private folder is had at all
        // The runtime folder is used only when it is a real, private folder of this user. In every
        // other case the fallback below the data folder is used, and if the fallback cannot be
        // made private, no folder is used at all.
        QTest::newRow("session folder") << "0700" << "" << true << true;
        QTest::newRow("no session folder") << "" << "" << false << true;
        QTest::newRow("session folder open to others") << "0755" << "" << false << true;
        QTest::newRow("session folder through a link") << "link" << "" << false << true;
        QTest::newRow("session folder of another user") << "other" << "" << false << true;
        QTest::newRow("own fallback folder opened up: narrowed") << "" << "0755" << false << true;
        QTest::newRow("fallback folder of another user") << "" << "other" << false << false;
        QTest::newRow("fallback folder is a link") << "" << "link" << false << false;
    }

    void privateFolder()
    {
        QFETCH(QString, runtimeMode);
        QFETCH(QString, fallbackMode);
        QFETCH(bool, usesRuntime);
        QFETCH(bool, hasFolder);
        // Only root can give a folder to another user, so uid 65534 stands in for that user. For
        // anyone else, other equals their own uid and the rows that need it are skipped.
        const uid_t other = ::geteuid() == 0 ? uid_t(65534) : ::geteuid();
        if ((runtimeMode == QLatin1String("other") || fallbackMode == QLatin1String("other")) && other == ::geteuid())
            QSKIP("needs a second user: run as root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("data"));
        // The fallback is <XDG_DATA_HOME>/Qor/run, so the test points XDG_DATA_HOME into its own
        // temporary folder.
        const QString fallback = data + QStringLiteral("/Qor/run");
        const QString runtime = dir.filePath(QStringLiteral("run"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(data + QStringLiteral("/Qor")));
        // The link target is a private folder of this user, so a link to it passes the ownership
        // and mode checks. Only the fact that it is a link can make the code refuse it.
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        // Builds a folder in one of the requested states: "link" makes a symbolic link to
        // elsewhere, "other" makes a 0700 folder owned by the second user, and otherwise the mode
        // is read as octal, for example "0755" gives 0755.
        const auto make = [&](const QString &path, const QString &mode) {
            if (mode == QLatin1String("link"))
                return QFile::link(elsewhere, path);
            if (!QDir().mkpath(path))
                return false;
            if (mode == QLatin1String("other"))
                return ::chmod(QFile::encodeName(path).constData(), 0700) == 0
                    && ::chown(QFile::encodeName(path).constData(), other, other) == 0;
            return ::chmod(QFile::encodeName(path).constData(), mode.toUInt(nullptr, 8)) == 0;
        };
        if (!runtimeMode.isEmpty())
            QVERIFY(make(runtime, runtimeMode));
        if (!fallbackMode.isEmpty())
            QVERIFY(make(fallback, fallbackMode));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        if (runtimeMode.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // All results are collected first, and the lock is released, before the environment is
        // restored and any check runs.
        const QString folder = PrivateRuntimeFolder();
        const QString lockFile = InstanceLock::LockFile(QStringLiteral("Q/x"));
        const QString socket = PrivateSocketPath(QStringLiteral("QorKavo"));
        InstanceLock lock(QStringLiteral("Q/x"));
        const bool locked = lock.TryAcquire();
        lock.Release();
        qputenv("XDG_DATA_HOME", FData.toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", FRuntime.toLocal8Bit());

        // When no private folder can be had, every path is empty and the lock cannot be taken;
        // nothing may appear in the link target either.
        if (!hasFolder) {
            QVERIFY(folder.isEmpty());
            QVERIFY(lockFile.isEmpty());
            QVERIFY(socket.isEmpty());
            QVERIFY(!locked);
            QVERIFY(QDir(elsewhere).isEmpty());
            return;
        }
        const QString expected = usesRuntime ? runtime : fallback;
        QCOMPARE(folder, expected);
        // A slash in the lock name becomes "_", so "Q/x" cannot point into a subfolder.
        QCOMPARE(lockFile, expected + QStringLiteral("/Q_x.lock"));
        // The socket name ends with "-" and the effective uid.
        QCOMPARE(socket, expected + QStringLiteral("/QorKavo-") + QString::number(::geteuid()));
        QVERIFY(locked);
        struct stat st {};
        // lstat does not follow links, so these checks see the folder itself. It must be a real
        // folder owned by this user with no group or other bits; in the "opened up" row the 0755
        // fallback has been narrowed.
        QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(st.st_mode & 077, 0u);
        QVERIFY(QDir(elsewhere).isEmpty()); // nothing went through a link
    }

    // The user of a local socket's other end, as the kernel recorded it.
    void localPeer()
    {
        int fds[2];
        // Both ends of a socket pair belong to this process, so the peer's uid is our own
        // effective uid.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        QCOMPARE(LocalPeerUid(fds[0]), qint64(::geteuid()));
        QVERIFY(LocalPeerIsOwnUser(fds[1]));
        ::close(fds[0]);
        ::close(fds[1]);
        // An invalid descriptor gives -1, and the own-user check treats it as false.
        QCOMPARE(LocalPeerUid(-1), qint64(-1));
        QVERIFY(!LocalPeerIsOwnUser(-1));
        const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(file >= 0);
        QCOMPARE(LocalPeerUid(file), qint64(-1)); // not a socket
        ::close(file);
    }

    void lockReleasedWhenHolderKilled()
    {
        // The helper comes from the QOR_LOCKHOLDER environment variable. It prints "locked" once
        // it holds the named lock, or prints "busy" and exits with code 1 when it cannot take it.
        const QString holder = qEnvironmentVariable("QOR_LOCKHOLDER");
        QVERIFY(QFileInfo(holder).isExecutable());
        const QString name = QStringLiteral("qor-test-lock-%1").arg(::getpid());
        QProcess p;
        p.start(holder, {name});
        QVERIFY(p.waitForStarted());
        // Reads in 100 ms steps until the helper reports it holds the lock, so the test does not
        // race its start.
        QVERIFY(WaitFor([&] { p.waitForReadyRead(100); return p.readAllStandardOutput().contains("locked"); }));
        InstanceLock mine(name);
        QVERIFY(!mine.TryAcquire());
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(10000));
        // Succeeds only after waitForFinished, once the killed holder has ended.
        QVERIFY(mine.TryAcquire());

        // While we hold it, a second holder is refused.
        QProcess second;
        second.start(holder, {name});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardOutput().contains("busy"));
    }

    void lockNotInheritedByChildren()
    {
        const QString name = QStringLiteral("qor-test-inherit-%1").arg(::getpid());
        InstanceLock lock(name);
        QVERIFY(lock.TryAcquire());
        const QString exe = CopyOfSleep(FRoot.filePath(QStringLiteral("inherit")), QStringLiteral("qor-inherit"));
        QProcess child;
        child.start(exe, {QStringLiteral("300")});
        QVERIFY(child.waitForStarted());
        const QString lockFile = InstanceLock::LockFile(name);
        // Every open descriptor of the child is checked through its /proc link; none may refer to
        // the lock file held by the parent.
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(child.processId()));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            QVERIFY2(QFile::symLinkTarget(fds.filePath(fd)) != lockFile, "lock descriptor leaked into a child");
        // The child is killed and reaped so that no process outlives the test.
        child.kill();
        child.waitForFinished();
    }

    // ---- version record ----

    void readVersionRecord_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version");
        const QByteArray elf64 = Elf64("1.2.3.4");
        QTest::newRow("64-bit") << elf64 << "1.2.3.4";
        QTest::newRow("32-bit") << Elf32("5.6.7.8") << "5.6.7.8";
        QTest::newRow("after another note") << Elf64("2.0.0.1", true) << "2.0.0.1";
        QTest::newRow("32-bit after another note") << Elf32("3.0", true) << "3.0";
        // 31 characters plus the NUL fill the 32-byte descriptor exactly.
        QTest::newRow("full 31 characters") << Elf64(QByteArray(31, '9')) << QString(31, QLatin1Char('9'));
        // The version must be in the note section with the expected name and the note with the
        // expected owner. The wrong section, the wrong owner and the same text without any ELF
        // structure all give "".
        QTest::newRow("other section") << Elf64("1.0", false, ".note.other") << "";
        QTest::newRow("other owner") << Elf64("1.0", false, ".note.qor.version", "QorVeX") << "";
        QTest::newRow("version text elsewhere") << QByteArray("QorVer\0\0" "1.0.0.0", 15) << "";
        // Cutting the last 20 bytes cuts off the end of the section header table.
        QTest::newRow("truncated") << elf64.left(elf64.size() - 20) << "";
        QTest::newRow("header only") << elf64.left(int(sizeof(Elf64_Ehdr))) << "";
        QTest::newRow("empty") << QByteArray() << "";
        // Patches section 2, whose header lies at e_shoff + 2 * sizeof(Elf64_Shdr).
        QByteArray badStr = elf64;
        // Section name offset beyond the string table.
        Elf64_Ehdr eh;
        std::memcpy(&eh, badStr.constData(), sizeof eh);
        Elf64_Shdr sh;
        std::memcpy(&sh, badStr.constData() + eh.e_shoff + 2 * sizeof sh, sizeof sh);
        // A name offset far past the 29-byte string table.
        sh.sh_name = 0x7fffffff;
        std::memcpy(badStr.data() + eh.e_shoff + 2 * sizeof sh, &sh, sizeof sh);
        QTest::newRow("bad section name") << badStr << "";
        QByteArray hugeNote = elf64;
        // The copied header gets its real name back, so only the size is wrong in the next row: a
        // note section that runs far past the end of the file.
        sh.sh_name = 11;
        sh.sh_size = 0xFFFFFFFFFFull;
        std::memcpy(hugeNote.data() + eh.e_shoff + 2 * sizeof sh, &sh, sizeof sh);
        QTest::newRow("section beyond the file") << hugeNote << "";
    }

    void readVersionRecord()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        const QString file = FRoot.filePath(QStringLiteral("ver-read"));
        // Every row overwrites the same file, so no earlier row's bytes remain.
        WriteAll(file, bytes);
        QCOMPARE(ReadVersionRecord(file), version);
    }

    void writeVersionRecord()
    {
        // Checked for a 64-bit file with a leading foreign note and for a 32-bit file.
        for (const QByteArray &elf : {Elf64("1.0.0.0", true), Elf32("1.0.0.0")}) {
            const QString file = FRoot.filePath(QStringLiteral("ver-write"));
            WriteAll(file, elf);
            QString error;
            // The error argument is optional; the 31-character write below passes none.
            QVERIFY(WriteVersionRecord(file, QStringLiteral("9.8.7.65"), &error));
            QCOMPARE(ReadVersionRecord(file), QStringLiteral("9.8.7.65"));
            QVERIFY(WriteVersionRecord(file, QStringLiteral("2"), &error));
            QCOMPARE(ReadVersionRecord(file), QStringLiteral("2"));   // the longer text is gone
            QVERIFY(WriteVersionRecord(file, QString(31, QLatin1Char('7'))));
            // 32 characters do not fit with a NUL in the 32-byte descriptor. The call fails,
            // reports "too long" and leaves the old record in place.
            QVERIFY(!WriteVersionRecord(file, QString(32, QLatin1Char('8')), &error));
            QVERIFY(error.contains(QStringLiteral("too long")));
            QCOMPARE(ReadVersionRecord(file), QString(31, QLatin1Char('7')));
            // The record is changed in place, so the file keeps its size.
            QCOMPARE(QFileInfo(file).size(), elf.size());
        }
        const QString text = FRoot.filePath(QStringLiteral("ver-text"));
        WriteAll(text, "not an executable");
        QString error;
        // A file that is not ELF is refused with an error text and stays byte for byte unchanged.
        QVERIFY(!WriteVersionRecord(text, QStringLiteral("1.0"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(ReadAll(text), QByteArray("not an executable"));
        // A missing file is not created by a failed write.
        QVERIFY(!WriteVersionRecord(FRoot.filePath(QStringLiteral("missing")), QStringLiteral("1.0")));
        QVERIFY(!QFileInfo::exists(FRoot.filePath(QStringLiteral("missing"))));
    }
};

// Creates a QCoreApplication without a GUI; ProgramFolder and ProgramFile are compared against its
// application paths.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
