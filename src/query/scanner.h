// scanner.h - the query scanner and parser.
//
// A query text becomes a parse tree of fixed-size nodes that live in one node
// area of the process-wide scanner (at most 512 nodes). Term leaves point into
// the query text (or into the expansion area filled by FormatSearch plug-ins)
// and carry the key length; keys are never copied or zero-terminated here.
// The tree and its keys stay valid until the next InitScan or TerminateScan.
//
// Usage: InitScan(text, display, 0); ParseOrLevel(&root) (a search) or
// IsQuery(&root, 1) (an index display); WasGoodScan(); TerminateScan().
#ifndef RT_QUERY_SCANNER_H
#define RT_QUERY_SCANNER_H

#include <climits>
#include <cstdint>

namespace rt {

// Node types of the parse tree.
enum : uint32_t { NodeAnd = 0, NodeOr = 1, NodeNot = 2, NodeStep = 3, NodeTerm = 4 };

// Relation codes, in the order in which the relations are tried.
enum : uint32_t { RelLessEq = 0, RelGreaterEq = 1, RelEqual = 2, RelLess = 3, RelGreater = 4 };

constexpr int kMaxParseNodes = 512;
constexpr int kExpansionSize = 4096;

struct ParseNode {
    uint32_t type;
    uint32_t relation;  // term: relation code 0..4
    uint32_t keyLen;    // term: length of the first key
    uint32_t key2Len;   // term: length of the second key, 0 if none
    uint32_t prefix;    // term: 0-based prefix index
    uint32_t step;      // step reference: the cited step number
    union {
        ParseNode *left;  // operators: left operand
        char *key;        // term: start of the first key
    };
    union {
        ParseNode *right;  // operators: right operand
        char *key2;        // term: start of the second key, null if none
    };
};

// Scanner state, one per process. Idle (all zero) before the first InitScan
// and after every TerminateScan; InitScan makes it ready on one text.
struct ScanState {
    ParseNode *nodes;  // node area (kMaxParseNodes nodes) or null
    uint32_t nodeCount;
    uint32_t stepNodes;
    uint32_t termNodes;
    char *expansion;  // kExpansionSize + 1 bytes, zero-filled
    struct Level {
        char *text;
        uint32_t end;  // number of characters of the level's text
        uint32_t pos;
    } level[2];
    int cur;         // current level, 0 or 1
    int display;     // 1 while parsing for an index display
    int implicitOp;  // 0 none, 1 OR, 2 AND, 3 AND NOT
    // Alternative operator words, read once per parse on first need.
    bool altLoaded;
    char altLists[4][256];
    // Key written for "PREFIX=" at the end of a display text.
    char allKey[2];
    // Prefix of a key written without one.
    int defaultPrefix;
};

extern ScanState gScan;

// Starts the scanner on `text` (writable, zero-terminated) for a search
// (display 0) or an index display (display 1); length 0 means the whole text.
// Leaves the scanner without a node area when memory is short.
// Keys without a prefix belong to defaultPrefix; kDatabasePrefix stands for
// the standard prefix of the open database.
constexpr int kDatabasePrefix = INT32_MIN;
void InitScan(char *text, int display, uint32_t length, int defaultPrefix = kDatabasePrefix);
void TerminateScan();
// Parses an OR-level expression at the current position into *slot.
int ParseOrLevel(ParseNode **slot);
// Parses one term into *slot; stores the display flag first.
int IsQuery(ParseNode **slot, int display);
// Skips blanks; 1 when the whole text of the current level has been read.
int WasGoodScan();
// Clears a 256-byte table and sets the entry of each character of `chars` to 1.
void InitTrennTab(unsigned char *table, const char *chars);

}  // namespace rt

#endif  // RT_QUERY_SCANNER_H
