// SPDX-License-Identifier: GPL-2.0-or-later
// The keyword suggestions answer (JSON): no crash, and suggestions are shown
// only for a successful answer whose data is a list of at least two objects.

#include "FuzzSupport.h"
#include "client/workers/UGetKeyThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString answer = QString::fromUtf8(fuzz::Bytes(data, size));
    QStringList words{QStringLiteral("stale")};
    const TGetKeyThread::TAnswer kind = TGetKeyThread::ParseAnswer(answer, &words);
    const QString detail = QStringLiteral("%1 words for: %2").arg(words.size()).arg(answer.left(300));
    if (kind != TGetKeyThread::TAnswer::Words) {
        FUZZ_CHECK(words.isEmpty(), detail);
        FUZZ_CHECK((kind == TGetKeyThread::TAnswer::Empty) == answer.isEmpty(), detail);
        return 0;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
    FUZZ_CHECK(doc.isObject() && doc.object().value(QStringLiteral("Code")).toString() == QStringLiteral("succ"),
               detail);
    const QJsonArray items = doc.object().value(QStringLiteral("data")).toArray();
    FUZZ_CHECK(words.isEmpty() || (words.size() >= 2 && words.size() == items.size()), detail);
    for (int i = 0; i < words.size(); ++i)
        FUZZ_CHECK(items.at(i).isObject() &&
                       words.at(i) == items.at(i).toObject().value(QStringLiteral("keywords")).toString(),
                   detail);
    return 0;
}
