// describe.cc - `retrieval browse`, `retrieval info` and `retrieval
// build`: the keys of an index, the description of a database, and the
// builder run as a child (its progress line reaches the terminal as it is).
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "json.h"
#include "options.h"
#include "retrieval/limits.h"
#include "usage.h"

namespace cli {

namespace {

// Code 2 names UTF-8 and 0 names CP850; every other value is shown as Windows-1252.
const char *CharSetName(uint16_t set) { return set == 2 ? "UTF-8" : set == 0 ? "CP850" : "Windows-1252"; }

// Writes the description of the open database; false with err set.
bool Describe(Database &db, bool json, Error *err) {
    std::vector<Index> indexes;
    uint32_t documents = 0;
    // Both figures are read before any output, so a failure leaves nothing half printed.
    if (!db.Indexes(&indexes, err) || !db.DocumentCount(&documents, err)) return false;
    const std::vector<FileSize> files = db.Files();
    // The JSON form is a single line holding one object, with the same facts as the text and the
    // format limits as plain numbers.
    if (json) {
        Json j;
        j.Open('{').Put("documents", documents).Put("charset", CharSetName(db.charSet()));
        j.Key("fields").Open('[');
        for (const Field &f : db.fields())
            j.Open('{').Put("number", f.number).Put("name", f.name).Put("label", f.label).Close('}');
        j.Close(']').Key("indexes").Open('[');
        for (const Index &i : indexes)
            j.Open('{').Put("name", i.name).Put("label", i.label).Put("keys", i.keys).Close('}');
        j.Close(']').Key("sorts").Open('[');
        for (const std::string &s : db.sortNames()) j.Str(s);
        j.Close(']').Key("files").Open('[');
        for (const FileSize &f : files)
            j.Open('{').Put("role", f.role).Put("path", f.path).Put("bytes", f.bytes).Close('}');
        j.Close(']').Key("limits").Open('{');
        // The limits come from constants, not from the database, so they are the same for every
        // database.
        j.Put("documents", uint64_t(RT_LIMIT_DOCUMENTS)).Put("documentsPerKey", uint64_t(RT_LIMIT_DOCS_PER_KEY));
        j.Put("fileBytes", uint64_t(RT_LIMIT_FILE_BYTES)).Close('}').Close('}');
        std::printf("%s\n", j.text().c_str());
        return true;
    }
    std::printf("%u documents, character set %s\n", unsigned(documents), CharSetName(db.charSet()));
    std::printf("\nFields:\n");
    for (const Field &f : db.fields()) std::printf("  %3u  %-20s %s\n", unsigned(f.number), f.name.c_str(), f.label.c_str());
    std::printf("\nIndexes:\n");
    for (const Index &i : indexes)
        std::printf("  %-6s %-30s %10u keys\n", i.name.c_str(), i.label.c_str(), unsigned(i.keys));
    if (!db.sortNames().empty()) {
        std::printf("\nSort orders:\n");
        // Sort orders are numbered from 1, in the order sortNames holds them.
        for (size_t s = 0; s < db.sortNames().size(); ++s) std::printf("  %zu  %s\n", s + 1, db.sortNames()[s].c_str());
    }
    std::printf("\nFiles:\n");
    for (const FileSize &f : files)
        std::printf("  %-13s %12llu  %s\n", f.role.c_str(), (unsigned long long)f.bytes, f.path.c_str());
    // What the file format allows, and how much of it this database uses: a
    // collection that outgrows it is split into several databases.
    uint64_t largest = 0;
    // Only the largest file is set against the per-file limit; with files of 10 MB and 300 MB, the
    // 300 MB one is shown.
    for (const FileSize &f : files) largest = f.bytes > largest ? f.bytes : largest;
    std::printf("\nLimits of the file format (split a larger collection into several databases):\n");
    std::printf("  documents            %12u of %llu (%.1f%%)\n", unsigned(documents),
                (unsigned long long)RT_LIMIT_DOCUMENTS, 100.0 * documents / RT_LIMIT_DOCUMENTS);
    std::printf("  bytes in a file      %12llu of %llu (%.1f%%, the largest file)\n", (unsigned long long)largest,
                (unsigned long long)RT_LIMIT_FILE_BYTES, 100.0 * double(largest) / double(RT_LIMIT_FILE_BYTES));
    std::printf("  documents of a key   at most %llu\n", (unsigned long long)RT_LIMIT_DOCS_PER_KEY);
    return true;
}

}  // namespace

// Exits with kFound when the page has entries and kNothing when it has none. Open and read
// failures go to Report.
int Browse(int argc, char **argv) {
    const char *command = "browse";
    Options o;
    if (!ReadOptions(argc, argv, "jn", &o)) return kUsage;
    if (o.help) {
        std::fputs(kBrowseHelp, stdout);
        return kFound;
    }
    if (o.args.size() < 2 || o.args.size() > 3) return UsageError(command, "wants a database, an index and a key");
    // Without an explicit limit, a page holds 20 entries.
    if (!o.limitGiven) o.limit = 20;
    // The key is optional; when it is left out, the empty string is passed on as the key.
    const std::string index = o.args[1], key = o.args.size() > 2 ? o.args[2] : "";
    // The name is joined with the key into "index=key", so characters of that expression's syntax
    // are refused before the database is opened.
    if (index.empty() || index.find_first_of("=()\" ") != std::string::npos)
        return UsageError(command, "\"" + index + "\" is not an index name");

    Database db;
    Error err;
    BrowsePage b;
    if (!db.Open(o.args[0], &err)) return Report(command, err);
    if (!db.BrowseIndex(index, key, o.limit, &b, &err)) return Report(command, err);
    if (o.json) {
        Json j;
        j.Open('{').Put("index", index).Put("key", key).Put("keys", b.lines).Put("position", b.position);
        j.Key("exact").Bool(b.exact).Key("entries").Open('[');
        for (const IndexEntry &e : b.entries) j.Open('{').Put("key", e.key).Put("documents", e.documents).Close('}');
        j.Close(']').Close('}');
        std::printf("%s\n", j.text().c_str());
    } else {
        for (const IndexEntry &e : b.entries) std::printf("%8u  %s\n", unsigned(e.documents), e.key.c_str());
        // The message gives the index size, so an empty page can be told apart from an empty
        // index.
        if (b.entries.empty()) std::printf("No keys from \"%s\" on (the index has %u).\n", key.c_str(), unsigned(b.lines));
    }
    return b.entries.empty() ? kNothing : kFound;
}

// Exits with kFound after the description; open and read failures go to Report with the error's
// own kind.
int Info(int argc, char **argv) {
    const char *command = "info";
    Options o;
    if (!ReadOptions(argc, argv, "j", &o)) return kUsage;
    if (o.help) {
        std::fputs(kInfoHelp, stdout);
        return kFound;
    }
    if (o.args.size() != 1) return UsageError(command, "wants one database");
    Database db;
    Error err;
    if (!db.Open(o.args[0], &err) || !Describe(db, o.json, &err)) return Report(command, err);
    return kFound;
}

// Runs retrieval-build with the given arguments and maps its exit status. Status 2 becomes kUsage,
// and any other failure, or a death by signal, becomes kDatabase.
int Build(int argc, char **argv, const char *self) {
    const char *command = "build";
    bool json = false;
    std::string output;
    std::vector<char *> args;
    // The builder's own options pass through; --json is ours, and -o names
    // the folder to describe afterwards.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kBuildHelp, stdout);
            return kFound;
        }
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
            continue;
        }
        // The option is remembered and still passed on; its value is passed in the next iteration
        // like any other argument.
        if ((std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "--output") == 0) && i + 1 < argc)
            output = argv[i + 1];
        else if (std::strncmp(argv[i], "--output=", 9) == 0)
            output = argv[i] + 9;
        args.push_back(argv[i]);
    }
    if (json && output.empty()) return UsageError(command, "--json needs the output folder (-o DIR)");

    // The builder lies beside this program, in the build tree and in an
    // installation alike.
    char exe[PATH_MAX];
    // Resolves self as a symbolic link. If that fails, the bare name stays, and execv, which does
    // not search PATH, looks for it relative to the current directory.
    const ssize_t n = readlink(self, exe, sizeof exe - 1);
    std::string builder = "retrieval-build";
    if (n > 0) {
        exe[n] = 0;
        std::string dir = exe;
        // Everything up to the last slash is kept, so /a/bin/retrieval gives
        // /a/bin/retrieval-build.
        builder = dir.substr(0, dir.find_last_of('/') + 1) + "retrieval-build";
    }
    std::vector<char *> child;
    child.push_back(const_cast<char *>(builder.c_str()));
    // --quiet goes right after the program name, ahead of the passed-through options.
    if (json) child.push_back(const_cast<char *>("--quiet"));
    child.insert(child.end(), args.begin(), args.end());
    child.push_back(nullptr);

    // Flushing before fork keeps the child from inheriting and writing out again whatever is still
    // buffered.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "retrieval build: cannot start %s: %s\n", builder.c_str(), std::strerror(errno));
        return kDatabase;
    }
    if (pid == 0) {
        // With --json the builder's summary would spoil standard output.
        if (json) dup2(2, 1);
        execv(builder.c_str(), child.data());
        std::fprintf(stderr, "retrieval build: cannot run %s: %s\n", builder.c_str(), std::strerror(errno));
        // _exit skips the stdio buffers and exit handlers copied from the parent; status 127 then
        // maps to kDatabase below.
        _exit(127);
    }
    int status = 0;
    // waitpid is retried whenever a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return kDatabase;
    const int code = WEXITSTATUS(status);
    if (code == 2) return kUsage;
    if (code != 0) return kDatabase;
    if (!json) return kFound;
    Database db;
    Error err;
    // With --json, the new database is opened from the -o folder and described as JSON, which is
    // then the command's only standard output.
    if (!db.Open(output, &err) || !Describe(db, true, &err)) return Report(command, err);
    return kFound;
}

}  // namespace cli
