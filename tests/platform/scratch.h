// scratch.h - a private scratch directory per test, removed afterwards.
#ifndef RT_TESTS_PLATFORM_SCRATCH_H
#define RT_TESTS_PLATFORM_SCRATCH_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rt {

// Fixture that makes a fresh directory under /tmp for each test in SetUp and deletes it with all
// its contents in TearDown; a derived fixture that overrides either must call the base version.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rt-platform-XXXXXX";
        // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl then names the new directory; if
        // creation fails, the ASSERT returns from SetUp before dir_ is set.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload puts a failed removal into ec instead of throwing.
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    void Write(const std::string &name, const std::string &content) const {
        // The unnamed stream is closed, and so flushed, at the end of this statement, so the file
        // is complete when Write returns.
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    std::string Read(const std::string &name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Exists(const std::string &name) const { return std::filesystem::exists(Path(name)); }

    std::string dir_;
};

}  // namespace rt

#endif  // RT_TESTS_PLATFORM_SCRATCH_H
