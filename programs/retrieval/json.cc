// json.cc - the JSON writer (see json.h).
#include "json.h"

#include <cstdio>

namespace cli {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8Length(const std::string &s, size_t i) {
    // The lead byte sets the length: 0x41 gives 1, 0xC3 (c >> 5 == 6) gives 2, 0xE2 gives 3, 0xF0
    // gives 4, and a stray continuation byte such as 0x80 gives 0.
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string is not taken as UTF-8; its lead byte is replaced
    // alone.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string JsonString(const std::string &value) {
    std::string out = "\"";
    for (size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        const size_t n = Utf8Length(value, i);
        if (n == 0) {
            // A byte that is not UTF-8 (a file name, say): JSON text must be.
            out += "\\ufffd";
            ++i;
            continue;
        }
        // Multi-byte characters are copied unescaped, since JSON allows any character above the
        // control range.
        if (n > 1) {
            out.append(value, i, n);
            i += n;
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out.push_back(char(c));
                }
        }
    }
    return out + "\"";
}

// Puts a comma before every element except the first of its object or array, and none before the
// value that follows a key.
void Json::Separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_) out_ += ',';
    first_ = false;
}

Json &Json::Open(char bracket) {
    Separate();
    out_ += bracket;
    // There is one flag, not one per nesting level, so the first child of the new container gets
    // no comma.
    first_ = true;
    return *this;
}

Json &Json::Close(char bracket) {
    out_ += bracket;
    // The closed container is itself an element of the outer one, so its next sibling needs a
    // comma: Open('[').Open('{').Close('}').Num(1) gives [{},1.
    first_ = false;
    return *this;
}

Json &Json::Key(const std::string &key) {
    Separate();
    out_ += JsonString(key) + ':';
    // Key(), then one value: Open('{').Put("a", 1).Put("b", 2).Close('}') gives {"a":1,"b":2}.
    afterKey_ = true;
    return *this;
}

Json &Json::Str(const std::string &value) {
    Separate();
    out_ += JsonString(value);
    return *this;
}

Json &Json::Num(uint64_t value) {
    Separate();
    out_ += std::to_string(value);
    return *this;
}

Json &Json::Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
    return *this;
}

Json &Json::Null() {
    Separate();
    out_ += "null";
    return *this;
}

}  // namespace cli
