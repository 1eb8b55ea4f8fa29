// display_cmds.h - the adapters of the index display between the parameter
// block and the engine (query/display.h), and the absolute index listing.
//
// CmdDisplay0 (6) opens the display at a key, CmdDisplay1 (7) hands out a
// window of it, CmdDispAbsEntries (76) lists lines of a prefix by their
// absolute numbers. The handlers of the three rows are declared with the
// other handlers in commands.h.
#ifndef RT_SERVICE_DISPLAY_CMDS_H
#define RT_SERVICE_DISPLAY_CMDS_H

#include <cstdint>

#include "query/display.h"
#include "retrieval/retrieval.h"

namespace rt {

// Clears the display record except its exact flag and calls Display0.
int Display02(char *text, DisplayInfo *info);

// Display0 of ptr[0] with the step-back request ul[2]. Writes us[0]; on
// success ul[0] = 1, ul[1] = lines of the list, ul[3] = exact flag,
// ul[4] = keys of the prefix, ul[5] = position of the first listed line in
// the prefix (0xFFFFFFFF for an empty list), ul[6] = prefix flag.
int TsrDisplay0(ParmStruct *block);

// DisplayMatch1 of the window between ul[1] and ul[2] (either order) into
// ptr[0]; six zero bytes follow the entries written. Writes us[0].
int TsrDisplay1(ParmStruct *block);

// The prefix whose first name has the length of `abbrev` and equals it
// ignoring the case of ASCII letters; -1 when there is none (or no database
// is open).
int PrefixByName(const char *abbrev);

// Lists lines first..last (0-based, either order) of the prefix named
// `abbrev` (null: the standard prefix) into `out` as an entry list followed
// by six zero bytes. Returns 0, P_NoLegalPfx, RT_RangeErr, a read code, or
// RT_IllPara for a null `out`.
int TSRGetAbsIndex(const char *abbrev, uint32_t first, uint32_t last, char *out);

}  // namespace rt

#endif  // RT_SERVICE_DISPLAY_CMDS_H
