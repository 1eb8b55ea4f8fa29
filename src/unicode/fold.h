// fold.h - the compared form of a key in a UTF-8 database, and the
// accent-free stand-in of a character for 8-bit callers.
//
// A key is compared in its folded form: compatibility normalisation with
// Unicode case folding (NFKC_Casefold: "Straße" -> "strasse", "ﬁ" -> "fi"),
// nonspacing marks removed ("Bāmyān" -> "bamyan", "İ" -> "i"), Latin letters
// without a decomposition written in ASCII ("Ærø" -> "aero", "Łódzkie" ->
// "lodzkie", "ı" -> "i", "þ" -> "th"), lower case. Letters of other scripts
// keep their script: they are case-folded and lose their marks, but are not
// transliterated. All rules are ICU's (the normaliser and the transliterators
// NFD, Remove and Latin-ASCII); nothing here is a hand-written table.
//
// The builder folds every key it stores and the query side folds every key
// typed, so both meet on the same bytes.
#ifndef RT_UNICODE_FOLD_H
#define RT_UNICODE_FOLD_H

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// Appends the folded form of `in` to *out. Bytes that are not well-formed
// UTF-8 (the library's range marks among them) and the ASCII characters of
// `keep` (truncation and wildcard characters) are copied unchanged; the text
// between them is folded piece by piece, so folding never creates or removes
// one of them. Pure ASCII text is only lower-cased (the same result, fast).
void FoldKey(std::string_view in, std::string *out, std::string_view keep = {});

// The same, returning the folded text.
std::string Folded(std::string_view in, std::string_view keep = {});

// Appends to *out the nearest accent-free spelling of the character cp, in
// UTF-8, keeping its case ("Ā" -> "A", "ł" -> "l", "Œ" -> "OE"); a
// character without one is appended as it is.
void AccentFree(uint32_t cp, std::string *out);

}  // namespace rt

#endif  // RT_UNICODE_FOLD_H
