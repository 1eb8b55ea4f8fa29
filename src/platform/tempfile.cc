// tempfile.cc - names and creation of temporary files (see tempfile.h).
#include "platform/tempfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/file.h"
#include "platform/path.h"

namespace rt {
namespace {

// How many names are tried before giving up.
constexpr int kTempTries = 60;

// The application tag of the running client, set by SetTempFileLead; kept
// until set again.
struct TempNameState {
    char appTag[8] = {0};
} gTempNames;

// The lead: "QV", or the application tag when it is exactly two letters.
std::string Lead() {
    const char *t = gTempNames.appTag;
    auto isLetter = [](char c) {
        c = char((c >= 'a' && c <= 'z') ? c - 32 : c);
        return c >= 'A' && c <= 'Z';
    };
    if (std::strlen(t) == 2 && isLetter(t[0]) && isLetter(t[1])) {
        std::string lead(t);
        for (char &c : lead)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        return lead;
    }
    return "QV";
}

// A random number below one million for the name's tail. The kernel's random
// source; should it fail, the clock mixed with the process number.
long RandomTail() {
    uint32_t v;
    if (getrandom(&v, sizeof v, 0) != ssize_t(sizeof v)) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        v = uint32_t(ts.tv_nsec) ^ (uint32_t(getpid()) << 12) ^ uint32_t(ts.tv_sec);
    }
    return long(v % 1000000u);
}

}  // namespace

int GetTempDrive(int) {
    return 0;
}

void SetTempFileLead(const char *appTag) {
    std::memset(gTempNames.appTag, 0, sizeof gTempNames.appTag);
    if (appTag) std::strncpy(gTempNames.appTag, appTag, sizeof gTempNames.appTag - 1);
}

void GetTempDirectory(char *result, size_t size) {
    if (result == nullptr || size == 0) return;
    const char *env = std::getenv("TMP");
    if (env == nullptr) env = std::getenv("TEMP");
    std::string dir(env ? env : "/tmp");
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (!DirExists(dir.c_str())) dir = "/tmp";
    dir += '/';
    if (dir.size() >= size) dir = "/tmp/";
    std::strncpy(result, dir.c_str(), size - 1);
    result[size - 1] = 0;
}

namespace {

// Creates the file exclusively; returns its descriptor (name in result) or -1
// with the empty text in result.
int CreateTempFile(const char *prefix, char *result, size_t size) {
    if (result == nullptr || size == 0) return -1;
    result[0] = 0;
    char dir[kMaxSlashPath];
    GetTempDirectory(dir, sizeof dir);
    std::string base = std::string(dir) + Lead();
    if (prefix) base.append(prefix, strnlen(prefix, 3));
    for (int i = 0; i < kTempTries; ++i) {
        long tail = RandomTail();
        char name[kMaxSlashPath + 16];
        int n = std::snprintf(name, sizeof name, "%s%03ld.%03ld", base.c_str(), tail / 1000, tail % 1000);
        if (n < 0 || size_t(n) >= size) return -1;
        int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            std::memcpy(result, name, size_t(n) + 1);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

int CreateUnnamedTempFile(const char *prefix) {
    char name[kTempNameSize];
    const int fd = CreateTempFile(prefix, name, sizeof name);
    if (fd >= 0) unlink(name);
    return fd;
}

int GetTempFileName(int, const char *prefix, unsigned, char *result, size_t size) {
    int fd = CreateTempFile(prefix, result, size);
    if (fd < 0) return -1;
    close(fd);
    return 0;
}

}  // namespace rt
