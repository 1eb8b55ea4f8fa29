// Tests of the result-code and operation texts: the four lookups at the
// edges of their tables, reached directly and through the text operations
// 64 to 67, and the forms of GetVerboseError.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "retrieval/retrieval.h"
#include "service/errortexts.h"

namespace {

using Lookup = char *(*)(char *, uint16_t);

// Each row names one lookup, the text operation that must give the same answer, the number looked
// up and the exact text expected.
struct LookupCase {
    const char *what;
    Lookup lookup;
    uint16_t operation;  // the text operation that reaches the same lookup
    uint16_t number;
    const char *text;
};

// Rows sit at the edges of each table: the first entry, the last known number, the first unknown
// one and 65535, the widest number a fallback text must hold. Unknown numbers yield a fixed German
// prefix followed by the number in decimal, and the prefix differs per lookup.
const LookupCase kLookups[] = {
    {"service 0", rt::RTErrorStrCpy, CmdGetErrorStr1, 0, "RT No Error"},
    {"service 7", rt::RTErrorStrCpy, CmdGetErrorStr1, 7, "User Canceld"},
    {"service 8", rt::RTErrorStrCpy, CmdGetErrorStr1, 8, "Unbekannter Fehler: 8"},
    {"service max", rt::RTErrorStrCpy, CmdGetErrorStr1, 65535, "Unbekannter Fehler: 65535"},
    {"text 0", rt::RTFctStrLCpy, CmdGetErrorStr2, 0, "Kein Fehler"},
    {"text 62", rt::RTFctStrLCpy, CmdGetErrorStr2, 62, "INI-Datei nicht gefunden"},
    {"text 82 longest", rt::RTFctStrLCpy, CmdGetErrorStr2, 82,
     "Ungleiche Praefixanzahl in INI-Datei und IDX-Datei"},
    {"text 96", rt::RTFctStrLCpy, CmdGetErrorStr2, 96, "Fehler beim Schreiben der Ziel-Datei"},
    {"text 100", rt::RTFctStrLCpy, CmdGetErrorStr2, 100, "Kein Handle fuer DB mehr frei"},
    {"text 101", rt::RTFctStrLCpy, CmdGetErrorStr2, 101, "Falsche Parameter fuer RTFunction"},
    {"text 103", rt::RTFctStrLCpy, CmdGetErrorStr2, 103, "Ungueltige Sortierung angegeben"},
    {"text 118", rt::RTFctStrLCpy, CmdGetErrorStr2, 118, "Fehler beim Dekomprimieren"},
    {"text 119", rt::RTFctStrLCpy, CmdGetErrorStr2, 119, "Unbekannter Fehler: 119"},
    {"text max", rt::RTFctStrLCpy, CmdGetErrorStr2, 65535, "Unbekannter Fehler: 65535"},
    {"name 0", rt::RTFctStrSCpy, CmdGetErrorStr3, 0, "Okay"},
    {"name 1", rt::RTFctStrSCpy, CmdGetErrorStr3, 1, "RT_MemShort"},
    {"name 39", rt::RTFctStrSCpy, CmdGetErrorStr3, 39, "P_WrongChar"},
    {"name 96", rt::RTFctStrSCpy, CmdGetErrorStr3, 96, "COPY_WriteError"},
    {"name 101", rt::RTFctStrSCpy, CmdGetErrorStr3, 101, "RT_IllPara"},
    {"name 118", rt::RTFctStrSCpy, CmdGetErrorStr3, 118, "RT_DeCompressDoc"},
    {"name 119", rt::RTFctStrSCpy, CmdGetErrorStr3, 119, "Unbekannter RT_... Fehler: 119"},
    {"name max", rt::RTFctStrSCpy, CmdGetErrorStr3, 65535, "Unbekannter RT_... Fehler: 65535"},
    {"cmd 0", rt::RTCmdStrCpy, CmdGetErrorStr4, 0, "IllCmd"},
    {"cmd 1", rt::RTCmdStrCpy, CmdGetErrorStr4, 1, "CmdInit"},
    {"cmd 71", rt::RTCmdStrCpy, CmdGetErrorStr4, 71, "CmdFindPfxDef"},
    {"cmd 73", rt::RTCmdStrCpy, CmdGetErrorStr4, 73, "CmdGetDocNr"},
    {"cmd 89", rt::RTCmdStrCpy, CmdGetErrorStr4, 89, "CmdSetAutoOperator"},
    {"cmd 90", rt::RTCmdStrCpy, CmdGetErrorStr4, 90, "Unbekanntes Cmd...: 90"},
    {"cmd 200", rt::RTCmdStrCpy, CmdGetErrorStr4, 200, "Unbekanntes Cmd...: 200"},
};

// The buffer is filled with 'x' first, so the string comparison only passes if the lookup wrote
// its own terminating zero and did not rely on the buffer being clean.
TEST(ErrorTexts, LookupsAtTheEdgesOfTheirTables) {
    for (const LookupCase &c : kLookups) {
        char buffer[rt::kErrorTextSize];
        std::memset(buffer, 'x', sizeof buffer);
        // Each lookup answers the buffer it was given, which is what lets the size test below feed
        // its result straight into strlen.
        EXPECT_EQ(buffer, c.lookup(buffer, c.number)) << c.what;
        EXPECT_STREQ(c.text, buffer) << c.what;
    }
}

// No database is opened anywhere in this file, so these calls show that the four text operations
// work before any CmdInit.
TEST(ErrorTexts, TextOperationsGiveTheSameTextsWithoutADatabase) {
    for (const LookupCase &c : kLookups) {
        char buffer[rt::kErrorTextSize];
        ParmStruct block;
        // ResetPS comes first so that fields the operation might read hold known values rather
        // than stack garbage.
        ResetPS(&block);
        block.ptr[0] = buffer;
        block.us[0] = c.number;
        // 77 is a marker: the operation may overwrite us[0] with its result code but must leave
        // other fields such as ul[5] alone.
        block.ul[5] = 77;
        EXPECT_EQ(0u, RTFunction(RT_SERVICE_RETRIEVAL, c.operation, &block)) << c.what;
        // us[0] carries the number in and the result code out, so 0 here means success, not the
        // number looked up.
        EXPECT_EQ(0, block.us[0]) << c.what;
        EXPECT_EQ(77u, block.ul[5]) << c.what;
        EXPECT_STREQ(c.text, buffer) << c.what;
    }
}

// ptr[0] is left as ResetPS set it, so no buffer is given and each operation must refuse rather
// than write.
TEST(ErrorTexts, TextOperationWithoutBufferIsRefused) {
    // Counting from CmdGetErrorStr1 to CmdGetErrorStr4 relies on the four operation numbers being
    // consecutive.
    for (uint16_t op = CmdGetErrorStr1; op <= CmdGetErrorStr4; ++op) {
        ParmStruct block;
        ResetPS(&block);
        block.us[0] = 5;
        EXPECT_EQ(static_cast<uint32_t>(ReturnError), RTFunction(RT_SERVICE_RETRIEVAL, op, &block)) << op;
        EXPECT_EQ(RT_IllPara, block.us[0]) << op;
    }
}

TEST(ErrorTexts, EveryKnownTextFitsTheDocumentedBufferSizes) {
    // GetVerboseError keeps operation names in 32 bytes, code names in 33
    // and German texts in 80; every text, fallbacks included, must fit.
    char buffer[rt::kErrorTextSize];
    // Every number up to 199 is checked, then steps of 9973: 199, 200, 10173, 20146 and so on up
    // to 60038. n is 32 bits wide so the loop cannot wrap at 65535.
    for (uint32_t n = 0; n <= 65535; n += (n < 200 ? 1 : 9973)) {
        const auto number = static_cast<uint16_t>(n);
        // Less than 32 leaves room for the zero byte in a 32-byte field.
        EXPECT_LT(std::strlen(rt::RTCmdStrCpy(buffer, number)), 32u) << n;
        EXPECT_LT(std::strlen(rt::RTFctStrSCpy(buffer, number)), 33u) << n;
        EXPECT_LT(std::strlen(rt::RTFctStrLCpy(buffer, number)), 80u) << n;
        EXPECT_LT(std::strlen(rt::RTErrorStrCpy(buffer, number)), 33u) << n;
    }
}

// serviceResult is the service's return value and code is the result code in us[0]. longText
// chooses whether the German text ends the line.
struct VerboseCase {
    int operation, serviceResult, code, longText;
    const char *line;
};

// The cases show two forms. With ReturnError the line is "operation: code, code name, text", and
// the text is left empty when longText is 0. With any other service result the code is ignored and
// the line ends with that result's number, for example IllFunc as 2 and UserCanceld as 7. Unknown
// operations use the fallback text followed by ": ".
TEST(VerboseError, Forms) {
    const VerboseCase cases[] = {
        {CmdInit, ReturnError, INI_FileNotFound, 1, "CmdInit: 62, INI_FileNotFound, INI-Datei nicht gefunden"},
        {CmdInit, ReturnError, INI_FileNotFound, 0, "CmdInit: 62, INI_FileNotFound, "},
        {CmdFind, IllFunc, 48, 1, "CmdFind: 0, Unspecified, 2"},
        {CmdFind, IllFunc, 0, 0, "CmdFind: 0, Unspecified, 2"},
        {CmdShow, UserCanceld, 31, 1, "CmdShow: 0, Unspecified, 7"},
        {CmdFind, RT_NoError, 0, 1, "CmdFind: 0, Unspecified, 0"},
        {90, ReturnError, 119, 1, "Unbekanntes Cmd...: 90: 119, Unbekannter RT_... Fehler: 119, Unbekannter Fehler: 119"},
        {65535, ReturnError, 65535, 1,
         "Unbekanntes Cmd...: 65535: 65535, Unbekannter RT_... Fehler: 65535, Unbekannter Fehler: 65535"},
    };
    for (const VerboseCase &c : cases) {
        EXPECT_STREQ(c.line, GetVerboseError(c.operation, c.serviceResult, c.code, c.longText));
    }
}

// GetVerboseError answers one shared buffer, so a caller must copy the line before the next call,
// as saved does here.
TEST(VerboseError, NextCallOverwritesTheLine) {
    const char *first = GetVerboseError(CmdInit, ReturnError, 101, 0);
    const std::string saved = first;
    const char *second = GetVerboseError(CmdExit, IllFunc, 0, 0);
    // Equal pointers prove the buffer is reused, and the saved copy proves its old contents were
    // replaced.
    EXPECT_EQ(first, second);
    EXPECT_EQ("CmdInit: 101, RT_IllPara, ", saved);
    EXPECT_STREQ("CmdExit: 0, Unspecified, 2", second);
}

}  // namespace
