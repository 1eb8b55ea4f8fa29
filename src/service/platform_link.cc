// platform_link.cc - forwards the service layer's platform calls.
//
// Until the platform layer provides a facility, its forwarder here answers as
// if the facility were idle: the log is off and the converters copy.
#include "service/platform_link.h"

#include <cstring>

#include "platform/hooks.h"
#include "platform/profile.h"

namespace rt::link {

void ClearCancel() { gCallbacks.cancelcom = 0; }
bool CancelRequested() { return gCallbacks.cancelcom != 0; }

void AnsiToOem(const char *src, char *dst) {
    if (dst == nullptr) return;
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    std::memmove(dst, src, std::strlen(src) + 1);
}
void OemToAnsi(const char *src, char *dst) { AnsiToOem(src, dst); }

int32_t ProfileRead(const char *section, const char *key, const char *def, char *buffer, int32_t size,
                    const char *path) {
    return GetPrivateProfileString(section, key, def, buffer, size, path);
}
int32_t ProfileWrite(const char *section, const char *key, const char *value, const char *path) {
    return WritePrivateProfileString(section, key, value, path);
}

bool LogNameSet() { return false; }
void LogInit(const char *) {}
uint32_t LogMode() { return 0; }
void LogThisTime(const char *) {}
void LogWord(const char *, uint16_t) {}
void LogStr(const char *, const char *) {}
void LogInt(const char *, int) {}
void LogBlock(const char *, const ParmStruct *) {}

}  // namespace rt::link
