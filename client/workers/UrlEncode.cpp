// SPDX-License-Identifier: GPL-2.0-or-later
#include "UrlEncode.h"

#include <QStringView>

QString ParamsEncode(const QString &value)
{
    static const QString kUnsafe = QStringLiteral("*<>#%\"{}|\\^[]`");
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        char32_t code = c.unicode();
        qsizetype len = 1;
        // A valid surrogate pair is taken as one code point and both of its units are consumed; a
        // lone surrogate stays one unit.
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, value.at(i + 1));
            len = 2;
        }
        // For example, a space (32) becomes "%20", "é" (233, UTF-8 C3 A9) becomes "%C3%A9", and
        // "#" becomes "%23".
        if (code <= 32 || code > 128 || (code < 128 && kUnsafe.contains(c))) {
            const QByteArray bytes = value.mid(i, len).toUtf8();
            for (const char b : bytes) {
                const auto u = static_cast<unsigned char>(b);
                out += QLatin1Char('%');
                out += QLatin1Char(kHex[u >> 4]);
                out += QLatin1Char(kHex[u & 15]);
            }
        } else {
            out += c;
        }
        // Skips the low surrogate of a pair that has already been written.
        i += len - 1;
    }
    return out;
}
