// SPDX-License-Identifier: GPL-2.0-or-later
// The argument of a web link of the client's scheme ("kavo:" and Base64 of
// items joined by "#" by the delimited-list rules).
// The first byte chooses what the rest is:
//  even: the argument itself. No item holds a NUL, an argument without ":"
//        has no items, the items written back in quoted form decode to the
//        same items, and the password item never reaches the logged text.
//  odd:  items separated by 0x1F, written as a link the way a web page makes
//        one (every item quoted, inner quotes doubled, Base64 with or without
//        padding): decoding gives exactly those items back.

#include "FuzzSupport.h"
#include "client/workers/LinkArgument.h"

namespace {

QString Quoted(const QString &item)
{
    QString q = item;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString Link(const QStringList &items, bool padded)
{
    QStringList quoted;
    for (const QString &item : items)
        quoted << Quoted(item);
    const QByteArray text = quoted.join(QLatin1Char('#')).toUtf8();
    const QByteArray encoded =
        text.toBase64(padded ? QByteArray::Base64Encoding : QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("kavo:") + QString::fromLatin1(encoded);
}

QString Show(const QStringList &items)
{
    QStringList shown;
    for (const QString &item : items)
        shown << QLatin1Char('[') + item + QLatin1Char(']');
    return shown.join(QLatin1Char(' '));
}

void CheckMasked(const QStringList &items, const QString &context)
{
    const QString logged = LinkArgument::MaskedText(items);
    if (items.size() < 2) {
        FUZZ_CHECK(logged == items.join(QLatin1Char('#')), context);
        return;
    }
    FUZZ_CHECK(logged.contains(QStringLiteral("******")), context);
    // The password shows only where it could be read from the other items.
    const QString password = items.at(1);
    QStringList others = items;
    others.removeAt(1);
    bool elsewhere = password.contains(QLatin1Char('#')) || password.contains(QLatin1Char('*'));
    for (const QString &other : std::as_const(others))
        elsewhere = elsewhere || other.contains(password);
    if (!password.isEmpty() && !elsewhere)
        FUZZ_CHECK(!logged.contains(password), QStringLiteral("password logged: ") + logged);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool fromItems = data[0] & 1;
    const QString text = QString::fromUtf8(fuzz::Bytes(data + 1, size - 1));

    if (!fromItems) {
        const QStringList items = LinkArgument::Decode(text);
        const QString context = text.left(300) + QStringLiteral(" -> ") + Show(items).left(300);
        if (!text.contains(QLatin1Char(':')))
            FUZZ_CHECK(items.isEmpty(), context);
        for (const QString &item : items)
            FUZZ_CHECK(!item.contains(QChar(0)), context);
        FUZZ_CHECK(LinkArgument::Decode(Link(items, true)) == items, context);
        CheckMasked(items, context);
        return 0;
    }

    QString plain = text;
    plain.remove(QChar(0)); // the text of a link ends at a NUL
    const QStringList items = plain.split(QChar(0x1F));
    const QString link = Link(items, (data[0] & 2) != 0);
    const QStringList decoded = LinkArgument::Decode(link);
    FUZZ_CHECK(decoded == items, Show(items).left(300) + QStringLiteral(" -> ") + Show(decoded).left(300));
    CheckMasked(decoded, link.left(300));
    return 0;
}
