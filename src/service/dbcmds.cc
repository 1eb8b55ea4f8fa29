// dbcmds.cc - the retrieval operations that open and close a database and
// change its settings: CmdInit and its twins, CmdExit, CmdVersion, the
// release and retake of the file handles, the character-set switches, the
// sort number, the automatic operator, the operator words, the cancel
// function, the document-number counter, the database's profile strings and
// the file information.
#include "service/dbcmds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "service/charset.h"
#include "platform/file.h"
#include "platform/options.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "query/query_facts.h"
#include "retrieval/retrieval.h"
#include "service/commands.h"
#include "service/dispatcher.h"
#include "service/platform_link.h"
#include "service/session.h"
#include "storage/client.h"
#include "storage/dbfiles.h"
#include "storage/gdata.h"

namespace rt {

DbCmdState gDbCmd;

bool DatabaseIsOpen() { return gDbCmd.open; }

namespace {

char *Ptr(ParmStruct *b, int i) { return static_cast<char *>(b->ptr[i]); }

void PutU16(uint8_t *&p, uint16_t v) {
    memcpy(p, &v, 2);
    p += 2;
}
void PutU32(uint8_t *&p, uint32_t v) {
    memcpy(p, &v, 4);
    p += 4;
}

}  // namespace

namespace {

// The common end of both opens: the dispatcher's record of the open
// database and of the two character sets.
uint16_t FinishOpen(ParmStruct *block, int rc, const char *name, uint16_t charSet) {
    if (rc != 0) {
        gDbCmd.open = false;
        gDbCmd.RTDBName[0] = 0;
        SetOptionsFile(nullptr);
        return uint16_t(rc);
    }
    gDbCmd.open = true;
    snprintf(gDbCmd.RTDBName, sizeof gDbCmd.RTDBName, "%.9s", name);
    block->us[1] = charSet;
    gDispatch.dbCharType = charSet == kCharUtf8 ? kCharUtf8 : charSet != 0 ? kCharAnsi : kCharOem;
    return Okay;
}

}  // namespace

// ptr[0] database name, us[0] caller's character set (not 0: ANSI).
uint16_t DoInit(ParmStruct *block) {
    gDispatch.callerCharType = block->us[0] != 0 ? kCharAnsi : kCharOem;
    char name[kNameLimit + 1];
    snprintf(name, sizeof name, "%s", Ptr(block, 0));
    if (gDispatch.callerCharType == kCharOem) link::OemToAnsi(name, name);
    // A database opened by name is found through retrieve.ini of the
    // working directory, whatever an open by path had set before.
    SetOptionsFile(nullptr);
    uint16_t charSet = 0;
    const int rc = InitRetrieval(name, &charSet);
    return FinishOpen(block, rc, Ptr(block, 0), charSet);
}

uint16_t OpenDatabaseAt(const char *iniFile, const char *optionsFile, const char *name, ParmStruct *block) {
    gDispatch.callerCharType = block->us[0] != 0 ? kCharAnsi : kCharOem;
    // Close first, so that the open database is never left with the new
    // one's options file.
    TerminateRetrieval();
    gDbCmd.open = false;
    if (!SetOptionsFile(optionsFile)) return FinishOpen(block, RT_IllPara, name, 0);
    uint16_t charSet = 0;
    const int rc = InitRetrievalAt(iniFile, &charSet);
    return FinishOpen(block, rc, name, charSet);
}

uint16_t DoExit(ParmStruct *) {
    TerminateRetrieval();
    gDbCmd.open = false;
    gDbCmd.RTDBName[0] = 0;
    SetOptionsFile(nullptr);
    return Okay;
}

uint16_t DoVersion(ParmStruct *) { return Okay; }

uint16_t DoOpenDBFiles(ParmStruct *) { return uint16_t(QVOpenDBFiles()); }

uint16_t DoCloseDBFiles(ParmStruct *) {
    QVCloseDBFiles();
    return Okay;
}

// us[0] mode: 0 no more conversions, 1 always convert.
uint16_t DoEnableDBChars(ParmStruct *block) {
    const uint16_t mode = block->us[0];
    if (mode > 1) return RT_IllegalSortNr;
    block->us[1] = gDispatch.callerCharType != gDispatch.dbCharType ? 1 : 0;
    // "Always convert" for a UTF-8 database means an ANSI caller.
    const uint16_t other = gDispatch.dbCharType == kCharUtf8 ? kCharAnsi : uint16_t(1 - gDispatch.dbCharType);
    gDispatch.callerCharType = mode == 0 ? gDispatch.dbCharType : other;
    return Okay;
}

// ptr[0], ptr[1]: 256-byte buffers for the two conversion tables.
uint16_t DoGetAnsiOEMChars(ParmStruct *block) {
    if (block->ptr[0] == nullptr || block->ptr[1] == nullptr) return RT_IllPara;
    uint8_t *toOem = static_cast<uint8_t *>(block->ptr[0]);
    uint8_t *toAnsi = static_cast<uint8_t *>(block->ptr[1]);
    for (int c = 0; c < 256; ++c) {
        toOem[c] = c == 0 ? 0 : gCharTables.QVOemChar[c];
        toAnsi[c] = c == 0 ? 0 : gCharTables.QVAnsiChar[c];
    }
    block->ul[0] = block->ul[1] = 256;
    return Okay;
}

// ptr[0], ptr[1]: the ANSI-to-OEM and OEM-to-ANSI tables, 256 bytes each.
uint16_t DoSetAnsiOEMChars(ParmStruct *block) {
    if (block->ptr[0] == nullptr || block->ptr[1] == nullptr) return RT_IllPara;
    memcpy(gCharTables.QVOemChar, block->ptr[0], 256);
    memcpy(gCharTables.QVAnsiChar, block->ptr[1], 256);
    return Okay;
}

// ul[0] sort number; ul[1] previous, ul[2] current.
uint16_t DoSetSortNr(ParmStruct *block) {
    const uint32_t previous = GetSortNr();
    const uint32_t current = SetSortNr(block->ul[0]);
    if (current != block->ul[0]) return RT_IllegalSortNr;
    block->ul[1] = previous;
    block->ul[2] = current;
    return Okay;
}

uint16_t DoGetAutoOperator(ParmStruct *block) {
    block->ul[0] = lpGData != nullptr ? lpGData->autoOperator : 0;
    return Okay;
}

uint16_t DoSetAutoOperator(ParmStruct *block) {
    const uint32_t v = block->ul[0];
    block->ul[1] = lpGData->autoOperator;
    lpGData->autoOperator = uint16_t(v >= 1 && v <= 3 ? v : 0);
    block->ul[2] = lpGData->autoOperator;
    return Okay;
}

// ptr[0]: buffer for the six operator words, each with its zero byte, and
// a closing zero byte; ul[0] the bytes written.
uint16_t DoGetLogicalStr(ParmStruct *block) {
    if (block->ptr[0] == nullptr) return RT_IllPara;
    FillEmptyOperatorWords();
    const char *words[6] = {OrStr, AndStr, NotStr, ToStr, AllStr, SingleStr};
    char *out = Ptr(block, 0);
    uint32_t pos = 0;
    for (const char *w : words) {
        const size_t len = strnlen(w, 15);
        memcpy(out + pos, w, len);
        out[pos + len] = 0;
        OutConvert(out + pos);
        pos += uint32_t(len) + 1;
    }
    out[pos++] = 0;
    block->ul[0] = pos;
    return Okay;
}

// ptr[0]: up to six texts one after another; the first empty one ends them.
uint16_t DoSetLogicalStr(ParmStruct *block) {
    if (block->ptr[0] == nullptr) return RT_IllPara;
    char *words[6] = {OrStr, AndStr, NotStr, ToStr, AllStr, SingleStr};
    const char *p = Ptr(block, 0);
    for (char *w : words) {
        const size_t len = strlen(p);
        if (len == 0) break;
        char copy[15];
        const size_t take = len < 14 ? len : 14;
        memcpy(copy, p, take);
        copy[take] = 0;
        InConvert(copy, w, 16);
        p += len + 1;
    }
    FillEmptyOperatorWords();
    return Okay;
}

uint16_t DoStdCancelFct(ParmStruct *) {
    if (gDbCmd.stdCancel != nullptr) SetCancelFunction(gDbCmd.stdCancel);
    return Okay;
}

// The host halves of the file transfer: us[0] is RT_IllPara unless the
// names are given and the transfer runs.
uint32_t DoFileToHost(ParmStruct *block) {
    if (gDbCmd.receiveFile == nullptr) return IllFunc;
    block->us[0] = RT_IllPara;
    if (block->ptr[0] == nullptr || block->ptr[1] == nullptr) return RT_NoError;
    return gDbCmd.receiveFile(block);
}

uint32_t DoFileFromHost(ParmStruct *block) {
    if (gDbCmd.sendFile == nullptr) return IllFunc;
    block->us[0] = RT_IllPara;
    if (block->ptr[0] == nullptr) return RT_NoError;
    return gDbCmd.sendFile(block);
}

// The line test runs only on the host station, which this library is not.
uint32_t DoDebug(ParmStruct *) { return IllFunc; }

// ptr[0]: optional 13-byte buffer for the number as twelve digits.
uint16_t DoGetNextDocNR(ParmStruct *block) {
    const char *ini = GetDBIniFile();
    if (ini == nullptr) return RT_IllPara;
    char buf[257];
    GetPrivateProfileString("MISC", "NextDocNr", "0", buf, sizeof buf, ini);
    char *end = nullptr;
    unsigned long v = strtoul(buf, &end, 10);
    if (end == buf || buf[0] == '-') v = 0;
    const uint32_t next = uint32_t(v) + 1;
    char text[24];
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(next));
    WritePrivateProfileString("MISC", "NextDocNr", text, ini);
    block->ul[0] = next;
    if (block->ptr[0] != nullptr) snprintf(Ptr(block, 0), 13, "%012lu", static_cast<unsigned long>(next));
    return Okay;
}

// As CmdGetPPS on the open database's INI file; ptr[3] is the output.
uint16_t DoGetPPSDB(ParmStruct *block) {
    const char *ini = GetDBIniFile();
    if (ini == nullptr) return RT_IllPara;
    ParmStruct copy = *block;
    copy.ptr[3] = const_cast<char *>(ini);
    copy.ptr[4] = block->ptr[3];
    return DoGetPPS(&copy);
}

// As CmdWritePPS on the open database's INI file.
uint16_t DoWritePPSDB(ParmStruct *block) {
    const char *ini = GetDBIniFile();
    if (ini == nullptr) return RT_IllPara;
    ParmStruct copy = *block;
    copy.ptr[3] = const_cast<char *>(ini);
    return DoWritePPS(&copy);
}

// ptr[0] file name, ptr[1] output buffer of ul[1] bytes: full path, length,
// local modification time (six 16-bit numbers), attribute, zero byte.
uint16_t DoGetFileInfo(ParmStruct *block) {
    char path[kMaxPath];
    snprintf(path, sizeof path, "%s", Ptr(block, 0));
    FullFileName(path, ".", sizeof path);
    if (!FileExists(path)) return RT_FileNotFound;
    const uint32_t size = block->ul[1];
    const size_t len = strlen(path);
    if (len >= size) return RT_BufShort;
    uint8_t *out = static_cast<uint8_t *>(block->ptr[1]);
    memcpy(out, path, len + 1);
    uint8_t *p = out + len + 1;
    uint32_t left = size - uint32_t(len + 1);
    if (left < 4) return RT_BufShort;
    const int64_t flen = FileLength(path);
    PutU32(p, uint32_t(flen < 0 ? 0 : flen > 0xFFFFFFFF ? 0xFFFFFFFF : flen));
    left -= 4;
    FileTimes times{};
    time_t t = QVGetFileTime(path, &times) ? time_t(times.modification) : time(nullptr);
    uint32_t attribute = 0x20;
    if (!GetFileAttribute(path, &attribute)) attribute = 0x20;
    if (left < 17) return RT_BufShort;
    struct tm local {};
    localtime_r(&t, &local);
    PutU16(p, uint16_t(local.tm_year + 1900));
    PutU16(p, uint16_t(local.tm_mon + 1));
    PutU16(p, uint16_t(local.tm_mday));
    PutU16(p, uint16_t(local.tm_hour));
    PutU16(p, uint16_t(local.tm_min));
    PutU16(p, uint16_t(local.tm_sec));
    PutU32(p, attribute);
    *p++ = 0;
    block->ul[1] = uint32_t(p - out);
    return Okay;
}

}  // namespace rt
