// charmap.h - character sets of the database builder: UTF-8 input decoded
// and mapped onto the database's 8-bit character set (ANSI = Windows-1252,
// OEM = code page 850), and the upper-case and folding collation tables the
// builder writes for each set by default.
#ifndef RT_BUILD_CHARMAP_H
#define RT_BUILD_CHARMAP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt::build {

// Character set of a database: the values of the document file header.
// Utf8 databases store the records' UTF-8 text as it is and fold their keys
// by Unicode rules (src/unicode/fold.h).
enum class CharSet : uint16_t { Oem = 0, Ansi = 1, Utf8 = 2 };

// Outcome of converting one text.
struct MapResult {
    bool ok = true;
    size_t badOffset = 0;   // byte offset in the input of the first failure
    uint32_t badCode = 0;   // the code point that failed (0xFFFFFFFF: malformed UTF-8)
    size_t replaced = 0;    // characters put in the replacement's place
    uint32_t firstReplaced = 0;  // the first of them
};

// Appends the UTF-8 text `in` to `out` in the character set. A code point
// that the set lacks is replaced by `replacement` when that is not 0, else
// the conversion fails and reports where. Malformed UTF-8 always fails.
MapResult Utf8ToCharSet(std::string_view in, CharSet set, uint8_t replacement, std::string &out);

// The byte of code point u in the set, or -1.
int EncodeCodePoint(uint32_t u, CharSet set);
// The code point of byte b of the set (0 for an unassigned byte).
uint32_t DecodeByte(uint8_t b, CharSet set);

// Upper-case table of the set (256 bytes).
void CharSetCapsTab(CharSet set, uint8_t capsTab[256]);
// Folding collation table of the set (256 pairs): letters weigh as their
// capitals, the German umlauts as A, O, U followed by E and sharp s as SS.
void FoldingCmpTab(CharSet set, uint8_t cmpTab[512]);
// Accent- and case-folding collation table of the set: every Latin letter
// weighs as its base capital (e-acute, e-grave, e-circumflex, e-diaeresis
// as E, o-slash as O), sharp s as SS, ae and oe ligatures as AE and OE,
// thorn as TH; everything else as itself.
void AccentFoldCmpTab(CharSet set, uint8_t cmpTab[512]);

}  // namespace rt::build

#endif  // RT_BUILD_CHARMAP_H
