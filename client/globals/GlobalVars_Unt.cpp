// SPDX-License-Identifier: GPL-2.0-or-later
#include "GlobalVars_Unt.h"

#include "client/config/KXConfig.h"
#include "client/service/UKXInterface.h"
#include "client/config/UserInfo.h"

#include "platform/Platform.h"

TUserInfo *GUserInfo = nullptr;
TConfig *GConfig = nullptr;
TKXInterface *GInterface = nullptr;
QString GMachineId;

QString MachineId(const QString &root)
{
    // The serial is hashed, so the result is 32 hex digits whatever form the serial has.
    return Md5Lower(qor::platform::VolumeSerial(root));
}

void GlobalVarsInit(const QString &iniFileName)
{
    // GUserInfo is created first, so its presence marks a finished init and a repeat call returns.
    if (GUserInfo)
        return;
    GUserInfo = new TUserInfo;
    GConfig = iniFileName.isEmpty() ? new TConfig : new TConfig(iniFileName);
    GMachineId = MachineId();
    // SetDefaults receives the settings and session record before GInterface is built;
    // GlobalVarsFinalize undoes it first.
    TKXInterface::SetDefaults(GConfig, GUserInfo);
    GInterface = new TKXInterface(GConfig->UserUrl());
}

void GlobalVarsFinalize()
{
    TKXInterface::SetDefaults(nullptr, nullptr);
    delete GConfig;
    GConfig = nullptr;
    delete GUserInfo;
    GUserInfo = nullptr;
    delete GInterface;
    GInterface = nullptr;
    GMachineId.clear();
}
