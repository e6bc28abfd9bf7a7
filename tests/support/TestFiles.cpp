#include "TestFiles.h"

#include <QFile>

namespace qortest {

QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QString ReadText(const QString &file) { return QString::fromUtf8(ReadAll(file)); }

bool WriteText(const QString &file, const QString &text) { return WriteAll(file, text.toUtf8()); }

} // namespace qortest
