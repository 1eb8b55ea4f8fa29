// selection_cmds.h - the selection adapters: preparing the document of a
// selection entry in the document buffer MyBuf for line access.
//
// The dispatcher rows of the selection and marks (operations 11 to 21, 47,
// 48, 50, 51, 77, 78) and of the database information (60) are declared in
// commands.h; their handlers live in selection_cmds.cc.
#ifndef RT_SERVICE_SELECTION_CMDS_H
#define RT_SERVICE_SELECTION_CMDS_H

#include <cstdint>

#include "retrieval/retrieval.h"

namespace rt {

// Formats the document of the ul[0]-th marked entry (counted from 0) with
// the field list ptr[1] into MyBuf. Writes us[0] (the code), ul[2] (the
// document, on success) and us[1] (the number of lines, 0 on failure).
// Returns the code: 0, RT_NoSelect, RT_WrongDoc or the code of showing.
int ShowSelPrep0(ParmStruct *block);

// Formats the document of selection entry ul[0] with the field list ptr[1]
// into MyBuf. Writes us[0]; ul[1] and ul[2] (the document); on success
// us[1] (lines), us[3] (1 when the entry is marked), ul[3] and ul[4] (the
// numbers of entries and of marks). Returns the code: 0, RT_NoSelect,
// RT_WrongDoc or the code of showing.
int ShowChoicePrep0(ParmStruct *block);

}  // namespace rt

#endif  // RT_SERVICE_SELECTION_CMDS_H
