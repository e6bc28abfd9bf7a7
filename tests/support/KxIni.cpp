// SPDX-License-Identifier: GPL-2.0-or-later
#include "KxIni.h"

#include "DevServerProcess.h"

#include <QFile>

QString WriteKxIni(const DevServerProcess &server, const QString &path, const QStringList &firstServerLines)
{
    const QString w = server.WebBase();
    QStringList lines{QStringLiteral("[Set]"), QStringLiteral("Debug=1"), QStringLiteral("[Server]")};
    lines << firstServerLines;
    lines << QStringList{
        QStringLiteral("OlmUrl=%1/").arg(server.AccountBase()),
        QStringLiteral("OlmDomain=%1/").arg(server.BackofficeBase()),
        QStringLiteral("ChargeUrl=%1/recharge").arg(server.RechargeBase()),
        QStringLiteral("UserUrl=%1/user/").arg(w),
        QStringLiteral("PortUrl=%1/notice/").arg(w),
        QStringLiteral("WSService=%1/wss/").arg(w),
        QStringLiteral("CenterTicketService=%1/sso/v1/tickets").arg(w),
        QStringLiteral("TicketService=%1/shop").arg(w),
        QStringLiteral("TGWSService=%1/tg").arg(w),
        QStringLiteral("USERWSService=%1/user").arg(w),
        QStringLiteral("BBWSService=%1/bb").arg(w),
        QStringLiteral("WTLQService=%1/hr/User/").arg(w),
        QStringLiteral("UpdateUrl=%1/update/").arg(w),
    };
    QFile f(path);
    // Truncate drops any earlier contents; a failed open, a short write or a failed flush returns
    // an empty string and may leave a partial file behind.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // Lines are joined with "\n", with a final newline after the last one.
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    if (f.write(text) != text.size() || !f.flush())
        return QString();
    return path;
}

QStringList KxIniPageLines(const DevServerProcess &server)
{
    const QString w = server.WebBase();
    // QString::arg replaces only %1, so the "%s" stays in each ticket address as written.
    return {QStringLiteral("ToolRrl=%1/tool/").arg(w),
            QStringLiteral("TGUrl=%1/tg/").arg(w),
            QStringLiteral("SPUrl=%1/shop/").arg(w),
            QStringLiteral("BBUrl=%1/bb/").arg(w),
            QStringLiteral("FWUrl=%1/fw/").arg(w),
            QStringLiteral("ShangPuDomain=%1/shop/").arg(w),
            QStringLiteral("TicketFWUrl=%1/shop/?ticket=%s").arg(w),
            QStringLiteral("TGWSURL=%1/tg/?ticket=%s").arg(w),
            QStringLiteral("BBWSURL=%1/bb/?ticket=%s").arg(w),
            QStringLiteral("WTLQURL=%1/hr/User/?ticket=%s").arg(w)};
}
