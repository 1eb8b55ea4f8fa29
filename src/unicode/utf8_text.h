// utf8_text.h - characters of UTF-8 text: decoding, counting, cutting and
// reversing by character rather than by byte.
//
// These are the byte-level rules every layer shares for UTF-8 databases:
// a key cut at its maximum length never splits a character, `?` matches one
// character, a reversed key (for leading truncation) keeps each character's
// bytes in order. A byte that does not start a well-formed character (a
// stray continuation byte, a truncated sequence, the library's range mark
// 0xFF) is taken as one character of its own, so every function is total
// over arbitrary bytes and never reads past the end it is given.
#ifndef RT_UNICODE_UTF8_TEXT_H
#define RT_UNICODE_UTF8_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// Decodes the character at s[i] (i < s.size()): its code point in *cp and
// its length in bytes, or 0 when the bytes there are not well-formed UTF-8
// (over-long, surrogate, beyond U+10FFFF, truncated).
size_t Utf8Decode(std::string_view s, size_t i, uint32_t *cp);

// Length in bytes of the character at s[i]: as Utf8Decode, but 1 for a
// malformed byte.
size_t Utf8CharLen(std::string_view s, size_t i);

// Appends the UTF-8 form of cp (at most U+10FFFF) to out.
void Utf8Append(uint32_t cp, std::string *out);

// True when s is well-formed UTF-8; otherwise *badOffset (when not null)
// receives the offset of the first byte that is not.
bool Utf8Valid(std::string_view s, size_t *badOffset = nullptr);

// Number of characters in s.
size_t Utf8Count(std::string_view s);

// Byte offset just after the first `chars` characters of s (s.size() when
// s has fewer).
size_t Utf8Offset(std::string_view s, size_t chars);

// The longest length <= maxBytes at which s can be cut without splitting a
// character.
size_t Utf8CutLen(std::string_view s, size_t maxBytes);

// Reverses the order of the characters of s[0..n) in place; the bytes of
// each character keep their order.
void Utf8Reverse(char *s, size_t n);

}  // namespace rt

#endif  // RT_UNICODE_UTF8_TEXT_H
