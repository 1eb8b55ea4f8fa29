// replace.cc - the commit record, the ordered renames and the sweep of
// leftovers of killed builds (see replace.h).
#include "replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "outfile.h"

namespace rt::build {

namespace {

constexpr const char kRecordHead[] = "retrieval-build commit 1\n";
constexpr const char kRecordEnd[] = "end\n";

std::string BaseName(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool IsMemberIni(const std::string &name) { return EndsWith(name, ".ini") && name != "retrieve.ini"; }

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The files a reader opens through a member's INI file change first, the
// INI files last, retrieve.ini between them.
int RenameRank(const std::string &final) {
    if (IsMemberIni(final)) return 2;
    return final == "retrieve.ini" ? 1 : 0;
}

// Steps 3 and 4 of replace.h for the renames whose temporary file is still
// there; what a killed run already renamed is skipped, so running this
// again finishes the job. Returns false with errno set when a step fails.
bool ApplyRenames(const std::string &dir, const std::vector<std::pair<std::string, std::string>> &renames,
                  std::string *failed) {
    for (const auto &[tmp, final] : renames) {
        if (!IsMemberIni(final) || !Exists(JoinPath(dir, tmp))) continue;
        if (unlink(JoinPath(dir, final).c_str()) != 0 && errno != ENOENT) {
            *failed = "cannot remove the old " + Quote(JoinPath(dir, final));
            return false;
        }
    }
    if (!SyncPath(dir)) {
        *failed = "cannot sync the folder " + Quote(dir);
        return false;
    }
    for (const auto &[tmp, final] : renames) {
        if (!Exists(JoinPath(dir, tmp))) continue;
        if (std::rename(JoinPath(dir, tmp).c_str(), JoinPath(dir, final).c_str()) != 0) {
            *failed = "cannot rename the new " + Quote(JoinPath(dir, final)) + " into place";
            return false;
        }
    }
    if (!SyncPath(dir)) {
        *failed = "cannot sync the folder " + Quote(dir);
        return false;
    }
    return true;
}

// Reads a commit record; false when it is incomplete or not one (the build
// then was killed before its files were all on disk).
bool ReadRecord(const std::string &path, const std::string &pidSuffix,
                std::vector<std::pair<std::string, std::string>> *renames) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20);) text.append(buf, n);
    std::fclose(f);
    if (text.rfind(kRecordHead, 0) != 0 || !EndsWith(text, kRecordEnd)) return false;
    size_t at = sizeof kRecordHead - 1;
    const size_t stop = text.size() - (sizeof kRecordEnd - 1);
    while (at < stop) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos || end > stop) return false;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) return false;
        std::string tmp = line.substr(0, tab), final = line.substr(tab + 1);
        // Only names inside the folder, and only this build's files.
        for (const std::string *n : {&tmp, &final})
            if (n->empty() || n->find('/') != std::string::npos || *n == "." || *n == "..") return false;
        if (tmp != final + pidSuffix) return false;
        renames->emplace_back(std::move(tmp), std::move(final));
    }
    return true;
}

// The build's own file names before ".tmp<pid>": only these are ever
// removed by the sweep.
bool IsBuilderFile(const std::string &base) {
    if (base == "retrieve.ini") return true;
    for (const char *end : {".ini", ".doc", ".ref", ".idx", ".acc", ".sdc", ".srf", ".runs", ".lines", ".commit"})
        if (EndsWith(base, end)) return true;
    const size_t dot = base.rfind(".so");
    if (dot == std::string::npos || dot + 3 == base.size()) return false;
    return base.find_first_not_of("0123456789", dot + 3) == std::string::npos;
}

bool ProcessRuns(long pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }

// Signals that would end the build with its handler removing temporary
// files are held while the database is being replaced.
class HoldSignals {
public:
    HoldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

}  // namespace

bool SyncPath(const std::string &path) {
    const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;  // a file system that cannot sync
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

void ReplaceDatabase(const std::string &dir, const std::string &name, const std::vector<Replacement> &files,
                     const std::function<void()> &onRecorded) {
    const std::string pidSuffix = ".tmp" + std::to_string(getpid());
    std::vector<std::pair<std::string, std::string>> renames;
    for (int rank = 0; rank < 3; ++rank)
        for (const Replacement &r : files)
            if (RenameRank(BaseName(r.final)) == rank) renames.emplace_back(BaseName(r.tmp), BaseName(r.final));

    std::string text = kRecordHead;
    for (const auto &[tmp, final] : renames) text += tmp + "\t" + final + "\n";
    text += kRecordEnd;

    HoldSignals hold;
    const std::string record = JoinPath(dir, name + ".commit" + pidSuffix);
    const int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Throw("cannot create " + Quote(record) + ": " + std::strerror(errno));
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    const int saved = errno;
    close(fd);
    if (!written || !SyncPath(dir)) {
        unlink(record.c_str());
        Throw("cannot write " + Quote(record) + ": " + std::strerror(written ? errno : saved));
    }
    // The new database is on disk: its temporary files now belong to the
    // commit record and stay until they are renamed.
    onRecorded();
    std::string failed;
    if (!ApplyRenames(dir, renames, &failed))
        Throw(failed + ": " + std::strerror(errno) + "; the next build in " + Quote(dir) + " finishes it");
    unlink(record.c_str());
    SyncPath(dir);
}

int SweepLeftovers(const std::string &dir) {
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    // Leftovers by the process that made them.
    std::map<long, std::vector<std::string>> byPid;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // The profile writer's own temporary copy of a file adds ".%08x".
        std::string stem = name;
        if (const size_t dot = stem.rfind('.'); dot != std::string::npos && stem.size() - dot == 9 &&
                                                 stem.find_first_not_of("0123456789abcdef", dot + 1) == std::string::npos)
            stem.resize(dot);
        const size_t tmp = stem.rfind(".tmp");
        if (tmp == std::string::npos || tmp + 4 == stem.size() || stem.size() - tmp > 4 + 9) continue;
        if (stem.find_first_not_of("0123456789", tmp + 4) != std::string::npos) continue;
        if (!IsBuilderFile(stem.substr(0, tmp))) continue;
        const long pid = std::stol(stem.substr(tmp + 4));
        if (pid <= 0 || pid == long(getpid()) || ProcessRuns(pid)) continue;
        byPid[pid].push_back(name);
    }
    closedir(d);

    int handled = 0;
    for (auto &[pid, names] : byPid) {
        const std::string pidSuffix = ".tmp" + std::to_string(pid);
        std::string record;
        for (const std::string &n : names)
            if (EndsWith(n, ".commit" + pidSuffix)) record = n;
        std::vector<std::pair<std::string, std::string>> renames;
        if (!record.empty() && ReadRecord(JoinPath(dir, record), pidSuffix, &renames)) {
            // That build's database was complete on disk: finish its renames.
            // If that cannot be done, this build must not go on: its own
            // files would later be replaced by the older ones.
            std::string failed;
            if (!ApplyRenames(dir, renames, &failed))
                Throw("cannot finish the replacement of a killed build (process " + std::to_string(pid) +
                      "): " + failed + ": " + std::strerror(errno));
            for (const auto &r : renames) handled += !Exists(JoinPath(dir, r.first));
        }
        // The commit record last: while it stands, the renames can be finished.
        for (const std::string &n : names)
            if (n != record && unlink(JoinPath(dir, n).c_str()) == 0) ++handled;
        if (!record.empty() && unlink(JoinPath(dir, record).c_str()) == 0) ++handled;
        SyncPath(dir);
    }
    return handled;
}

}  // namespace rt::build
