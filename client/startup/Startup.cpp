// SPDX-License-Identifier: GPL-2.0-or-later
#include "Startup.h"

#include "common/FileFun.h"
#include "common/Log.h"
#include "common/sign/Minisign.h"

#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Process.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <stdexcept>

namespace Startup {

namespace {

QString Tr(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Runs the registration tool on a library and waits (bounded) for it, so that an
// unregistration can never land after the registration that follows it, and the
// engine is registered before any window creates a scan-engine object. A missing
// or failing tool is not an error of the start-up.
void RunRegisterTool(const QString &folder, const QString &library, bool unregister)
{
    const QString tool = folder + RegisterTool;
    if (!QFileInfo(tool).isExecutable())
        return;
    QStringList args{library};
    if (unregister)
        args << QStringLiteral("/u");
    args << QStringLiteral("/s");
    QProcess p;
    p.setProgram(tool);
    p.setArguments(args);
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
    if (p.waitForStarted(5000) && !p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
    }
}

// A stored entry name is accepted only when it stays inside the extraction folder.
bool IsSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &p : parts)
        if (p == QLatin1String(".."))
            return false;
    return true;
}

// The signature of a replacement, beside it.
QString SignatureOf(const QString &bakPath)
{
    return bakPath + QStringLiteral(".minisig");
}

} // namespace

bool IsSignedReplacement(const QString &bakPath, QString *why)
{
    QString comment, error, name, version;
    if (!Minisign::VerifyFile(bakPath, SignatureOf(bakPath), Minisign::BuiltInUpdateKey(), &comment, &error)) {
        if (why)
            *why = error;
        return false;
    }
    const QString target = QFileInfo(ReplacementTarget(bakPath)).fileName();
    if (!Minisign::ParseUpdateComment(comment, &name, &version) || name != target) {
        if (why)
            *why = QStringLiteral("signed for %1, not %2").arg(name.isEmpty() ? comment : name, target);
        return false;
    }
    return true;
}

namespace {

// Deletes a replacement and its signature.
void RemoveReplacement(const QString &bakPath)
{
    QFile::remove(bakPath);
    QFile::remove(SignatureOf(bakPath));
}

// A replacement that is not signed with the update key for its target is never
// put in place nor started, whatever its version record says: it goes, and the
// log says so.
bool KeepOnlySigned(const QString &bakPath)
{
    QString why;
    if (IsSignedReplacement(bakPath, &why))
        return true;
    RemoveReplacement(bakPath);
    AddLog(Tr("替换文件未通过签名校验，已删除：") + bakPath + QLatin1Char(' ') + why, QString(), 0);
    return false;
}

} // namespace

bool IsSelfReplacementRun(const QString &exePath)
{
    return exePath.contains(QLatin1String(".bak"), Qt::CaseSensitive);
}

QString ReplacementTarget(const QString &bakPath)
{
    const int slash = bakPath.lastIndexOf(QLatin1Char('/'));
    const int dot = bakPath.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) // no extension in the file name (a leading dot is not one)
        return bakPath;
    return bakPath.left(dot);
}

QString RunSelfReplacement(const QString &runningPath, int waitMs)
{
    const QString target = ReplacementTarget(runningPath);
    // A ".bak" that is only part of a folder name leaves nothing to replace;
    // starting the "target" would start this very file again, for ever.
    if (target == runningPath || qor::platform::IsSameFile(target, runningPath)) {
        AddLog(Tr("替换失败") + target, QStringLiteral("project"), 0);
        return QString();
    }
    FileFun::KillProcessByPath(target);
    FileFun::WaitForFileFree(target, waitMs);
    // Written beside the target and renamed over it: the target is never missing
    // or half-written, whatever happens during the copy. It keeps the installed
    // file's mode and owner, so a program stays runnable.
    if (!qor::platform::ReplaceInstalledFile(runningPath, target)) {
        AddLog(Tr("替换失败") + target, QStringLiteral("project"), 0);
        return QString();
    }
    qor::platform::StartDetached(target, {}, QFileInfo(target).absolutePath());
    return target;
}

// First the leftovers of an earlier start that was killed are removed: the copies
// a replacement was writing beside its target, and the signatures of replacements
// that are gone. Then, for each ".bak" file at the top level of folder (the
// source), the target is its path without the last extension:
//  - the executable's own replacement is skipped;
//  - a source that is not signed with the update key for its target's name (its
//    signature beside it, source + ".minisig") is deleted with its signature and
//    logged;
//  - a target that exists and is not older than the source keeps its place and the
//    source is deleted;
//  - otherwise the processes running the target are ended, the engine library is
//    unregistered, and after a short pause the source is copied over the target
//    (beside it first, flushed, then renamed, so the target is never missing or
//    half-written; it keeps the target's mode and owner and takes the source's
//    last-modified time); the engine library is registered again, the source and its
//    signature deleted and the browser cache emptied.
// A failure ends the pass; it is logged as "替换bak失败" and the remaining files
// wait for a later start.
ReplacementResult ApplyPendingReplacements(const QString &folder, const QString &exePath,
                                           const QString &cacheFolder, int pauseMs)
{
    ReplacementResult result;
    const QString dir = FileFun::IncludeBackslash(folder);
    result.leftovers = qor::platform::RemoveReplacementLeftovers(dir);
    for (const QString &name : QDir(dir).entryList({QStringLiteral("*.bak.minisig")},
                                                   QDir::Files | QDir::Hidden | QDir::System)) {
        const QString signature = dir + name;
        const QString bak = signature.left(signature.size() - 8);
        if (!QFileInfo::exists(bak) && QFile::remove(signature))
            result.leftovers << signature;
    }
    try {
        const QStringList names = QDir(dir).entryList({QStringLiteral("*.bak")},
                                                      QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            if (!name.endsWith(QLatin1String(".bak")))
                continue;
            const QString source = dir + name;
            const QString target = ReplacementTarget(source);
            if (target == exePath || target == source)
                continue;
            if (!KeepOnlySigned(source)) {
                result.rejected << source;
                continue;
            }
            const QString sourceVersion = FileFun::GetFileVersion(source);
            const QString targetVersion = FileFun::GetFileVersion(target);
            if (!FileFun::IsVersionLower(targetVersion, sourceVersion) && QFileInfo::exists(target)) {
                RemoveReplacement(source);
                result.discarded << source;
                continue;
            }
            const QString targetName = QFileInfo(target).fileName();
            const bool engine = targetName == EngineLibrary;
            QList<qint64> ended;
            for (const qor::platform::ProcessInfo &p : qor::platform::ListProcesses())
                if (p.ownedByUser && p.pid != qor::platform::CurrentProcessId()
                    && qor::platform::ProcessMatchesName(p, targetName))
                    ended << p.pid;
            FileFun::KillProcessByName(targetName);
            if (engine && QFileInfo::exists(target))
                RunRegisterTool(dir, target, true);
            // Until the ended processes are gone, at most the pause.
            if (pauseMs > 0)
                qor::platform::WaitProcessesEnd(ended, pauseMs);
            if (!qor::platform::ReplaceInstalledFile(source, target))
                throw std::runtime_error(
                    (Tr("无法用 ") + source + Tr(" 替换 ") + target).toStdString());
            if (engine)
                RunRegisterTool(dir, target, false);
            RemoveReplacement(source);
            result.replaced << target;
            if (!cacheFolder.isEmpty())
                FileFun::DeleteFolder(cacheFolder);
        }
    } catch (const std::exception &e) {
        result.error = QString::fromStdString(e.what());
        AddLog(Tr("替换bak失败") + result.error, QString(), 0);
    }
    return result;
}

bool UnpackZip(const QString &zipFile, const QString &folder, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString dir = FileFun::IncludeBackslash(folder);
    QuaZip zip(zipFile);
    if (!zip.open(QuaZip::mdUnzip))
        return fail(Tr("无法打开压缩包 ") + zipFile);
    int count = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        if (!IsSafeEntryName(name))
            return fail(Tr("压缩包中的文件名无效：") + name);
        const QString path = dir + name;
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return fail(Tr("无法创建文件夹 ") + path);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return fail(Tr("无法创建文件夹 ") + QFileInfo(path).absolutePath());
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return fail(Tr("无法读取压缩包中的 ") + name);
        const QByteArray data = entry.readAll();
        const bool readOk = entry.getZipError() == UNZ_OK;
        entry.close();
        if (!readOk || entry.getZipError() != UNZ_OK)
            return fail(Tr("压缩包中的 ") + name + Tr(" 已损坏"));
        // A page that is there already as it should be is left alone: the
        // pages are unpacked at every start, and rewriting (and flushing to
        // disk) every one of them would hold up the first window.
        {
            QFile existing(path);
            if (existing.open(QIODevice::ReadOnly) && existing.size() == data.size() && existing.readAll() == data) {
                ++count;
                continue;
            }
        }
        QSaveFile out(path);
        out.setDirectWriteFallback(true);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
            return fail(Tr("无法写入文件 ") + path);
        ++count;
    }
    if (zip.getZipError() != UNZ_OK)
        return fail(Tr("无法读取压缩包 ") + zipFile);
    if (count == 0)
        return fail(Tr("压缩包 ") + zipFile + Tr(" 是空的"));
    return true;
}

bool UnpackLocalPages(const QString &folder, QString *error)
{
    const QString dir = FileFun::IncludeBackslash(folder);
    const QString zipFile = dir + QStringLiteral("other.zip");
    bool ok = false;
    try {
        FileFun::SaveResourceToFile(QStringLiteral("ZIP"), QStringLiteral("OTHER"), zipFile);
        ok = UnpackZip(zipFile, dir, error);
    } catch (const std::exception &) {
        if (error)
            *error = Tr("无法写入文件 ") + zipFile;
        ok = false;
    }
    QFile::remove(zipFile);
    return ok;
}

QString UnpackFailureText(const QString &reason)
{
    return Tr("无法解压本地页面，QorTessaro 无法启动。\n\n") + reason;
}

void RegisterUrlProtocol(const QString &exePath)
{
    if (exePath.isEmpty())
        return;
    const QString icon = qor::platform::ProgramIcon(exePath, 1);
    qor::platform::RegisterUrlScheme(UrlScheme, exePath, icon);
}

bool HandOverToNewerCopy(const QString &exePath, bool start)
{
    const QString bak = exePath + QStringLiteral(".bak");
    if (!QFileInfo::exists(bak))
        return false;
    if (!KeepOnlySigned(bak))
        return false;
    if (FileFun::IsVersionLower(FileFun::GetFileVersion(exePath), FileFun::GetFileVersion(bak))) {
        if (start)
            qor::platform::StartDetached(bak, {}, QFileInfo(bak).absolutePath());
        return true;
    }
    RemoveReplacement(bak);
    return false;
}

bool StartCompanion(const QString &folder)
{
    const QString path = FileFun::IncludeBackslash(folder) + CompanionName;
    // Another user's process of that name is not this user's companion.
    if (qor::platform::IsOwnProcessRunning(CompanionName) || !QFileInfo(path).isExecutable())
        return false;
    return qor::platform::StartDetached(path, {}, QFileInfo(path).absolutePath()) != 0;
}

} // namespace Startup
