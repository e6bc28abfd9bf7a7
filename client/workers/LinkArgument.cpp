// SPDX-License-Identifier: GPL-2.0-or-later
#include "LinkArgument.h"

#include <QByteArray>

namespace LinkArgument {

QStringList SplitDelimited(const QString &text, QChar delimiter)
{
    // Blanks and control characters separate items like the delimiter; a
    // double quote at the start of an item groups up to the closing quote
    // (two quotes inside stand for one); the text ends at a NUL character.
    const QChar quote = QLatin1Char('"');
    const auto blank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
    QStringList list;
    const qsizetype n = text.indexOf(QChar(0)) >= 0 ? text.indexOf(QChar(0)) : text.size();
    qsizetype p = 0;
    while (p < n && blank(text.at(p)))
        ++p;
    while (p < n) {
        QString item;
        if (text.at(p) == quote) {
            ++p;
            while (p < n) {
                if (text.at(p) == quote) {
                    if (p + 1 < n && text.at(p + 1) == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text.at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < n && !blank(text.at(p)) && text.at(p) != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        list << item;
        while (p < n && blank(text.at(p)))
            ++p;
        if (p < n && text.at(p) == delimiter) {
            if (p + 1 >= n)
                list << QString(); // a delimiter at the very end closes an empty item
            do
                ++p;
            while (p < n && blank(text.at(p)));
        }
    }
    return list;
}

QStringList Decode(const QString &argument)
{
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));
    const QString encoded = colon >= 0 ? argument.mid(colon + 1) : QString();
    const QString text = QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1()));
    return SplitDelimited(text, QLatin1Char('#'));
}

QString MaskedText(const QStringList &items)
{
    QStringList shown = items;
    if (shown.size() >= 2)
        shown[1] = QStringLiteral("******");
    return shown.join(QLatin1Char('#'));
}

} // namespace LinkArgument
