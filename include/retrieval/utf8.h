/*
 * utf8.h - UTF-8 at the edge of the retrieval library.
 *
 * Inside the library every text is in the database's 8-bit character set:
 * ANSI (Windows-1252; its five unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and
 * 0x9D stand for the C1 control characters of the same value) or OEM (code
 * page 850). These functions convert between such a set and UTF-8, so that
 * a program speaking UTF-8 can hand its texts to RTFunction and read its
 * answers. charSet takes the values of CmdInit: 1 ANSI, 0 OEM; CmdInit
 * reports the database's set in us[1], and CmdEnableDBChars with us[0] = 0
 * makes the library hand texts over in that set unchanged.
 *
 * Every byte of either set is one character and back, so UTF-8 -> set ->
 * UTF-8 and set -> UTF-8 -> set are exact. A character that the set lacks
 * is refused, never replaced: a stand-in such as '?' would be a wildcard in
 * a query.
 *
 * A UTF-8 database (CmdInit reports 2 in us[1]) keeps its texts in UTF-8:
 * with charSet RT_CHARSET_UTF8 both functions check and copy. A caller that
 * opens a UTF-8 database as an ANSI or OEM caller gets its texts converted
 * by the library: what it passes from its code page into UTF-8, what it gets
 * back from UTF-8 into its code page, where a character the page lacks is
 * written as its accent-free form when the page has that ("Bāmyān" ->
 * "Bamyan", "Łódź" -> "Lodz", "Œ" -> "OE" in OEM) and as '?' otherwise.
 * A program that speaks UTF-8 calls CmdEnableDBChars with us[0] = 0 and
 * takes the texts as they are.
 *
 * This header is plain C and may be included from C and C++ programs.
 */
#ifndef RETRIEVAL_UTF8_H
#define RETRIEVAL_UTF8_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The character-set value of a UTF-8 database (charSet of the functions
 * below, us[1] of CmdInit). */
#define RT_CHARSET_UTF8 2

/* Results of RTUtf8ToCharSet. */
enum {
    RT_UTF8_Ok = 0,        /* converted completely */
    RT_UTF8_NotInSet = 1,  /* a character that the set lacks */
    RT_UTF8_Malformed = 2, /* the source is not UTF-8 */
    RT_UTF8_BufShort = 3   /* the destination is too small */
};

/* Converts the zero-terminated UTF-8 text src into dst (dstSize bytes,
 * always terminated when dstSize > 0) in charSet. A letter followed by a
 * combining accent is taken as the precomposed letter. On RT_UTF8_NotInSet
 * and RT_UTF8_Malformed, *badOffset (if not null) receives the byte offset
 * in src where the failure starts and *badChar (if not null) the character
 * that was refused (0 for malformed input); dst then holds what was
 * converted before it. A null src converts like the empty text. */
int RTUtf8ToCharSet(uint16_t charSet, const char *src, char *dst, size_t dstSize, size_t *badOffset,
                    uint32_t *badChar);

/* Converts n bytes of src in charSet into UTF-8 in dst (dstSize bytes,
 * always terminated when dstSize > 0; a character is never cut in half).
 * Zero bytes inside the n bytes are converted like any other byte. Returns
 * the length of the whole UTF-8 form without its terminator (at most 3 x n),
 * which may exceed what fitted, as with snprintf. */
size_t RTCharSetToUtf8(uint16_t charSet, const char *src, size_t n, char *dst, size_t dstSize);

/* The character of byte b in charSet, as a Unicode code point. */
uint32_t RTCharSetCodePoint(uint16_t charSet, unsigned char b);

#ifdef __cplusplus
}
#endif

#endif /* RETRIEVAL_UTF8_H */
