// debug.cc - the DEBG sub-command: prints where and how the server runs, so
// that a gateway's set-up can be checked (directory, program arguments,
// environment, the words of the command line). It opens no database.
//
// The answer goes to whoever sent the request, so values of environment
// entries whose names suggest a secret (passwords, tokens, keys, cookies,
// credentials) are shown as "********"; the names stay visible.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "server.h"

namespace rt::server {
namespace {

bool NameLooksSecret(const char *entry) {
    static const char *const kMarks[] = {"PASS", "SECRET", "TOKEN", "KEY", "AUTH",
                                         "COOKIE", "CREDENTIAL", "SESSION", "PRIVATE"};
    std::string name;
    for (const char *p = entry; *p != '\0' && *p != '='; ++p) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    for (const char *mark : kMarks) {
        if (name.find(mark) != std::string::npos) return true;
    }
    return false;
}

void PrintEnvironmentEntry(const char *entry) {
    const char *eq = std::strchr(entry, '=');
    if (eq != nullptr && NameLooksSecret(entry)) {
        std::printf("\t%.*s=********\n", static_cast<int>(eq - entry), entry);
    } else {
        std::printf("\t%s\n", entry);
    }
}

}  // namespace

void DebugMain(int wordCount, char **words) {
    char dir[256] = {};
    if (getcwd(dir, sizeof dir) == nullptr) dir[0] = '\0';
    std::printf("SERVER: dir\t%s\n", dir);
    std::printf("SERVER: argc\t%d\n", gProcess.argc);
    std::printf("SERVER: argv\n");
    for (int i = 0; i < gProcess.argc; ++i) std::printf("\t%s\n", gProcess.argv[i]);
    std::printf("SERVER: envp\n");
    for (char **entry = gProcess.envp; entry != nullptr && *entry != nullptr; ++entry) {
        PrintEnvironmentEntry(*entry);
    }
    std::printf("SUBPROCESS: argc\t%d\n", wordCount);
    std::printf("SUBPROCESS: argv\n");
    for (int i = 0; i < wordCount; ++i) std::printf("\t%s\n", words[i]);
    std::printf("DONE\n");
}

}  // namespace rt::server
