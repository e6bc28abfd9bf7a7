// SPDX-License-Identifier: GPL-2.0-or-later
// KX.ini as a person may have edited it: whatever the file holds, reading it,
// writing back what was read and reading again gives the same values, and a
// value with line breaks stays one value (it adds no key or section).

#include "FuzzSupport.h"
#include "client/config/IniFile.h"
#include "client/config/KXConfig.h"

#include <QFile>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace {

QStringList Lines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// Names worth asking for: the client's own, plus every name the file seems to
// use (a guess is enough: the answer comes from the reader).
void Candidates(const QString &text, QStringList &sections, QStringList &keys)
{
    sections = {QStringLiteral("Login"), QStringLiteral("Set"), QStringLiteral("Setup"), QStringLiteral("Server"),
                QStringLiteral("Save")};
    keys = {QStringLiteral("UserName"), QStringLiteral("Pwd"), QStringLiteral("AutoLogin"),
            QStringLiteral("SetupDate"), QStringLiteral("Debug"), QStringLiteral("FYDefaultPort"),
            QStringLiteral("OlmUrl")};
    for (const QString &line : Lines(text)) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')) && sections.size() < 12)
            sections << t.mid(1, t.size() - 2).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && keys.size() < 16)
            keys << line.left(eq).trimmed();
    }
}

bool Same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString OneLineTrimmed(QString v)
{
    v.remove(QLatin1Char('\r'));
    v.remove(QLatin1Char('\n'));
    return v.trimmed();
}

int LineCount(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QString text = QString::fromUtf8(f.readAll());
    QStringList lines = Lines(text);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return int(lines.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString file = fuzz::WorkDir() + QStringLiteral("/KX.ini");
    {
        QFile f(file);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(), file);
    }
    const QString text = QString::fromUtf8(bytes);
    QStringList sections, keys;
    Candidates(text, sections, keys);

    // What the file says now.
    std::vector<std::pair<std::pair<QString, QString>, std::optional<QString>>> before;
    {
        const TIniFile ini(file);
        for (const QString &s : sections)
            for (const QString &k : keys) {
                const bool exists = ini.ValueExists(s, k);
                const QString v = ini.ReadString(s, k, QString());
                before.push_back({{s, k}, exists ? std::optional<QString>(v) : std::nullopt});
                if (exists)
                    FUZZ_CHECK(!v.contains(QLatin1Char('\n')) && !v.contains(QLatin1Char('\r')), v);
            }
    }
    const int linesBefore = LineCount(file);
    const QString loginSection = QStringLiteral("Login");
    const QString userKey = QStringLiteral("UserName");
    const bool userExisted = TIniFile(file).ValueExists(loginSection, userKey);

    // Write back every value read, and the whole input as one value.
    {
        TIniFile ini(file);
        for (const auto &[name, value] : before)
            if (value && !(Same(name.first, loginSection) && Same(name.second, userKey)))
                ini.WriteString(name.first, name.second, *value);
        ini.WriteString(loginSection, userKey, text);
        QString error;
        FUZZ_CHECK(ini.UpdateFile(&error), error);
        FUZZ_CHECK(!ini.HasPendingChanges(), file);
    }

    // Read again: the same values; the written one on one line.
    const TIniFile after(file);
    for (const auto &[name, value] : before) {
        const QString where = name.first + QLatin1Char('/') + name.second;
        if (Same(name.first, loginSection) && Same(name.second, userKey)) {
            FUZZ_CHECK(after.ReadString(name.first, name.second, QString()) == OneLineTrimmed(text),
                       where + QStringLiteral(" = ") + after.ReadString(name.first, name.second, QString()));
            continue;
        }
        FUZZ_CHECK(after.ValueExists(name.first, name.second) == value.has_value(), where);
        if (value)
            FUZZ_CHECK(after.ReadString(name.first, name.second, QString()) == *value,
                       where + QStringLiteral(": ") + *value + QStringLiteral(" -> ") +
                           after.ReadString(name.first, name.second, QString()));
    }
    // Nothing but the written key's line (and, when new, its section with a
    // blank line before it) was added.
    const int added = LineCount(file) - linesBefore;
    FUZZ_CHECK(userExisted ? added == 0 : added >= 1 && added <= 3,
               QStringLiteral("%1 lines added").arg(added));

    // The set-up date as the settings keep it.
    bool ok = false;
    const QDateTime when = TConfig::TextToDateTime(after.ReadString(QStringLiteral("Setup"),
                                                                    QStringLiteral("SetupDate"), QString()), &ok);
    if (ok) {
        bool again = false;
        const QDateTime back = TConfig::TextToDateTime(TConfig::DateTimeToText(when), &again);
        FUZZ_CHECK(again && back == when, TConfig::DateTimeToText(when));
    }
    return 0;
}
