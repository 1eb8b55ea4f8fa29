// profiles.h - which profile files a terminal may read and write through
// retrieval-host.
//
// Profile operations from the line reach only the profile files kept for
// terminals: plain names ending in ".ini" inside the folder that key
// PROFILES of section HOST of the host's retrieve.ini names (relative to the
// database folder). Without that key they are refused. The folder may not be
// the database folder or the folder of the database INI files, and a name
// that is a link, or a file with more than one name, is refused, so that no
// database file and nothing a database file names is ever reached. The
// operations on the open database's own INI file (CmdGetPPSDB,
// CmdWritePPSDB) are refused from the line altogether.
#ifndef RT_HOSTPROG_PROFILES_H
#define RT_HOSTPROG_PROFILES_H

#include <string>

#include "retrieval/retrieval.h"

namespace rt::hostprog {

// Null when the profile operation `op` may run; then, for CmdGetPPS and
// CmdWritePPS, *path is the file to use in place of the name the terminal
// sent. Otherwise why the operation is refused. Operations that are no
// profile operations always pass.
const char *ProfileRefusal(uint32_t op, const ParmStruct &block, std::string *path);

}  // namespace rt::hostprog

#endif  // RT_HOSTPROG_PROFILES_H
