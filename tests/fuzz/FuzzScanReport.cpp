// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's finding texts into report rows (TScanReport::FindingRow, as the
// scan page calls it for every finding). Input: the finding's identifier, 0x1F,
// the finding text.
// Properties: a row exactly for levels 0 to 3; nothing of the input becomes
// markup (the row has the same tags, quotes and markers as the row of empty
// texts, and every "&" begins one of the escapes); a text in the engine's form
// gives back its title and detail; the report keeps one marker and gains the row.

#include "FuzzSupport.h"
#include "client/scan/ScanReport.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

const QString &Marker()
{
    static const QString m = QStringLiteral("<!--替换-->");
    return m;
}

struct Shape {
    qsizetype lt = 0, gt = 0, quote = 0, markers = 0;
    bool operator==(const Shape &) const = default;
};

Shape ShapeOf(const QString &row)
{
    return {row.count(QLatin1Char('<')), row.count(QLatin1Char('>')), row.count(QLatin1Char('"')),
            row.count(Marker())};
}

bool EscapesOnly(const QString &row)
{
    static const QString escapes[] = {QStringLiteral("&amp;"), QStringLiteral("&lt;"), QStringLiteral("&gt;"),
                                      QStringLiteral("&quot;")};
    for (qsizetype at = row.indexOf(QLatin1Char('&')); at >= 0; at = row.indexOf(QLatin1Char('&'), at + 1)) {
        bool known = false;
        for (const QString &e : escapes)
            known = known || QStringView(row).mid(at).startsWith(e);
        if (!known)
            return false;
    }
    return true;
}

// The text as the engine writes a finding: title (with a "-") " - " detail "|--|" level.
// Neither part holds " - ", "|--|" or a line break, and nothing at their border
// could be read as another " - ".
bool EngineForm(const QString &item, QString *title, QString *detail)
{
    static const QRegularExpression form(QStringLiteral("^(.*-.*) - (.*)\\|--\\|\\d$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(item);
    if (!m.hasMatch())
        return false;
    *title = m.captured(1);
    *detail = m.captured(2);
    for (const QString &part : {*title, *detail})
        if (part.contains(QStringLiteral(" - ")) || part.contains(QStringLiteral("|--|"))
            || part.contains(QLatin1Char('\n')) || part.contains(QLatin1Char('\r')))
            return false;
    return !title->endsWith(QLatin1Char(' ')) && !detail->startsWith(QStringLiteral("- "))
           && !detail->startsWith(QStringLiteral("-|"));
}

} // namespace

// The report coalesces its writes with a timer: the thread needs an application.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(fuzz::Bytes(data, size));
    const qsizetype split = input.indexOf(QChar(0x1F));
    const QString id = split < 0 ? QStringLiteral("qor-1") : input.left(split);
    const QString item = split < 0 ? input : input.mid(split + 1);
    const QString context = QStringLiteral("id [%1] item [%2]").arg(id.left(200), item.left(400));

    int level = -1;
    const QString row = TScanReport::FindingRow(id, item, &level);
    FUZZ_CHECK(level == TScanReport::ProblemLevel(item), context);
    const QChar last = item.isEmpty() ? QChar() : item.back();
    FUZZ_CHECK(level == (last >= QLatin1Char('0') && last <= QLatin1Char('9') ? last.unicode() - u'0' : 0), context);
    if (level > 3) {
        FUZZ_CHECK(row.isEmpty(), context);
        return 0;
    }
    FUZZ_CHECK(!row.isEmpty(), context);

    // Markup only from the row itself.
    const QString bare = TScanReport::BuildRow(QString(), level, QString(), QString());
    FUZZ_CHECK(ShapeOf(row) == ShapeOf(bare), context + QStringLiteral("\nrow: ") + row);
    FUZZ_CHECK(EscapesOnly(row), context + QStringLiteral("\nrow: ") + row);
    FUZZ_CHECK(row.endsWith(Marker() + QLatin1Char(' ')), context);

    // A text in the engine's form shows its title and detail.
    QString title, detail;
    if (EngineForm(item, &title, &detail)) {
        QString parsedTitle, parsedDetail;
        TScanReport::ParseProblemItem(item, parsedTitle, parsedDetail);
        FUZZ_CHECK(parsedTitle == title && parsedDetail == detail,
                   context + QStringLiteral("\ntitle [%1] detail [%2]").arg(parsedTitle, parsedDetail));
        FUZZ_CHECK(row.contains(title.toHtmlEscaped()) && row.contains(detail.toHtmlEscaped()), context);
    }

    // Into the report: the template keeps its one marker, the row lands before it.
    TScanReport report;
    report.SetTemplate(QStringLiteral("<html><body><table>") + Marker() + QStringLiteral("</table></body></html>"));
    report.AddRow(row);
    report.AddRow(row);
    FUZZ_CHECK(report.RowCount() == 2, context);
    const QString text = report.Text();
    FUZZ_CHECK(text.count(Marker()) == 1, context);
    const QString head = row.left(row.size() - Marker().size() - 1);
    FUZZ_CHECK(text.startsWith(QStringLiteral("<html><body><table>") + head + head + Marker()), context);
    FUZZ_CHECK(text.endsWith(QStringLiteral("</table></body></html>")), context);
    return 0;
}
