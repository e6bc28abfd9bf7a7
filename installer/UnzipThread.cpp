// SPDX-License-Identifier: GPL-2.0-or-later
#include "UnzipThread.h"

#include "common/AcceptedVersions.h"
#include "common/sign/Minisign.h"
#include "common/UIdHttp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <sys/stat.h>

// Builds n characters from 0-9 and A-Y: bounded(42) adds 0 to 41 to '0', reaching '0' through 'Y',
// and the seven codes between '9' and 'A' are drawn again.
QString RandomKey(int n)
{
    QString key;
    key.reserve(n);
    while (key.size() < n) {
        const int c = QLatin1Char('0').unicode() + static_cast<int>(QRandomGenerator::global()->bounded(42));
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Y'))
            key.append(QChar(c));
    }
    return key;
}

namespace {

bool IsLinkEntry(const QuaZipFileInfo64 &info)
{
    // Made on a Unix system: the upper half of the external attributes is st_mode.
    const quint32 mode = info.externalAttr >> 16;
    return (info.versionCreated >> 8) == 3 && (mode & S_IFMT) == S_IFLNK;
}

} // namespace

bool UnpackArchive(const QString &archive, const QString &folder, QString *error,
                   const std::function<void(const QString &)> &onFile, const std::function<void(int)> &onProgress,
                   const std::function<bool()> &stopped)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip)) {
        *error = QStringLiteral("无法打开压缩包 %1").arg(QFileInfo(archive).fileName());
        return false;
    }
    // Every target must lie strictly under this cleaned absolute root; a name such as a/../../x
    // cleans to a path outside it and refuses the whole archive.
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    // Every name is checked before anything is written.
    QStringList targets;
    for (const QuaZipFileInfo64 &info : entries) {
        const QString name = info.name;
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || !target.startsWith(root + QLatin1Char('/')) || IsLinkEntry(info)) {
            *error = QStringLiteral("压缩包 %1 含有不安全的条目：%2").arg(QFileInfo(archive).fileName(), name);
            return false;
        }
        // targets follows entries' order, and the walk below reads it by the same index.
        targets.append(target);
    }
    if (!QDir().mkpath(root)) {
        *error = QStringLiteral("无法创建目录 %1").arg(root);
        return false;
    }
    int index = 0;
    // index counts entries in walk order and drives progress: with 4 entries onProgress gets 25,
    // 50, 75 and 100.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        // A stop returns false with error untouched; Unpack then sends no failure because
        // Terminated is set.
        if (stopped && stopped())
            return false;
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        const QString target = targets.value(index);
        // Folder entries end in a slash and are only created; the mkpath result is not checked.
        if (info.name.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(target);
        } else {
            if (onFile)
                onFile(info.name);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QuaZipFile in(&zip);
            // QSaveFile keeps any old target until commit, and cancelWriting on failure leaves it
            // as it was.
            QSaveFile out(target);
            bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
            while (ok && !in.atEnd()) {
                const QByteArray block = in.read(1 << 16);
                // An empty block before atEnd counts as a read failure and ends the loop.
                ok = !block.isEmpty() && out.write(block) == block.size();
            }
            if (in.isOpen())
                in.close();
            // The entry's zip error is read after close and must be UNZ_OK before the file is
            // committed.
            ok = ok && in.getZipError() == UNZ_OK && out.commit();
            if (!ok) {
                out.cancelWriting();
                *error = QStringLiteral("无法解压 %1").arg(info.name);
                return false;
            }
            const QFile::Permissions perms = info.getPermissions();
            // Permissions are set only when the archive records some; otherwise the file keeps
            // those it was created with.
            if (perms != QFile::Permissions())
                QFile::setPermissions(target, perms);
        }
        if (onProgress && !entries.isEmpty())
            onProgress((index + 1) * 100 / static_cast<int>(entries.size()));
    }
    return zip.getZipError() == UNZ_OK;
}

TUnzipThread::TUnzipThread() : TBaseThread(true, 5) {}

TUnzipThread::~TUnzipThread() = default;

QString TUnzipThread::PackageName()
{
    return QStringLiteral("Kavo/release/KavoDown.zip");
}

void TUnzipThread::InitJob()
{
    TBaseThread::InitJob();
    // The HTTP client is made here and follows redirects; its OnWork events feed HttpWork.
    FHttp = std::make_unique<TIdHttp2>(true);
    FHttp->SetHandleRedirects(true);
    FHttp->OnWork = [this](TIdHttp2 *, TWorkMode, qint64) { HttpWork(); };
}

void TUnzipThread::DoneJob()
{
    TBaseThread::DoneJob();
}

void TUnzipThread::StopJob()
{
    // Disconnecting breaks off a download in progress, so a stop need not wait for it to end.
    if (FHttp)
        FHttp->Disconnect();
}

void TUnzipThread::HttpWork()
{
    const int progress = FHttp->Progress();
    // Unchanged progress values are dropped, so the main thread is called only when the value
    // moves.
    if (progress == FDownSize.load())
        return;
    FDownSize = progress;
    Synchronize([this, progress] {
        if (OnDown)
            OnDown(this, progress);
    });
}

void TUnzipThread::Fail(const QString &text)
{
    Synchronize([this, text] {
        if (OnFailed)
            OnFailed(text);
    });
}

void TUnzipThread::Unpack(const QString &archive)
{
    QString error;
    const bool ok = UnpackArchive(
        archive, FDesPath, &error,
        [this](const QString &name) {
            // FFileName follows the entry being unpacked; OnStatus gets the same name on the main
            // thread.
            FFileName = name;
            Synchronize([this, name] {
                if (OnStatus)
                    OnStatus(QStringLiteral("复制文件到 %1").arg(name));
            });
        },
        [this](int percent) {
            FProgress = percent;
            Synchronize([this, percent] {
                if (OnProgress)
                    OnProgress(this, percent);
            });
        },
        [this] { return Terminated(); });
    if (!ok) {
        // A stop is not reported as a failure; either way EAbort ends the job, so nothing after
        // the failed Unpack in DoJob runs.
        if (!Terminated())
            Fail(error + QStringLiteral("。安装未完成，没有注册任何组件。"));
        throw EAbort();
    }
}

bool TUnzipThread::DownloadFile()
{
    // Up to four attempts, each needing both the package and its .minisig; FDownSize is reset so a
    // new attempt's progress is reported afresh.
    for (int attempt = 0; attempt < 4 && !Terminated(); ++attempt) {
        FDownSize = 0;
        // A fresh 12-character key makes each request's address differ from the one before.
        const QString address = FUrl + QStringLiteral("?key=") + RandomKey(12);
        if (FHttp->DownFile(address, FPath, false)
            && FHttp->DownFile(FUrl + QStringLiteral(".minisig?key=") + RandomKey(12),
                               FPath + QStringLiteral(".minisig"), false))
            return true;
    }
    return false;
}

bool TUnzipThread::VerifyPackage(QString *error) const
{
    QString comment, why;
    // The package must verify against the built-in update key; why carries the verifier's reason
    // out through error.
    if (!Minisign::VerifyFile(FPath, FPath + QStringLiteral(".minisig"), Minisign::BuiltInUpdateKey(), &comment,
                              &why)) {
        *error = why;
        return false;
    }
    QString name, version;
    // The signed comment must name exactly PackageName, so a valid signature made for another
    // package is rejected.
    if (!Minisign::ParseUpdateComment(comment, &name, &version) || name != PackageName()) {
        *error = QStringLiteral("签名不属于引擎包");
        return false;
    }
    // An older package, signed just as well, is a replay: the engine never goes back.
    QString newest;
    if (!AcceptedVersions::IsAcceptable(FUrl, version, &newest)) {
        *error = QStringLiteral("引擎包版本%1早于已安装过的版本%2").arg(version, newest);
        return false;
    }
    // The version is remembered only after signature, name and version have all passed.
    AcceptedVersions::Remember(FUrl, version);
    return true;
}

void TUnzipThread::DoJob()
{
    // The local source archive is unpacked into FDesPath first, before anything is downloaded.
    Unpack(FSourcePath);
    QFile::remove(FPath);
    QFile::remove(FPath + QStringLiteral(".minisig"));
    if (!DownloadFile()) {
        if (!Terminated())
            Fail(QStringLiteral("杀毒引擎下载失败，请检查网络后重新运行安装程序。安装未完成，没有注册任何组件。"));
        return;
    }
    QString why;
    if (!VerifyPackage(&why)) {
        // A rejected package is never unpacked; the job ends with only the source archive's files
        // in FDesPath.
        Fail(QStringLiteral("下载的杀毒引擎包未通过签名校验（%1），已拒绝安装。安装未完成，没有注册任何组件。").arg(why));
        return;
    }
    Unpack(FPath);
    // OnUnzipEnd runs on the main thread only after both archives unpacked without an EAbort.
    Synchronize([this] {
        if (OnUnzipEnd)
            OnUnzipEnd(this);
    });
}
