// SPDX-License-Identifier: GPL-2.0-or-later
// What the package's metadata is made of, in the source and build trees: the desktop
// entries pass desktop-file-validate, the AppStream record passes appstreamcli and
// agrees with the project (version, desktop entry, kavo: handler, README's pictures),
// every manual page is built and read by man without a warning and documents every
// option its program's --help names, and every command answers --help and --version
// without a display.

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// code stays -1 when the process does not end normally (times out, crashes or never starts); err
// then holds the reason instead of the program's output.
struct Run {
    int code = -1;
    QString out, err;
};

// Runs program (found on PATH or given by its path) without a display.
Run Exec(const QString &program, const QStringList &args, const QStringList &env = {})
{
    QProcess p;
    // Starts from the caller's environment and drops both display variables, so --help, --version
    // and man are checked as they behave in a headless session.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.start(program, args);
    Run r;
    // Waits at most 120000 ms, two minutes; a program that cannot be started also makes
    // waitForFinished return false, so it lands here too.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        r.err = program + QStringLiteral(" did not end normally: ") + p.errorString();
        return r;
    }
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString Source(const QString &rel)
{
    // Joins QOR_SOURCE_DIR and rel with '/'; if the variable is unset the result is "/rel", and
    // the checks that use it then fail.
    return qEnvironmentVariable("QOR_SOURCE_DIR") + QLatin1Char('/') + rel;
}

QString ReadText(const QString &path)
{
    QFile f(path);
    // An unreadable file yields an empty string, so the contains checks on it fail instead of
    // stopping the test.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const QString kMetainfo = QStringLiteral("installer/desktop/example.qortessaro.QorTessaro.metainfo.xml");

// The command-line programs: program file in the build tree, name it answers to.
void AddPrograms()
{
    // Shared by helpAndVersion_data and manualPages_data, giving six rows; only the client's file
    // name (Ventrell) differs from the name it prints (qortessaro).
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("client") << QStringLiteral("Ventrell") << QStringLiteral("qortessaro");
    QTest::newRow("installer") << QStringLiteral("Install") << QStringLiteral("Install");
    for (const char *tool : {"qor-scan", "qor-account", "qor-fetch", "qorlog"})
        QTest::newRow(tool) << QString::fromLatin1(tool) << QString::fromLatin1(tool);
}

} // namespace

class TestPackageMetadata : public QObject {
    Q_OBJECT

private slots:
    void desktopEntries_data();
    void desktopEntries();
    void appstreamValidates();
    void appstreamAgreesWithProject();
    void helpAndVersion_data() { AddPrograms(); }
    void helpAndVersion();
    void manualPages_data() { AddPrograms(); }
    void manualPages();
};

void TestPackageMetadata::desktopEntries_data()
{
    QTest::addColumn<QString>("file");
    const QStringList entries = QDir(Source(QStringLiteral("installer/desktop")))
                                    .entryList({QStringLiteral("*.desktop")}, QDir::Files);
    // Exactly three .desktop files are expected, so adding or removing an entry means changing
    // this count.
    QCOMPARE(entries.size(), 3);
    for (const QString &e : entries)
        QTest::newRow(qPrintable(e)) << Source(QStringLiteral("installer/desktop/") + e);
}

void TestPackageMetadata::desktopEntries()
{
    QFETCH(QString, file);
    const Run r = Exec(QStringLiteral("desktop-file-validate"), {file});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    // Exit code 0 alone is not enough: validator messages containing "error:" or "warning:" also
    // fail the row.
    QVERIFY2(!QRegularExpression(QStringLiteral("(error|warning):")).match(r.out + r.err).hasMatch(),
             qPrintable(r.out + r.err));
}

void TestPackageMetadata::appstreamValidates()
{
    const Run r = Exec(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                        QStringLiteral("--no-color"), Source(kMetainfo)});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    // With MultilineOption, ^ matches at every line start, so any line beginning "E: " or "W: "
    // fails the test; --no-net keeps the validation offline.
    QVERIFY2(!QRegularExpression(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption)
                  .match(r.out + r.err)
                  .hasMatch(),
             qPrintable(r.out + r.err));
}

void TestPackageMetadata::appstreamAgreesWithProject()
{
    QDomDocument doc;
    QFile f(Source(kMetainfo));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(doc.setContent(&f));
    const QDomElement root = doc.documentElement();
    // AppStream ids are compared against the file name below, so renaming the metainfo file
    // requires changing its id element.
    QCOMPARE(root.attribute(QStringLiteral("type")), QStringLiteral("desktop-application"));
    // The record's name is its id.
    QCOMPARE(root.firstChildElement(QStringLiteral("id")).text() + QStringLiteral(".metainfo.xml"),
             QFileInfo(kMetainfo).fileName());
    QCOMPARE(root.firstChildElement(QStringLiteral("project_license")).text(), QStringLiteral("GPL-2.0-or-later"));

    // Name, summary and description in Chinese, each with an English fallback.
    for (const char *tag : {"name", "summary"}) {
        QSet<QString> languages;
        for (QDomElement e = root.firstChildElement(QLatin1String(tag)); !e.isNull();
             e = e.nextSiblingElement(QLatin1String(tag)))
            languages.insert(e.attribute(QStringLiteral("xml:lang")));
        // Any untagged element yields an empty xml:lang, so the set must be exactly {untagged,
        // zh-CN}; a duplicate untagged name collapses in the set and still passes.
        QCOMPARE(languages, (QSet<QString>{QString(), QStringLiteral("zh-CN")}));
    }
    int chinese = 0, english = 0;
    const QDomNodeList paragraphs = root.firstChildElement(QStringLiteral("description")).elementsByTagName(QStringLiteral("p"));
    for (int i = 0; i < paragraphs.size(); ++i)
        (paragraphs.at(i).toElement().attribute(QStringLiteral("xml:lang")) == QStringLiteral("zh-CN") ? chinese : english)++;
    QVERIFY(english > 0);
    QCOMPARE(chinese, english);

    // The newest release is this version.
    const QDomElement release = root.firstChildElement(QStringLiteral("releases")).firstChildElement(QStringLiteral("release"));
    QCOMPARE(release.attribute(QStringLiteral("version")), qEnvironmentVariable("QOR_VERSION"));

    // The launcher it names exists; the kavo: handler it announces is the one of the
    // handler's desktop entry.
    const QString launchable = root.firstChildElement(QStringLiteral("launchable")).text();
    // The launchable text is a desktop file id, looked up among the source tree's desktop entries.
    QVERIFY2(QFileInfo::exists(Source(QStringLiteral("installer/desktop/") + launchable)), qPrintable(launchable));
    QCOMPARE(root.firstChildElement(QStringLiteral("provides")).firstChildElement(QStringLiteral("mediatype")).text(),
             QStringLiteral("x-scheme-handler/kavo"));
    // Lines are compared whole, so a trailing space or a missing ';' after the MIME type fails.
    QVERIFY(ReadText(Source(QStringLiteral("installer/desktop/qortessaro-kavo.desktop")))
                .split(QLatin1Char('\n'))
                .contains(QStringLiteral("MimeType=x-scheme-handler/kavo;")));
    QVERIFY(!root.firstChildElement(QStringLiteral("categories")).firstChildElement(QStringLiteral("category")).isNull());

    // Every screenshot is a picture of README.
    const QString readme = ReadText(Source(QStringLiteral("README.md")));
    const QDomNodeList images = root.elementsByTagName(QStringLiteral("image"));
    // elementsByTagName searches the whole subtree, so images anywhere in the record count toward
    // the minimum of four.
    QVERIFY(images.size() >= 4);
    for (int i = 0; i < images.size(); ++i) {
        // Only the file name of each image URL is kept; it must exist under docs/ and README must
        // link it as "(docs/name)".
        const QString name = QFileInfo(images.at(i).toElement().text()).fileName();
        QVERIFY2(QFileInfo::exists(Source(QStringLiteral("docs/") + name)), qPrintable(name));
        QVERIFY2(readme.contains(QStringLiteral("(docs/") + name + QLatin1Char(')')), qPrintable(name));
    }
}

void TestPackageMetadata::helpAndVersion()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    const QString path = qEnvironmentVariable("QOR_BIN_DIR") + QLatin1Char('/') + program;
    Run r = Exec(path, {QStringLiteral("--version")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // Output must be exactly the name, one space, QOR_VERSION and a newline, with nothing on
    // standard error checked.
    QCOMPARE(r.out, name + QLatin1Char(' ') + qEnvironmentVariable("QOR_VERSION") + QLatin1Char('\n'));
    for (const char *option : {"--help", "-h"}) {
        r = Exec(path, {QLatin1String(option)});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The name is escaped before substitution; any line may start with "usage: " or "用法: "
        // followed by the name and then a space or line end.
        QVERIFY2(QRegularExpression(QStringLiteral("^(usage|用法): %1( |$)").arg(QRegularExpression::escape(name)),
                                    QRegularExpression::MultilineOption)
                     .match(r.out)
                     .hasMatch(),
                 qPrintable(r.out));
    }
    // Asked for nothing else, --help answers even beside other arguments.
    r = Exec(path, {QStringLiteral("kavo://x"), QStringLiteral("--help")});
    // Only exit code 0 and the name somewhere in the output are required here.
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(name));
}

void TestPackageMetadata::manualPages()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    // The page is named after the name the program answers to, not its file, in section 1.
    const QString page = qEnvironmentVariable("QOR_MAN_DIR") + QLatin1Char('/') + name + QStringLiteral(".1");
    // A missing file reports size 0, so a missing page and an empty page both fail here.
    QVERIFY2(QFileInfo(page).size() > 0, qPrintable(page));
    // --warnings sends formatter warnings to standard error, -l reads the page as a file;
    // PAGER=cat, MANWIDTH=80 and LC_ALL fix the output for comparison.
    const Run man = Exec(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                                                 QStringLiteral("-l"), page},
                         {QStringLiteral("MANWIDTH=80"), QStringLiteral("MAN_KEEP_FORMATTING="),
                          QStringLiteral("LC_ALL=C.UTF-8"), QStringLiteral("PAGER=cat")});
    QVERIFY2(man.code == 0, qPrintable(man.err));
    // Any text at all on standard error, warnings included, fails the page.
    QVERIFY2(man.err.trimmed().isEmpty(), qPrintable(man.err));
    // A rendered NAME section reads "name - summary", which this finds.
    QVERIFY2(man.out.contains(name + QStringLiteral(" - ")), qPrintable(man.out.left(400)));
    // Every option of --help is described in the page.
    const Run help = Exec(qEnvironmentVariable("QOR_BIN_DIR") + QLatin1Char('/') + program, {QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    // Only long options are collected; short ones such as -h are not checked against the page.
    static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    // --help and --version are required in the page even when the help text does not list them.
    QSet<QString> options{QStringLiteral("--help"), QStringLiteral("--version")};
    for (auto it = option.globalMatch(help.out); it.hasNext();)
        options.insert(it.next().captured());
    // man hyphenates nothing and prints "--option" as typed.
    const QString text = QString(man.out).remove(QRegularExpression(QStringLiteral(".\\x08")));
    for (const QString &o : std::as_const(options))
        QVERIFY2(text.contains(o), qPrintable(name + QLatin1Char(' ') + o));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPackageMetadata)
#include "tst_package_metadata.moc"
