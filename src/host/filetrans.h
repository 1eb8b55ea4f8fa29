// filetrans.h - copying whole files between terminal and host.
//
// CmdFileToHost (36) copies a terminal file into a folder of the host,
// CmdFileFromHost (37) a host file into a folder of the terminal. Each has a
// terminal half (run by the online service) and a host half (run by the
// host's retrieval dispatcher when the command arrives). File names travel
// as names: each side finds its folder in its own retrieve.ini (sections
// SOURCE and DESTINATION, key per database or PATH), and a name that could
// leave that folder (empty, absolute, with '/' or '\', "." or "..") is
// refused on both sides.
//
// To the host: the data travel as CmdSendBlocks messages of at most 2048
// bytes; the answer to the last piece is the host's final answer. From the
// host: version 258 sends the bytes as one escaped block stream; versions
// 256 and 257 send raw file blocks that the terminal asks for one by one.
// After the data the host sends its final answer to CmdFileFromHost; the
// terminal reads and drops it, so the next operation finds the line clean in
// every version.
//
// A new destination file is written under a temporary name in its folder
// and renamed when complete; appending writes in place.
#ifndef RT_HOST_FILETRANS_H
#define RT_HOST_FILETRANS_H

#include <cstddef>
#include <cstdint>

#include "retrieval/retrieval.h"

namespace rt {

// Transfer flags in us[1].
constexpr uint16_t kCopyAppend = 0x1;
constexpr uint16_t kCopyNew = 0x2;
constexpr uint16_t kCopyAttribute = 0x4;
constexpr uint16_t kCopyTimes = 0x8;

constexpr uint32_t kTransferUnit = 2048;  // file bytes per block or data message
constexpr uint32_t kFileRecordSize = 12;  // attribute, access time, modification time

// The folder for `dbName` in `section` of the profile `iniFile`: the key
// named like the database, else key PATH, else "."; absolute and ending in
// '/', at most size-1 characters in `out`.
void GetINIPath(const char *iniFile, const char *section, const char *key, const char *dbName, char *out,
                size_t size);

// True when `name` is a plain file name that stays in its folder.
bool IsPlainFileName(const char *name);

// Terminal halves. ptr[0]/ptr[1]: the source and destination names, us[1]
// the flags. us[0] receives the function code; the result is the service
// result (0, 3, 4 or 7). dbName names the per-database folders.
uint32_t OnlineCmdFileToHost(ParmStruct *block, uint32_t port, const char *dbName);
uint32_t OnlineCmdFileFromHost(ParmStruct *block, uint32_t port, const char *dbName);
// The terminal keeps its folders for the length of a connection.
void ForgetTransferFolders();

// Host halves, called by the dispatcher rows 36 and 37. Return the service
// result (0, 2 or 3); us[0] holds the function code that the host's final
// answer carries.
uint32_t ReceiveFile(ParmStruct *block);
uint32_t SendFile(ParmStruct *block);

}  // namespace rt

#endif  // RT_HOST_FILETRANS_H
