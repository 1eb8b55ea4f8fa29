// config.h - the database INI file reader.
//
// ScanIniFile reads the database INI file into the open database
// description (lpGData): the database's files, its fields and their labels,
// its prefixes (searchable indexes) grouped by index file, its options,
// its character and collation tables and, through the plug-in loader, its
// conversion plug-ins. Every text it keeps is copied into the description's
// string pool (InsertString); the pool lives as long as the database is open.
//
// The token readers (GetToken and friends) parse the comma-separated values
// of field and prefix lines; they are also used for the SORT keys.
#ifndef RT_STORAGE_CONFIG_H
#define RT_STORAGE_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace rt {

// Default word characters: the German umlauts and sharp s in the OEM
// (DefGermanStr1) and ANSI (DefGermanStr2) code page, then ", - .".
extern const char DefGermanStr1[];
extern const char DefGermanStr2[];

// Copies len bytes of text and a zero byte into the string pool of lpGData.
// Returns the copy, or null (copying nothing) when fewer than len + 1 bytes
// are free or no database description exists.
char *InsertString(const char *text, size_t len);

// One token of a field or prefix line value (see GetToken).
struct IniToken {
    const char *start;  // first byte of the token
    size_t len;         // its length
    size_t consumed;    // characters consumed from the value
    char ender;         // the character that ended it: ',', ';' or 0
};

// Reads the next token of value: blanks and tabs are skipped; a token in
// single quotes runs to the closing quote (anything up to the next comma or
// semicolon after it is passed over); otherwise it runs to the next comma,
// semicolon or end. A comma after it is consumed, a semicolon never (it ends
// the value: every later token is empty). Returns 0 or INI_QuoteMiss (empty
// token, the rest of the value consumed).
int GetToken(const char *value, IniToken *tok);

// Sequential reading of a value's tokens.
struct TokenCursor {
    const char *pos;
};
// The next token copied into the string pool (RT_HeapShort when full).
int GetStringToken(TokenCursor *c, const char **out, uint32_t *outLen);
// The next token read as a signed decimal number (INI_ConvErr when it is
// not one, also for an empty token).
int GetIntToken(TokenCursor *c, int32_t *out);
int GetLongToken(TokenCursor *c, int32_t *out);
// The first character of the next token; for an empty token the character
// that ended it.
int GetCharToken(TokenCursor *c, char *out);

// Reads the leading signed decimal number of text the way "%d" does
// (leading white space skipped, optional sign). Values beyond 32 bits are
// clamped. Returns false when there is no number.
bool ScanInt(const char *text, int32_t *out);

// formatOverhead = 1 + the sum over the fields of labelLen + margin.
void CalcOverhead();

// Reads the database INI file at iniPath into lpGData. Expects a
// value-initialised description with an empty string pool (32,768 bytes
// free) and a zeroed field table. Returns 0 or a result code; after an
// error the description is partly filled and the caller closes it.
int ScanIniFile(const char *iniPath);

// The file name `name` of a database file as it is opened: unchanged, or,
// for a database opened by its path (GData::filesBesideIni), a relative
// name joined to the folder of the INI file iniPath.
struct GData;
std::string DatabaseFilePath(const GData *g, const char *iniPath, const std::string &name);

}  // namespace rt

#endif  // RT_STORAGE_CONFIG_H
