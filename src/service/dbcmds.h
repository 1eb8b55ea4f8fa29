// dbcmds.h - dispatcher state of the database-open operations: the open
// flag, the name of the open database, and the console cancel test that
// CmdStdCancelFct installs.
#ifndef RT_SERVICE_DBCMDS_H
#define RT_SERVICE_DBCMDS_H

#include "retrieval/retrieval.h"

namespace rt {

// Process-wide. open: on after a successful CmdInit (or a twin), off after
// CmdExit and after a failed CmdInit. RTDBName: the first 9 characters of
// the name given to the last successful CmdInit, as the caller wrote it;
// empty after CmdExit. stdCancel: the console cancel test (ESC pressed)
// that CmdStdCancelFct installs; the character-line module sets it, and
// without it CmdStdCancelFct installs nothing. receiveFile and sendFile:
// the host halves of the file transfer that CmdFileToHost and
// CmdFileFromHost run; the host-communication layer sets them, and without
// them the two operations answer like unknown ones.
struct DbCmdState {
    bool open = false;
    char RTDBName[10] = {};
    RTCancelFunction stdCancel = nullptr;
    uint32_t (*receiveFile)(ParmStruct *block) = nullptr;
    uint32_t (*sendFile)(ParmStruct *block) = nullptr;
};
extern DbCmdState gDbCmd;

// Opens the database whose INI file is iniFile with optionsFile as the
// process's retrieve.ini while it is open (RTOpenPath); us[0] of block is
// the caller's character set, us[1] receives the database's. Returns 0 or
// a function result code; a failure leaves no database open.
uint16_t OpenDatabaseAt(const char *iniFile, const char *optionsFile, const char *name, ParmStruct *block);

}  // namespace rt

#endif  // RT_SERVICE_DBCMDS_H
