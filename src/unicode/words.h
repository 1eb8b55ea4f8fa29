// words.h - the word rule of UTF-8 databases, one rule for the builder's
// word keys and for the words of a typed query.
//
// A word is a longest run of letters, combining marks and decimal digits
// (Unicode general categories L*, M* and Nd, as ICU classifies them); every
// other character (blank, punctuation, symbol, emoji) and every byte that is
// not well-formed UTF-8 separates words. So "Şanlıurfa" is one word, "Baden-
// Württemberg" two, "O'Brien" two. Scripts written without blanks (Chinese,
// Japanese, Thai) give one word per run between separators.
#ifndef RT_UNICODE_WORDS_H
#define RT_UNICODE_WORDS_H

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {

// True when the code point belongs to a word.
bool IsWordCodePoint(unsigned int cp);

// The words of text as (offset, length) pairs in bytes, in order. ASCII
// characters c with alsoAscii[c] set count as word characters too (a query
// keeps its truncation and wildcard characters inside its words).
std::vector<std::pair<size_t, size_t>> Utf8Words(std::string_view text, const bool *alsoAscii = nullptr);

}  // namespace rt

#endif  // RT_UNICODE_WORDS_H
