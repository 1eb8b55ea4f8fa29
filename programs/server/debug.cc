// debug.cc - the DEBG sub-command: prints where and how the server runs, so
// that a gateway's set-up can be checked (directory, program arguments,
// environment, the words of the command line). It opens no database.
//
// The answer goes to whoever sent the request, and a secret can hide under
// any name (MYSQL_PWD, DATABASE_URL, a proxy address with a password). So
// only the values of the standard CGI variables that carry no credentials,
// and of the server's own TMP and TEMP, are shown; every other value is
// shown as "********", its name still visible.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "server.h"

namespace rt::server {
namespace {

// Names whose values are shown; compared whole and case-sensitively, as the
// environment keeps them. QUERY_STRING, REQUEST_URI, HTTP_REFERER and
// HTTP_COOKIE are not here: a request or an address may carry a token.
constexpr std::string_view kShownNames[] = {
    "GATEWAY_INTERFACE", "SERVER_SOFTWARE", "SERVER_NAME", "SERVER_PORT", "SERVER_PROTOCOL",
    "SERVER_ADDR", "REQUEST_METHOD", "REQUEST_SCHEME", "SCRIPT_NAME", "SCRIPT_FILENAME",
    "PATH_INFO", "PATH_TRANSLATED", "CONTENT_TYPE", "CONTENT_LENGTH", "DOCUMENT_ROOT",
    "REMOTE_ADDR", "REMOTE_PORT", "REMOTE_HOST", "AUTH_TYPE", "HTTPS",
    "HTTP_HOST", "HTTP_USER_AGENT", "HTTP_ACCEPT", "HTTP_ACCEPT_CHARSET", "HTTP_ACCEPT_ENCODING",
    "HTTP_ACCEPT_LANGUAGE", "HTTP_CONNECTION", "TMP", "TEMP",
};

bool ValueIsShown(std::string_view name) {
    for (std::string_view shown : kShownNames) {
        if (name == shown) return true;
    }
    return false;
}

void PrintEnvironmentEntry(const char *entry) {
    const char *eq = std::strchr(entry, '=');
    if (eq != nullptr && !ValueIsShown(std::string_view(entry, static_cast<size_t>(eq - entry)))) {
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
