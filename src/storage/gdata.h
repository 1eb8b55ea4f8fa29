// gdata.h - the database description GData, the one record that tells every
// part of the library which files, fields and prefixes the open database has.
//
// Lifetime: InitRetrieval (service/session) allocates the record as a movable
// memory block, constructs it value-initialised (all zero) and points lpGData
// at it; ScanIniFile (storage/config) fills it from the database INI file,
// InitFiles/LoadDocInfos/LoadIdxHeader (storage/dbfiles) from the database
// files. TerminateRetrieval destroys and frees it and sets lpGData to null.
// While no database is open lpGData is null.
//
// Every number in here is in the machine's byte order: the readers convert
// from the database's order (byteOrder) when they read the files.
//
// The record describes the database and its open files; state of the layers
// above (find list, operator words, document buffer, display window) lives
// in those layers. Members start value-initialised (all zero) and are reset
// where the comment of their section says. Standard-library members are
// allowed: the record is built with placement new and destroyed with its
// destructor.
#ifndef RT_STORAGE_GDATA_H
#define RT_STORAGE_GDATA_H

#include <cstdint>
#include <cstdio>

#include "convert/convert.h"
#include "storage/coding.h"
#include "storage/format.h"
#include "storage/keycut.h"

namespace rt {

struct LzwEntry;

constexpr int kMaxFileSlots = 16;
constexpr int kMaxPrefixes = 220;
constexpr int kMaxIndexGroups = 16;
constexpr int kMaxFields = 256;
constexpr uint32_t kStringPoolSize = 32768;
constexpr int kRefCacheSize = 64;

// Kinds of a file slot.
constexpr uint16_t kDocFile = 1;
constexpr uint16_t kRefFile = 2;
constexpr uint16_t kIndexFile = 3;
constexpr uint16_t kAccFile = 4;
constexpr uint16_t kBrowseFile = 5;

// Buffer sizes of the file slots (the client gets one buffer per slot).
constexpr uint32_t kRefBufferBytes = 256;
constexpr uint32_t kIndexBufferBytes = 12288;
constexpr uint32_t kAccBufferBytes = 6144;
constexpr uint32_t kSelectBufferBytes = 32;

// Access-list format versions (index file word 0, high half).
constexpr uint16_t kAccVer100 = 0x100;
constexpr uint16_t kAccVer103 = 0x103;

// One database file. Slots: 0 document, 1 reference, 2 index, 3 access list,
// then per further index group its index (or browse) file and access-list
// file, then the selection document and reference files.
struct FileSlot {
    FILE *stream;         // open stream, null when closed
    uint32_t bufferSize;  // size of the client's buffer for this file
    uint16_t kind;        // kDocFile .. kBrowseFile
    uint32_t length;      // file length in bytes, set when opened
    const char *name;     // file name from the INI file (string pool)
};

// One field of the database (field n at position n-1 of the field table).
struct FieldDef {
    const char *name;          // first text of the field line
    const char *label;         // second text; non-null marks the field as defined
    uint32_t nameLen;
    uint32_t labelLen;
    int32_t lineWidth;         // 0..256, 0 = 79 when formatted
    int32_t showLabel;
    int32_t linesBefore;
    int32_t margin;            // 0..256
    int32_t linesAfterLabel;   // 0..128
};

// One prefix (searchable index). The record part comes from the index file
// header (LoadIdxHeader), the rest from the INI file (ScanIniFile).
struct PrefixDef {
    PrefixRecord rec;          // index file record
    uint32_t summaryPos;       // position of the summary record, 0 = none
    int32_t inIndex;           // 1 section INDEX, 0 section BROWSE
    int32_t searchable;
    int32_t fullText;
    uint32_t reserved;
    int32_t number;            // prefix number from the key minus 1
    int32_t inversePrefix;     // index of the inverse prefix, -1 = none
    int32_t keyEndChar;        // 1..255, 0 = none
    uint32_t nameLen;
    uint32_t labelLen;
    uint16_t fileSlot;         // slot of the index or browse file
    const char *name;          // short name (string pool)
    const char *label;         // second name (string pool)
    int32_t group;             // index group the prefix belongs to
};

// A range of the prefix table served by one index (or browse) file.
struct IndexGroup {
    int32_t fileSlot;          // slot of the index or browse file
    int32_t firstPrefix;       // index of the group's first prefix
    int32_t prefixCount;
    int32_t highestNumber;     // highest prefix number minus 1 in the group
    int32_t accSlot;           // slot of the group's access-list file
    int32_t browse;            // 1 for a BROWSE group: listed, not searched
    uint16_t accVersion;       // access-list format of the group's index file
};

// Reference of one document as it lies in (or is normalised from) the
// reference file; see the document reader.
struct DocRef {
    uint32_t position;
    uint32_t length;
    uint32_t fieldArea;
    uint32_t packedLength;
};

struct GData {
    // --- from the INI file (ScanIniFile) ---
    uint16_t docHeaderVersion;   // version word of the document file header
    int32_t docSlot;             // 0
    int32_t refSlot;             // 1
    uint32_t synonym[3];         // always 0
    int32_t selectDocSlot;       // 0 when there is no selection
    int32_t selectRefSlot;
    int32_t fieldLenBytes;
    int32_t prefixCount;
    int32_t standardPrefix;      // index of the standard (default) prefix
    uint32_t synonymWord;
    uint32_t scanFlag;           // 1 once ScanIniFile started
    int32_t groupCount;
    int32_t fieldCount;
    int32_t slotCount;
    int32_t dbIndex;             // which database of the document file's pool
    int32_t idxCount;            // IDXCNT as read (at least 1)
    uint16_t docCode;            // 0 plain, 1 inverted, 2 table
    int32_t showEmptyFields;
    uint32_t hasSelect;
    uint16_t poolHandle;         // block of string pool + field table
    char *poolNext;              // next free byte of the string pool
    uint16_t poolFree;           // free bytes left (32,768 at the start)
    const char *docHeader;       // DOCHEADER, null when empty
    const char *dbSet;
    const char *dbName;
    const char *dbShort;
    char iniPath[256];           // path of the database INI file
    bool filesBesideIni;         // relative file names are taken from the INI file's folder
                                 // (a database opened by its path), else from the working directory
    FieldDef *fieldTable;        // kMaxFields entries in the pool block
    char appTag[4];              // "tsr"
    uint32_t formatOverhead;     // CalcOverhead
    uint16_t autoOperator;       // AUTOOP, 0..3
    FileSlot slots[kMaxFileSlots];
    PrefixDef prefixes[kMaxPrefixes];
    IndexGroup groups[kMaxIndexGroups];
    ConvertState convert;        // loaded plug-ins and conversion buffer

    // Character-table edits of the A and O keys of section TABLES. The
    // ANSI/OEM tables live above this layer; the session applies these
    // edits to them after the INI file was read.
    uint8_t oemCharEdit[256];    // new QVOemChar value where oemCharSet is 1
    uint8_t oemCharSet[256];
    uint8_t ansiCharEdit[256];   // new QVAnsiChar value where ansiCharSet is 1
    uint8_t ansiCharSet[256];

    // How each prefix (by its place in prefixes[]) cuts values into keys,
    // and the word characters when section KEYCUT names them (ScanKeyCuts,
    // storage/keycut).
    CutRule cutRules[kMaxPrefixes];
    bool wordCharsGiven;
    bool wordChars[256];

    // --- from the document file header (LoadDocInfos) ---
    uint16_t compression;        // 1 LZW, 0 none
    uint16_t dbVersion;          // record format 1..3
    uint16_t dbCharSet;          // 0 OEM, 1 ANSI, 2 UTF-8 (kCharSetUtf8)
    uint16_t lzwHandle;          // LZW table block, 0 = none
    LzwEntry *lzwTab;            // its locked pointer, 4096 entries in the machine's order
    uint32_t lzwLen;
    uint8_t decodeTab[256];      // stored byte -> plain byte (identity default)
    uint16_t byteOrder;          // 0 little-endian, 1 big-endian
    uint16_t lastWordMask;       // valid bits of a bit set's last 16-bit word, in memory
    uint32_t poolCount;
    uint32_t docCount;
    uint32_t firstRef;           // index of the database's first reference record
    uint32_t maxDocSize;
    uint32_t docBufferSize;
    uint32_t bitSetBytes;
    uint16_t accVersion;         // access-list version of the last index header read

    // --- sort file (SetSortNr) ---
    FILE *sortStream;
    uint32_t sortNr;             // 0 = none
    uint64_t sortLength;         // bytes of the sort file
    uint32_t sortListStart;      // file position of the first list entry
    uint32_t sortCachePos;       // last position asked for, -1 invalid
    uint32_t sortCacheFilePos;   // file position of its entry, -1 invalid
    uint32_t keptSortNr;         // restored by QVOpenDBFiles

    // --- document addressing (reset by InitFind and by a search) ---
    uint32_t loadedStep;         // step whose hit set is in the client bit set, -1 none
    uint32_t cachedPos;
    uint32_t cachedDoc;
    DocRef refCache[kRefCacheSize];
    uint32_t refKeys[kRefCacheSize];
    uint32_t refFirst;           // -1 when nothing prefetched
    uint32_t refLast;
    uint32_t refBufferSize;      // 1..64, 64 at session start
    uint32_t loadedFieldArea;
    uint16_t fieldListHandle;    // field list cache block, released at close
    uint8_t *fieldList;
    uint32_t fieldListSize;
    uint32_t fieldListDoc;       // -1 when none

    // --- search steps ---
    int32_t reservedSteps;       // reserved find-list entries R, 0..99
};

// The open database, or null.
extern GData *lpGData;

// True while the open database is a UTF-8 database: its texts are UTF-8 and
// the keys of its text prefixes are folded (format.h, kUtf8KeyEnd).
inline bool DbIsUtf8() { return lpGData != nullptr && lpGData->dbCharSet == kCharSetUtf8; }
extern uint16_t ghGData;  // its memory handle

// Character set of the open database: 1 ANSI, 0 OEM. Set by the session
// from DBCHARS; read by the INI reader to choose the default word characters.
extern uint16_t DBCharType;

// Word characters besides ASCII letters and digits (at most 63), and the
// shown/hidden flags of the fields; filled by ScanIniFile.
extern char GermanStr[64];
extern uint8_t FieldToDoc[kMaxFields];
extern int HiddenFlag;

// Upper-case table and collation table (256 pairs of primary and secondary
// weight) of the open database, used with the functions of collate.h. They
// hold the built-in contents from program start; ScanIniFile and
// LoadDocInfos replace them when a database is opened.
extern uint8_t CapsTab[256];
extern uint8_t CmpTab[512];

// Byte order of the open database (little-endian without one).
inline bool DbBigEndian() { return lpGData != nullptr && lpGData->byteOrder == 1; }
inline ByteOrder DbOrder() { return DbBigEndian() ? ByteOrder::Big : ByteOrder::Little; }

}  // namespace rt

#endif  // RT_STORAGE_GDATA_H
