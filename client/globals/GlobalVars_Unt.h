// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The client's process-wide objects. The client's entry creates them with
// GlobalVarsInit (after the application object, before any form or worker)
// and frees them with GlobalVarsFinalize after the event loop has ended and
// every worker has stopped.

#include <QString>

class TUserInfo;
class TConfig;
class TKXInterface;

extern TUserInfo *GUserInfo;     // the session record
extern TConfig *GConfig;         // the settings (KX.ini)
extern TKXInterface *GInterface; // the shared service client
extern QString GMachineId;       // 32 lower-case hex digits identifying the computer

// The identifier of the computer: MD5 (lower-case hex) of the serial of the volume
// holding root, of the empty text when that serial cannot be read.
QString MachineId(const QString &root = QStringLiteral("/"));

// Creates, in this order, GUserInfo, GConfig (reading the settings file:
// KX.ini in the program folder unless iniFileName is given), GMachineId and
// GInterface (with GConfig->UserUrl()). Does nothing when already done.
void GlobalVarsInit(const QString &iniFileName = QString());
// Frees GConfig (which saves the settings), GUserInfo and GInterface, and
// clears GMachineId.
void GlobalVarsFinalize();

