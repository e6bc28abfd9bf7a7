// SPDX-License-Identifier: GPL-2.0-or-later
// The command lines of the client and the installer, through the programs of this
// build, without a display: what they answer or refuse, they do before anything
// starts. These programs are built as the package's, without the tours: the tours'
// options are refused like any unknown option, and the programs hold no tour at
// all, so the variable that starts the picture tour after a restart is never read.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

namespace {

// code stays -1 when the program did not end normally; err then holds the reason.
struct Run {
    int code = -1;
    QString out, err;
};

// The build's output directory comes from QOR_BIN_DIR in the test's environment.
QString Program(const QString &name)
{
    return qEnvironmentVariable("QOR_BIN_DIR") + QLatin1Char('/') + name;
}

// Runs a program of the build without a display: one that went on to open a window
// would end abnormally instead of answering.
Run Exec(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With both display variables removed and xcb forced, the platform plugin finds no display and
    // cannot fall back to another platform.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(Program(program), args);
    Run r;
    // A program that hangs for 120 s, crashes or fails to start gives code -1, so every code check
    // below fails and prints err.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        r.err = program + QStringLiteral(" did not end normally: ") + p.errorString() +
                QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // The exit code and both streams are kept only for a normal end.
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Each test starts the built programs as separate processes.
class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void help_data();
    void help();
    void qtOptionsAccepted();
    void noTourInside_data();
    void noTourInside();
};

void TestOptions::refused_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    // Checked with contains(), so it only needs to be part of the message.
    QTest::addColumn<QString>("reason"); // part of the message on standard error
    const QString client = QStringLiteral("Ventrell");
    const QString installer = QStringLiteral("Install");
    QTest::newRow("picture tour") << client << QStringList{QStringLiteral("--screenshot"), QStringLiteral("x.png")}
                                  << QStringLiteral("Unknown option 'screenshot'");
    // Two unknown options are named together in one plural message.
    QTest::newRow("picture tour, value joined")
        << client << QStringList{QStringLiteral("--screenshot=x.png"), QStringLiteral("--screenshot-scan")}
        << QStringLiteral("Unknown options: screenshot, screenshot-scan");
    // An option is still refused when it follows an accepted link argument.
    QTest::newRow("picture tour after a link")
        << client << QStringList{QStringLiteral("kavo://demo"), QStringLiteral("--screenshot"), QStringLiteral("x.png")}
        << QStringLiteral("Unknown option 'screenshot'");
    QTest::newRow("measurement tour") << client << QStringList{QStringLiteral("--measure-pages")}
                                      << QStringLiteral("Unknown option 'measure-pages'");
    QTest::newRow("page cycling") << client << QStringList{QStringLiteral("--measure-cycle"), QStringLiteral("100")}
                                  << QStringLiteral("Unknown option 'measure-cycle'");
    QTest::newRow("worker period") << client << QStringList{QStringLiteral("--worker-period"), QStringLiteral("50")}
                                   << QStringLiteral("Unknown option 'worker-period'");
    QTest::newRow("paint report") << client << QStringList{QStringLiteral("--report-painted")}
                                  << QStringLiteral("Unknown option 'report-painted'");
    QTest::newRow("unknown option") << client << QStringList{QStringLiteral("--no-such-option")}
                                    << QStringLiteral("Unknown option 'no-such-option'");
    // A refusal wins over --help: exit code 2 and no usage text.
    QTest::newRow("help beside an unknown option")
        << client << QStringList{QStringLiteral("--help"), QStringLiteral("--no-such-option")}
        << QStringLiteral("Unknown option 'no-such-option'");
    // Only links of the client's own scheme are accepted as arguments; an https address or a file
    // name is refused.
    QTest::newRow("not a link") << client << QStringList{QStringLiteral("https://example.com/")}
                                << QStringLiteral("unexpected argument 'https://example.com/'");
    QTest::newRow("file name") << client << QStringList{QStringLiteral("report.html")}
                               << QStringLiteral("unexpected argument 'report.html'");
    QTest::newRow("installer tour")
        << installer << QStringList{QStringLiteral("--screenshot"), QStringLiteral("out"), QStringLiteral("--folder"),
                                    QStringLiteral("/tmp/x")}
        << QStringLiteral("Unknown options: screenshot, folder");
    // An option that takes a value is refused when it comes last without one.
    QTest::newRow("installer host without value") << installer << QStringList{QStringLiteral("--download-host")}
                                                  << QStringLiteral("Missing value after '--download-host'");
    QTest::newRow("installer argument") << installer << QStringList{QStringLiteral("extra")}
                                        << QStringLiteral("unexpected argument 'extra'");
}

void TestOptions::refused()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    const Run r = Exec(program, args);
    // Every refusal ends with code 2, names the reason, points at --help on standard error and
    // writes nothing to standard output.
    QVERIFY2(r.code == 2, qPrintable(QString::number(r.code) + QLatin1Char(' ') + r.err));
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("--help")), qPrintable(r.err));
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
}

void TestOptions::help_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("client") << QStringLiteral("Ventrell") << QStringLiteral("usage: qortessaro [options] [kavo:LINK]\n")
                            << QStringList{QStringLiteral("--help"), QStringLiteral("--version"),
                                           QStringLiteral("kavo:LINK")};
    QTest::newRow("installer") << QStringLiteral("Install") << QStringLiteral("usage: Install [options]\n")
                               << QStringList{QStringLiteral("--help"), QStringLiteral("--version"),
                                              QStringLiteral("--download-host <url>")};
}

void TestOptions::help()
{
    QFETCH(QString, program);
    QFETCH(QString, usage);
    QFETCH(QStringList, options);
    // The help text goes to standard output and ends with code 0.
    const Run r = Exec(program, {QStringLiteral("--help")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.startsWith(usage), qPrintable(r.out));
    for (const QString &o : options)
        QVERIFY2(r.out.contains(o), qPrintable(o + QLatin1Char('\n') + r.out));
    // Neither the tours nor Qt's own options are offered.
    for (const char *hidden : {"screenshot", "measure", "worker-period", "report-", "folder", "platform"})
        QVERIFY2(!r.out.contains(QLatin1String(hidden)), hidden);

    const Run v = Exec(program, {QStringLiteral("--version")});
    QVERIFY2(v.code == 0, qPrintable(v.err));
    // The version line ends with a space, the version from QOR_VERSION and a newline.
    QVERIFY(v.out.endsWith(QLatin1Char(' ') + qEnvironmentVariable("QOR_VERSION") + QLatin1Char('\n')));
}

void TestOptions::qtOptionsAccepted()
{
    // Qt's options stay the application's, written as Qt writes them.
    for (const QString &program : {QStringLiteral("Ventrell"), QStringLiteral("Install")}) {
        // Qt's single-dash options are consumed before the program's own parser, so --version
        // still answers with code 0.
        const Run r = Exec(program, {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse"),
                                     QStringLiteral("--version")});
        QVERIFY2(r.code == 0, qPrintable(program + QLatin1Char(' ') + r.err));
        QVERIFY2(r.out.endsWith(QLatin1Char(' ') + qEnvironmentVariable("QOR_VERSION") + QLatin1Char('\n')),
                 qPrintable(r.out));
    }
}

void TestOptions::noTourInside_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("mark");
    // Names only a tour's code carries: its classes' meta-object names and the
    // variable the client restarted by the run command's companion reads.
    QTest::newRow("client, restart picture") << QStringLiteral("Ventrell")
                                             << QByteArray("QOR_SCREENSHOT_AFTER_RESTART");
    QTest::newRow("client, picture tour") << QStringLiteral("Ventrell") << QByteArray("TScreenshotTour");
    QTest::newRow("client, measurement tour") << QStringLiteral("Ventrell") << QByteArray("TMeasureTour");
    QTest::newRow("installer, picture tour") << QStringLiteral("Install") << QByteArray("TInstallTour");
}

// Searches the program's file itself for the mark.
void TestOptions::noTourInside()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, mark);
    QFile f(Program(program));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const QByteArray data = f.readAll();
    // The ELF header shows an executable was read, so a missing mark is not the result of reading
    // the wrong file.
    QVERIFY(data.startsWith("\x7f" "ELF"));
    QVERIFY2(!data.contains(mark), mark.constData());
}

// The test itself needs no GUI; only the programs it starts use the xcb platform.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
