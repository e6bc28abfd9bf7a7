// SPDX-License-Identifier: GPL-2.0-or-later
// The two daily log files: line formats, folder creation and the scrambling.
#include "common/AppInfo.h"
#include "common/FileFun.h"
#include "common/Log.h"
#include "common/Logger_Unt.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// init resets the logger and removes the log folder next to the program before each test, so every
// check starts with no file for today.
class TstLog : public QObject {
    Q_OBJECT

    QString logDir() const { return FileFun::GetAppPath() + QStringLiteral("log/"); }
    QString today(const char *ext) const
    {
        // Log files are named after today's date in yyyyMMdd form plus the given extension.
        return logDir() + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QLatin1String(ext);
    }
    QByteArray plain() const
    {
        QFile f(today(".LOG"));
        // Returns an empty array when today's .LOG file cannot be opened.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        LoggerUnt::ResetForTests();
        QDir(logDir()).removeRecursively();
    }

    void bothWritersCreateMissingFolder()
    {
        // WriteLog writes the .LOG file and AddLog the .LOG1 file, and each one creates the
        // missing folder itself.
        QVERIFY(!QDir(logDir()).exists());
        WriteLog(QStringLiteral("first"), false);
        QVERIFY(QFile::exists(today(".LOG")));
        QDir(logDir()).removeRecursively();
        AddLog(QStringLiteral("first"));
        QVERIFY(QFile::exists(today(".LOG1")));
    }

    void writeLogFormats()
    {
        WriteLog(QStringLiteral("提交路径 plain"), false);
        WriteLog(QStringLiteral("with header"), true);
        const QList<QByteArray> lines = plain().split('\n');
        QCOMPARE(lines.size(), 3); // two lines ended by CR LF, then nothing
        QCOMPARE(lines[0], QByteArray("提交路径 plain\r"));
        const QString header = QString::fromUtf8(lines[1]);
        const QString version = AppInfo::VersionTag();
        QVERIFY(!version.isEmpty());
        // The header line ends with the version tag in brackets just before the text; what comes
        // before it is not checked.
        QVERIFY2(header.endsWith(QStringLiteral("[%1]:with header\r").arg(version)), qPrintable(header));
        QVERIFY(lines[2].isEmpty());
    }

    void addLogFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("tail");
        // Each tail follows "][" and the version: the source in brackets, which may be empty, then
        // the code, the text and the end marker; "%n" sequences are stored literally.
        QTest::newRow("empty source") << "替换bak失败 x" << "" << 0 << "][][0]:替换bak失败 x[#End#]";
        QTest::newRow("source") << "替换失败/opt/a" << "project" << 0 << "][project][0]:替换失败/opt/a[#End#]";
        QTest::newRow("placeholders kept") << "%1 %2" << "%3" << 7 << "][%3][7]:%1 %2[#End#]";
    }

    void addLogFormat()
    {
        QFETCH(QString, text);
        QFETCH(QString, source);
        QFETCH(int, code);
        QFETCH(QString, tail);
        AddLog(text, source, code);
        // EventLog::ReadFile unscrambles the file and returns its lines.
        const QStringList lines = EventLog::ReadFile(today(".LOG1"));
        QCOMPARE(lines.size(), 1);
        const QString version = AppInfo::VersionTag();
        QVERIFY2(lines[0].startsWith(QLatin1Char('[')), qPrintable(lines[0]));
        QVERIFY2(lines[0].endsWith(QStringLiteral("][") + version + tail), qPrintable(lines[0]));
    }

    void log1KeepsEveryCodeUnitScrambled()
    {
        const QString text = QStringLiteral("扫描 \U0001F600 é");
        AddLog(text);
        QFile f(today(".LOG1"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        // The raw bytes must not contain the end marker as UTF-8, so the line is scrambled on
        // disk; reading it back restores the text, including a character outside the Basic
        // Multilingual Plane.
        QVERIFY(!raw.contains(QStringLiteral("[#End#]").toUtf8()));
        QVERIFY(EventLog::ReadFile(today(".LOG1")).value(0).contains(text + QStringLiteral("[#End#]")));
    }

    void scrambleIsAnInvolution()
    {
        // The input includes NUL and U+FFFF; the length is kept, and applying ScrambleLine twice
        // gives back the input.
        const QString s = QStringLiteral("abc 中文 \u0000\uFFFF");
        const QString once = ScrambleLine(s);
        QCOMPARE(once.size(), s.size());
        QVERIFY(once != s);
        QCOMPARE(ScrambleLine(once), s);
    }

    void qorlogPrintsLines()
    {
        AddLog(QStringLiteral("one"), QStringLiteral("src"));
        AddLog(QStringLiteral("二"));
        QProcess p;
        // qorlog prints each unscrambled line of the given file on standard output.
        p.start(qEnvironmentVariable("QOR_BIN_DIR") + QStringLiteral("/qorlog"), {today(".LOG1")});
        QVERIFY(p.waitForFinished());
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 2);
        QVERIFY(out[0].endsWith(QStringLiteral("[src][0]:one[#End#]")));
        QVERIFY(out[1].endsWith(QStringLiteral("[][0]:二[#End#]")));
    }

    void writeLogAfterFinalizeDoesNothing()
    {
        LoggerUnt::Finalize();
        WriteLog(QStringLiteral("late"), true);
        // The reset comes after the late write so that write still meets the finalized logger.
        LoggerUnt::ResetForTests();
        QVERIFY(!QFile::exists(today(".LOG")));
    }
};

QTEST_GUILESS_MAIN(TstLog)
#include "tst_log.moc"
