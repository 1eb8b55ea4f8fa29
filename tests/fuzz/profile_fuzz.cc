// Fuzz target: the profile reader and writer. The input is split at its
// first zero byte into a file and a request; the request names a section,
// a key and a value (letters and digits, cut from the input's bytes).
// What must hold: a read into a buffer of exactly its size stays inside it,
// ends with a zero byte and zero-fills the rest; a key list ends with an
// empty name inside the buffer; after a value is written, reading the key
// back gives the value, and the same rewrite again changes no byte.
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "platform/profile.h"

namespace {

std::string gPath;

std::string ReadAll() {
    std::ifstream in(gPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Letters, digits and '_' from the bytes, at most `max`.
std::string Word(const uint8_t *data, size_t size, size_t max) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    std::string w;
    for (size_t i = 0; i < size && w.size() < max; ++i) w += kChars[data[i] % (sizeof kChars - 1)];
    return w;
}

void CheckRead(const char *section, const char *key, int32_t size) {
    std::unique_ptr<char[]> buf(new char[size_t(size)]);
    std::memset(buf.get(), 'x', size_t(size));
    // A key list read gets the empty default, so that a missing section
    // also leaves a well-formed (empty) list.
    FUZZ_CHECK(rt::GetPrivateProfileString(section, key, key != nullptr ? "dflt" : "", buf.get(), size,
                                           gPath.c_str()) == 0);
    FUZZ_CHECK(buf[size - 1] == 0, size);
    if (key != nullptr) {
        const size_t n = strnlen(buf.get(), size_t(size));
        for (size_t i = n; i < size_t(size); ++i) FUZZ_CHECK(buf[i] == 0, long(i), size);
    } else {
        // The list ends with an empty name inside the buffer.
        size_t pos = 0;
        while (pos < size_t(size) && buf[pos] != 0) pos += strnlen(buf.get() + pos, size_t(size) - pos) + 1;
        FUZZ_CHECK(pos < size_t(size), long(pos), size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/rt-fuzz-profile-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    gPath = std::string(tmpl) + "/p.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t fileLen = zero != nullptr ? size_t(zero - data) : size;
    std::ofstream(gPath, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data),
                                                                   std::streamsize(fileLen));
    const uint8_t *req = zero != nullptr ? zero + 1 : data + size;
    const size_t reqLen = size_t(data + size - req);
    const std::string section = Word(req, reqLen, 1 + (reqLen > 0 ? req[0] % 6 : 0));
    const std::string key = Word(req + std::min<size_t>(reqLen, 2), reqLen > 2 ? reqLen - 2 : 0, 5);
    const std::string value = Word(req + std::min<size_t>(reqLen, 4), reqLen > 4 ? reqLen - 4 : 0, 40);

    for (int32_t s : {1, 2, 3, 17, 256}) {
        CheckRead(section.c_str(), key.c_str(), s);
        CheckRead(section.c_str(), nullptr, s);
    }
    if (key.empty()) return 0;
    if (rt::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), gPath.c_str()) != 0) return 0;
    char back[256];
    rt::GetPrivateProfileString(section.c_str(), key.c_str(), "\x01", back, sizeof back, gPath.c_str());
    FUZZ_CHECK(value == back, long(value.size()), long(std::strlen(back)));
    const std::string once = ReadAll();
    FUZZ_CHECK(rt::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), gPath.c_str()) == 0);
    FUZZ_CHECK(ReadAll() == once, long(once.size()));
    return 0;
}
