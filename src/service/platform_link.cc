// platform_link.cc - forwards the service layer's platform calls to the
// platform layer (profile files, protocol log, call-back hooks) and to the
// settable ANSI/OEM converters of the character-set module.
#include "service/platform_link.h"

#include "service/charset.h"
#include "platform/hooks.h"
#include "platform/options.h"
#include "platform/profile.h"
#include "platform/protocol.h"

namespace rt::link {

// cancelcom is the shared flag: zero means no cancel is requested, and any other value means one
// is.
void ClearCancel() { gCallbacks.cancelcom = 0; }
bool CancelRequested() { return gCallbacks.cancelcom != 0; }

void AnsiToOem(const char *src, char *dst) { QVAnsiToOem(src, dst); }
void OemToAnsi(const char *src, char *dst) { QVOemToAnsi(src, dst); }

// The rt:: qualified names call the platform's functions of the same names, not these rt::link
// wrappers.
void ProfileRequestBegin() { rt::ProfileRequestBegin(); }
void ProfileRequestEnd() { rt::ProfileRequestEnd(); }

int32_t ProfileRead(const char *section, const char *key, const char *def, char *buffer, int32_t size,
                    const char *path) {
    // Passes on the platform function's result unchanged.
    return GetPrivateProfileString(section, key, def, buffer, size, path);
}
int32_t ProfileWrite(const char *section, const char *key, const char *value, const char *path) {
    return WritePrivateProfileString(section, key, value, path);
}

// True when the first byte of the configured protocol file name is not zero.
bool LogNameSet() { return gProtocol.pfname[0] != '\0'; }
void LogFileName(char *buffer, int32_t size) { OptionLogFile(buffer, size); }
void LogInit(const char *fileName) { InitProtokoll(fileName); }
// Returns the protocol mode word unchanged.
uint32_t LogMode() { return gProtocol.protokollmode; }
void LogThisTime(const char *label) { ErrorThisTime(label); }
void LogWord(const char *label, uint16_t value) { ErrorWord(label, value); }
void LogStr(const char *label, const char *text) { ErrorStr(label, text); }
void LogInt(const char *label, int value) { ErrorInt(label, value); }
void LogBlock(const char *title, const ParmStruct *block) { ProtokollPS(title, block); }

}  // namespace rt::link
