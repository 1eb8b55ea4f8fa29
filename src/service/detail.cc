// detail.cc - RTGetErrorDetail: the plug-in and the reason of the last
// failed load, kept by the plug-in folder rules of the platform layer.
#include "retrieval/detail.h"

#include <string>

#include "platform/plugin_path.h"

extern "C" const char *RTGetErrorDetail(void) {
    static std::string text;
    const char *name = rt::FailedPluginName();
    if (*name == '\0' && *rt::FailedPluginReason() == '\0') return "";
    text = std::string(name) + ": " + rt::FailedPluginReason();
    return text.c_str();
}
