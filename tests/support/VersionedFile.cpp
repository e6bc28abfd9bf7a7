// SPDX-License-Identifier: GPL-2.0-or-later
#include "VersionedFile.h"

#include "platform/VersionRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qortest {

bool MakeVersioned(const QString &file, const QString &version, const QByteArray &tag)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // Removing first lets both branches start with no file, since QFile::copy will not overwrite
    // one.
    QFile::remove(file);
    if (version.isEmpty()) {
        QFile f(file);
        const QByteArray text = "plain " + tag;
        // With no version, e.g. tag a, the file holds exactly "plain a".
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }
    if (!QFile::copy(QCoreApplication::applicationFilePath(), file))
        return false;
    // The copy may keep a read-only mode from the program file, so owner write is added before the
    // record is written into it.
    QFile::setPermissions(file, QFile::permissions(file) | QFile::WriteOwner);
    if (!qor::platform::WriteVersionRecord(file, version))
        return false;
    QFile f(file);
    // The tag follows the record on a line of its own, e.g. tag b appends "\nb", so copies with
    // the same version still differ.
    const QByteArray text = "\n" + tag;
    return f.open(QIODevice::Append) && f.write(text) == text.size();
}

} // namespace qortest
