// charset.h - conversion between the two 8-bit character sets of the system:
// ANSI (the Windows-1252 repertoire) and OEM (code page 850).
//
// Two pairs of 256-byte tables: a fixed pair used by AnsiToOem and OemToAnsi,
// and a settable pair (QVOemChar: ANSI to OEM, QVAnsiChar: OEM to ANSI) used
// by QVAnsiToOem and QVOemToAnsi. The settable pair starts as a copy of the
// fixed one; a database INI file (section TABLES) and CmdSetAnsiOEMChars
// change it. Characters that one set lacks are replaced by a near equivalent,
// so a round trip keeps only the characters both sets have.
#ifndef RT_SERVICE_CHARSET_H
#define RT_SERVICE_CHARSET_H

#include <cstddef>
#include <cstdint>

namespace rt {

// Character-set values of callers and databases.
enum : uint16_t { CHARSET_OEM = 0, CHARSET_ANSI = 1 };

// The fixed tables (read-only).
extern const uint8_t kAnsiToOem[256];
extern const uint8_t kOemToAnsi[256];

// The settable tables, process-wide: initialised from the fixed tables at
// start, changed only through their users (database open, CmdSetAnsiOEMChars)
// and kept until the process ends; opening another database does not reset
// them.
struct CharTables {
    uint8_t QVOemChar[256];   // ANSI to OEM
    uint8_t QVAnsiChar[256];  // OEM to ANSI
};
extern CharTables gCharTables;

// Restores the settable tables to the fixed ones.
void ResetCharTables();

// Convert the zero-terminated `src` into `dst` (which may be `src` itself and
// must hold strlen(src)+1 bytes). A null source writes the empty text; a
// null destination does nothing.
void AnsiToOem(const char *src, char *dst);
void OemToAnsi(const char *src, char *dst);
void QVAnsiToOem(const char *src, char *dst);
void QVOemToAnsi(const char *src, char *dst);

// Converts `n` bytes in place through `table` (zero bytes included).
void TranslateBytes(const uint8_t *table, char *buf, size_t n);

}  // namespace rt

#endif  // RT_SERVICE_CHARSET_H
