// Where plug-ins may come from: a database names its conversion libraries,
// but only files in the plug-in folders (the program's, the library's, the
// installed one, and folders retrieve.ini lists) are ever loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "convert/convert.h"
#include "platform/plugin_path.h"
#include "retrieval/detail.h"
#include "retrieval/retrieval.h"
#include "support/handdb.h"

namespace rt {
namespace {

namespace fs = std::filesystem;
using handdb::ScopedDir;
using handdb::WriteFile;

const std::string kPlugin = fs::path(RT_TESTPLUG_FULL).filename().string();

// Loads `name`; the result code, and on failure the name kept for messages.
int Load(const std::string &name) {
    ConvertElement el{};
    const int rc = QVLoadLib(name.c_str(), &el);
    if (rc == 0) {
        EXPECT_NE(el.FormatInput, nullptr) << name;
        QVUnloadLib(&el);
    } else {
        EXPECT_EQ(name, FailedPluginName());
    }
    return rc;
}

TEST(PluginFolders, OnlyFilesInPluginFoldersAreLoaded) {
    ScopedDir dir;  // the current directory, with a copy of the plug-in
    const std::string here = fs::current_path().string();
    fs::copy_file(RT_TESTPLUG_FULL, here + "/" + kPlugin);
    fs::create_directory("other");
    fs::copy_file(RT_TESTPLUG_FULL, here + "/other/" + kPlugin);
    fs::create_directory_symlink(RT_BIN_DIR, here + "/link");

    const struct {
        const char *what;
        std::string name;
        int rc;
    } cases[] = {
        {"bare name: the program's folder", kPlugin, 0},
        {"full path in the program's folder", RT_TESTPLUG_FULL, 0},
        {"'..' leading back into the program's folder", here + "/other/../link/" + kPlugin, 0},
        {"a link to the program's folder", "link/" + kPlugin, 0},
        {"bare name of a file only in the current directory", "librt_onlyhere.so", RT_LibNotLoaded},
        {"./ in front: the current directory", "./" + kPlugin, RT_LibNotLoaded},
        {"a relative folder", "other/" + kPlugin, RT_LibNotLoaded},
        {"an absolute folder not listed", here + "/other/" + kPlugin, RT_LibNotLoaded},
        {"a system library by its path", "/lib/x86_64-linux-gnu/libm.so.6", RT_LibNotLoaded},
        {"a missing file in the program's folder", RT_BIN_DIR "/libnothing.so", RT_LibNotLoaded},
        {"the folder alone", RT_BIN_DIR "/", RT_LibNotLoaded},
        {"empty", "", RT_LibNotLoaded},
    };
    fs::copy_file(RT_TESTPLUG_FULL, here + "/librt_onlyhere.so");
    for (const auto &c : cases) EXPECT_EQ(c.rc, Load(c.name)) << c.what;
}

// The library's own detail names the plug-in and, for a bare name, every
// folder it looked in, so that an installation looking in the wrong place
// says where.
TEST(PluginFolders, DetailNamesThePluginAndTheFoldersTried) {
    EXPECT_EQ(RT_LibNotLoaded, Load("librt_missing.so"));
    const std::string detail = RTGetErrorDetail();
    const std::string bin = fs::canonical(RT_BIN_DIR).string();
    EXPECT_EQ(0u, detail.find("librt_missing.so: not found in the plug-in folders " + bin)) << detail;
}

TEST(PluginFolders, RetrieveIniListsMoreFolders) {
    ScopedDir dir;
    const std::string here = fs::current_path().string();
    for (const char *f : {"a", "b", "c"}) {
        fs::create_directory(f);
        fs::copy_file(RT_TESTPLUG_FULL, here + "/" + f + "/" + kPlugin);
    }
    // Absolute folders only; a relative one ("c") does not count.
    WriteFile("retrieve.ini", "[OPTION]\nPLUGINDIRS=" + here + "/a: " + here + "/b/:c:/no/such\n");
    EXPECT_EQ(0, Load(here + "/a/" + kPlugin));
    EXPECT_EQ(0, Load(here + "/b/" + kPlugin));
    EXPECT_EQ(0, Load(here + "/a/../b/" + kPlugin));
    EXPECT_EQ(RT_LibNotLoaded, Load(here + "/c/" + kPlugin));
    EXPECT_EQ(RT_LibNotLoaded, Load("c/" + kPlugin));
    // A bare name is never looked for in a listed folder.
    fs::rename(here + "/a/" + kPlugin, here + "/a/librt_listed.so");
    EXPECT_EQ(RT_LibNotLoaded, Load("librt_listed.so"));
}

}  // namespace
}  // namespace rt
