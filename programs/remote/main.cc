// retrieval-remote - a terminal client for people and scripts: searches a
// database on a host through the online service.
//
// It starts the --via command with one end of a socket pair as that
// command's standard input and output, and puts the other end on its own
// descriptors 0 and 1, which are the library's line. The user's terminal
// stays reachable on copies of the original descriptors: results are
// printed there, and the ESC key is read there.
#include <getopt.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/online.h"
#include "host/timers.h"
#include "retrieval/retrieval.h"
#include "retrieval/utf8.h"

namespace {

constexpr const char *kVersionText = "retrieval-remote " RT_VERSION;
constexpr size_t kDocumentBuffer = 70000;
constexpr size_t kEntryBytes = 256 + 1 + 4;
constexpr uint32_t kWindow = 65000;  // bytes of a document window

const char kUsage[] =
    "Usage: retrieval-remote --via COMMAND [options] DATABASE QUERY...\n"
    "       retrieval-remote --via COMMAND [options] --index PREFIX DATABASE KEY\n"
    "       retrieval-remote --via COMMAND [options] --put NAME|--get NAME DATABASE\n"
    "\n"
    "Searches DATABASE on a host through the online service. COMMAND is run by\n"
    "/bin/sh with a socket pair on its standard input and output; it must end\n"
    "in a retrieval-host serving the database, for example:\n"
    "  --via 'retrieval-host /srv/db'              a host on this machine\n"
    "  --via 'ssh host retrieval-host /srv/db'     a host over ssh\n"
    "  --via 'socat - TCP:host:4711'               a host behind a TCP listener\n"
    "\n"
    "Uses (one per call):\n"
    "  DATABASE QUERY...       search; prints the hit count and the first documents\n"
    "  --index PREFIX ... KEY  list the index of PREFIX from KEY on, with the\n"
    "                          number of documents of each key\n"
    "  --put NAME              copy file NAME to the host's DESTINATION folder\n"
    "  --get NAME              copy file NAME from the host's SOURCE folder\n"
    "\n"
    "Options:\n"
    "  -n, --max N             documents or index lines to print (default 10)\n"
    "  -a, --append            --put/--get append to an existing file\n"
    "  -s, --script FILE       connection script (default rtinit.scr when it exists)\n"
    "  -u, --user NAME         script variable 1; the password (variable 2) is read\n"
    "                          from the environment variable RETRIEVAL_PASSWORD\n"
    "  -h, --help              this text\n"
    "  -V, --version           the program's version\n"
    "\n"
    "Queries and keys are read as UTF-8 and documents and keys are printed in\n"
    "UTF-8; a character that Windows-1252 lacks is refused.\n"
    "\n"
    "Files travel as names: the local folder of --put is key PATH of section\n"
    "SOURCE of ./retrieve.ini, of --get key PATH of section DESTINATION (default:\n"
    "the working directory). Exit status: 0 done, 1 usage, 2 the connection or\n"
    "an operation failed (the library's error line on standard error).\n";

struct Options {
    std::string via;
    std::string database;
    std::vector<std::string> query;
    std::string indexPrefix, indexKey;
    std::string put, get;
    std::string script;
    std::string user;
    long max = 10;
    bool append = false;
};

FILE *gOut = stdout;  // the user's standard output (a copy once the line is set up)

[[noreturn]] void Usage(const char *why) {
    if (why != nullptr) std::fprintf(stderr, "retrieval-remote: %s\n", why);
    std::fputs(kUsage, why != nullptr ? stderr : stdout);
    std::exit(why != nullptr ? 1 : 0);
}

Options Parse(int argc, char **argv) {
    static const option kLong[] = {{"via", required_argument, nullptr, 'v'},
                                   {"index", required_argument, nullptr, 'i'},
                                   {"put", required_argument, nullptr, 'p'},
                                   {"get", required_argument, nullptr, 'g'},
                                   {"max", required_argument, nullptr, 'n'},
                                   {"append", no_argument, nullptr, 'a'},
                                   {"script", required_argument, nullptr, 's'},
                                   {"user", required_argument, nullptr, 'u'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}};
    Options o;
    int c;
    while ((c = getopt_long(argc, argv, "+n:as:u:hV", kLong, nullptr)) != -1) {
        switch (c) {
            case 'v':
                o.via = optarg;
                break;
            case 'i':
                o.indexPrefix = optarg;
                break;
            case 'p':
                o.put = optarg;
                break;
            case 'g':
                o.get = optarg;
                break;
            case 'n': {
                char *end = nullptr;
                o.max = std::strtol(optarg, &end, 10);
                if (end == optarg || *end != '\0' || o.max < 0 || o.max > 100000)
                    Usage("--max wants a number");
                break;
            }
            case 'a':
                o.append = true;
                break;
            case 's':
                o.script = optarg;
                break;
            case 'u':
                o.user = optarg;
                break;
            case 'h':
                Usage(nullptr);
            case 'V':
                std::puts(kVersionText);
                std::exit(0);
            default:
                Usage("unknown option");
        }
    }
    if (o.via.empty()) Usage("--via COMMAND is needed");
    if (optind >= argc) Usage("DATABASE is needed");
    o.database = argv[optind++];
    if (!o.indexPrefix.empty()) {
        if (optind >= argc) Usage("--index wants PREFIX and KEY");
        o.indexKey = argv[optind++];
    }
    for (; optind < argc; ++optind) o.query.push_back(argv[optind]);
    const int uses = !o.query.empty() + !o.indexPrefix.empty() + !o.put.empty() + !o.get.empty();
    if (uses != 1) Usage("give one of QUERY, --index, --put or --get");
    return o;
}

// Starts the command with a socket pair and makes the other end this
// process's descriptors 0 and 1. Returns the child's process id.
pid_t StartVia(const std::string &command) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        std::perror("retrieval-remote: socketpair");
        std::exit(2);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("retrieval-remote: fork");
        std::exit(2);
    }
    if (pid == 0) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        close(sv[0]);
        close(sv[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(sv[1]);
    const int userIn = dup(0);
    const int userOut = dup(1);
    std::fflush(stdout);
    dup2(sv[0], 0);
    dup2(sv[0], 1);
    close(sv[0]);
    gOut = fdopen(userOut, "w");
    if (gOut == nullptr) std::exit(2);
    rt::SetKeyboardDescriptor(userIn);
    return pid;
}

void Fail(uint16_t op, uint32_t result, const ParmStruct &p) {
    std::fprintf(stderr, "retrieval-remote: %s\n", GetVerboseError(op, int(result), p.us[0], 1));
    const char *why = nullptr;
    switch (result) {
    case IllFunc: why = "not connected, or the host cannot run the operation"; break;
    case CommunicationError: why = "the line failed: the host did not answer or went away"; break;
    case ScriptError: why = "the connection script stopped at the line in us[0]"; break;
    case UserCanceld: why = "cancelled"; break;
    default: break;
    }
    if (why != nullptr) std::fprintf(stderr, "retrieval-remote: %s (us[0] = %u)\n", why, unsigned(p.us[0]));
}

uint32_t Call(uint16_t op, ParmStruct *p) {
    return RTFunction(RT_SERVICE_ONLINE, op, p);
}

// The terminal speaks UTF-8 and the library is opened with the ANSI set
// (Windows-1252): texts typed are converted on the way in, a character the
// set lacks is refused (a stand-in such as '?' would be a wildcard), and
// texts shown are converted on the way out. A UTF-8 database on the host
// hands its texts over as they are (CmdEnableDBChars), and the set becomes
// RT_CHARSET_UTF8: nothing is converted then.
uint16_t gCallerSet = 1;

void TakeDatabaseTexts() {
    ParmStruct e{};
    e.us[0] = 0;
    if (Call(CmdEnableDBChars, &e) == 0) gCallerSet = RT_CHARSET_UTF8;
}

bool ToCallerSet(const std::string &utf8, std::string *out) {
    std::vector<char> buf(utf8.size() + 1);
    size_t at = 0;
    uint32_t character = 0;
    const int rc = RTUtf8ToCharSet(gCallerSet, utf8.c_str(), buf.data(), buf.size(), &at, &character);
    if (rc == RT_UTF8_Ok) {
        *out = buf.data();
        return true;
    }
    if (rc == RT_UTF8_NotInSet) {
        std::fprintf(stderr, "retrieval-remote: the character U+%04X of \"%s\" is not in the character set "
                     "(Windows-1252)\n", unsigned(character), utf8.c_str());
    } else {
        std::fprintf(stderr, "retrieval-remote: \"%s\" is not valid UTF-8\n", utf8.c_str());
    }
    return false;
}

std::string ToUtf8(const char *text) {
    const size_t n = std::strlen(text);
    std::string out(n * 3 + 1, '\0');
    out.resize(RTCharSetToUtf8(gCallerSet, text, n, out.data(), out.size()));
    return out;
}

int Search(const Options &o) {
    std::string typed;
    for (const auto &w : o.query) typed += (typed.empty() ? "" : " ") + w;
    std::string query;
    if (!ToCallerSet(typed, &query)) return 2;
    ParmStruct p{};
    p.ptr[0] = query.data();
    uint32_t r = Call(CmdFind, &p);
    if (r != 0) {
        Fail(CmdFind, r, p);
        return 2;
    }
    const uint32_t step = p.ul[0];
    const uint32_t hits = p.ul[1];
    if (hits == 0xFFFFFFFFu) {
        std::fprintf(stderr, "retrieval-remote: the host answered an impossible hit count: %u\n", unsigned(hits));
        return 2;
    }
    std::fprintf(gOut, "%s\n%u hit%s\n", typed.c_str(), unsigned(hits), hits == 1 ? "" : "s");
    std::vector<char> doc(kDocumentBuffer);
    for (uint32_t d = 0; d < hits && long(d) < o.max; ++d) {
        p = ParmStruct{};
        p.ptr[0] = doc.data();
        p.ul[0] = step;
        p.ul[1] = d;
        r = Call(CmdShow, &p);
        if (r == ReturnError && p.us[0] == RT_DBVersion) {
            // Records that CmdShow does not format: their windowed form,
            // as much as one message carries.
            p = ParmStruct{};
            p.ptr[3] = doc.data();
            p.ul[0] = step;
            p.ul[1] = d;
            p.ul[3] = kWindow;
            p.ul[4] = 1;
            p.ul[5] = 0xFFFFFFFF;
            r = Call(CmdShowFormatted, &p);
            doc[std::min<size_t>(p.ul[3], kWindow)] = '\0';
        }
        if (r != 0) {
            Fail(CmdShow, r, p);
            return 2;
        }
        std::fprintf(gOut, "<!--DOC %u-->\n%s\n", unsigned(d), ToUtf8(doc.data()).c_str());
    }
    return 0;
}

int Index(const Options &o) {
    const std::string typed = o.indexPrefix + "=" + o.indexKey;
    std::string expression;
    if (!ToCallerSet(typed, &expression)) return 2;
    ParmStruct p{};
    p.ptr[0] = expression.data();
    uint32_t r = Call(CmdDisplay0, &p);
    if (r != 0) {
        Fail(CmdDisplay0, r, p);
        return 2;
    }
    // The lines from the key to the end of its prefix are some of the
    // prefix's keys: a count beyond them (or the all-ones value) is no count.
    const uint32_t lines = p.ul[1];
    if (p.ul[0] != 1 || lines > p.ul[4] || lines == 0xFFFFFFFFu) {
        std::fprintf(stderr, "retrieval-remote: the host answered an impossible index: %u lines of %u keys\n",
                     unsigned(lines), unsigned(p.ul[4]));
        return 2;
    }
    const uint32_t count = uint32_t(std::min<long>(o.max, long(lines)));
    std::fprintf(gOut, "%s\n%u line%s\n", typed.c_str(), unsigned(lines), lines == 1 ? "" : "s");
    if (count == 0) return 0;
    std::vector<char> page(count * kEntryBytes + 16);
    p = ParmStruct{};
    p.ptr[0] = page.data();
    p.ul[1] = 0;
    p.ul[2] = count - 1;
    r = Call(CmdDisplay1, &p);
    if (r != 0) {
        Fail(CmdDisplay1, r, p);
        return 2;
    }
    for (size_t at = 0; at + 1 < page.size() && page[at] != '\0';) {
        const size_t n = strnlen(page.data() + at, page.size() - at);
        if (at + n + 5 > page.size()) break;
        uint32_t value = 0;
        std::memcpy(&value, page.data() + at + n + 1, 4);
        std::fprintf(gOut, "%s\t%u\n", ToUtf8(page.data() + at).c_str(), unsigned(value));
        at += n + 5;
    }
    return 0;
}

// Progress of a copy on standard error, when that is a terminal.
void Progress(uint32_t total, uint32_t done) {
    static const bool show = isatty(2) != 0;
    if (!show) return;
    std::fprintf(stderr, "\r%u of %u bytes", unsigned(done), unsigned(total));
    if (done == total) std::fputc('\n', stderr);
}

int Copy(const Options &o) {
    ParmStruct p{};
    p.ptr[0] = reinterpret_cast<void *>(&Progress);
    Call(CmdSetFileFct, &p);
    const bool put = !o.put.empty();
    std::string name = put ? o.put : o.get;
    p = ParmStruct{};
    p.ptr[0] = name.data();
    p.ptr[1] = name.data();
    p.us[1] = o.append ? 0x1 : 0x2;
    const uint16_t op = put ? CmdFileToHost : CmdFileFromHost;
    const uint32_t r = Call(op, &p);
    if (r != 0) {
        Fail(op, r, p);
        return 2;
    }
    std::fprintf(gOut, "%s %s\n", put ? "put" : "got", name.c_str());
    return 0;
}

// An empty script file, for connections that need no dialogue.
std::string EmptyScript(std::string *dir) {
    char tmpl[] = "/tmp/retrieval-remote-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return "";
    *dir = tmpl;
    const std::string name = *dir + "/empty.scr";
    if (FILE *f = std::fopen(name.c_str(), "w")) std::fclose(f);
    return name;
}

}  // namespace

int main(int argc, char **argv) {
    const Options o = Parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    // A hang-up of the line ends the calls that use it, not this program.
    signal(SIGHUP, SIG_IGN);

    std::string tempDir;
    const std::string empty = EmptyScript(&tempDir);
    std::string in = o.script;
    if (in.empty()) in = access("rtinit.scr", R_OK) == 0 ? "rtinit.scr" : empty;
    const std::string out = access("rtexit.scr", R_OK) == 0 ? "rtexit.scr" : empty;
    rt::SetOnlineScripts(in.c_str(), out.c_str());

    const pid_t child = StartVia(o.via);

    // Variables of the connection script: user name and password.
    std::string vars;
    if (!o.user.empty()) {
        const char *password = std::getenv("RETRIEVAL_PASSWORD");
        vars = o.user + std::string(1, '\0') + (password ? password : "") + std::string(2, '\0');
    }
    std::string database = o.database;
    ParmStruct p{};
    p.ptr[0] = database.data();
    p.us[0] = 1;
    if (!vars.empty()) {
        p.ptr[3] = vars.data();
        p.ul[3] = uint32_t(vars.size());
    }
    uint32_t r = Call(vars.empty() ? CmdInit : CmdInitPSW, &p);
    int status = 0;
    if (r != 0) {
        Fail(CmdInit, r, p);
        status = 2;
    } else {
        if (p.us[1] == RT_CHARSET_UTF8) TakeDatabaseTexts();
        if (!o.query.empty()) {
            status = Search(o);
        } else if (!o.indexPrefix.empty()) {
            status = Index(o);
        } else {
            status = Copy(o);
        }
    }
    p = ParmStruct{};
    Call(CmdExit, &p);
    std::fflush(gOut);
    // The line is closed: the command sees its end and finishes.
    close(0);
    close(1);
    // A command that does not end with its input is ended after a while.
    int st = 0;
    for (int waited = 0; waitpid(child, &st, WNOHANG) == 0; waited += 10) {
        if (waited == 5000) kill(child, SIGTERM);
        usleep(10000);
    }
    if (!tempDir.empty()) {
        unlink(empty.c_str());
        rmdir(tempDir.c_str());
    }
    return status;
}
