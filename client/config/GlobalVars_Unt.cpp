#include "GlobalVars_Unt.h"

#include "KXConfig.h"
#include "UKXInterface.h"
#include "UserInfo.h"

#include <sys/statvfs.h>

TUserInfo *GUserInfo = nullptr;
TConfig *GConfig = nullptr;
TKXInterface *GInterface = nullptr;
QString GMachineId;

QString GetVolumeSerialHex()
{
    struct statvfs st {};
    if (statvfs("/", &st) != 0)
        return QString();
    const quint32 serial = quint32(st.f_fsid & 0xFFFFFFFFu);
    return QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
}

void GlobalVarsInit(const QString &iniFileName)
{
    if (GUserInfo)
        return;
    GUserInfo = new TUserInfo;
    GConfig = iniFileName.isEmpty() ? new TConfig : new TConfig(iniFileName);
    GMachineId = Md5Lower(GetVolumeSerialHex());
    GInterface = new TKXInterface(GConfig->UserUrl());
}

void GlobalVarsFinalize()
{
    delete GConfig;
    GConfig = nullptr;
    delete GUserInfo;
    GUserInfo = nullptr;
    delete GInterface;
    GInterface = nullptr;
    GMachineId.clear();
}
