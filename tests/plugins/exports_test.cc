// Checks what the built plug-in libraries export and import: each standard
// plug-in exactly FormatInput and FormatOutput, the test plug-in exactly
// FormatSearch, and none of them anything that allocates or throws.
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>

#include "plugin_harness.h"

namespace rt {
namespace {

const char *const kStandardPlugins[] = {"datum",  "datum-time", "nummer",  "nummer-wide",
                                        "qvlong", "bool",       "bool-en", "bool-ja"};

// The dynamic symbols nm lists for a library, by kind: "defined" gives the
// names the library exports, "undefined" those it imports. Returns false when
// nm cannot be run.
bool DynamicSymbols(const std::string &path, bool defined, std::set<std::string> *names) {
    std::string command = "nm -D " + std::string(defined ? "--defined-only " : "--undefined-only ") + "'" +
                          path + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char line[512];
    int lines = 0;
    while (fgets(line, sizeof line, pipe) != nullptr) {
        ++lines;
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        size_t last = s.find_last_of(' ');
        std::string name = last == std::string::npos ? s : s.substr(last + 1);
        name = name.substr(0, name.find('@'));  // drop a version suffix
        names->insert(name);
    }
    int status = pclose(pipe);
    return status == 0;
}

// Imports no plug-in may have: allocation, the C++ run time, exceptions.
const char *const kForbiddenImports[] = {"malloc",
                                         "calloc",
                                         "realloc",
                                         "free",
                                         "_Znwm",
                                         "_Znam",
                                         "_ZdlPv",
                                         "_ZdaPv",
                                         "__cxa_throw",
                                         "__cxa_allocate_exception",
                                         "__gxx_personality_v0",
                                         "_Unwind_Resume"};

void CheckSymbols(const std::string &name, const std::set<std::string> &expected) {
    std::set<std::string> exported, imported;
    if (!DynamicSymbols(PluginPath(name), true, &exported)) GTEST_SKIP() << "nm is not available";
    EXPECT_EQ(exported, expected) << name;
    ASSERT_TRUE(DynamicSymbols(PluginPath(name), false, &imported));
    for (const char *f : kForbiddenImports) EXPECT_EQ(imported.count(f), 0u) << name << " imports " << f;
}

TEST(PluginExports, StandardPluginsExportInputAndOutputOnly) {
    for (const char *name : kStandardPlugins) {
        const LoadedPlugin &p = Plugin(name);
        ASSERT_NE(p.handle, nullptr) << p.error;
        EXPECT_NE(p.input, nullptr) << name;
        EXPECT_NE(p.output, nullptr) << name;
        EXPECT_EQ(p.search, nullptr) << name;
        CheckSymbols(name, {"FormatInput", "FormatOutput"});
    }
}

TEST(PluginExports, TestPluginExportsSearchOnly) {
    const LoadedPlugin &p = Plugin("searchtest");
    ASSERT_NE(p.handle, nullptr) << p.error;
    EXPECT_EQ(p.input, nullptr);
    EXPECT_EQ(p.output, nullptr);
    EXPECT_NE(p.search, nullptr);
    CheckSymbols("searchtest", {"FormatSearch"});
}

}  // namespace
}  // namespace rt
