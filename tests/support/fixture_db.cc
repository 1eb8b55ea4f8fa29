// fixture_db.cc - test databases built in-process into temporary folders.
#include "support/fixture_db.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "service/session.h"

namespace rt::test {

namespace {

std::string MakeTempDir() {
    const char *base = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and non-empty, otherwise /tmp. mkdtemp replaces the
    // trailing XXXXXX in place, so the template is copied into a writable, NUL-terminated buffer.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rtfixture.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // An empty path means no folder was made, and both MakeFixtureDbFrom and TempFolder treat it
    // that way.
    if (!mkdtemp(buf.data())) return {};
    return buf.data();
}

}  // namespace

std::string FixtureDb::Bytes(const std::string &file) const {
    std::ifstream in(Path(file), std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened inserts nothing, so the result is the empty string.
    s << in.rdbuf();
    return s.str();
}

FixtureDb::~FixtureDb() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!keep && !dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

std::unique_ptr<FixtureDb> MakeFixtureDbFrom(rt::build::BuildDesc desc) {
    auto db = std::make_unique<FixtureDb>();
    db->dir = MakeTempDir();
    // The fixture is returned even on failure, with error set, so callers test ok().
    if (db->dir.empty()) {
        db->error = "cannot make a temporary folder";
        return db;
    }
    desc.outputDir = db->dir;
    db->name = desc.name;
    db->iniPath = db->Path(desc.name + ".ini");
    std::string err;
    // The builder's own message is kept when it gives one, and the description is moved into the
    // fixture only after the build has used it.
    if (!rt::build::BuildDatabase(desc, &db->report, &err)) db->error = err.empty() ? "build failed" : err;
    db->desc = std::move(desc);
    return db;
}

std::unique_ptr<FixtureDb> MakeFixtureDb(const std::string &records, const std::vector<std::string> &prefixes,
                                         const std::function<void(rt::build::BuildDesc &)> &tweak) {
    rt::build::BuildDesc d;
    d.name = "t";
    d.inlineRecords = records;
    // Fields: record names in the order they first appear.
    std::istringstream in(records);
    std::string line;
    // Example: "TI: A\nAU: B\n\nTI: C" gives fields TI then AU. Blank lines, lines indented by a
    // space or tab, lines without a colon and names already seen add nothing.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        bool known = false;
        for (auto &f : d.fields) known |= f.source == name;
        if (known) continue;
        rt::build::FieldSpec f;
        f.source = f.name = name;
        f.label = name + ": ";
        d.fields.push_back(f);
    }
    for (const auto &spec : prefixes) {
        rt::build::PrefixSpec p;
        size_t eq = spec.find('=');
        p.name = spec.substr(0, eq);
        p.label = p.name;
        // Example: "AU" gives name AU, source AU and cut whole, while "TI=TI+AB:words" gives
        // sources TI and AB with cut words. Any other cut leaves the PrefixSpec default.
        std::string rest = eq == std::string::npos ? p.name : spec.substr(eq + 1);
        size_t colon = rest.find(':');
        std::string cut = colon == std::string::npos ? "whole" : rest.substr(colon + 1);
        rest = rest.substr(0, colon);
        if (cut == "words") p.cut = rt::build::KeyCut::Words;
        else if (cut == "items") p.cut = rt::build::KeyCut::Items;
        size_t b = 0;
        // Empty pieces, as in "A++B" or a trailing '+', are dropped. The <= bound lets the last
        // piece end at rest.size().
        while (b <= rest.size()) {
            size_t e = rest.find('+', b);
            if (e == std::string::npos) e = rest.size();
            if (e > b) p.sources.push_back(rest.substr(b, e - b));
            b = e + 1;
        }
        d.prefixes.push_back(p);
    }
    if (d.prefixes.empty() && !d.fields.empty()) {
        rt::build::PrefixSpec p;
        // Example: a first field "Title" gives prefix "Tit" with label "Title".
        p.name = d.fields[0].name.substr(0, 3);
        p.label = d.fields[0].name;
        p.sources = {d.fields[0].source};
        d.prefixes.push_back(p);
    }
    // The tweak runs last, so it can also override the derived fields and prefixes.
    if (tweak) tweak(d);
    return MakeFixtureDbFrom(std::move(d));
}

TempFolder::TempFolder() : path_(MakeTempDir()) {}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::Write(const std::string &name, const std::string &content) const {
    std::string p = File(name);
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
}

ScopedChdir::ScopedChdir(const std::string &dir) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) old_ = buf;
    // A failed chdir clears old_, so the destructor leaves the directory alone.
    if (chdir(dir.c_str()) != 0) old_.clear();
}

ScopedChdir::~ScopedChdir() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) {
    }
}

// here_ is the first member, so the directory is already the database folder when InitRetrieval
// runs.
OpenFixture::OpenFixture(const FixtureDb &db, const std::string &name) : here_(db.dir) {
    rc_ = InitRetrieval((name.empty() ? db.name : name).c_str(), &charSet_);
}

// TerminateRetrieval runs before here_ is destroyed and restores the earlier directory.
OpenFixture::~OpenFixture() { TerminateRetrieval(); }

}  // namespace rt::test
