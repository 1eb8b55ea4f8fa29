// json.h - a small writer of JSON text: objects, arrays, strings (UTF-8,
// with the characters JSON requires escaped) and numbers, written in order.
#ifndef RT_CLI_JSON_H
#define RT_CLI_JSON_H

#include <cstdint>
#include <string>

namespace cli {

class Json {
public:
    Json &Open(char bracket);   // '{' or '['
    Json &Close(char bracket);  // '}' or ']'
    Json &Key(const std::string &key);
    Json &Str(const std::string &value);
    Json &Num(uint64_t value);
    Json &Bool(bool value);
    Json &Null();
    // key and value in one call.
    Json &Put(const std::string &key, const std::string &value) { return Key(key).Str(value); }
    Json &Put(const std::string &key, uint64_t value) { return Key(key).Num(value); }
    const std::string &text() const { return out_; }

private:
    void Separate();
    std::string out_;
    bool first_ = true;     // nothing yet in the open object or array
    bool afterKey_ = false;
};

// value as a JSON string literal.
std::string JsonString(const std::string &value);

}  // namespace cli

#endif  // RT_CLI_JSON_H
