// codepage.h - the byte of a character in one of the two 8-bit character
// sets (ANSI = Windows-1252, OEM = code page 850), shared by the public
// UTF-8 helpers (retrieval/utf8.h) and the dispatcher's conversions for
// UTF-8 databases.
#ifndef RT_SERVICE_CODEPAGE_H
#define RT_SERVICE_CODEPAGE_H

#include <cstdint>

namespace rt {

// The byte of code point cp in charSet (1 ANSI, 0 OEM), or -1 when the set
// lacks it.
int CodePageByte(uint16_t charSet, uint32_t cp);

}  // namespace rt

#endif  // RT_SERVICE_CODEPAGE_H
