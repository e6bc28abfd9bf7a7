// SPDX-License-Identifier: GPL-2.0-or-later
#include "UpdateThread.h"

#include "common/AcceptedVersions.h"
#include "common/CompanionChannel.h"
#include "common/FileFun.h"
#include "client/globals/GlobalVars_Unt.h"
#include "client/config/KXConfig.h"
#include "common/Log.h"
#include "common/Logger_Unt.h"
#include "common/UIdHttp.h"

#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <algorithm>

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace {

QString Tr(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// An item's relative path in this platform's spelling.
QString RelativePath(const QString &path, const QString &name)
{
    QString rel = path + name;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return rel;
}

// A relative path that stays inside the program folder.
bool IsSafeRelativePath(const QString &rel)
{
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')) || rel.endsWith(QLatin1Char('/'))
        || rel.contains(QChar(0)))
        return false;
    for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

bool IsElf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7f" "ELF", 4);
}

bool Rename(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

TUpdateThread::TUpdateThread()
    : TBaseThread(true, 5), FAppPath(FileFun::GetAppPath()), FUpdateUrl(GConfig ? GConfig->UpdateUrl() : QString()),
      FCompanionSocket(CompanionChannel::SocketName()), FClientPath(qor::platform::ProgramFile()),
      FPublicKey(Minisign::BuiltInUpdateKey())
{
}

TUpdateThread::~TUpdateThread()
{
    StopAndWait();
}

QString TUpdateThread::Info() const
{
    // Within a notice's handler, the text of that notice: notices reach the window
    // thread after the worker has gone on, and each of them counts (a failure among
    // them most of all), not only the latest.
    if (QThread::currentThread() == thread() && FInNotice)
        return FNoticeText;
    std::lock_guard g(FLock);
    return FInfo;
}

QString TUpdateThread::ChannelPath(bool debug, bool debug2)
{
    if (debug)
        return QStringLiteral("Kavo/debug/Update.xml");
    if (debug2)
        return QStringLiteral("Kavo/debug2/Update.xml");
    return QStringLiteral("Kavo/release/Update.xml");
}

bool TUpdateThread::IsTrue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    return ok && n != 0;
}

QString TUpdateThread::ItemRelativePath(const TUpdateItem &item)
{
    const QString rel = RelativePath(item.Path, item.Name);
    return IsSafeRelativePath(rel) ? rel : QString();
}

bool TUpdateThread::ParseDescription(const QByteArray &xml, QList<TUpdateItem> *items, QString *error, int *errorLine,
                                     QStringList *rejected)
{
    items->clear();
    QDomDocument doc;
    QString message;
    int line = 0;
    if (!doc.setContent(xml, &message, &line)) {
        if (error)
            *error = message;
        if (errorLine)
            *errorLine = line;
        return false;
    }
    const QDomElement rootElement = doc.documentElement();
    for (QDomElement e = rootElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName().compare(QLatin1String("Item"), Qt::CaseInsensitive) != 0)
            continue;
        TUpdateItem item{e.attribute(QStringLiteral("Path")),  e.attribute(QStringLiteral("Name")),
                         e.attribute(QStringLiteral("Ver")),   e.attribute(QStringLiteral("FaceUpdate")),
                         e.attribute(QStringLiteral("Title")), e.attribute(QStringLiteral("Url"))};
        if (ItemRelativePath(item).isEmpty()) {
            if (rejected)
                *rejected << RelativePath(item.Path, item.Name);
            continue;
        }
        *items << item;
    }
    return true;
}

bool TUpdateThread::ItemWanted(const TUpdateItem &item, bool installedExists, const QString &installedVersion)
{
    if (installedExists && !FileFun::IsVersionLower(installedVersion, item.Ver))
        return false;
    return IsTrue(item.FaceUpdate);
}

QByteArray TUpdateThread::RestartCommand(const QString &clientPath)
{
    return "RESET " + clientPath.toUtf8() + "\r\n";
}

namespace {

// Connects to this user's companion on the local socket name.
bool ConnectToCompanion(QLocalSocket &socket, const QString &name, int timeoutMs, QString *error)
{
    if (name.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private folder for the companion's socket");
        return false;
    }
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) {
        if (error)
            *error = socket.errorString();
        return false;
    }
    if (!qor::platform::LocalPeerIsOwnUser(socket.socketDescriptor())) {
        if (error)
            *error = QStringLiteral("the companion's socket belongs to another user");
        socket.abort();
        return false;
    }
    return true;
}

} // namespace

bool TUpdateThread::CompanionListens(const QString &name)
{
    QLocalSocket socket;
    const bool ok = ConnectToCompanion(socket, name, 2000, nullptr);
    socket.abort();
    return ok;
}

bool TUpdateThread::SendRestartCommand(const QString &name, const QString &clientPath, QString *error)
{
    QLocalSocket socket;
    if (!ConnectToCompanion(socket, name, 3000, error))
        return false;
    const QByteArray command = RestartCommand(clientPath);
    if (socket.write(command) != command.size()) {
        if (error)
            *error = socket.errorString();
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(3000)) {
            if (error)
                *error = socket.errorString();
            return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

void TUpdateThread::InitJob()
{
    TBaseThread::InitJob();
    auto http = std::make_unique<TIdHttp2>();
    http->SetHandleRedirects(true);
    http->OnWork = [this](TIdHttp2 *, TWorkMode, qint64) { Progress(); };
    http->OnWorkEnd = [](TIdHttp2 *, TWorkMode) {};
    FHTTPClient.Make(std::move(http));
    FIsUpdate.store(false);
    FReStart.store(false);
}

void TUpdateThread::DoneJob()
{
    FOnNotice = nullptr;
    FOnAfterCheckUpdate = nullptr;
    FHTTPClient.Release();
    TBaseThread::DoneJob();
}

void TUpdateThread::StopJob()
{
    FHTTPClient.Abort();
}

void TUpdateThread::DoJob()
{
    while (!Terminated()) {
        try {
            CheckUpdate();
        } catch (const std::exception &e) {
            WriteLog(Tr("升级检测失败：") + QString::fromUtf8(e.what()));
        } catch (...) {
            WriteLog(Tr("升级检测失败"));
        }
        // The interval (as long as its former 100 ms steps), ended at once by
        // MakeUpdate or a stop; a check asked for during this one comes now.
        if (FIsUpdate.exchange(false)) {
            WaitWake(0); // takes the wake that came with it
        } else {
            WaitWake((std::max(FCheckInterval, 0) / 100 + 1) * 100);
            FIsUpdate.store(false);
        }
    }
}

void TUpdateThread::SetInfo(const QString &text)
{
    std::lock_guard g(FLock);
    FInfo = text;
}

void TUpdateThread::Notice()
{
    // The status text needs no answer: the worker goes on at once. The
    // handler as it is now: the job's end clears the worker's.
    Queue([this, onNotice = FOnNotice, text = Info()] {
        if (!onNotice)
            return;
        FNoticeText = text;
        FInNotice = true;
        onNotice(this);
        FInNotice = false;
    }, this);
}

void TUpdateThread::Progress()
{
    // One status text per percentage: repeating the same text would only hold
    // the transfer up.
    const QString text = FProgressInfo + QStringLiteral("  ") + QString::number(FHTTPClient->Progress())
                         + QLatin1Char('%');
    if (text == FLastProgress)
        return;
    FLastProgress = text;
    SetInfo(text);
    Notice();
}

bool TUpdateThread::Download(const QString &url, const QString &file)
{
    if (Terminated() || !FHTTPClient)
        return false;
    FLastProgress.clear();
    return FHTTPClient->DownFile(url, file, true);
}

bool TUpdateThread::VerifyFile(const QString &file, const QString &sigFile, const QString &name,
                               const QString &version, bool checkVersion, QString *why, QString *signedVersionOut)
{
    QString comment;
    if (!Minisign::VerifyFile(file, sigFile, FPublicKey, &comment, why))
        return false;
    QString signedName, signedVersion;
    if (!Minisign::ParseUpdateComment(comment, &signedName, &signedVersion)) {
        *why = QStringLiteral("the trusted comment names no file: ") + comment;
        return false;
    }
    if (signedName != name) {
        *why = QStringLiteral("signed for %1, not %2").arg(signedName, name);
        return false;
    }
    if (checkVersion && signedVersion != version) {
        *why = QStringLiteral("signed for version %1, not %2").arg(signedVersion, version);
        return false;
    }
    if (signedVersionOut)
        *signedVersionOut = signedVersion;
    return true;
}

bool TUpdateThread::CheckUpdate()
{
    struct Running {
        std::atomic<bool> &flag;
        explicit Running(std::atomic<bool> &f) : flag(f) { flag.store(true); }
        ~Running() { flag.store(false); }
    } running(FChecking);

    bool result = false;
    const QString descPath = ChannelPath(FDebug.load(), FDebug2.load());
    QString root = FUpdateUrl;
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QString url = root + descPath;
    FDescUrl = url;

    // A system-wide installation belongs to the administrator: this user can neither
    // fetch the description beside the programs nor replace them. The status says so
    // instead of a check that never ends.
    if (!FAppPath.isEmpty() && !QFileInfo(FAppPath).isWritable()) {
        const QString text = Tr("无法写入安装文件夹 ") + FAppPath + Tr("，请由管理员升级QorTessaro");
        WriteLog(text);
        SetInfo(text);
        Notice();
        FHasNew.store(false);
        bool hasNew = false;
        Synchronize([this, &hasNew] {
            if (FOnAfterCheckUpdate)
                FOnAfterCheckUpdate(this, hasNew);
        });
        return false;
    }

    SetInfo(Tr("QorTessaro正在检测升级信息"));
    Notice();
    FProgressInfo = Tr("下载升级配置文件");

    const QString local = FAppPath + QStringLiteral("KXUpdate.xml");
    const QString localSig = local + QStringLiteral(".minisig");
    if (!root.isEmpty() && Download(url, local)) {
        SetInfo(FProgressInfo + QStringLiteral("100%"));
        Notice();
        QString why, version, newest;
        const bool verified = Download(url + QStringLiteral(".minisig"), localSig)
                              && VerifyFile(local, localSig, descPath, QString(), false, &why, &version);
        // A description older than one accepted before is a replay: signed, but
        // no longer what the host publishes.
        const bool current = verified && AcceptedVersions::IsAcceptable(url, version, &newest);
        if (!verified || !current) {
            // Not used, and not kept: the next check fetches it whole again.
            QFile::remove(local);
            QFile::remove(localSig);
            if (!verified) {
                if (why.isEmpty())
                    why = QStringLiteral("no signature");
                AddLog(Tr("升级配置文件校验失败：") + why + QLatin1Char(' ') + url, QString(), 0);
                SetInfo(Tr("升级配置文件签名校验失败，已忽略"));
            } else {
                AddLog(Tr("升级配置文件的版本%1早于已接受的版本%2，已忽略：").arg(version, newest) + url, QString(), 0);
                SetInfo(Tr("升级配置文件版本过旧，已忽略"));
            }
            Notice();
        } else {
            if (!AcceptedVersions::Remember(url, version))
                WriteLog(Tr("无法记录升级配置文件的版本：") + AcceptedVersions::DefaultFile());
            QList<TUpdateItem> items;
            QFile file(local);
            QString error;
            int line = 0;
            QStringList rejected;
            if (!file.open(QIODevice::ReadOnly)) {
                WriteLog(Tr("升级配置文件无法读取：%1").arg(file.errorString()));
            } else if (!ParseDescription(file.readAll(), &items, &error, &line, &rejected)) {
                // Ends this check only; the next check tries again.
                WriteLog(Tr("升级配置文件无法读取：%1 (第%2行)").arg(error).arg(line));
            }
            for (const QString &rel : std::as_const(rejected))
                WriteLog(Tr("升级项目的路径无效：") + rel);
            bool any = false;
            for (const TUpdateItem &item : std::as_const(items)) {
                if (Terminated())
                    break;
                if (ItemStep(item))
                    any = true;
            }
            if (any && !Terminated()) {
                bool need = FReStart.load();
                Synchronize([this, &need] {
                    if (FOnMainUpdateEnd)
                        FOnMainUpdateEnd(this, need);
                });
                FReStart.store(need);
                if (need) {
                    QString sendError;
                    if (!SendRestartCommand(FCompanionSocket, FClientPath, &sendError))
                        AddLog(Tr("发送升级重启命令") + sendError, QString(), 0);
                }
            }
            result = any;
        }
    }

    FHasNew.store(result);
    bool hasNew = result;
    Synchronize([this, &hasNew] {
        if (FOnAfterCheckUpdate)
            FOnAfterCheckUpdate(this, hasNew);
    });
    return result;
}

bool TUpdateThread::ItemStep(const TUpdateItem &item)
{
    const QString rel = ItemRelativePath(item);
    if (rel.isEmpty()) {
        WriteLog(Tr("升级项目的路径无效：") + RelativePath(item.Path, item.Name));
        return false;
    }
    const QString installed = FAppPath + rel;
    const bool exists = QFileInfo::exists(installed);
    if (!ItemWanted(item, exists, exists ? FileFun::GetFileVersion(installed) : QString()))
        return false;

    FDownFile = installed;
    FProgressInfo = Tr("下载文件： ") + item.Title;
    const QString bak = installed + QStringLiteral(".bak");
    const QString bakSig = bak + QStringLiteral(".minisig");
    const QString stage = installed + QStringLiteral(".new");
    const QString stageSig = stage + QStringLiteral(".minisig");

    // The download goes to a staging name and takes the name ".bak" only once it
    // is verified: a ".bak" is always a verified file, whatever breaks off when.
    // A ".bak" waiting from an earlier check is never written: the staging name
    // starts as a second name of it (a hard link), so that its date makes the
    // server answer "not modified" when nothing changed, and a changed file
    // replaces the staging name alone. Without the link the file is fetched whole.
    QFile::remove(stageSig);
    bool linked = false;
    if (QFileInfo::exists(bak)) {
        QFile::remove(stage);
        linked = qor::platform::HardLink(bak, stage);
    }
    // Drops the staging name while it is still only the waiting ".bak"'s second name.
    auto dropLink = [&] {
        if (linked && qor::platform::IsSameFile(stage, bak))
            QFile::remove(stage);
    };

    // A relative address is taken from the description's own.
    QString url = item.Url;
    if (QUrl(url).isRelative())
        url = QUrl(FDescUrl).resolved(QUrl(url)).toString();
    if (!Download(url, stage)) {
        dropLink();
        return false; // the partial transfer stays for resuming
    }
    QString why;
    if (!Download(url + QStringLiteral(".minisig"), stageSig)) {
        if (Terminated()) {
            // A new file stays under the staging name, unverified, for the next check.
            QFile::remove(stageSig);
            dropLink();
            return false;
        }
        why = QStringLiteral("no signature");
    }
    if (!why.isEmpty() || !VerifyFile(stage, stageSig, rel, item.Ver, true, &why)) {
        // Only the staging name goes; a waiting ".bak" keeps its verified file.
        QFile::remove(stage);
        QFile::remove(stageSig);
        AddLog(Tr("升级文件校验失败，已删除：") + rel + QLatin1Char(' ') + why, QString(), 0);
        SetInfo(item.Title + Tr("  签名校验失败，已删除"));
        Notice();
        return false;
    }

    // The replacement takes the installed file's permission bits (a program
    // stays executable); a new file is executable when it is a program.
    QFileDevice::Permissions mode;
    if (exists)
        mode = QFile::permissions(installed);
    else if (IsElf(stage))
        mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
               | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    else
        mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    mode |= QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (linked && qor::platform::IsSameFile(stage, bak)) {
        // Not modified: the waiting ".bak" is this very file.
        QFile::remove(stage);
        Rename(stageSig, bakSig);
    } else {
        // The signature first: a ".bak" never stands beside the signature of another file
        // for long, and start-up deletes a ".bak" whose signature does not match it.
        if (!QFile::setPermissions(stage, mode) || !Rename(stageSig, bakSig) || !Rename(stage, bak)) {
            WriteLog(Tr("升级文件无法就位：") + bak);
            return false;
        }
    }

    SetInfo(item.Title + Tr("  下载完成"));
    Notice();
    return true;
}
