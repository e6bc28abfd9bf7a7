// SPDX-License-Identifier: GPL-2.0-or-later
// Folders and machine facts of the Linux desktop (XDG base directories).

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <climits>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qor::platform {

namespace {

// Appends a slash unless the path is empty or already ends in one, so "/usr/bin" becomes
// "/usr/bin/". An empty path stays empty, so callers can still test it as a failure.
QString WithSeparator(QString path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// An XDG variable counts only when it holds an absolute path.
QString XdgFolder(const char *var, const QString &fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(var);
    // A relative value such as "share" is ignored, and the folder below home is used instead.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // HomeFolder() is never empty, so with HOME=/home/u and ".cache" this gives /home/u/.cache.
    // cleanPath also merges the "//" that appears when home is "/".
    return QDir::cleanPath(HomeFolder() + QLatin1Char('/') + fallbackBelowHome);
}

QString StripDeleted(QString path)
{
    // The kernel marks an executable replaced since it was started.
    static const QString suffix = QStringLiteral(" (deleted)");
    // Only a trailing suffix is removed; the same text elsewhere in the path is kept.
    if (path.endsWith(suffix))
        path.chop(suffix.size());
    return path;
}

} // namespace

QString ProgramFile()
{
    char buf[PATH_MAX + 1];
    // readlink does not write a terminating zero, so the length n it returns bounds the conversion
    // below.
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    // On failure readlink gives -1. The empty result then signals failure to ProgramFolder and
    // HtmlCacheFolder.
    if (n <= 0)
        return {};
    return StripDeleted(QString::fromLocal8Bit(buf, int(n)));
}

QString ProgramFolder()
{
    const QString exe = ProgramFile();
    if (exe.isEmpty())
        return {};
    // The folder holding the executable, with a slash: /opt/qor/qor gives /opt/qor/.
    return WithSeparator(QFileInfo(exe).absolutePath());
}

QString HomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    // Reached when HOME is unset or empty: the password database entry for the real user id.
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QDir::cleanPath(QString::fromLocal8Bit(pw->pw_dir));
    return QStringLiteral("/");
}

QString DataHome() { return XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString CacheHome() { return XdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache")); }

QString RuntimeFolder()
{
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Unlike XdgFolder, the folder must already exist, and there is no fallback: the caller gets
    // an empty string.
    if (!value.isEmpty() && QDir::isAbsolutePath(value) && QFileInfo(value).isDir())
        return QDir::cleanPath(value);
    return {};
}

QString ApplicationsFolder() { return DataHome() + QStringLiteral("/applications"); }
QString AutostartFolder() { return ConfigHome() + QStringLiteral("/autostart"); }

QString DesktopFolder()
{
    const QString home = HomeFolder();
    QProcess p;
    p.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DESKTOP")});
    // Success needs the tool to finish within five seconds with exit code 0. Its output ends in a
    // newline, hence the trim.
    if (p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
        const QString dir = QDir::cleanPath(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed());
        // The tool answers the home folder itself when no desktop folder is configured.
        if (!dir.isEmpty() && QDir::isAbsolutePath(dir) && dir != home)
            return dir;
    } else if (p.state() != QProcess::NotRunning) {
        // Still running after the timeout: it is killed and given a second to end before p goes
        // out of scope.
        p.kill();
        p.waitForFinished(1000);
    }
    // The fallback, such as /home/u/Desktop, is returned whether or not that folder exists.
    return home + QStringLiteral("/Desktop");
}

QString ProgramFilesFolder()
{
    // An effective root user gets the system-wide folder; everyone else gets a folder below their
    // own home.
    if (::geteuid() == 0)
        return QStringLiteral("/opt");
    return HomeFolder() + QStringLiteral("/.local/opt");
}

QString HtmlCacheFolder()
{
    // The executable's own file name keeps separate programs apart: "qor" gives
    // CacheHome()/Qor/HtmlCache/qor/. An empty ProgramFile() gives an empty name, hence "program".
    QString base = QFileInfo(ProgramFile()).fileName();
    if (base.isEmpty())
        base = QStringLiteral("program");
    return CacheHome() + QStringLiteral("/Qor/HtmlCache/") + base + QLatin1Char('/');
}

QString ComponentRecordsFolder() { return DataHome() + QStringLiteral("/Qor/components/"); }

QString UserDataFolderFor(const QString &programFolder, const QStringList &files)
{
    const QString folder = WithSeparator(programFolder);
    // Creating files in the folder needs both write and search permission on it.
    if (!folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0) {
        bool writable = true;
        for (const QString &name : files) {
            const QByteArray file = QFile::encodeName(folder + name);
            // A file that does not exist yet does not count against the folder, while an existing
            // file that cannot be written does.
            if (::access(file.constData(), F_OK) == 0 && ::access(file.constData(), W_OK) != 0)
                writable = false;
        }
        if (writable)
            return folder;
    }
    const QString own = DataHome() + QStringLiteral("/Qor/QorOrvik");
    if (!QFileInfo(own).isDir()) {
        // mkpath makes any missing parents; the last level is made with mode 0700 so that only its
        // owner can enter it, within the limits of the umask.
        QDir().mkpath(DataHome() + QStringLiteral("/Qor"));
        ::mkdir(QFile::encodeName(own).constData(), 0700);
    }
    return WithSeparator(own);
}

QString VolumeSerial(const QString &root)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(root).constData(), &st) != 0)
        return QString();
    // Only the low 32 bits of the filesystem id are used, printed as eight upper-case hex digits:
    // 0x1A2B becomes "00001A2B". text holds those eight digits and the terminating zero.
    const quint32 low = quint32(st.f_fsid & 0xFFFFFFFFu);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(low));
    return QString::fromLatin1(text);
}

} // namespace qor::platform
