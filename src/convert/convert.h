// convert.h - the conversion plug-in loader.
//
// A database INI file can bind a conversion plug-in (a shared library that
// exports FormatInput, FormatOutput and/or FormatSearch, see
// include/retrieval/plugin.h) to a field or an index prefix in its section
// FORMAT. ScanFormatSection reads that section when the database is opened,
// loads every named library and binds its functions into one ConvertElement
// per key; the elements and the shared 32,768-byte conversion buffer live in
// the database description (ConvertState, reached through lpGData) until the
// database is closed, when FreeConvertState unloads them again.
//
// Callers that convert a value look up the element first
// (GetConvertElementForField / GetConvertElementForIndex) and call a
// function only when the element exists and the pointer is not null.
#ifndef RT_CONVERT_CONVERT_H
#define RT_CONVERT_CONVERT_H

#include <cstddef>
#include <cstdint>

#include "retrieval/plugin.h"

namespace rt {

// Size handed to plug-ins for the conversion buffer; the block itself has
// one byte more so that a full buffer stays terminated.
constexpr uint32_t kConvertBufferSize = 32768;

// Kinds of a ConvertElement.
constexpr uint16_t kConvertPrefix = 0;
constexpr uint16_t kConvertField = 1;
constexpr uint16_t kConvertEmpty = 0xFFFF;

// One plug-in binding.
struct ConvertElement {
    void *library;               // handle of the dynamic loader, null when none
    FormatInputFn FormatInput;   // bound by name, null when not exported
    FormatOutputFn FormatOutput;
    FormatSearchFn FormatSearch;
    const char *parameter;       // text after the library name (string pool), or null
    uint16_t kind;               // kConvertField, kConvertPrefix or kConvertEmpty
    uint16_t number;             // 1-based field (1..256) or prefix (1..220) number
};

// Conversion bookkeeping of the open database (a member of GData). All zero
// when the database has no valid key in section FORMAT.
struct ConvertState {
    uint16_t elementHandle;      // memory handle of the element array
    ConvertElement *elements;    // its locked pointer
    uint32_t elementCount;       // number of valid F and P keys counted
    uint16_t bufferHandle;       // memory handle of the conversion buffer
    char *buffer;                // its locked pointer, kConvertBufferSize + 1 bytes
};

// Opens the plug-in library `path` from a plug-in folder only (see
// platform/plugin_path.h: a bare name is looked for in the program's,
// the library's and the installed plug-in folder; a name with a folder must
// be in one of those or in retrieve.ini's OPTION PLUGINDIRS) and binds its
// three names into el. Returns 0, RT_LibNotLoaded (refused or not loadable)
// or RT_FctNotInLib; on failure FailedPluginName() names it.
int QVLoadLib(const char *path, ConvertElement *el);

// True when path names the built-in conversion, STANDARD.DLL in any folder
// and any case: no library is loaded for it, the value stays as it is.
bool IsStandardPlugin(const char *path);

// Closes el's library if it holds one and empties the element (kind
// kConvertEmpty, number 0). The parameter pointer is left alone.
void QVUnloadLib(ConvertElement *el);

// Copies a parameter text into the database's string pool; returns the copy
// or null when the pool is full (the parameter then stays null).
using InsertStringFn = char *(*)(const char *text, size_t len);

// Reads section FORMAT of the database INI file at iniPath into cs (the
// conversion bookkeeping of the database being opened), storing parameter
// texts with insert. Returns 0 or RT_MemShort, RT_LibNotLoaded,
// RT_FctNotInLib; on failure nothing stays loaded or allocated and cs is
// zero.
int ScanFormatSection(const char *iniPath, ConvertState *cs, InsertStringFn insert);

// Makes cs the conversions of the open database for the lookups below (the
// database description sets it when opened and clears it with null when
// closed).
void SetActiveConvertState(ConvertState *cs);

// Unloads the elements from the last to the first, frees the array and the
// conversion buffer and zeroes the bookkeeping. Harmless when empty; when cs
// is the active state, the lookups see no conversions afterwards.
void FreeConvertState(ConvertState *cs);

// The first element of kind prefix (resp. field) whose number is index + 1,
// or null. Null also without an active state or without elements.
ConvertElement *GetConvertElementForIndex(int prefixIndex);
ConvertElement *GetConvertElementForField(int fieldIndex);

// The shared conversion buffer of the open database (kConvertBufferSize
// usable bytes), or null when the database has no conversions.
char *GetConvertBuffer();

}  // namespace rt

#endif  // RT_CONVERT_CONVERT_H
