// SPDX-License-Identifier: GPL-2.0-or-later
// The tours' options in the client's command line, as a client built with the tours
// reads them: what it accepts, what it refuses and what --help shows.

#include "client/tours/ClientTours.h"

#include <QCommandLineParser>
#include <QtTest>

// Checks Startup::ParseCommandLine with the tour options added by ClientTours::Extras. Each parse
// row adds a program name in front of its arguments, then compares the returned code and the link
// reported through the last argument. Where the row names an option, it also checks that the
// parser holds that option. helpShowsTours checks that --help returns 0 and that the parser's help
// text lists each tour option.
class TestTourOptions : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpShowsTours();
};

void TestTourOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");   // -1: the client runs
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("set"); // an option the parser then holds
    QTest::newRow("picture tour") << QStringList{QStringLiteral("--screenshot"), QStringLiteral("out/main.png"),
                                                 QStringLiteral("--screenshot-accounts"), QStringLiteral("demo,freeuser")}
                                  << -1 << QString() << QStringLiteral("screenshot-accounts");
    QTest::newRow("scan tour") << QStringList{QStringLiteral("--screenshot"), QStringLiteral("scan.png"),
                                              QStringLiteral("--screenshot-scan")}
                               << -1 << QString() << QStringLiteral("screenshot-scan");
    // The first argument is not an option; it is the one that must come back as the link.
    QTest::newRow("memory benchmark")
        << QStringList{QStringLiteral("kavo://autologin?u=demo"), QStringLiteral("--measure-pages"),
                       QStringLiteral("--measure-cycle"), QStringLiteral("500"), QStringLiteral("--measure-for"),
                       QStringLiteral("60"), QStringLiteral("--measure-pause"), QStringLiteral("5"),
                       QStringLiteral("--measure-phases"), QStringLiteral("2"), QStringLiteral("--worker-period"),
                       QStringLiteral("1000")}
        << -1 << QStringLiteral("kavo://autologin?u=demo") << QStringLiteral("measure-phases");
    QTest::newRow("start-up benchmark") << QStringList{QStringLiteral("--report-painted")} << -1 << QString()
                                        << QStringLiteral("report-painted");
    QTest::newRow("first page of the start-up benchmark")
        << QStringList{QStringLiteral("--report-painted"), QStringLiteral("--report-first-page")} << -1 << QString()
        << QStringLiteral("report-first-page");
    // Each refused row expects code 2 and no link, and names no option to check.
    QTest::newRow("cycle not a number") << QStringList{QStringLiteral("--measure-cycle"), QStringLiteral("ten")} << 2
                                        << QString() << QString();
    // Zero phases is refused, just as a negative worker period is.
    QTest::newRow("no phase") << QStringList{QStringLiteral("--measure-phases"), QStringLiteral("0")} << 2 << QString()
                              << QString();
    QTest::newRow("negative period") << QStringList{QStringLiteral("--worker-period"), QStringLiteral("-5")} << 2
                                     << QString() << QString();
    // --screenshot takes a file; without one the whole command line is refused.
    QTest::newRow("picture without file") << QStringList{QStringLiteral("--screenshot")} << 2 << QString() << QString();
    // A misspelled option is refused even next to a valid tour.
    QTest::newRow("unknown beside a tour")
        << QStringList{QStringLiteral("--screenshot"), QStringLiteral("x.png"), QStringLiteral("--screenshots")} << 2
        << QString() << QString();
}

void TestTourOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, link);
    QFETCH(QString, set);
    QCommandLineParser parser;
    QString got;
    // The program name goes first, as argv[0] does, and is not read as an argument.
    args.prepend(QStringLiteral("Ventrell"));
    QCOMPARE(Startup::ParseCommandLine(args, parser, ClientTours::Extras(), &got), code);
    QCOMPARE(got, link);
    // An empty name means the row checks no option.
    if (!set.isEmpty())
        QVERIFY(parser.isSet(set));
}

void TestTourOptions::helpShowsTours()
{
    QCommandLineParser parser;
    QString link;
    // Help answers 0, not -1, so the client does not go on to run.
    QCOMPARE(Startup::ParseCommandLine({QStringLiteral("Ventrell"), QStringLiteral("--help")}, parser,
                                       ClientTours::Extras(), &link),
             0);
    // The help text is read from the parser after parsing, so it holds the options the extras
    // added.
    const QString help = parser.helpText();
    // Entries include the value name where an option takes one, such as "<ms>", so value names are
    // checked too.
    for (const char *option : {"--screenshot <file>", "--screenshot-accounts", "--screenshot-scan", "--measure-pages",
                               "--measure-cycle <ms>", "--measure-pause", "--measure-for", "--measure-phases",
                               "--worker-period <ms>", "--report-painted", "--report-first-page"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
}

QTEST_GUILESS_MAIN(TestTourOptions)
#include "tst_touroptions.moc"
