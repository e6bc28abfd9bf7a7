// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A small INI file in the private-profile format: "[Section]" lines, then
// "Key=Value" lines. Sections and keys are matched without regard to case.
// The file stays exactly as a person wrote it except for the lines this
// object changes: comments, blank lines, unknown keys and their order are kept.
//
// Reads come from the contents loaded at construction (or by Reload).
// Writes are collected and put into the file by UpdateFile, which re-reads the
// file first, so that keys edited by hand meanwhile are not lost.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TIniFile {
public:
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return FFileName; }
    void Reload();

    bool ValueExists(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal integer (optional sign); anything else gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Stored as an integer: any non-zero integer is true.
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    // The raw lines that follow the key's line up to the next section or the
    // end of the file, without interpretation (for values spread over lines).
    QStringList LinesAfter(const QString &section, const QString &key) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    // Removes the key's line and the next extraLines raw lines after it.
    void DeleteKey(const QString &section, const QString &key, int extraLines = 0);

    // Applies the pending writes to the file. False (with the reason in
    // error) when the file cannot be written; the writes then stay pending.
    bool UpdateFile(QString *error = nullptr);
    bool HasPendingChanges() const { return !FPending.empty(); }

private:
    struct Change {
        QString section, key, value;
        bool erase = false;
        int extraLines = 0;
    };
    static void Apply(QStringList &lines, const Change &c);
    static std::optional<QString> Find(const QStringList &lines, const QString &section,
                                       const QString &key, int *lineIndex = nullptr);
    QStringList ReadLines() const;
    void DropPending(const QString &section, const QString &key);

    QString FFileName;
    QStringList FLines;          // the file as loaded, plus the pending changes
    std::vector<Change> FPending;
    bool FCrLf = false;          // line ends found in the file
};
