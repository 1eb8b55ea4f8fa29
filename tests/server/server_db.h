// server_db.h - what the end-to-end tests of SHOW, DISP and ABSX share: a
// database built from inline records, a settings file beside it, and a run
// of the real server started in the database's folder (where retrieve.ini
// is) with TMP pointing at a folder of its own, so that a test can check
// that no temporary file stays behind.
#ifndef RT_TESTS_SERVER_SERVER_DB_H
#define RT_TESTS_SERVER_SERVER_DB_H

#include <dirent.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fixture_db.h"
#include "support/server_process.h"

namespace rt::test {

// The names of the entries of a folder (without "." and "..").
inline std::vector<std::string> FolderEntries(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str()); dir != nullptr) {
        while (const dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// A database, a folder for settings files and a folder for temporary files.
class ServerDb {
public:
    explicit ServerDb(std::unique_ptr<FixtureDb> db) : db_(std::move(db)) {}

    bool ok() const { return db_ && db_->ok(); }
    const std::string &error() const { return db_->error; }
    const FixtureDb &db() const { return *db_; }
    const std::string &tmp() const { return tmp_.path(); }

    // Writes a settings file (section "all" with the given "key=value"
    // lines) and returns its path.
    std::string Settings(const std::vector<std::string> &lines,
                         const std::string &name = "request.ini") const {
        std::string text = "[all]\n";
        for (const std::string &line : lines) text += line + "\n";
        return settings_.Write(name, text);
    }

    // Runs the server in the database's folder with TMP set to tmp().
    ServerRun Run(const std::string &line, std::vector<std::string> env = {}, bool mergeErr = false) const {
        ServerOptions options;
        options.mergeErr = mergeErr;
        options.args = {db_->dir};
        options.env = std::move(env);
        options.env.push_back("TMP=" + tmp_.path());
        options.unsetEnv = {"TEMP"};
        return RunServer(line + "\n", options);
    }

private:
    std::unique_ptr<FixtureDb> db_;
    TempFolder settings_;
    TempFolder tmp_;
};

}  // namespace rt::test

#endif  // RT_TESTS_SERVER_SERVER_DB_H
