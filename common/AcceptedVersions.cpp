// SPDX-License-Identifier: GPL-2.0-or-later
#include "AcceptedVersions.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <map>

namespace AcceptedVersions {

namespace {

using Record = std::map<QString, QString>;

// Addresses and versions are single words of a line: tabs and line ends cannot
// be part of them.
QString Clean(const QString &text)
{
    // Trims the text and turns tabs and line ends into spaces, so a key or value cannot break the
    // one-line format; for example "a\tb" becomes "a b".
    QString out = text.trimmed();
    for (QChar &c : out)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return out;
}

Record Read(const QString &file)
{
    Record record;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return record;
    // A missing or unreadable file gives an empty record; empty lines are skipped.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // A line with no tab or with an empty address is skipped; only the version is trimmed,
        // which also drops a trailing "\r".
        if (tab <= 0)
            continue;
        const QString address = line.left(tab);
        const QString version = line.mid(tab + 1).trimmed();
        auto it = record.find(address);
        // When an address appears more than once, the highest version wins.
        if (it == record.end() || Compare(it->second, version) < 0)
            record[address] = version;
    }
    return record;
}

} // namespace

QString DefaultFile()
{
    return qor::platform::DataHome() + QStringLiteral("/Qor/accepted-versions");
}

int Compare(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    // Shorter lists are padded with 0: "1.10" against "1.9" gives 1, "1.2" against "1.2.0" gives
    // 0, and "1.x" counts as "1.0".
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        bool ok = false;
        qint64 x = i < pa.size() ? pa.at(i).trimmed().toLongLong(&ok) : 0;
        if (!ok)
            x = 0;
        qint64 y = i < pb.size() ? pb.at(i).trimmed().toLongLong(&ok) : 0;
        if (!ok)
            y = 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString Newest(const QString &address, const QString &file)
{
    const Record record = Read(file);
    // The address is cleaned the same way Remember cleans its keys, so lookups match.
    const auto it = record.find(Clean(address));
    return it == record.end() ? QString() : it->second;
}

bool IsAcceptable(const QString &address, const QString &version, QString *newest, const QString &file)
{
    const QString known = Newest(address, file);
    if (newest)
        *newest = known;
    // Acceptable when nothing is known or known is not newer; for example, known "2.1" against
    // "2.0.5" gives false.
    return known.isEmpty() || Compare(known, version) <= 0;
}

bool Remember(const QString &address, const QString &version, const QString &file)
{
    const QString key = Clean(address);
    const QString value = Clean(version);
    // An address or version that is empty after cleaning is refused without writing anything.
    if (key.isEmpty() || value.isEmpty())
        return false;
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    QLockFile lock(file + QStringLiteral(".lock"));
    // Waits up to 10 s for the lock, which is held until return and so covers the whole
    // read-modify-write.
    if (!lock.tryLock(10000))
        return false;
    Record record = Read(file);
    auto it = record.find(key);
    // An equal or newer stored version leaves the file untouched and still counts as success.
    if (it != record.end() && Compare(it->second, value) >= 0)
        return true;
    record[key] = value;
    QByteArray text;
    // The whole record is rewritten, sorted by address, and QSaveFile replaces the file only on
    // commit; any failed step gives false.
    for (const auto &[a, v] : record)
        text += (a + QLatin1Char('\t') + v + QLatin1Char('\n')).toUtf8();
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

} // namespace AcceptedVersions
