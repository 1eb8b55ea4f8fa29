// words.cc - the word rule of UTF-8 databases (see words.h).
#include "unicode/words.h"

#include <unicode/uchar.h>

#include "unicode/utf8_text.h"

namespace rt {

bool IsWordCodePoint(unsigned int cp) {
    // ASCII bypasses ICU. OR-ing 0x20 maps 'A'..'Z' onto 'a'..'z', so only letters and digits pass
    // and ASCII punctuation never does.
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
    const int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    // The L, M and ND masks each cover all of their subcategories, so one AND tests letters, marks
    // and decimal digits.
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

std::vector<std::pair<size_t, size_t>> Utf8Words(std::string_view text, const bool *alsoAscii) {
    std::vector<std::pair<size_t, size_t>> words;
    size_t start = 0;
    bool in = false;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        size_t n = Utf8Decode(text, i, &cp);
        // alsoAscii is indexed only for cp below 0x80, so it needs 128 entries. A malformed byte
        // is never a word character and is stepped over as one byte.
        const bool word = n != 0 && (IsWordCodePoint(cp) || (cp < 0x80 && alsoAscii && alsoAscii[cp]));
        if (n == 0) n = 1;
        if (word && !in) {
            start = i;
            in = true;
        } else if (!word && in) {
            words.emplace_back(start, i - start);
            in = false;
        }
        i += n;
    }
    // A word that runs to the end of the text is closed here.
    if (in) words.emplace_back(start, text.size() - start);
    return words;
}

}  // namespace rt
