// SPDX-License-Identifier: GPL-2.0-or-later
// The notice service's answer (XML): no crash or hang on any text, and every
// message reported has a content and comes from an element of the answer.

#include "FuzzSupport.h"
#include "client/workers/NoticeThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::Bytes(data, size);
    int count = 0;
    QString error;
    int line = -1;
    const bool parsed = TNoticeThread::ParseAnswer(
        body,
        [&count](const QString &content, const QString &, bool) {
            FUZZ_CHECK(!content.isEmpty(), QStringLiteral("empty content reported"));
            ++count;
            return true;
        },
        &error, &line);
    if (!parsed)
        FUZZ_CHECK(count == 0 && !error.isEmpty(), error);

    // A receiver that asks to stop gets nothing more.
    int calls = 0;
    TNoticeThread::ParseAnswer(body, [&calls](const QString &, const QString &, bool) {
        ++calls;
        return false;
    });
    FUZZ_CHECK(calls == (count > 0 ? 1 : 0), QString::number(calls));
    return 0;
}
