// session.cc - database open and close.
//
// Order of the set-up (InitRetrieval): operator words from retrieve.ini,
// the database INI file's path, the database description (INI file, files,
// headers, plug-ins), the character set, the document buffer, the client
// data, the automatic operator and the extra truncation characters. The
// tear-down (TerminateRetrieval) releases them in reverse. State owned
// here: the set-up flag (gSession); the records themselves are declared in
// storage/gdata.h and storage/client.h.
#include "service/session.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "convert/convert.h"
#include "document/show.h"
#include "service/charset.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/options.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/spillfile.h"
#include "platform/tempfile.h"
#include "platform/text.h"
#include "query/query_facts.h"
#include "query/display.h"
#include "query/selection.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/client.h"
#include "storage/config.h"
#include "storage/dbfiles.h"
#include "storage/gdata.h"

namespace rt {

namespace {

// Set-up flag: on from a successful InitRetrieval to TerminateRetrieval.
struct SessionState {
    bool setUp = false;
} gSession;

constexpr uint32_t kMaxDocSize16 = 65280;

void ReadWord(const char *key, const char *def, char *word) {
    char buf[16];
    LogicalOption(key, def, buf, sizeof buf);
    snprintf(word, 16, "%s", buf);
}

// Appends the characters of value, from the last to the first, that word
// does not hold yet, while word has at most 14 characters.
void AddOperatorChars(char *word, const std::string &value) {
    for (size_t i = value.size(); i-- > 0;) {
        size_t len = strlen(word);
        if (len >= 15) break;
        if (value[i] == 0 || strchr(word, value[i]) != nullptr) continue;
        word[len] = value[i];
        word[len + 1] = 0;
    }
}

std::string ReadDbSetting(const char *key, const char *def, int size) {
    std::string buf(size_t(size), '\0');
    GetPrivateProfileString("MISC", key, def, buf.data(), size, lpGData->iniPath);
    return std::string(buf.c_str());
}

// Finds the database INI file of name; false when the path would not fit.
bool BuildIniPath(const char *name, char *out, size_t size) {
    char dir[512];
    PathOption("INIPATH", ".", dir, 80);
    AppendBackSlash(dir, sizeof dir);
    std::string def = std::string(dir) + name + ".ini";
    if (def.size() >= size) return false;
    char value[256];
    PathOption(name, def.c_str(), value, sizeof value);
    std::string path = value;
    if (!path.empty() && path.back() == '/') path += std::string(name) + ".ini";
    if (path.size() >= size) return false;
    snprintf(out, size, "%s", path.c_str());
    return true;
}

// A database name names a file in the INI directory; it must not lead
// elsewhere.
bool SafeDbName(const char *name) {
    if (name == nullptr || *name == 0) return false;
    if (strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr) return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// The A and O keys of section TABLES change the process-wide ANSI/OEM
// tables from their start positions on.
void ApplyCharTableEdits(const GData *g) {
    for (int i = 0; i < 256; ++i) {
        if (g->oemCharSet[i]) gCharTables.QVOemChar[i] = g->oemCharEdit[i];
        if (g->ansiCharSet[i]) gCharTables.QVAnsiChar[i] = g->ansiCharEdit[i];
    }
}

void ReadOperatorWords() {
    ReadWord("ANDSTR", "UND", AndStr);
    ReadWord("ORSTR", "ODER", OrStr);
    ReadWord("NOTSTR", "NICHT", NotStr);
    ReadWord("ALLSTR", "*", AllStr);
    ReadWord("TOSTR", "BIS", ToStr);
    ReadWord("SINGLESTR", "?", SingleStr);
}

// Steps 4 to 12 of the open, for the INI file at iniPath; besideIni takes
// relative file names of the INI file from its folder.
int OpenDatabase(const char *iniPath, uint16_t *charSet, bool besideIni);

void FreeHandle(uint16_t *h) {
    if (*h != 0) {
        GlobalUnlock(*h);
        GlobalFree(*h);
    }
    *h = 0;
}

void CloseAndDelete(TmpFile *t) {
    CloseFileX(t->stream);
    t->stream = nullptr;
    if (t->name[0]) QVDeleteFile(t->name);
    t->name[0] = 0;
}

}  // namespace

bool RetrievalIsSetUp() { return gSession.setUp; }

const char *GetDBIniFile() {
    if (lpGData == nullptr || lpGData->iniPath[0] == 0) return nullptr;
    return lpGData->iniPath;
}

void FillEmptyOperatorWords() {
    struct {
        char *word;
        const char *def;
    } words[6] = {{OrStr, "OR"}, {AndStr, "AND"}, {NotStr, "NOT"}, {ToStr, "TO"}, {AllStr, "$"}, {SingleStr, "?"}};
    for (auto &w : words) {
        ScanOffBlanks(w.word);
        if (w.word[0] == 0) snprintf(w.word, 16, "%s", w.def);
    }
}

int InitDatabase(GData *g, const char *iniPath) {
    // 1. String pool followed by the field table.
    const uint32_t blockSize = kStringPoolSize + kMaxFields * sizeof(FieldDef);
    g->poolHandle = GlobalAlloc(0, blockSize);
    if (g->poolHandle == 0) return RT_MemShort;
    char *block = static_cast<char *>(GlobalLock(g->poolHandle));
    if (block == nullptr) {
        FreeHandle(&g->poolHandle);
        return RT_MemShort;
    }
    g->poolNext = block;
    g->poolFree = uint16_t(kStringPoolSize);
    g->fieldTable = reinterpret_cast<FieldDef *>(block + kStringPoolSize);
    for (int i = 0; i < kMaxFields; ++i) g->fieldTable[i] = FieldDef{};

    // 2. No plug-ins yet.
    g->convert = ConvertState{};

    // 3. - 8.
    int rc = ScanIniFile(iniPath);
    if (rc == 0) rc = InitFiles();
    if (rc == 0) rc = LoadDocInfos(g->dbIndex);
    if (rc == 0) g->slots[g->docSlot].bufferSize = g->docBufferSize;
    if (rc == 0 && g->hasSelect != 0) rc = InitSelect();
    for (int i = 0; rc == 0 && i < g->groupCount; ++i) rc = LoadIdxHeader(i);
    if (rc != 0) KillDatabase(g);
    return rc;
}

void KillDatabase(GData *g) {
    CloseFiles();
    TermSelect();
    if (g == nullptr) return;
    SetSortNr(0);
    FreeDocInfos();
    FreeHandle(&g->fieldListHandle);
    g->fieldList = nullptr;
    g->fieldListSize = 0;
    g->fieldListDoc = 0xFFFFFFFF;
    SetActiveConvertState(nullptr);
    FreeConvertState(&g->convert);
    FreeHandle(&g->poolHandle);
    g->poolNext = nullptr;
    g->poolFree = 0;
    g->fieldTable = nullptr;
}

int InitClientData(uint16_t *handle) {
    *handle = GlobalAlloc(0, sizeof(ClientData));
    if (*handle == 0) return RT_MemShort;
    void *mem = GlobalLock(*handle);
    if (mem == nullptr) {
        GlobalFree(*handle);
        *handle = 0;
        return RT_LockErr;
    }
    ClientData *dt = new (mem) ClientData{};
    if (lpGData != nullptr) {
        snprintf(lpGData->appTag, sizeof lpGData->appTag, "tsr");
        SetTempFileLead(lpGData->appTag);
    }

    // The temporary result store is held in memory and moves into a file in
    // the temporary folder only when it grows beyond ResultStoreSpillBytes(); that file
    // has no name (nothing is left in the folder however the process ends).
    // The scratch file slot stays empty: no operation writes one.
    int rc = 0;
    if (OpenSpillFile("rtr", ResultStoreSpillBytes(), &dt->tmp[0].stream) != 0) rc = RT_OpenTmpErr;
    for (TmpFile &t : dt->tmp) t.name[0] = 0;
    if (rc == 0) rc = InitVars(dt);
    if (rc == 0) {
        InitFind(dt);
        gDisplay = DisplayState{};
    }
    if (rc == 0) rc = InitBuffers(dt);
    if (rc == 0) rc = InitTmpBuf(dt);
    if (rc != 0) {
        KillBuffers(dt);
        CloseAndDelete(&dt->tmp[1]);
        CloseAndDelete(&dt->tmp[0]);
        dt->~ClientData();
        GlobalUnlock(*handle);
        GlobalFree(*handle);
        *handle = 0;
        return rc;
    }
    lpDt = dt;
    return 0;
}

void KillClientData(uint16_t handle) {
    if (handle == 0) return;
    ClientData *dt = static_cast<ClientData *>(GlobalLock(handle));
    if (dt != nullptr) {
        CloseAndDelete(&dt->tmp[0]);
        CloseAndDelete(&dt->tmp[1]);
        KillBuffers(dt);
        dt->~ClientData();
    }
    if (lpDt == dt) lpDt = nullptr;
    GlobalUnlock(handle);
    GlobalFree(handle);
}

int TerminateRetrieval() {
    if (lpGData != nullptr) {
        KillDatabase(lpGData);
        lpGData->~GData();
        lpGData = nullptr;
    }
    FreeHandle(&ghGData);
    FreeHandle(&ghMyBuf);
    MyBuf = nullptr;
    DocBufSize = 0;
    ShowLineCount = 0;
    KillClientData(ghDt);
    ghDt = 0;
    lpDt = nullptr;
    gSession.setUp = false;
    return 0;
}

int InitRetrieval(const char *name, uint16_t *charSet) {
    // 1. One database at a time.
    if (gSession.setUp) TerminateRetrieval();

    // 2. Operator words.
    ReadOperatorWords();

    // 3. The database INI file.
    char iniPath[256];
    if (!SafeDbName(name) || !BuildIniPath(name, iniPath, sizeof iniPath)) return INI_FileNotFound;
    return OpenDatabase(iniPath, charSet, false);
}

int InitRetrievalAt(const char *iniPath, uint16_t *charSet) {
    if (gSession.setUp) TerminateRetrieval();
    ReadOperatorWords();
    if (iniPath == nullptr || strlen(iniPath) >= sizeof(GData::iniPath)) return INI_FileNotFound;
    return OpenDatabase(iniPath, charSet, true);
}

namespace {

int OpenDatabase(const char *iniPath, uint16_t *charSet, bool besideIni) {
    // 4. The database description.
    ghGData = GlobalAlloc(0, sizeof(GData));
    if (ghGData == 0) return RT_MemShort;
    void *mem = GlobalLock(ghGData);
    if (mem == nullptr) {
        FreeHandle(&ghGData);
        return RT_LockErr;
    }
    lpGData = new (mem) GData{};
    lpGData->fieldListDoc = 0xFFFFFFFF;
    lpGData->filesBesideIni = besideIni;
    snprintf(lpGData->iniPath, sizeof lpGData->iniPath, "%s", iniPath);

    // 5., 6. Build the database.
    int rc = FileExists(iniPath) ? InitDatabase(lpGData, iniPath) : INI_FileNotFound;
    if (rc != 0) {
        TerminateRetrieval();
        return rc;
    }
    lpGData->refBufferSize = 64;
    SetSortNr(0);
    ApplyCharTableEdits(lpGData);

    // 7. Character set: DBCHARS, defaulting to the document file's.
    char def[8];
    snprintf(def, sizeof def, "%u", unsigned(lpGData->dbCharSet));
    std::string dbChars = ReadDbSetting("DBCHARS", def, 80);
    char c = dbChars.empty() ? 0 : dbChars[0];
    if (c != '0' && c != '1') c = def[0];
    *charSet = uint16_t(c - '0');
    DBCharType = *charSet != 0 ? 1 : 0;
    // A UTF-8 database is one by its document header, whatever DBCHARS says:
    // its texts and keys are UTF-8 bytes, which no 8-bit reading would fit.
    if (lpGData->dbCharSet == kCharSetUtf8) *charSet = DBCharType = kCharSetUtf8;

    // 8. Document buffer.
    const uint32_t m = lpGData->maxDocSize, b = lpGData->docBufferSize;
    if (m > kMaxDocSize16 && lpGData->dbVersion <= 2) {
        TerminateRetrieval();
        return RT_MemShort;
    }
    DocBufSize = m & 0xFFFF;
    if (b > DocBufSize) DocBufSize = b;
    ghMyBuf = GlobalAlloc(0, DocBufSize);
    MyBuf = ghMyBuf != 0 ? static_cast<char *>(GlobalLock(ghMyBuf)) : nullptr;
    if (MyBuf == nullptr) {
        rc = ghMyBuf == 0 ? RT_MemShort : RT_LockErr;
        TerminateRetrieval();
        return rc;
    }

    // 9. Client data.
    if ((rc = InitClientData(&ghDt)) != 0) {
        TerminateRetrieval();
        return rc;
    }

    // 10. Automatic operator.
    std::string autoOp = ReadDbSetting("AUTOOP", "0", 80);
    unsigned long op = 0;
    if (sscanf(autoOp.c_str(), "%lu", &op) != 1) op = 0;
    lpGData->autoOperator = uint16_t(op);

    // 11. Extra truncation and wildcard characters.
    AddOperatorChars(AllStr, ReadDbSetting("ALLOP", "", 80));
    AddOperatorChars(SingleStr, ReadDbSetting("SINGLEOP", "", 80));

    gSession.setUp = true;
    return 0;
}

}  // namespace

}  // namespace rt
