// dbopen_default.cc - the database-open query used while no module opens
// databases.
//
// The session module (database open and close) owns the open state and
// defines DatabaseIsOpen itself; when it does, this file is deleted.
#include "service/commands.h"

namespace rt {

bool DatabaseIsOpen() { return false; }

}  // namespace rt
