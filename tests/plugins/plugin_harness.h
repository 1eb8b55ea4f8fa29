// Test harness for the conversion plug-ins: loads a built plug-in from the
// binary folder with dlopen (so the exported symbols themselves are tested)
// and calls its functions on writable copies of test texts, with guard bytes
// around the target so that any write outside targetSize shows.
#ifndef RT_TESTS_PLUGINS_PLUGIN_HARNESS_H
#define RT_TESTS_PLUGINS_PLUGIN_HARNESS_H

#include <dlfcn.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "retrieval/plugin.h"

namespace rt {

// Path of the built plug-in `name` (libNAME.so in the binary folder).
inline std::string PluginPath(const std::string &name) {
    return std::string(RT_BIN_DIR) + "/lib" + name + ".so";
}

// One loaded plug-in; the library stays loaded for the whole test program.
struct LoadedPlugin {
    void *handle = nullptr;
    FormatInputFn input = nullptr;
    FormatOutputFn output = nullptr;
    FormatSearchFn search = nullptr;
    std::string error;  // dlerror() text when loading failed
};

inline const LoadedPlugin &Plugin(const std::string &name) {
    static std::map<std::string, std::unique_ptr<LoadedPlugin>> loaded;
    auto &slot = loaded[name];
    if (!slot) {
        slot = std::make_unique<LoadedPlugin>();
        slot->handle = dlopen(PluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (slot->handle == nullptr) {
            const char *e = dlerror();
            slot->error = e != nullptr ? e : "dlopen failed";
        } else {
            slot->input = reinterpret_cast<FormatInputFn>(dlsym(slot->handle, "FormatInput"));
            slot->output = reinterpret_cast<FormatOutputFn>(dlsym(slot->handle, "FormatOutput"));
            slot->search = reinterpret_cast<FormatSearchFn>(dlsym(slot->handle, "FormatSearch"));
        }
    }
    return *slot;
}

// What one call did.
struct Conversion {
    int32_t result = -1;
    std::string target;       // the target text up to its zero (empty if none within the size)
    bool terminated = false;  // a zero byte lies within targetSize
    bool overrun = false;     // a byte outside [0, targetSize) was written
    bool untouched = false;   // no byte of the target was written
    std::vector<char> bytes;  // the target's targetSize bytes after the call
    std::string sourceAfter;  // the source text after the call (up to its first zero)
    std::string sourceBytes;  // all bytes of the source after the call, zero bytes included
};

constexpr char kFill = '\x5A';
constexpr size_t kGuard = 16;

// Calls fn(source copy, target, size) with a target of `size` bytes filled
// with kFill and guard bytes on both sides.
template <typename Fn, typename... Extra>
Conversion Call(Fn fn, const std::string &source, uint32_t size, Extra... extra) {
    std::vector<char> src(source.begin(), source.end());
    src.push_back('\0');
    std::vector<char> buffer(size + 2 * kGuard, kFill);
    char *target = buffer.data() + kGuard;
    Conversion c;
    c.result = fn(src.data(), target, size, extra...);
    for (size_t i = 0; i < kGuard; ++i) {
        if (buffer[i] != kFill || buffer[kGuard + size + i] != kFill) c.overrun = true;
    }
    c.bytes.assign(target, target + size);
    c.untouched = true;
    for (char b : c.bytes) {
        if (b != kFill) c.untouched = false;
    }
    for (uint32_t i = 0; i < size; ++i) {
        if (target[i] == '\0') {
            c.terminated = true;
            c.target.assign(target, i);
            break;
        }
    }
    c.sourceAfter = src.data();
    c.sourceBytes.assign(src.data(), source.size());
    return c;
}

}  // namespace rt

#endif  // RT_TESTS_PLUGINS_PLUGIN_HARNESS_H
