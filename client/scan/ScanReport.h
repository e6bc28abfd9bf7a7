// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The scan report: the HTML of the report template with one table row per finding,
// inserted at the template's marker in arrival order, and its file on disk.
//
// Rows are kept apart from the template so that adding one costs the row's length, not
// the report's. The file is replaced atomically (temporary file, then rename), so it is
// complete at every moment; writes are coalesced: at most one per FlushInterval while
// rows keep arriving (less often once a write takes longer than a fifth of that), and
// Flush() writes at once (before the report is shown).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class TScanReport : public QObject {
    Q_OBJECT
public:
    static constexpr int FlushInterval = 250; // ms

    explicit TScanReport(QObject *parent = nullptr);
    ~TScanReport() override;

    // The report template's text; rows already added stay.
    void SetTemplate(const QString &html);
    // Drops the rows and the note (a new scan starts from the template).
    void Clear();
    bool LoadTemplate(const QString &path);
    void SetFileName(const QString &path) { FFileName = path; }
    QString FileName() const { return FFileName; }

    // The row of one finding: empty for a level without a row (anything but 0 to 3).
    // Id, title and detail are escaped for HTML.
    static QString BuildRow(const QString &Id, int Level, const QString &Title, const QString &Detail);

    // A finding text of the engine: "<title with a ->" " - " "<detail>" "|--|" "<level digit>".
    // Its level digit (0 when its last character is not a digit).
    static int ProblemLevel(const QString &Item);
    // Its title and detail; both stay as they are when the text is not of that form.
    static void ParseProblemItem(const QString &Item, QString &Title, QString &Detail);
    // The row of a finding as the engine reports it (Id, finding text): the title is preset
    // to the text up to its first "-", the detail to empty. Level receives the level digit.
    static QString FindingRow(const QString &Id, const QString &Item, int *Level = nullptr);

    // Puts a row built by BuildRow in place of every marker and schedules a write.
    void AddRow(const QString &row);
    // A line of plain text above the rows (escaped for HTML here), empty for none; schedules
    // a write when it changes.
    void SetNote(const QString &text);
    QString Text() const;
    int RowCount() const { return FRowCount; }

    // Writes the report now when rows arrived since the last write; false on a failed write.
    bool Flush();
    bool Pending() const { return FDirty; }
    int Writes() const { return FWrites; }

private:
    QStringList FSegments; // template text between markers
    QString FNote;         // the note's HTML, before the rows
    QString FRows;         // the rows' text before their marker
    int FSuffix = 0;       // the rows' text after their marker (blanks)
    int FRowCount = 0;
    QString FFileName;
    bool FDirty = false;
    int FWrites = 0;
    QTimer FTimer;
};
