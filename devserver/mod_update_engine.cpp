// SPDX-License-Identifier: GPL-2.0-or-later
// The installer's engine package: "Kavo/release/KavoDown.zip" below the content
// folder, made at start from the built scan engine in the programs folder
// ("GuardEngineQor.so" and its signature folder "GuardEngineQor.db"), with its
// minisign signature "KavoDown.zip.minisig" made with the update key (trusted
// comment: the package's name and the engine's version). The files module serves
// both at /download/Kavo/release/...
//
// This file sorts after mod_update.cpp, so it is registered after the update
// module, which empties <content>/Kavo/ when it starts.

#include "DevServer.h"

#include "common/sign/Minisign.h"
#include "platform/VersionRecord.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <string>

namespace devserver {

namespace {

const char *const kPackageName = "Kavo/release/KavoDown.zip";

bool AddFile(QuaZip &zip, const QString &source, const QString &entry)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QuaZipNewInfo info(entry, source);
    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, info))
        return false;
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 16);
        if (block.isEmpty() || out.write(block) != block.size())
            return false;
    }
    out.close();
    return out.getZipError() == 0;
}

bool MakePackage(const Options &o, std::string *error)
{
    const QString programs = QDir(QString::fromStdString(o.programsDir)).absolutePath() + QLatin1Char('/');
    const QString engine = programs + QStringLiteral("GuardEngineQor.so");
    const QString db = programs + QStringLiteral("GuardEngineQor.db");
    if (!QFileInfo(engine).isFile()) {
        *error = "no engine in the programs folder (build GuardEngineQor)";
        return false;
    }
    QFile keyFile(QString::fromStdString(o.updateKeyFile));
    Minisign::SecretKey key;
    QString why;
    if (!keyFile.open(QIODevice::ReadOnly) || !Minisign::ParseSecretKey(keyFile.readAll(), &key, &why)) {
        *error = "cannot read the update key: " + why.toStdString();
        return false;
    }
    const QString target = QDir(QString::fromStdString(o.contentDir)).absolutePath() + QLatin1Char('/')
                           + QLatin1String(kPackageName);
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    {
        QuaZip zip(part);
        if (!zip.open(QuaZip::mdCreate)) {
            *error = "cannot create " + part.toStdString();
            return false;
        }
        bool ok = AddFile(zip, engine, QStringLiteral("GuardEngineQor.so"));
        if (QFileInfo(db).isDir()) {
            QDirIterator it(db, QDir::Files, QDirIterator::Subdirectories);
            while (ok && it.hasNext()) {
                const QString file = it.next();
                ok = AddFile(zip, file, QStringLiteral("GuardEngineQor.db/") + QDir(db).relativeFilePath(file));
            }
        }
        zip.close();
        if (!ok || zip.getZipError() != 0) {
            *error = "cannot write the engine package";
            QFile::remove(part);
            return false;
        }
    }
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        *error = "cannot place " + target.toStdString();
        return false;
    }
    const QString version = qor::platform::ReadVersionRecord(engine);
    if (!Minisign::SignFile(target, target + QStringLiteral(".minisig"), key,
                            Minisign::UpdateComment(QLatin1String(kPackageName), version,
                                                    QDateTime::currentSecsSinceEpoch()),
                            &why)) {
        *error = "cannot sign the engine package: " + why.toStdString();
        return false;
    }
    return true;
}

void Install(DevServer &server)
{
    if (server.options.programsDir.empty() || server.options.updateKeyFile.empty())
        return;
    std::string error;
    if (!MakePackage(server.options, &error))
        server.Log("[engine] " + error);
}

} // namespace

QOR_DEVSERVER_MODULE(update_engine, Install);

} // namespace devserver
