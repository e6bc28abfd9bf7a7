// SPDX-License-Identifier: GPL-2.0-or-later
#include "ScanReport.h"

#include "common/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
// Every template split, every row's tail and AddRow's check use this one marker text.
const QString &Marker()
{
    static const QString m = QStringLiteral("<!--替换-->");
    return m;
}
// What a row holds after its marker.
constexpr char16_t RowSuffix = u' ';
} // namespace

TScanReport::TScanReport(QObject *parent) : QObject(parent)
{
    // Single shot: AddRow and SetNote start it only when it is idle, so changes arriving within
    // one interval share one write.
    FTimer.setSingleShot(true);
    FTimer.setInterval(FlushInterval);
    connect(&FTimer, &QTimer::timeout, this, [this] { Flush(); });
}

TScanReport::~TScanReport() = default;

// A template with k markers gives k + 1 segments; one without any marker gives a single segment,
// and Text() then shows no rows.
void TScanReport::SetTemplate(const QString &html) { FSegments = html.split(Marker()); }

void TScanReport::Clear()
{
    FNote.clear();
    FRows.clear();
    FSuffix = 0;
    FRowCount = 0;
    FDirty = false;
    // The interval is reset because Flush() may have lengthened it for a large report.
    FTimer.stop();
    FTimer.setInterval(FlushInterval);
}

bool TScanReport::LoadTemplate(const QString &path)
{
    QFile f(path);
    // When the file cannot be opened, the previous template stays.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    SetTemplate(QString::fromUtf8(f.readAll()));
    return true;
}

QString TScanReport::BuildRow(const QString &Id, int Level, const QString &Title, const QString &Detail)
{
    // Any level outside 0 to 3, e.g. 9 from a finding text ending in "9", gives an empty row, and
    // AddRow ignores an empty row.
    if (Level < 0 || Level > 3)
        return {};
    // Escaping also covers '"', so the identifier can sit inside the value and id attributes.
    const QString id = Id.toHtmlEscaped();
    const QString title = Title.toHtmlEscaped();
    const QString detail = Detail.toHtmlEscaped();
    QString row = QStringLiteral("<table width=\"100%\" border=\"0\"><tr>  <td><ul>");
    // Levels 0 and 2 get an unchecked box and 可疑. Level 3 gets a checked box and 危险. Level 1 gets
    // no box and 安全, with empty repair and trust cells.
    if (Level == 0 || Level == 2) {
        row += QStringLiteral(" <li><input type=\"checkbox\" value=\"%1\" id=\"check-%1\" name=\"sd_id\">").arg(id);
        row += QStringLiteral("<label for=\"check-%1\" class=\"s-tittle yellow\">").arg(id) + title +
               QStringLiteral("</label></li>");
    } else if (Level == 3) {
        row += QStringLiteral(" <li><input type=\"checkbox\" value=\"%1\" checked=\"checked\" id=\"check-%1\" "
                              "name=\"sd_id\">")
                   .arg(id);
        row += QStringLiteral("<label for=\"check-%1\" class=\"s-tittle\">").arg(id) + title +
               QStringLiteral("</label></li>");
    } else {
        row += QStringLiteral("<li class=\"safe\">") + title + QStringLiteral("</li>");
    }
    row += QStringLiteral("<li class=\"txt\" title=\"") + title + detail + QStringLiteral("\">") + detail +
           QStringLiteral("</li>");
    const QString view =
        QStringLiteral("<td width=\"50\"><a href=\"javascript:void(0);\" onclick=\"showView(this);\">查看</a></td>");
    if (Level == 1) {
        row += QStringLiteral("</ul></td><td width=\"135\" ><p class=\"green\">安全</p></td>");
        row += QStringLiteral("<td width=\"50\"></td>") + QStringLiteral("<td width=\"100\"></td>") + view;
    } else {
        row += Level == 3 ? QStringLiteral("</ul></td><td width=\"135\" ><p>危险</p></td>")
                          : QStringLiteral("</ul></td><td width=\"135\" ><p class=\"yellow\">可疑</p></td>");
        row += view + QStringLiteral("<td width=\"100\"><span class=\"gray3\">尝试修复</span></td>") +
               QStringLiteral("<td width=\"50\"><a href=\"javascript:void(0);\" onclick=\"setTrust(this);\">信任</a></td>");
    }
    // The row ends with the marker and exactly one RowSuffix, which is the form AddRow accepts.
    row += QStringLiteral("</tr> </table>  ") + QChar(13) + QStringLiteral(" ") + Marker() + QChar(RowSuffix);
    return row;
}

int TScanReport::ProblemLevel(const QString &Item)
{
    if (Item.isEmpty())
        return 0;
    const char16_t c = Item.back().unicode();
    // E.g. "x|--|3" gives 3; "x|--|a" and "" give 0.
    return c >= u'0' && c <= u'9' ? c - u'0' : 0;
}

void TScanReport::ParseProblemItem(const QString &Item, QString &Title, QString &Detail)
{
    // The title ends at the first " - " after its own "-": a title may end in a blank
    // and a detail (a path, say) may begin with "- " or hold " - " itself.
    static const QRegularExpression re(QStringLiteral("(.*?-.*?) - (.*)\\|\\-\\-\\|([\\d])"));
    const QRegularExpressionMatch m = re.match(Item);
    // E.g. "A-b - C:\d - e|--|2" gives title "A-b" and detail "C:\d - e": the lazy groups stop at
    // the first " - " after the first "-", and the greedy detail runs to the last "|--|" before a
    // digit.
    if (m.hasMatch() && m.lastCapturedIndex() > 1) {
        Title = m.captured(1);
        Detail = m.captured(2);
    }
}

QString TScanReport::FindingRow(const QString &Id, const QString &Item, int *Level)
{
    const qsizetype dash = Item.indexOf(QLatin1Char('-'));
    // E.g. "A-b ..." presets "A-". Without any "-" the title stays empty, since the parse needs
    // one too.
    QString title = dash < 0 ? QString() : Item.left(dash + 1);
    QString detail;
    const int level = ProblemLevel(Item);
    if (Level)
        *Level = level;
    ParseProblemItem(Item, title, detail);
    return BuildRow(Id, level, title, detail);
}

void TScanReport::AddRow(const QString &row)
{
    // Every marker is replaced by the row, which ends with the marker again: what was
    // after a marker stays after it, the row's head lands before it.
    const qsizetype at = row.lastIndexOf(Marker());
    if (at < 0 || row.size() - at - Marker().size() != 1)
        return; // not a row of BuildRow
    // With template "H<!--替换-->F" and rows r1, r2 added, Text() gives "H", r1's head, r2's head,
    // the marker, two blanks, then "F".
    FRows += QStringView(row).left(at);
    ++FSuffix;
    ++FRowCount;
    FDirty = true;
    if (!FTimer.isActive())
        FTimer.start();
}

void TScanReport::SetNote(const QString &text)
{
    const QString note = text.isEmpty() ? QString()
                                        : QStringLiteral("<div class=\"scan-note\">") + text.toHtmlEscaped()
                                              + QStringLiteral("</div>");
    // The same HTML again, including empty twice, schedules nothing.
    if (note == FNote)
        return;
    FNote = note;
    FDirty = true;
    if (!FTimer.isActive())
        FTimer.start();
}

QString TScanReport::Text() const
{
    if (FSegments.isEmpty())
        return {};
    // between goes in at every marker of the template, so each marker position shows the note and
    // all rows.
    const QString between = FNote + FRows + Marker() + QString(FSuffix, QChar(RowSuffix));
    // size is an upper bound (one between too many), so the appends below never reallocate.
    qsizetype size = 0;
    for (const QString &s : FSegments)
        size += s.size() + between.size();
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < FSegments.size(); ++i) {
        if (i > 0)
            out += between;
        out += FSegments.at(i);
    }
    return out;
}

bool TScanReport::Flush()
{
    // Stopping first makes an explicit call replace the scheduled write.
    FTimer.stop();
    // With nothing to write or no file name this counts as success, and FDirty stays as it is.
    if (!FDirty || FFileName.isEmpty())
        return true;
    QElapsedTimer clock;
    clock.start();
    QSaveFile f(FFileName);
    // QSaveFile writes a temporary file and commit() renames it over FFileName. On failure the old
    // file stays whole and FDirty stays true, so the next change restarts the timer.
    if (!f.open(QIODevice::WriteOnly) || f.write(Text().toUtf8()) < 0 || !f.commit()) {
        AddLog(QStringLiteral("写入 ") + FFileName + QStringLiteral(" 失败：") + f.errorString());
        return false;
    }
    FDirty = false;
    // Only a committed write clears FDirty and is counted. The next interval is four times this
    // write's duration, at least FlushInterval: a 100 ms write gives 400 ms, a fifth of each 500
    // ms cycle.
    ++FWrites;
    // A large report is written less often: writing takes at most a fifth of the time.
    FTimer.setInterval(static_cast<int>(qMax<qint64>(FlushInterval, 4 * clock.elapsed())));
    return true;
}
