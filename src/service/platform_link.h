// platform_link.h - the platform facilities the service layer calls.
//
// The service entry and the dispatcher reach the profile files, the protocol
// log, the cancel flag and the ANSI/OEM converters only through these few
// functions, so that the service code names each facility in one place.
// platform_link.cc forwards each of them to the platform layer.
#ifndef RT_SERVICE_PLATFORM_LINK_H
#define RT_SERVICE_PLATFORM_LINK_H

#include <cstdint>

#include "retrieval/retrieval.h"

namespace rt::link {

// Cancel flag (cancelcom): cleared at the start of every operation, read at
// its end.
void ClearCancel();
bool CancelRequested();

// QVAnsiToOem / QVOemToAnsi: src converted byte by byte into dst (which may
// be src itself) with its zero byte.
void AnsiToOem(const char *src, char *dst);
void OemToAnsi(const char *src, char *dst);

// GetPrivateProfileString / WritePrivateProfileString.
int32_t ProfileRead(const char *section, const char *key, const char *def, char *buffer, int32_t size,
                    const char *path);
int32_t ProfileWrite(const char *section, const char *key, const char *value, const char *path);
// The span of one RTFunction call, inside which each profile file is
// checked for changes once (ProfileRequestBegin / ProfileRequestEnd).
void ProfileRequestBegin();
void ProfileRequestEnd();

// Protocol log: whether a protocol file name is configured (pfname), its
// initialisation with a name (InitProtokoll), the mode word (protokollmode)
// and the writers RTFunction uses.
bool LogNameSet();
// The protocol file name that retrieve.ini names (OPTION FILE).
void LogFileName(char *buffer, int32_t size);
void LogInit(const char *fileName);
uint32_t LogMode();
void LogThisTime(const char *label);
void LogWord(const char *label, uint16_t value);
void LogStr(const char *label, const char *text);
void LogInt(const char *label, int value);
void LogBlock(const char *title, const ParmStruct *block);

}  // namespace rt::link

#endif  // RT_SERVICE_PLATFORM_LINK_H
