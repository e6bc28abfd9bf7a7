// SPDX-License-Identifier: GPL-2.0-or-later
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qortest {

QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    // A missing file and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    // Success needs every byte written and a successful flush; a partial write returns false with
    // the file already truncated.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Invalid UTF-8 is decoded with replacement characters, not rejected.
QString ReadText(const QString &file) { return QString::fromUtf8(ReadAll(file)); }

bool WriteText(const QString &file, const QString &text) { return WriteAll(file, text.toUtf8()); }

bool WriteAllMakingFolder(const QString &file, const QByteArray &bytes)
{
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // stops the write.
    return QDir().mkpath(QFileInfo(file).absolutePath()) && WriteAll(file, bytes);
}

QString CopyOfSleep(const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // The old file is removed first because QFile::copy does not overwrite an existing target.
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral("/bin/sleep"), path))
        return {};
    // The permissions become exactly read, write and execute for the owner, whatever /bin/sleep
    // carried.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray Eicar()
{
    // In pieces: no file of the source tree carries the whole string.
    return QByteArray("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$H+H*";
}

} // namespace qortest
