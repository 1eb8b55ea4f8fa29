// main.cc - retrieval-build, the command-line front end of the database
// builder: reads a build description, builds the database, shows progress
// on a terminal and ends with a summary.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "build.h"
#include "tempfiles.h"

namespace {

// Runs the database build from the command line: parses the options, reads a build description or
// derives one from record files with --auto, lays -o and -m over it, then either prints the
// description or builds. During the build a progress callback redraws one line on standard error,
// and afterwards it warns about replaced characters and prints a summary per member. Usage errors
// exit with 2 before anything is read, and a failed description or build exits with 1.
const char kHelp[] =
    "Usage: retrieval-build [options] DESCRIPTION\n"
    "       retrieval-build --auto -o DIR [options] RECORDS...\n"
    "\n"
    "Builds a retrieval database (document, reference, index and access-list\n"
    "files, optional sort and selection files, the database INI file and a\n"
    "retrieve.ini) from the record files named in the build description\n"
    "DESCRIPTION (see docs/build-description.md). Files are written under\n"
    "temporary names and renamed into place only when the build succeeds.\n"
    "\n"
    "Options:\n"
    "  -o, --output DIR   write the database into DIR instead of the folder\n"
    "                     that the description names\n"
    "  --auto             derive the description from the record files RECORDS\n"
    "                     (JSON Lines or tagged): every field a field, a word\n"
    "                     index per text field, a typed index per field of\n"
    "                     integers or ISO dates; the database is named after DIR\n"
    "  --print-description  write the description (derived or read) to standard\n"
    "                     output and build nothing; adjust it and build with it\n"
    "  -m, --memory SIZE  memory the build keeps to (default 512M, or the\n"
    "                     description's MemoryBudget): K, M or G after the\n"
    "                     number, megabytes without; keys beyond it are sorted\n"
    "                     into temporary run files beside the output and merged\n"
    "  -q, --quiet        no progress line and no summary\n"
    "  -h, --help         show this text and exit\n"
    "  -V, --version      show the program's version and exit\n"
    "\n"
    "Progress (phase: reading, sorting runs, merging, writing; the count done,\n"
    "percentage and rate) is shown on one line when standard error is a\n"
    "terminal. An interrupted build (SIGINT, SIGTERM) removes its temporary\n"
    "files; the next build in the folder removes those of a killed one and\n"
    "finishes its renames if it had written everything. Exit status: 0\n"
    "success, 1 the build failed (the message names the record or the\n"
    "setting), 2 bad usage.\n";

// Below 10 KB the exact byte count is shown, above it one decimal in KB or from 10 MB in MB: 20000
// gives 19.5 KB and 15728640 gives 15.0 MB.
std::string Human(uint64_t n) {
    char b[32];
    if (n >= 10ull << 20) std::snprintf(b, sizeof b, "%.1f MB", double(n) / (1 << 20));
    else if (n >= 10ull << 10) std::snprintf(b, sizeof b, "%.1f KB", double(n) / 1024);
    else std::snprintf(b, sizeof b, "%llu B", static_cast<unsigned long long>(n));
    return b;
}

}  // namespace

int main(int argc, char **argv) {
    bool quiet = false, autoDesc = false, printDesc = false;
    std::string output, descPath;
    // Zero means no -m was given, leaving the description's budget in place.
    uint64_t memory = 0;
    std::vector<std::string> records;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "-V" || a == "--version") {
            std::printf("retrieval-build %s\n", RT_VERSION);
            return 0;
        } else if (a == "--auto") {
            autoDesc = true;
        } else if (a == "--print-description") {
            printDesc = true;
        } else if (a == "-q" || a == "--quiet") {
            quiet = true;
        } else if (a == "-m" || a == "--memory") {
            // The size must parse and be at least 16 MiB (16 << 20 bytes); a missing, malformed or
            // smaller value is a usage error, and an accepted one is stepped over with ++i.
            if (i + 1 >= argc || !rt::build::ParseMemorySize(argv[i + 1], &memory) || memory < (16u << 20)) {
                std::fprintf(stderr, "retrieval-build: %s needs a size of at least 16M, such as 512M or 2G\n",
                             a.c_str());
                return 2;
            }
            ++i;
        } else if (a == "-o" || a == "--output") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "retrieval-build: %s needs a folder\n", a.c_str());
                return 2;
            }
            output = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "retrieval-build: unknown option %s (see --help)\n", a.c_str());
            return 2;
        } else if (autoDesc || descPath.empty()) {
            records.push_back(a);
            descPath = a;
        } else {
            std::fprintf(stderr, "retrieval-build: more than one description given\n");
            return 2;
        }
    }
    if (autoDesc && records.empty()) {
        std::fputs("retrieval-build: --auto needs record files (see --help)\n", stderr);
        return 2;
    }
    // --print-description lets --auto run without -o, since nothing is written then.
    if (autoDesc && output.empty() && !printDesc) {
        std::fputs("retrieval-build: --auto needs the output folder (-o DIR)\n", stderr);
        return 2;
    }
    if (descPath.empty()) {
        std::fputs("retrieval-build: no build description given (see --help)\n", stderr);
        return 2;
    }
    rt::build::BuildDesc desc;
    std::string error;
    bool read = autoDesc ? rt::build::DeriveBuildDesc(records, output, &desc, &error)
                         : rt::build::ReadBuildDesc(descPath, &desc, &error);
    if (!read) {
        std::fprintf(stderr, "retrieval-build: %s\n", error.c_str());
        return 1;
    }
    // The output folder and memory given on the command line override those of the description.
    if (!output.empty()) desc.outputDir = output;
    if (memory) desc.memoryBudget = memory;
    if (printDesc) {
        std::string text;
        if (!rt::build::FormatBuildDesc(desc, &text, &error)) {
            std::fprintf(stderr, "retrieval-build: %s\n", error.c_str());
            return 1;
        }
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Progress is drawn only when standard error is a terminal, so a redirected log gets no
    // carriage-return lines.
    const bool showProgress = !quiet && isatty(STDERR_FILENO);
    auto start = std::chrono::steady_clock::now();
    bool lineShown = false;
    std::string phase;
    rt::build::ProgressFn progress;
    if (showProgress) {
        progress = [&](const rt::build::Progress &p) {
            // The rate is per phase: each phase counts its own units.
            if (phase != p.phase) {
                phase = p.phase;
                // start doubles as the start of the current phase, so the rate below counts only
                // that phase's units.
                start = std::chrono::steady_clock::now();
            }
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // No rate is computed in the first half second of a phase; it shows as 0 until then.
            double rate = secs >= 0.5 ? double(p.done) / secs : 0;
            const auto done = static_cast<unsigned long long>(p.done);
            // A negative fraction means no share is known and no percentage is shown; a total of 0
            // leaves out the "of total" part.
            std::string share = p.fraction < 0 ? std::string() : " (" + std::to_string(int(100.0 * p.fraction)) + "%)";
            if (p.total)
                std::fprintf(stderr, "\r\033[K%s: %llu of %llu %s%s, %.0f %s/s", p.phase, done,
                             static_cast<unsigned long long>(p.total), p.unit, share.c_str(), rate, p.unit);
            else
                std::fprintf(stderr, "\r\033[K%s: %llu %s%s, %.0f %s/s", p.phase, done, p.unit, share.c_str(), rate,
                             p.unit);
            std::fflush(stderr);
            lineShown = true;
        };
    }
    // An interrupted build leaves no temporary file behind.
    rt::build::RemoveTempFilesOnSignal();
    rt::build::BuildReport report;
    bool ok = rt::build::BuildDatabase(desc, &report, &error, progress);
    // Clears the progress line so the error or warning that follows starts on an empty line.
    if (lineShown) std::fputs("\r\033[K", stderr);
    if (!ok) {
        std::fprintf(stderr, "retrieval-build: %s\nNothing was changed in %s.\n", error.c_str(), desc.outputDir.c_str());
        return 1;
    }
    // A character lost is worth a warning even in a quiet build.
    if (report.replacedChars) {
        std::fprintf(stderr, "retrieval-build: warning: %llu character%s of the input not in the %s character set, stored as '%c':",
                     static_cast<unsigned long long>(report.replacedChars), report.replacedChars == 1 ? "" : "s",
                     desc.charSet == rt::build::CharSet::Oem ? "OEM" : "ANSI", char(desc.replacement));
        // The kept examples follow the count, and ", ..." marks that more characters were replaced
        // than examples were kept.
        for (size_t i = 0; i < report.replacedExamples.size(); ++i)
            std::fprintf(stderr, "%s %s", i ? "," : "", report.replacedExamples[i].c_str());
        std::fprintf(stderr, "%s\n", report.replacedChars > report.replacedExamples.size() ? ", ..." : "");
    }
    if (!quiet) {
        // For each member: its document count and INI path, the name to search it under, and per
        // prefix the keys, references and levels; then each written file's size and the build
        // time.
        for (const auto &m : report.members) {
            std::printf("Database %s: %u documents (%s)\n", m.name.c_str(), m.documents, m.iniPath.c_str());
            // The name comes from the description, not from the folder: say which one to use.
            std::printf("  search it as %s (settings key qvdb=%s) in the folder %s\n", m.name.c_str(), m.name.c_str(),
                        desc.outputDir.c_str());
            for (const auto &p : m.prefixes)
                std::printf("  prefix %-3s %10llu keys %12llu references, %d level%s\n", p.name.c_str(),
                            static_cast<unsigned long long>(p.keys), static_cast<unsigned long long>(p.postings),
                            p.levels, p.levels == 1 ? "" : "s");
        }
        for (const auto &f : report.files) std::printf("  %-50s %12s\n", f.path.c_str(), Human(f.bytes).c_str());
        std::printf("Built in %.2f s.\n", report.seconds);
    }
    return 0;
}
