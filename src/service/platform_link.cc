// platform_link.cc - forwards the service layer's platform calls.
//
// Until the platform layer provides a facility, its forwarder here answers as
// if the facility were idle: the log is off, no cancel is requested, the
// converters copy, a profile read leaves the buffer alone and a write fails.
#include "service/platform_link.h"

#include <cstring>

namespace rt::link {

void ClearCancel() {}
bool CancelRequested() { return false; }

void AnsiToOem(const char *src, char *dst) {
    if (dst == nullptr) return;
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    std::memmove(dst, src, std::strlen(src) + 1);
}
void OemToAnsi(const char *src, char *dst) { AnsiToOem(src, dst); }

int32_t ProfileRead(const char *, const char *, const char *, char *, int32_t, const char *) { return -1; }
int32_t ProfileWrite(const char *, const char *, const char *, const char *) { return -1; }

bool LogNameSet() { return false; }
void LogInit(const char *) {}
uint32_t LogMode() { return 0; }
void LogThisTime(const char *) {}
void LogWord(const char *, uint16_t) {}
void LogStr(const char *, const char *) {}
void LogInt(const char *, int) {}
void LogBlock(const char *, const ParmStruct *) {}

}  // namespace rt::link
