// Truth-value conversion plug-ins.
//
// Built three times, chosen by RT_BOOL_LANGUAGE: 1 `bool` (German words
// "Wahr"/"Falsch"), 2 `bool-en` ("True"/"False"), 3 `bool-ja` ("Ja"/"Nein").
// The stored form is the single character "1" (true) or "0" (false). Typed
// input counts only its first character, which must be one of the language's
// true or false letters. No state is kept and nothing is allocated.
#include <stdint.h>
#include <string.h>

#include "retrieval/plugin.h"

#ifndef RT_BOOL_LANGUAGE
#error "RT_BOOL_LANGUAGE must be 1 (bool), 2 (bool-en) or 3 (bool-ja)"
#endif

namespace rt {
namespace {

#if RT_BOOL_LANGUAGE == 1
constexpr char kTrueLetters[] = "1JjWw";
constexpr char kFalseLetters[] = "0NnFf";
constexpr char kTrueWord[] = "Wahr";
constexpr char kFalseWord[] = "Falsch";
#elif RT_BOOL_LANGUAGE == 2
constexpr char kTrueLetters[] = "1YyTt";
constexpr char kFalseLetters[] = "0NnFf";
constexpr char kTrueWord[] = "True";
constexpr char kFalseWord[] = "False";
#else
constexpr char kTrueLetters[] = "1JjWw";
constexpr char kFalseLetters[] = "0NnFf";
constexpr char kTrueWord[] = "Ja";
constexpr char kFalseWord[] = "Nein";
#endif

// The target sizes: at least 2 bytes to store, more than 7 to show (the
// longest word has 6 characters, so both always fit).
constexpr uint32_t kStoredSize = 2;
constexpr uint32_t kShownSizeAbove = 7;
static_assert(sizeof kTrueWord <= kShownSizeAbove + 1 && sizeof kFalseWord <= kShownSizeAbove + 1);

bool IsOneOf(char c, const char *letters) {
    return c != '\0' && strchr(letters, c) != nullptr;
}

// Copies word into target and zero-fills the rest of the target; the caller
// has made sure the word fits.
void Fill(char *target, uint32_t size, const char *word) {
    strncpy(target, word, size);
}

}  // namespace
}  // namespace rt

extern "C" __attribute__((visibility("default"))) int32_t FormatInput(char *source, char *target,
                                                                      uint32_t targetSize) {
    if (source == nullptr || target == nullptr || targetSize < rt::kStoredSize) return 1;
    if (rt::IsOneOf(source[0], rt::kTrueLetters)) {
        rt::Fill(target, targetSize, "1");
        return 0;
    }
    if (rt::IsOneOf(source[0], rt::kFalseLetters)) {
        rt::Fill(target, targetSize, "0");
        return 0;
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) int32_t FormatOutput(char *source, char *target,
                                                                       uint32_t targetSize) {
    if (source == nullptr || target == nullptr || targetSize <= rt::kShownSizeAbove) return 1;
    if (source[0] == '0') {
        rt::Fill(target, targetSize, rt::kFalseWord);
        return 0;
    }
    if (source[0] == '1') {
        rt::Fill(target, targetSize, rt::kTrueWord);
        return 0;
    }
    return 1;
}
