// fixture_db.h - test databases made in one call: a few inline records go
// through the builder library (in-process) into a fresh temporary folder
// that is removed again when the fixture goes away.
//
//   auto db = rt::test::MakeFixtureDb(
//       "TI: Alpha and Beta\nAU: Smith\n\nTI: Gamma\nAU: Jones\n",
//       {"TI=TI:words", "AU=AU"},
//       [](rt::build::BuildDesc &d) { d.lzw = true; d.recordVersion = 2; });
//   ASSERT_TRUE(db->ok()) << db->error;
//   rt::test::OpenFixture open(*db);       // session start from db->dir
//   ASSERT_EQ(open.rc(), 0);               // lpGData describes the database
//
// Fields are the record names in the order they first appear (label
// "Name: "), unless the tweak sets desc.fields. Each prefix is given as
// "NAME=Field[+Field...][:whole|words|items]" (label = NAME, searchable);
// without prefixes the first field is indexed whole under a prefix named
// after the field's first three characters.
// The tweak may change any builder setting before the build (storage
// options, prefixes' further settings, sorts, selection, pool members).
#ifndef RT_TESTS_SUPPORT_FIXTURE_DB_H
#define RT_TESTS_SUPPORT_FIXTURE_DB_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "build.h"

namespace rt::test {

struct FixtureDb {
    std::string dir;         // temporary folder with every file of the database
    std::string name;        // database name (key of section PATH)
    std::string iniPath;     // the database INI file
    std::string error;       // empty on success
    rt::build::BuildDesc desc;      // the description that was built
    rt::build::BuildReport report;  // what the builder reported
    bool keep = false;       // set to keep the folder for inspection

    bool ok() const { return error.empty(); }
    // Path of a file of the database folder ("t.doc", "retrieve.ini").
    std::string Path(const std::string &file) const { return dir + "/" + file; }
    // The bytes of a file of the folder ("" when it cannot be read).
    std::string Bytes(const std::string &file) const;
    // Standard file names: name + ".doc", ".ref", ".idx", ".acc".
    std::string DocFile() const { return Path(name + ".doc"); }
    std::string RefFile() const { return Path(name + ".ref"); }
    std::string IdxFile() const { return Path(name + ".idx"); }
    std::string AccFile() const { return Path(name + ".acc"); }

    FixtureDb() = default;
    FixtureDb(const FixtureDb &) = delete;
    FixtureDb &operator=(const FixtureDb &) = delete;
    ~FixtureDb();
};

// Builds a database named "t" (change it in the tweak) from tagged records.
std::unique_ptr<FixtureDb> MakeFixtureDb(const std::string &records, const std::vector<std::string> &prefixes = {},
                                         const std::function<void(rt::build::BuildDesc &)> &tweak = nullptr);

// Builds from a ready description; only the output folder is set here
// (a fresh temporary folder). Inputs may be inline records or files.
std::unique_ptr<FixtureDb> MakeFixtureDbFrom(rt::build::BuildDesc desc);

// A fresh empty temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    // Writes a file into the folder and returns its path.
    std::string Write(const std::string &name, const std::string &content) const;

private:
    std::string path_;
};

// Changes the working directory for the lifetime of the object.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string &dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir &) = delete;
    ScopedChdir &operator=(const ScopedChdir &) = delete;

private:
    std::string old_;
};

// Opens a fixture database through the library's session start
// (InitRetrieval) from the database's folder, where retrieve.ini names it,
// and closes it again (TerminateRetrieval) when the object goes away. The
// working directory stays the database's folder meanwhile.
class OpenFixture {
public:
    explicit OpenFixture(const FixtureDb &db, const std::string &name = "");
    ~OpenFixture();
    OpenFixture(const OpenFixture &) = delete;
    OpenFixture &operator=(const OpenFixture &) = delete;
    int rc() const { return rc_; }               // 0 or the function result code
    uint16_t charSet() const { return charSet_; }  // 1 ANSI, 0 OEM (DBCHARS)

private:
    ScopedChdir here_;
    uint16_t charSet_ = 0;
    int rc_ = -1;
};

}  // namespace rt::test

#endif  // RT_TESTS_SUPPORT_FIXTURE_DB_H
