// outfile.cc - paths of the builder's output (see outfile.h).
#include "outfile.h"

#include <filesystem>

namespace rt::build {

std::string AbsPath(const std::string &p) {
    std::string abs = p;
    char buf[4096];
    if ((p.empty() || p[0] != '/') && getcwd(buf, sizeof buf)) abs = JoinPath(buf, p);
    return std::filesystem::path(abs).lexically_normal().string();
}

}  // namespace rt::build
