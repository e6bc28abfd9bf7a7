// SPDX-License-Identifier: GPL-2.0-or-later
// ZIP archives unpacked into a folder (the local pages; packages later): on
// any archive, nothing is written outside the target folder, no link is made,
// and a reported success left at least one file there.

#include "FuzzSupport.h"
#include "client/startup/Startup.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

QSet<QString> Tree(const QString &root)
{
    QSet<QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(it.next());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = fuzz::WorkDir();
    // The archive and the target sit side by side, with a neighbour folder
    // that a path leaving the target would reach first.
    const QString zipFile = root + QStringLiteral("/in.zip");
    const QString target = root + QStringLiteral("/pages/target");
    QDir(root + QStringLiteral("/pages")).removeRecursively();
    FUZZ_CHECK(QDir().mkpath(target) && QDir().mkpath(root + QStringLiteral("/pages/neighbour")), target);
    {
        QFile f(zipFile);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), zipFile);
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    const QSet<QString> before = Tree(root);

    QString error;
    const bool ok = Startup::UnpackZip(zipFile, target, &error);
    FUZZ_CHECK(ok || !error.isEmpty(), QStringLiteral("failure without a reason"));

    const QString inside = target + QLatin1Char('/');
    const QString insideCanonical = QFileInfo(target).canonicalFilePath() + QLatin1Char('/');
    int files = 0;
    for (const QString &path : Tree(root)) {
        if (before.contains(path))
            continue;
        FUZZ_CHECK(path.startsWith(inside), QStringLiteral("written outside the target: ") + path);
        const QFileInfo info(path);
        FUZZ_CHECK(!info.isSymLink(), QStringLiteral("link made: ") + path);
        FUZZ_CHECK(info.canonicalFilePath().startsWith(insideCanonical), path);
        if (info.isFile())
            ++files;
    }
    if (ok)
        FUZZ_CHECK(files > 0, QStringLiteral("success, nothing unpacked"));
    // Files that were there stay where they were.
    for (const QString &path : before)
        FUZZ_CHECK(QFileInfo::exists(path), QStringLiteral("removed: ") + path);
    return 0;
}
