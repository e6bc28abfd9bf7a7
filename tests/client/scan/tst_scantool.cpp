// SPDX-License-Identifier: GPL-2.0-or-later
// qor-scan as a person runs it in a terminal, against the scripted engine: texts of
// the engine that carry line breaks and terminal control sequences (a crafted file
// name) stay on their own line, escaped as its help says.
#include "client/scan/GuardEngineQor_TLB.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace GuardEngineQor_TLB;

class TestScanTool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helpSaysHowTextsAreEscaped();
    void engineTextsStayOnTheirLine();

private:
    QString Program() const { return QDir(qEnvironmentVariable("QOR_BIN_DIR")).filePath(QStringLiteral("qor-scan")); }
    QTemporaryDir FHome;
};

void TestScanTool::initTestCase()
{
    QVERIFY(FHome.isValid());
    QVERIFY(qortest::UsePrivateHome(FHome.path()));
    const QString folder = FHome.filePath(QStringLiteral(".local/share/Qor/components/"));
    for (const GUID &g : {CLASS_GuardEngine, CLASS_Scanner}) {
        char text[39];
        GuidToText(g, text);
        QVERIFY(qortest::WriteAllMakingFolder(folder + QString::fromLatin1(text) + QStringLiteral(".component"),
                                              "Library=" + QFile::encodeName(qEnvironmentVariable("QOR_TESTENGINE"))
                                                  + "\n"));
    }
}

void TestScanTool::helpSaysHowTextsAreEscaped()
{
    QByteArray out;
    QCOMPARE(RunProgram(Program(), {QStringLiteral("--help")}, {}, out), 0);
    QVERIFY(out.contains("FOUND ID CATEGORY ITEM"));
    QVERIFY(out.contains("escaped"));
    QVERIFY(out.contains("a line feed \\n"));
    QVERIFY(out.contains("\\u001b"));
    // The line of a scan that reached a limit, its exit status and where the limits are set.
    QVERIFY(out.contains("\"LIMIT reached=WHICH files_left=N\""));
    QVERIFY(out.contains("4 a scan found\nnothing but reached a limit"));
    QVERIFY(out.contains("$XDG_CONFIG_HOME/Qor/GuardEngine.ini"));
}

void TestScanTool::engineTextsStayOnTheirLine()
{
    // A finding whose file name holds a line break followed by a forged finding line,
    // a colour sequence and a right-to-left override.
    qputenv("QOR_TESTENGINE_SCRIPT", "T;P^id1^5^病毒-X - /home/u/a\nFOUND forged 5 x|--|3\x1b[31m\xe2\x80\xae"
                                     "moc.exe\\b|--|3;G^done^1");
    QByteArray out;
    QCOMPARE(RunProgram(Program(), {QStringLiteral("--quiet")}, {}, out), 1);
    qunsetenv("QOR_TESTENGINE_SCRIPT");
    const QList<QByteArray> lines = out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QString::fromUtf8(lines.at(0)),
             QStringLiteral("FOUND id1 5 病毒-X - /home/u/a\\nFOUND forged 5 x|--|3\\u001b[31m\\u202emoc.exe\\\\b|--|3"));
    QVERIFY(lines.at(1).startsWith("SUMMARY "));
    QVERIFY(!out.contains('\x1b'));
    QVERIFY(!out.contains("\xe2\x80\xae"));
}

QTEST_MAIN(TestScanTool)
#include "tst_scantool.moc"
