// open_path.cc - RTOpenPath, the open of a database by its folder or INI
// file (include/retrieval/open.h). The path is resolved by the platform
// layer; the open itself is CmdInit's, from the INI file on.
#include "platform/dbpath.h"
#include "retrieval/open.h"
#include "retrieval/retrieval.h"
#include "service/commands.h"
#include "service/dbcmds.h"
#include "service/platform_link.h"
#include "service/session.h"

extern "C" uint32_t RTOpenPath(ParmStruct *block) {
    using namespace rt;
    if (block == nullptr) return IllFunc;
    link::ClearCancel();
    const char *path = static_cast<const char *>(block->ptr[0]);
    DatabaseLocation where;
    uint16_t rc = Okay;
    if (path == nullptr) {
        rc = RT_IllPara;
    } else {
        switch (LocateDatabase(path, &where)) {
            case DbPathResult::Ok:
                rc = OpenDatabaseAt(where.iniFile, where.optionsFile, where.name, block);
                break;
            case DbPathResult::TooLong:
                rc = RT_IllPara;
                break;
            default:
                rc = INI_FileNotFound;
                break;
        }
    }
    // As with CmdInit, the open database is closed also when the new one
    // cannot be found.
    if (rc != Okay) DoExit(block);
    block->us[0] = rc;
    return rc == Okay ? RT_NoError : ReturnError;
}

extern "C" const char *RTOpenIniFile(void) { return rt::GetDBIniFile(); }
