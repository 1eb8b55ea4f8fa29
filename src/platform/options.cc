// options.cc - the reads of retrieve.ini (see options.h).
#include "platform/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/profile.h"

namespace rt {

namespace {

// The options file of the process: empty for kRetrieveIni in the current
// directory. Set when a database is opened by its path, cleared when a
// database is opened by name or closed (service/dbcmds.cc).
struct OptionsState {
    char file[512] = {};
} gOptions;

}  // namespace

bool SetOptionsFile(const char *path) {
    if (path == nullptr) {
        gOptions.file[0] = 0;
        return true;
    }
    if (std::strlen(path) >= sizeof gOptions.file) return false;
    std::snprintf(gOptions.file, sizeof gOptions.file, "%s", path);
    return true;
}

const char *OptionsFile() { return gOptions.file[0] != 0 ? gOptions.file : kRetrieveIni; }

int32_t ReadOption(const char *section, const char *key, const char *def, char *buffer, int32_t size) {
    return GetPrivateProfileString(section, key, def, buffer, size, OptionsFile());
}

uint32_t OptionLogMode() {
    char buf[128];
    ReadOption("OPTION", "LDEBUG", "0", buf, sizeof buf);
    unsigned long mode = 0;
    if (std::sscanf(buf, "%lx", &mode) != 1) mode = 0;
    return uint32_t(mode);
}

void OptionLogFile(char *buffer, int32_t size) { ReadOption("OPTION", "FILE", "quorvane.pro", buffer, size); }

bool OptionCompression() {
    char value[32] = {0};
    ReadOption("OPTION", "QVCOMP", "1", value, int32_t(sizeof value));
    char *end = nullptr;
    long v = std::strtol(value, &end, 10);
    return end != value && v == 1;
}

void LogicalOption(const char *key, const char *def, char *buffer, int32_t size) {
    ReadOption("LOGICAL", key, def, buffer, size);
}

void PathOption(const char *key, const char *def, char *buffer, int32_t size) {
    ReadOption("PATH", key, def, buffer, size);
}

}  // namespace rt
