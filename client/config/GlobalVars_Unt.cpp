/*
 * Creates the shared user info, settings, interface object and machine id once, and frees them
 * again; the settings must come before the interface, which is built from their user address.
 */
#include "GlobalVars_Unt.h"

#include "KXConfig.h"
#include "UKXInterface.h"
#include "UserInfo.h"

#include "Platform.h"

TUserInfo *GUserInfo = nullptr;
TConfig *GConfig = nullptr;
TKXInterface *GInterface = nullptr;
QString GMachineId;

void GlobalVarsInit(const QString &iniFileName)
{
    // Repeated calls return early until GlobalVarsFinalize resets GUserInfo.
    if (GUserInfo)
        return;
    GUserInfo = new TUserInfo;
    GConfig = iniFileName.isEmpty() ? new TConfig : new TConfig(iniFileName);
    GMachineId = Md5Lower(qor::platform::VolumeSerial());
    GInterface = new TKXInterface(GConfig->UserUrl());
}

void GlobalVarsFinalize()
{
    // Deleting the settings runs their destructor, which saves them to the file.
    delete GConfig;
    GConfig = nullptr;
    delete GUserInfo;
    GUserInfo = nullptr;
    delete GInterface;
    GInterface = nullptr;
    GMachineId.clear();
}
