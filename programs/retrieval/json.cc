// json.cc - the JSON writer (see json.h).
#include "json.h"

#include <cstdio>

namespace cli {

std::string JsonString(const std::string &value) {
    std::string out = "\"";
    for (unsigned char c : value) {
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
    first_ = true;
    return *this;
}

Json &Json::Close(char bracket) {
    out_ += bracket;
    first_ = false;
    return *this;
}

Json &Json::Key(const std::string &key) {
    Separate();
    out_ += JsonString(key) + ':';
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
