// SPDX-License-Identifier: GPL-2.0-or-later
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>


namespace {

// Expects already trimmed text; "[]" also counts as a section line, with an empty name.
bool IsSectionLine(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

QString SectionName(const QString &trimmed)
{
    // Strips the brackets and any inner spaces, so "[ Login ]" names the section "Login".
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

bool IsComment(const QString &trimmed)
{
    // Only whole lines are comments: a ';' after a value stays part of that value.
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// Splits a "Key=Value" line; false for any other line.
bool SplitKeyLine(const QString &line, QString &key, QString &value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || IsComment(trimmed) || IsSectionLine(trimmed))
        return false;
    // The '=' is looked up on the raw line, so a value may itself contain '=': "A=b=c" gives key
    // "A" and value "b=c"; a line starting with '=' is rejected here, and one with only spaces
    // before '=' is rejected by the empty-key check.
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    key = line.left(eq).trimmed();
    if (key.isEmpty())
        return false;
    value = line.mid(eq + 1).trimmed();
    return true;
}

bool Same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A value must stay on its own line.
QString OneLine(QString value)
{
    // A line break inside a value would make the rest read back as a separate key or section.
    value.replace(QLatin1Char('\r'), QString());
    value.replace(QLatin1Char('\n'), QString());
    return value;
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : FFileName(fileName)
{
    Reload();
}

QStringList TIniFile::ReadLines() const
{
    QFile f(FFileName);
    // A missing or unreadable file gives no lines, so every read returns its default and
    // UpdateFile creates the file from the pending changes alone.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // A leading byte-order mark would otherwise keep the first section header from being
    // recognized.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // CRLF is replaced before lone CR; in the other order each CRLF would become two line breaks
    // and add blank lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end leaves an empty last element; it is dropped so that a rewrite adds no blank
    // line, and UpdateFile puts the line end back.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TIniFile::Reload()
{
    FLines = ReadLines();
    QFile f(FFileName);
    FCrLf = false;
    if (f.open(QIODevice::ReadOnly))
        FCrLf = f.read(64 * 1024).contains("\r\n");
    // Unsaved writes are replayed onto the reloaded lines, so reads still see them.
    for (const Change &c : FPending)
        Apply(FLines, c);
}

std::optional<QString> TIniFile::Find(const QStringList &lines, const QString &section,
                                      const QString &key, int *lineIndex)
{
    bool inSection = false;
    // Any header with a matching name switches the search on again, so keys of a repeated section
    // are found too; the first matching line wins.
    for (int i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (IsSectionLine(trimmed)) {
            inSection = Same(SectionName(trimmed), section);
            continue;
        }
        if (!inSection)
            continue;
        QString k, v;
        if (SplitKeyLine(lines[i], k, v) && Same(k, key)) {
            if (lineIndex)
                *lineIndex = i;
            return v;
        }
    }
    return std::nullopt;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return Find(FLines, section, key).has_value();
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    return Find(FLines, section, key).value_or(def);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const auto v = Find(FLines, section, key);
    if (!v)
        return def;
    bool ok = false;
    // Base 10 only: "12abc", "0x10", "true" or an empty value give def.
    const int n = v->toInt(&ok, 10);
    return ok ? n : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QStringList TIniFile::LinesAfter(const QString &section, const QString &key) const
{
    int index = -1;
    if (!Find(FLines, section, key, &index))
        return {};
    QStringList out;
    // Blank and comment lines are returned too, up to but not including the next section header.
    for (int i = index + 1; i < FLines.size(); ++i) {
        if (IsSectionLine(FLines[i].trimmed()))
            break;
        out << FLines[i];
    }
    return out;
}

void TIniFile::Apply(QStringList &lines, const Change &c)
{
    int index = -1;
    const bool exists = Find(lines, c.section, c.key, &index).has_value();
    if (c.erase) {
        if (exists) {
            const int last = std::min<int>(int(lines.size()) - 1, index + c.extraLines);
            for (int i = last; i >= index; --i)
                lines.removeAt(i);
        }
        return;
    }
    const QString line = c.key + QLatin1Char('=') + c.value;
    if (exists) {
        // The whole line is replaced, so the key takes the caller's spelling and loses any spacing
        // around '='.
        lines[index] = line;
        return;
    }
    // Append to the section, after its last key line (blank lines and
    // comments that close the section stay behind the new key).
    int sectionAt = -1;
    int insertAt = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (IsSectionLine(trimmed)) {
            // Only the first section with this name gets the new key; the scan stops at the header
            // after it.
            if (sectionAt >= 0)
                break;
            if (Same(SectionName(trimmed), c.section)) {
                sectionAt = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionAt >= 0) {
            QString k, v;
            // Each key line moves the insertion point: header at 2, keys at 3 and 4, a blank at 5
            // give insertAt 5.
            if (SplitKeyLine(lines[i], k, v))
                insertAt = i + 1;
        }
    }
    if (sectionAt >= 0) {
        lines.insert(insertAt, line);
        return;
    }
    // A new section is set off by one blank line unless the file is empty or already ends with
    // one.
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
        lines << QString();
    lines << QLatin1Char('[') + c.section + QLatin1Char(']') << line;
}

void TIniFile::DropPending(const QString &section, const QString &key)
{
    // A later change of the same key replaces an earlier pending one.
    FPending.erase(std::remove_if(FPending.begin(), FPending.end(),
                                  [&](const Change &c) { return Same(c.section, section) && Same(c.key, key); }),
                   FPending.end());
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // The change goes into FLines at once so reads see it, and is kept to be replayed onto the
    // fresh file by UpdateFile and Reload.
    DropPending(section, key);
    Change c{section, key, OneLine(value)};
    Apply(FLines, c);
    FPending.push_back(std::move(c));
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString &section, const QString &key, int extraLines)
{
    DropPending(section, key);
    // A negative count is treated as zero.
    Change c{section, key, QString(), true, std::max(0, extraLines)};
    Apply(FLines, c);
    FPending.push_back(std::move(c));
}

bool TIniFile::UpdateFile(QString *error)
{
    // Start from the file as it is now, so that hand edits of other keys survive.
    QStringList lines = ReadLines();
    // Changes are replayed in the order they were made, so a delete followed by a write of the
    // same key ends with the key present.
    for (const Change &c : FPending)
        Apply(lines, c);
    const QString eol = FCrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text = lines.join(eol);
    // The file ends with a line end after its last line, in the file's own style.
    if (!lines.isEmpty())
        text += eol;
    QSaveFile out(FFileName);
    // A file the user may write in a folder they may not: written in place.
    out.setDirectWriteFallback(true);
    // QSaveFile writes a temporary file and replaces the target only on commit; on any failure
    // FPending is kept, so a later call retries the same changes.
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
        if (error)
            *error = FFileName + QStringLiteral(": ") + out.errorString();
        return false;
    }
    FPending.clear();
    // The loaded lines now hold the merged contents, hand edits made by others included.
    FLines = lines;
    return true;
}
