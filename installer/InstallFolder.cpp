// SPDX-License-Identifier: GPL-2.0-or-later
#include "InstallFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <quazip.h>

namespace InstallFolder {

namespace {

// The first line of every list WriteManifest writes; ReadManifest ignores a list whose trimmed
// first line differs.
const QByteArray kHeader = "# QorTessaro installed files";

// Names the installed programs write beside themselves: the settings, the local copy of
// the update description, the local pages' archive while it is unpacked, the list of
// installed files.
bool IsProgramFile(const QString &rel)
{
    // The whole relative path is compared, so these names count only at the installation's top:
    // sub/KX.ini does not match.
    return rel == QStringLiteral("KX.ini") || rel == QStringLiteral("KXUpdate.xml") || rel == QStringLiteral("other.zip")
           || rel == ManifestName();
}

// What the installed programs write while they run: logs, the unpacked local pages,
// and the side files of downloads and waiting updates of files that are theirs.
bool IsProgramWritten(const QString &rel, bool isDir, const QSet<QString> &known)
{
    if (rel.startsWith(QStringLiteral("report/")))
        return true;
    // The only folder accepted by itself is log/; any other folder, such as log/old/, must be in
    // known or Foreign returns it.
    if (isDir)
        return rel == QStringLiteral("log/");
    if (IsProgramFile(rel))
        return true;
    // Only files directly in log/ pass: log/a.txt does, while log/x/a.txt still has a slash after
    // the first four characters.
    if (rel.startsWith(QStringLiteral("log/")) && !rel.mid(4).contains(QLatin1Char('/')))
        return true;
    // A side file counts only when its name without the suffix is a known or program file:
    // GuardEngineQor.so.new has base GuardEngineQor.so.
    static const QStringList sideSuffixes{QStringLiteral(".bak.minisig"), QStringLiteral(".new.minisig"),
                                          QStringLiteral(".bak"),         QStringLiteral(".new"),
                                          QStringLiteral(".tmp"),         QStringLiteral(".downfile"),
                                          QStringLiteral(".minisig")};
    for (const QString &suffix : sideSuffixes) {
        if (!rel.endsWith(suffix))
            continue;
        const QString base = rel.chopped(suffix.size());
        // An empty base (a bare .tmp) or one ending in a slash (dir/.new) names no file, so it
        // explains nothing.
        if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')) && (known.contains(base) || IsProgramFile(base)))
            return true;
    }
    return false;
}

// Walks depth first in name order and returns the first unexplained path relative to root; prefix
// is empty or ends in a slash.
QString Foreign(const QString &root, const QString &prefix, const QSet<QString> &known)
{
    QDir dir(root + QLatin1Char('/') + prefix);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &e : entries) {
        const QString rel = prefix + e.fileName();
        // A link is returned before anything else is asked of it, so nothing behind a link is
        // walked or accepted.
        if (e.isSymLink())
            return rel;
        if (e.isDir()) {
            if (!known.contains(rel + QLatin1Char('/')) && !IsProgramWritten(rel + QLatin1Char('/'), true, known))
                return rel + QLatin1Char('/');
            // A known or program-written folder is still walked, since each of its entries must be
            // explained too.
            const QString inside = Foreign(root, rel + QLatin1Char('/'), known);
            if (!inside.isEmpty())
                return inside;
        } else if (!e.isFile() || (!known.contains(rel) && !IsProgramWritten(rel, false, known))) {
            // Anything neither folder nor plain file, such as a device or socket, is foreign even
            // when its name is known.
            return rel;
        }
    }
    return {};
}

// Appends each folder before its contents, in name order; a link to a folder is listed as one
// entry and not entered.
void List(const QString &root, const QString &prefix, QStringList &out)
{
    QDir dir(root + QLatin1Char('/') + prefix);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &e : entries) {
        const QString rel = prefix + e.fileName();
        if (e.isDir() && !e.isSymLink()) {
            out << rel + QLatin1Char('/');
            List(root, rel + QLatin1Char('/'), out);
        } else {
            out << rel;
        }
    }
}

} // namespace

QString ManifestName() { return QStringLiteral(".QorTessaro-files"); }

QStringList ListEntries(const QString &folder)
{
    QStringList out;
    List(QDir::cleanPath(folder), QString(), out);
    return out;
}

bool WriteManifest(const QString &folder)
{
    QStringList entries = ListEntries(folder);
    // The entries are listed before the file is written, so a first write lacks its own name; a
    // rewrite already has it and does not double it.
    if (!entries.contains(ManifestName()))
        entries << ManifestName();
    // QSaveFile replaces the target only on commit, so a failed write leaves any earlier list as
    // it was.
    QSaveFile file(QDir::cleanPath(folder) + QLatin1Char('/') + ManifestName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(kHeader + '\n');
    for (const QString &e : std::as_const(entries))
        file.write(e.toUtf8() + '\n');
    return file.commit();
}

QSet<QString> ReadManifest(const QString &folder)
{
    QSet<QString> out;
    QFile file(QDir::cleanPath(folder) + QLatin1Char('/') + ManifestName());
    // Read only from a plain file of the folder itself.
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly))
        return out;
    // A list without the header gives an empty set, the same as having no list.
    if (file.readLine(256).trimmed() != kHeader)
        return out;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        // Blank lines, absolute paths and paths with a .. component are dropped.
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('/')) && !line.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            out.insert(line);
    }
    return out;
}

QSet<QString> ArchiveEntries(const QString &archive)
{
    QSet<QString> out;
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return out;
    for (const QString &name : zip.getFileNameList()) {
        out.insert(name);
        // Adds each folder on the path: a/b/c.txt also gives a/ and a/b/; for a/b/ the loop stops
        // before the trailing slash, which the name already supplies.
        for (qsizetype i = name.indexOf(QLatin1Char('/')); i >= 0 && i < name.size() - 1;
             i = name.indexOf(QLatin1Char('/'), i + 1))
            out.insert(name.left(i + 1));
    }
    return out;
}

QSet<QString> EnginePackageNames(const QString &folder)
{
    QSet<QString> out{QStringLiteral("GuardEngineQor.so"), QStringLiteral("GuardEngineQor.db/")};
    const QString db = QDir::cleanPath(folder) + QStringLiteral("/GuardEngineQor.db");
    // The signature folder's files are added only when it is not a link; links inside it are
    // skipped, and a missing folder adds nothing.
    if (!QFileInfo(db).isSymLink())
        for (const QString &name : QDir(db).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
            out.insert(QStringLiteral("GuardEngineQor.db/") + name);
    return out;
}

QString ForeignEntry(const QString &folder, const QSet<QString> &known)
{
    return Foreign(QDir::cleanPath(folder), QString(), known);
}

QString RefusalReason(const QString &folder, const QSet<QString> &known)
{
    const QFileInfo info(folder);
    // Checked before existence, so a link is refused whatever it points to.
    if (info.isSymLink())
        return QStringLiteral("%1 是一个链接").arg(folder);
    // A missing path gives no reason, so installing there is allowed.
    if (!info.exists())
        return {};
    if (!info.isDir())
        return QStringLiteral("%1 不是目录").arg(folder);
    const QString foreign = ForeignEntry(folder, known);
    if (!foreign.isEmpty())
        return QStringLiteral("%1 中有不属于QorTessaro的文件：%2").arg(folder, foreign);
    return {};
}

} // namespace InstallFolder
