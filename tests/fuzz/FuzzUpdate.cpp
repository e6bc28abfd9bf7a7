// SPDX-License-Identifier: GPL-2.0-or-later
// The update description (TUpdateThread::ParseDescription, after its signature
// held): no crash or hang on any text; every item it yields has a path inside
// the program folder (relative, no "." or ".." part, a file name), in the
// platform's spelling; what it leaves out is reported; a failure says why.
// The item rules hold on any version text: no version is lower than itself,
// and of two versions at most one is lower than the other.

#include "FuzzSupport.h"
#include "client/workers/UpdateThread.h"
#include "common/FileFun.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml = fuzz::Bytes(data, size);
    QList<TUpdateThread::TUpdateItem> items(1); // whatever was there before goes
    QString error;
    int line = -1;
    QStringList rejected;
    const bool parsed = TUpdateThread::ParseDescription(xml, &items, &error, &line, &rejected);
    const QString context = QString::fromUtf8(xml.left(400));
    if (!parsed) {
        FUZZ_CHECK(items.isEmpty() && rejected.isEmpty() && !error.isEmpty(), context);
        return 0;
    }

    const QString folder = QStringLiteral("/opt/Qor/Ventrell");
    for (const TUpdateThread::TUpdateItem &item : std::as_const(items)) {
        const QString rel = TUpdateThread::ItemRelativePath(item);
        const QString detail = QStringLiteral("path [%1] name [%2] -> [%3]\n").arg(item.Path, item.Name, rel) + context;
        FUZZ_CHECK(!rel.isEmpty(), detail);
        // (A leading ":" is an ordinary name here: the path is only ever appended to the folder.)
        FUZZ_CHECK(!rel.startsWith(QLatin1Char('/')) && !rel.contains(QLatin1Char('\\')) && !rel.contains(QChar(0)), detail);
        for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            FUZZ_CHECK(part != QLatin1String(".") && part != QLatin1String(".."), detail);
        const QString installed = QDir::cleanPath(folder + QLatin1Char('/') + rel);
        FUZZ_CHECK(installed.startsWith(folder + QLatin1Char('/')) && installed.size() > folder.size() + 1, detail);
        FUZZ_CHECK(!rel.endsWith(QLatin1Char('/')), detail);

        FUZZ_CHECK(!FileFun::IsVersionLower(item.Ver, item.Ver), item.Ver);
        for (const QString &other : {items.first().Ver, item.Title, QStringLiteral("1.0.0.0")})
            FUZZ_CHECK(!(FileFun::IsVersionLower(item.Ver, other) && FileFun::IsVersionLower(other, item.Ver)),
                       item.Ver + QStringLiteral(" / ") + other);
        // An installed file as new as the listed one is never fetched again.
        FUZZ_CHECK(!TUpdateThread::ItemWanted(item, true, item.Ver), item.Ver);
    }
    for (const QString &rel : std::as_const(rejected)) {
        TUpdateThread::TUpdateItem item;
        item.Name = rel;
        FUZZ_CHECK(TUpdateThread::ItemRelativePath(item).isEmpty(), rel);
    }
    return 0;
}
