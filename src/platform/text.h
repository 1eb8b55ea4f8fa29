// text.h - small text helpers of the platform layer.
//
// Case-insensitive comparison that folds only the ASCII letters, trimming of
// blanks and trailing white space, in-place reversal, and the message-line
// writer. They live in namespace rt so that they never collide with the C
// library's functions of the same names. Every text is a zero-terminated
// byte string; all helpers work in place and never grow a text.
#ifndef RT_PLATFORM_TEXT_H
#define RT_PLATFORM_TEXT_H

#include <cstddef>

namespace rt {

// Compares byte by byte after folding a-z onto A-Z (no other byte is folded).
// Returns 0 when equal, otherwise the difference of the first differing bytes
// as they stand (unfolded, as unsigned values). Callers test only for zero.
int strcasecmp(const char *a, const char *b);

// As strcasecmp over at most n bytes; n == 0 gives 0.
int strncasecmp(const char *a, const char *b, size_t n);

// Reverses the text in place and returns it.
char *strrev(char *s);

// Remove trailing blanks (0x20 only), leading blanks, or both (trailing
// first). Texts are at most 65,535 bytes long; longer ones are left as they are.
void ScanRBlanks(char *s);
void ScanLBlanks(char *s);
void ScanOffBlanks(char *s);

// Removes trailing white space: blank, tab, LF, VT, FF and CR.
void StripWS(char *s);

// True for the bytes StripWS removes.
inline bool IsTrailingWS(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Writes the text unchanged to standard error when it is neither null, empty
// nor longer than 255 characters.
void WriteStringLine(const char *s);

}  // namespace rt

#endif  // RT_PLATFORM_TEXT_H
