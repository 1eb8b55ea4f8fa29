// main.cc - retrieval-zserver: the databases of a folder served over Z39.50
// and SRU through YAZ's generic frontend server.
//
//   retrieval-zserver [-f CONFIG] [YAZ options] [LISTENER...]
//
// -f names the server's own configuration (config.h); every other option
// is YAZ's (-w DBFOLDER, -t minutes, -k kilobytes, -l logfile, ...). The
// frontend forks a process per connection: the library serves one client
// and one database per process, so the server refuses YAZ's threaded (-T)
// and single-process (-S) modes. Without a listener it listens on
// tcp:127.0.0.1:9999, never on every interface by default.
#include <yaz/backend.h>
#include <yaz/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend.h"
#include "config.h"

namespace {

using rt::zserver::Config;

Config gConfig;

const char kUsage[] =
    "usage: retrieval-zserver [-f CONFIG] [YAZ options] [LISTENER...]\n"
    "\n"
    "Serves the databases named in retrieve.ini (section PATH) of the working\n"
    "folder (-w DBFOLDER) over Z39.50 and SRU, for example\n"
    "  retrieval-zserver -w /srv/db tcp:127.0.0.1:9999\n"
    "Options of the server:\n"
    "  -f CONFIG   the server's configuration (limits, databases, mappings)\n"
    "Options of YAZ's frontend (see yaz-ztest(8)): -w DIR working folder,\n"
    "  -t MINUTES idle time-out, -k KB largest message, -l FILE log file,\n"
    "  -v LEVEL log level, -D run as daemon, -p FILE pid file, -i inetd mode.\n"
    "  -T (threads) and -S (one process) are refused: each connection needs\n"
    "  a process of its own.\n";

// YAZ's options that take a value (the value is never a listener).
bool TakesValue(const char *arg) {
    return arg[0] == '-' && arg[1] != 0 && arg[2] == 0 && std::strchr("avlucCtkdwprmfA", arg[1]) != nullptr;
}

// Runs when the frontend has read its options, before it listens.
void CheckMode(statserv_options_block *control) {
    if (control->threads) {
        yaz_log(YLOG_FATAL, "retrieval-zserver: threaded mode (-T) is not supported: one process per connection");
        std::exit(1);
    }
    if (!control->dynamic && !control->one_shot && !control->inetd) {
        yaz_log(YLOG_FATAL, "retrieval-zserver: single-process mode (-S) is not supported: one process per connection");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string configFile;
    std::vector<char *> args{argv[0]};
    std::string listener;
    bool inetd = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("retrieval-zserver %s\n", RT_VERSION);
            return 0;
        }
        if (std::strcmp(a, "-f") == 0) {
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            // YAZ's -w changes the folder later: keep the file's full path.
            configFile = argv[++i];
            if (char *full = realpath(configFile.c_str(), nullptr)) {
                configFile = full;
                std::free(full);
            }
            continue;
        }
        if (std::strcmp(a, "-i") == 0) inetd = true;
        args.push_back(argv[i]);
        if (TakesValue(a) && i + 1 < argc) {
            args.push_back(argv[++i]);
        } else if (a[0] != '-') {
            listener = a;
        }
    }
    std::string error;
    if (!gConfig.Load(configFile, &error)) {
        std::fprintf(stderr, "retrieval-zserver: %s\n", error.c_str());
        return 2;
    }
    static char defaultListener[] = "tcp:127.0.0.1:9999";
    if (listener.empty() && !inetd) {
        args.push_back(defaultListener);
        listener = defaultListener;
    }
    // "tcp:HOST:PORT" or "HOST:PORT": the explain record names them.
    std::string host = listener, port;
    if (host.rfind("tcp:", 0) == 0) host = host.substr(4);
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
        size_t slash = port.find('/');
        if (slash != std::string::npos) port = port.substr(0, slash);
    }
    rt::zserver::SetServerConfig(&gConfig, host, port);

    statserv_options_block *control = statserv_getcontrol();
    control->idle_timeout = static_cast<int>(gConfig.limits().idleMinutes);
    control->bend_start = CheckMode;
    statserv_setcontrol(control);
    args.push_back(nullptr);
    return statserv_main(static_cast<int>(args.size()) - 1, args.data(), rt::zserver::BackendInit,
                         rt::zserver::BackendClose);
}
