// SPDX-License-Identifier: GPL-2.0-or-later
// qor-scan: runs the scan engine through the client's own binding.
//   qor-scan [--path DIR]...       quick scan (or a scan of the given folders)
//   qor-scan --repair ID...        move findings of the last scan into the quarantine
//   qor-scan --trust ID...         trust findings; --untrust ID... forgets them; --trusted lists them
//   qor-scan --quarantine          list the quarantine; --restore ID... puts files back
// Texts of the engine (file names among them) are printed escaped, one line each. A scan
// that reached one of the engine's limits says so in a LIMIT line and its exit status.
#include "client/scan/GuardEngineQor_TLB.h"
#include "common/ProgramInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

using namespace GuardEngineQor_TLB;

namespace {

// Writes one line to standard output and flushes at once, so that each FOUND line reaches a reader
// of a pipe while the scan is still running.
void Out(const QString &s)
{
    std::fputs(s.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Standard error is not fully buffered by the C library, so progress lines show up without an
// explicit flush.
void Err(const QString &s)
{
    std::fputs(s.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

// Printed for a usage error, and together with HelpText as the answer to --help.
const char *const UsageText =
    "usage: qor-scan [--quiet] [--path DIR]... | --repair ID... | --trust ID... | --untrust ID... |\n"
    "                --trusted | --quarantine | --restore ID... | --help | --version\n";

const char *const HelpText =
    "Runs the scan engine through the client's binding.\n"
    "  (no action)        quick scan; --path DIR (repeatable) scans only these folders\n"
    "  --quiet            no progress lines on standard error\n"
    "  --repair ID...     moves findings of the last scan into the quarantine\n"
    "  --trust ID...      trusts findings of the last scan; --untrust ID... forgets them\n"
    "  --trusted          lists the trusted findings\n"
    "  --quarantine       lists the quarantine; --restore ID... puts files back\n"
    "\n"
    "Output: one line per finding, \"FOUND ID CATEGORY ITEM\", then, when the scan reached\n"
    "one of the engine's limits, \"LIMIT reached=WHICH files_left=N\", then\n"
    "\"SUMMARY progress_events=N findings=N seconds=S\"; progress lines go to standard error.\n"
    "In the LIMIT line WHICH is \"files\" (a category held more files than the engine\n"
    "collects for it), \"time\" (the scan's time ran out) or \"files,time\"; N is the number\n"
    "of files left unscanned because of them, followed by \"+\" when it is only a lower\n"
    "bound (the time ran out while folders were still being walked).\n"
    "\n"
    "Limits: the engine reads them at the start of every scan from\n"
    "$XDG_CONFIG_HOME/Qor/GuardEngine.ini (~/.config/Qor/GuardEngine.ini):\n"
    "  [Scan]\n"
    "  MaxFilesPerCategory=20000   files collected for one category (whole number)\n"
    "  MaxScanMinutes=15           the whole scan, in minutes (decimals allowed)\n"
    "0 means no limit; a missing file or key, or a value that is not a number of at least\n"
    "0, keeps the default shown.\n"
    "Texts that come from the engine (identifiers, items, file names) are escaped so that\n"
    "each stays on its line and nothing reaches the terminal as a control sequence:\n"
    "a backslash is written \\\\, a line feed \\n, a carriage return \\r, a tab \\t, and every\n"
    "other control or invisible formatting character (C0, DEL, C1, direction marks and\n"
    "overrides, zero-width characters, line and paragraph separators) as \\u followed by\n"
    "its four hexadecimal digits (\\u001b for ESC), beyond them as \\U and eight digits; a lone\n"
    "surrogate also as \\u and its four digits. All other characters are printed as UTF-8.\n"
    "\n"
    "Lists (--trusted, --quarantine) are one line per entry, fields separated by tabs,\n"
    "each field escaped the same way.\n"
    "\n"
    "Exit status: 0 done (a scan found nothing), 1 a scan found something or a repair\n"
    "left a finding in place, 2 usage, 3 the engine is not available, 4 a scan found\n"
    "nothing but reached a limit and left files unscanned, 5 a scan found something and\n"
    "reached a limit (see the LIMIT line).\n";

// Status 2 is the usage status that HelpText lists.
int Usage()
{
    std::fputs(UsageText, stderr);
    return 2;
}

// A text of the engine on one line of a terminal: see HelpText.
QString Escaped(const QString &text)
{
    // Most characters are copied unchanged, so the input length is a good starting size; escapes
    // only make the result longer.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A well-formed surrogate pair is judged as one code point. An invisible formatting
        // character beyond the first plane becomes \U and eight digits, for example U+E0001 as
        // \U000e0001, and any other pair is copied as its two units.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, text.at(i + 1));
            const auto category = QChar::category(cp);
            if (category == QChar::Other_Format)
                out += QStringLiteral("\\U%1").arg(unsigned(cp), 8, 16, QLatin1Char('0'));
            else
                out += QStringView(text).mid(i, 2);
            // Skips the low surrogate that was consumed together with the high one.
            ++i;
        } else if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
                 || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph
                 || c.isSurrogate())
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A line of tab-separated fields, each escaped.
QString EscapedFields(const QString &line)
{
    // Splitting first keeps the tabs as separators, since Escaped would turn them into \t. Empty
    // fields are kept, so the number of tabs in the line stays the same.
    QStringList fields = line.split(QLatin1Char('\t'));
    for (QString &f : fields)
        f = Escaped(f);
    return fields.join(QLatin1Char('\t'));
}

// The scanner's support-tool interface, for the operations the client itself never needs.
IScannerTools *Tools(TScanner &scanner)
{
    // The caller owns the returned reference and must Release it. A failed query, or one that
    // yields no pointer, throws EOleSysError with E_NOINTERFACE.
    IScannerTools *tools = nullptr;
    if (Failed(scanner.DefaultInterface()->QueryInterface(IID_IScannerTools, reinterpret_cast<void **>(&tools)))
        || !tools)
        throw EOleSysError("the engine offers no support-tool interface", E_NOINTERFACE);
    return tools;
}

QString QuarantineList(TScanner &scanner)
{
    // The tool reference is released and the BSTR is converted and freed before the result is
    // checked, so a failing call still releases both before it throws.
    IScannerTools *tools = Tools(scanner);
    BSTR text = nullptr;
    const HRESULT hr = tools->GetQuarantineList(&text);
    tools->Release();
    const QString list = FromBstr(text);
    SysFreeString(text);
    if (Failed(hr))
        throw EOleSysError("GetQuarantineList failed", hr);
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    // A non-negative status means --help or --version was answered; the help text is the usage
    // followed by HelpText.
    if (const int rc = ProgramInfo::AnswerHelpOrVersion(argc, argv, QStringLiteral("qor-scan"),
                                                          QString::fromUtf8(UsageText) + QString::fromUtf8(HelpText)); rc >= 0)
        return rc;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // With no action flag the tool scans. A later action flag replaces an earlier one, so only the
    // last counts.
    QString action = QStringLiteral("--scan");
    QStringList ids, paths;
    bool quiet = false;
    // A --path at the end with no folder after it falls through to the "--" check and is a usage
    // error. Plain arguments are identifiers, and comma lists are split, so "a,b c" gives a, b and
    // c.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--path") && i + 1 < args.size())
            paths << args.at(++i);
        else if (a == QLatin1String("--quiet"))
            quiet = true;
        else if (a == QLatin1String("--repair") || a == QLatin1String("--trust") || a == QLatin1String("--untrust")
                 || a == QLatin1String("--trusted") || a == QLatin1String("--quarantine")
                 || a == QLatin1String("--restore"))
            action = a;
        else if (a.startsWith(QLatin1String("--")))
            return Usage();
        else
            ids << a.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // The usage check fires when an action that needs identifiers got none, or when --trusted or
    // --quarantine got some. A plain scan skips it, so stray identifiers are ignored there.
    const bool needsIds = action == QLatin1String("--repair") || action == QLatin1String("--trust")
                          || action == QLatin1String("--untrust") || action == QLatin1String("--restore");
    if (needsIds == ids.isEmpty() && action != QLatin1String("--scan"))
        return Usage();

    // Automatic connection is off for both objects; the scanner is connected by hand to the object
    // the engine hands out.
    TGuardEngine engine;
    TScanner scanner;
    engine.ConnectKind = ckRunningOrNew;
    engine.AutoConnect = false;
    scanner.ConnectKind = ckRunningOrNew;
    scanner.AutoConnect = false;
    try {
        _Scanner *s = engine.GetScanner();
        scanner.ConnectTo(s);
        // Drops the reference GetScanner returned once it has been passed to ConnectTo.
        s->Release();

        // The error from Repair is only reported. Each identifier's result comes from the
        // quarantine list, where it counts as repaired when the list holds it followed by a tab.
        // For example, ids a and b with only "a\t…" listed print "repaired a" and "not repaired
        // b", and the exit status is 1.
        if (action == QLatin1String("--repair")) {
            // A finding left in place makes Repair fail: the list below tells which.
            try {
                scanner.Repair(ids.join(QLatin1Char(',')));
            } catch (const EOleSysError &e) {
                Err(QStringLiteral("qor-scan: ") + QString::fromUtf8(e.what()));
            }
            const QString list = QuarantineList(scanner);
            int missing = 0;
            for (const QString &id : std::as_const(ids)) {
                const bool done = list.contains(id + QLatin1Char('\t'));
                Out((done ? QStringLiteral("repaired ") : QStringLiteral("not repaired ")) + Escaped(id));
                missing += done ? 0 : 1;
            }
            return missing ? 1 : 0;
        }
        // All identifiers go in one call, so they are trusted or not trusted together, and the
        // outcome is printed on one line.
        if (action == QLatin1String("--trust")) {
            // Only findings of the last scan can be trusted.
            try {
                scanner.Ingore(ids.join(QLatin1Char(',')));
            } catch (const EOleSysError &e) {
                Err(QStringLiteral("qor-scan: ") + QString::fromUtf8(e.what()));
                Out(QStringLiteral("not trusted ") + Escaped(ids.join(QLatin1Char(' '))));
                return 1;
            }
            Out(QStringLiteral("trusted ") + Escaped(ids.join(QLatin1Char(' '))));
            return 0;
        }
        // Prints whatever RemoveIngore returns, converted to a whole number.
        if (action == QLatin1String("--untrust")) {
            Out(QStringLiteral("removed ")
                + QString::number(scanner.RemoveIngore(ids.join(QLatin1Char(','))).toInt()));
            return 0;
        }
        // Lines are split on line feeds with empty ones dropped, and each line's tab-separated
        // fields are escaped.
        if (action == QLatin1String("--trusted")) {
            for (const QString &line : scanner.GetIngoreList().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                Out(EscapedFields(line));
            return 0;
        }
        if (action == QLatin1String("--quarantine")) {
            for (const QString &line : QuarantineList(scanner).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                Out(EscapedFields(line));
            return 0;
        }
        // One call restores all identifiers, so a single status covers them all.
        if (action == QLatin1String("--restore")) {
            IScannerTools *tools = Tools(scanner);
            BSTR text = ToBstr(ids.join(QLatin1Char(',')));
            const HRESULT hr = tools->Restore(text);
            SysFreeString(text);
            tools->Release();
            Out(Succeeded(hr) ? QStringLiteral("restored") : QStringLiteral("not restored"));
            return Succeeded(hr) ? 0 : 1;
        }

        // The folders are joined by line feeds and handed to the engine before the scan; a failure
        // throws and no scan runs.
        if (!paths.isEmpty()) {
            IScannerTools *tools = Tools(scanner);
            BSTR text = ToBstr(paths.join(QLatin1Char('\n')));
            const HRESULT hr = tools->SetTargets(text);
            SysFreeString(text);
            tools->Release();
            if (Failed(hr))
                throw EOleSysError("SetTargets failed", hr);
        }
        // The objects count holds every progress event, the final one included.
        qint64 objects = 0;
        int findings = 0;
        QElapsedTimer clock, lastShown;
        clock.start();
        lastShown.start();
        bool finished = false;
        // An event with a percentage of at least 1 ends the scan and the event loop. Other events
        // print at most one line per 200 ms, so 0.425 prints "[ 42%] item" (truncated,
        // right-aligned in three places).
        scanner.OnProgress = [&](TScanner *, const QString &item, float percent) {
            ++objects;
            if (percent >= 1.0f) {
                finished = true;
                app.quit();
                return;
            }
            if (!quiet && lastShown.elapsed() >= 200) {
                lastShown.restart();
                Err(QStringLiteral("[%1%] %2").arg(int(percent * 100), 3).arg(Escaped(item)));
            }
        };
        // Each finding is printed at once and counted for the summary and the exit status.
        scanner.OnProblem = [&](TScanner *, const QString &id, const QString &category, const QString &item) {
            ++findings;
            Out(QStringLiteral("FOUND %1 %2 %3").arg(Escaped(id), Escaped(category), Escaped(item)));
        };
        scanner.OnOK = [&](TScanner *, const QString &category, const QString &) {
            if (!quiet)
                Err(QStringLiteral("category %1").arg(Escaped(category)));
        };
        // Reset comes before Scan.
        scanner.Reset();
        scanner.Scan();
        // An engine may fire every event inside Scan() itself.
        if (!finished)
            app.exec();
        // When the summary cannot be read, the error is printed and the default-constructed
        // summary is used, so the scan's own results are still printed.
        TScanLimitSummary limit;
        try {
            limit = scanner.GetLimitSummary();
        } catch (const EOleSysError &e) {
            Err(QStringLiteral("qor-scan: ") + QString::fromUtf8(e.what()));
        }
        // Example: both limits reached with 120 files left as a lower bound prints "LIMIT
        // reached=files,time files_left=120+".
        if (limit.Reached()) {
            QStringList which;
            if (limit.FilesLimit)
                which << QStringLiteral("files");
            if (limit.TimeLimit)
                which << QStringLiteral("time");
            Out(QStringLiteral("LIMIT reached=%1 files_left=%2%3")
                    .arg(which.join(QLatin1Char(',')))
                    .arg(limit.FilesLeft)
                    .arg(limit.AtLeast ? QStringLiteral("+") : QString()));
        }
        // The seconds are printed with two decimals, so 12340 ms prints "seconds=12.34".
        Out(QStringLiteral("SUMMARY progress_events=%1 findings=%2 seconds=%3")
                .arg(objects)
                .arg(findings)
                .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 2));
        // The statuses are 5 for findings plus a limit, 4 for a limit alone, 1 for findings alone
        // and 0 for neither.
        if (limit.Reached())
            return findings ? 5 : 4;
        return findings ? 1 : 0;
    } catch (const std::exception &e) {
        // Any exception from connecting, from an action or from the scan ends here with the
        // message, the reinstall hint and status 3.
        Err(QStringLiteral("qor-scan: ") + QString::fromUtf8(e.what()));
        Err(QString::fromUtf8("Qor安全引擎注册失败，请重新安装！"));
        return 3;
    }
}
