// config.cc - reading the database INI file into the database description.
//
// Layout of what ScanIniFile builds (see gdata.h): file slots 0 and 1 are the
// document and reference files; each index group then takes its index file
// slot and its access-list file slot, a BROWSE section adds a group of its
// own with a browse file slot (browse groups have no access lists); the
// selection files come last. Prefixes are numbered per group (the number in
// the P or V key), and each group owns one contiguous range of the prefix
// table, in the order the groups were read.
//
// With IDXCNT 1 the index sections are INDEX, BROWSE and SYNONYME. With
// IDXCNT n above 1 they are INDEX0 .. INDEX<n-1> (with BROWSE0 .., SYNONYME0
// ..), each INDEXk section making one group.
#include "storage/config.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "platform/options.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "retrieval/retrieval.h"
#include "storage/collate.h"
#include "storage/gdata.h"
#include "storage/keycut.h"

namespace rt {

// a-umlaut, o-umlaut, u-umlaut, their capitals, sharp s, then , - .
const char DefGermanStr1[] = "\x84\x94\x81\x8E\x99\x9A\xE1,-.";
const char DefGermanStr2[] = "\xE4\xF6\xFC\xC4\xD6\xDC\xDF,-.";

namespace {

constexpr int kValueSize = 256;   // field and prefix lines: 255 characters
constexpr size_t kKeyListSize = 2048;

std::string ReadValue(const char *section, const char *key, const char *def, const char *path,
                      int size = kValueSize) {
    std::vector<char> buf(size_t(size), '\0');
    GetPrivateProfileString(section, key, def, buf.data(), size, path);
    return std::string(buf.data());
}

// Reads an integer setting: a missing key gives def, a value that is no
// number INI_ConvErr.
int ReadIntSetting(const char *section, const char *key, const char *def, const char *path, int32_t *out) {
    std::string v = ReadValue(section, key, def, path);
    return ScanInt(v.c_str(), out) ? 0 : INI_ConvErr;
}

// Copies a file name setting into the pool; empty gives INI_FNameExp.
int ReadFileName(const char *section, const char *key, const char *path, const char **out) {
    std::string v = ReadValue(section, key, "", path);
    if (v.empty()) return INI_FNameExp;
    v = DatabaseFilePath(lpGData, path, v);
    const char *s = InsertString(v.data(), v.size());
    if (s == nullptr) return RT_HeapShort;
    *out = s;
    return 0;
}

// Reads an unsigned decimal number at *p without sign; false when none.
bool ScanDigits(const char *&p, long *out) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    long v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        if (v < 100000) v = v * 10 + (*p - '0');
        ++p;
    }
    *out = v;
    return true;
}

// Reads a field line (value of key F<n>) into entry e. The tokens are
// stored one by one as they are read.
int ReadFieldLine(const char *value, FieldDef *e) {
    TokenCursor c{value};
    int rc;
    if ((rc = GetStringToken(&c, &e->name, &e->nameLen)) != 0) return rc;
    if ((rc = GetStringToken(&c, &e->label, &e->labelLen)) != 0) return rc;
    int32_t v;
    if ((rc = GetIntToken(&c, &v)) != 0) return rc;
    e->showLabel = v;
    if ((rc = GetIntToken(&c, &v)) != 0) return rc;
    e->linesBefore = v;
    if ((rc = GetIntToken(&c, &v)) != 0) return rc;
    e->margin = v < 0 ? 0 : v > 256 ? 256 : v;
    if ((rc = GetIntToken(&c, &v)) != 0) return rc;
    e->linesAfterLabel = v < 0 ? 0 : v > 128 ? 128 : v;
    if ((rc = GetIntToken(&c, &v)) != 0) return rc;
    e->lineWidth = v < 0 ? 0 : v > 256 ? 256 : v;
    return 0;
}

int ScanFields(const char *path) {
    GData *g = lpGData;
    std::vector<std::string> keys = GetProfileKeys("FIELDS", path, kKeyListSize);
    int defined = 0, highest = 0;
    for (const std::string &key : keys) {
        if (defined >= kMaxFields) break;
        if (key.empty() || key[0] != 'F') continue;
        int32_t n = 0;
        if (!ScanInt(key.c_str() + 1, &n)) n = 0;
        if (n < 1 || n > kMaxFields) continue;
        FieldDef *e = &g->fieldTable[n - 1];
        if (e->label != nullptr) continue;
        std::string value = ReadValue("FIELDS", key.c_str(), "", path);
        if (ReadFieldLine(value.c_str(), e) != 0) continue;
        ++defined;
        if (n > highest) highest = n;
    }
    if (defined != highest) return INI_FldEnum;
    g->fieldCount = defined;
    return 0;
}

void ScanHidden(const char *path) {
    HiddenFlag = 1;
    memset(FieldToDoc, 1, sizeof FieldToDoc);
    std::string v = ReadValue("FIELDOPT", "HIDDEN", "", path);
    const char *p = v.c_str();
    long n;
    while (ScanDigits(p, &n)) {
        if (n >= 1 && n <= kMaxFields) {
            FieldToDoc[n - 1] = 0;
            HiddenFlag = 0;
        }
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == ',') ++p;
    }
}

// Reads one prefix line (key P<k> of an INDEX section or V<k> of a BROWSE
// section) into the next free entry of the prefix table, for group gi.
int ReadPrefixLine(const char *section, const std::string &key, int gi, bool browse, const char *path) {
    GData *g = lpGData;
    IndexGroup *grp = &g->groups[gi];
    int i = g->prefixCount;
    int32_t k = 0;
    if (!ScanInt(key.c_str() + 1, &k)) k = 0;
    if (k > kMaxPrefixes) return INI_PfxOvw;
    if (k < 1) return INI_PfxUnfw;
    for (int j = grp->firstPrefix; j < i; ++j)
        if (g->prefixes[j].number == k - 1) return INI_PfxDup;

    PrefixDef *p = &g->prefixes[i];
    *p = PrefixDef{};
    p->number = k - 1;
    std::string value = ReadValue(section, key.c_str(), "", path);
    TokenCursor c{value.c_str()};
    int rc;
    if ((rc = GetStringToken(&c, &p->name, &p->nameLen)) != 0) return rc;
    if ((rc = GetStringToken(&c, &p->label, &p->labelLen)) != 0) return rc;
    // An unquoted name S or s followed by digits reads as a step reference.
    const char *raw = value.c_str();
    while (*raw == ' ' || *raw == '\t') ++raw;
    if ((raw[0] == 'S' || raw[0] == 's') && isdigit(static_cast<unsigned char>(raw[1]))) return INI_PfxExp;
    char ch;
    GetCharToken(&c, &ch);
    p->searchable = (ch == 'S' || ch == 's') ? 1 : 0;
    GetCharToken(&c, &ch);
    p->fullText = (ch == 'F' || ch == 'f') ? 1 : 0;
    p->fileSlot = uint16_t(grp->fileSlot);
    p->group = gi;
    if (p->number > grp->highestNumber) grp->highestNumber = p->number;
    p->inIndex = browse ? 0 : 1;
    int32_t v;
    p->inversePrefix = GetIntToken(&c, &v) == 0 ? v - 1 : -1;
    p->keyEndChar = (GetIntToken(&c, &v) == 0 && v >= 1 && v <= 255) ? v : 0;
    g->prefixCount = i + 1;
    return 0;
}

int NewSlot(uint16_t kind, uint32_t bufferSize, int *slot) {
    GData *g = lpGData;
    if (g->slotCount >= kMaxFileSlots) return INI_IdxOvw;
    *slot = g->slotCount++;
    g->slots[*slot].kind = kind;
    g->slots[*slot].bufferSize = bufferSize;
    return 0;
}

int NewGroup(int *gi) {
    GData *g = lpGData;
    if (g->groupCount >= kMaxIndexGroups) return INI_IdxOvw;
    *gi = g->groupCount++;
    IndexGroup *grp = &g->groups[*gi];
    *grp = IndexGroup{};
    grp->firstPrefix = g->prefixCount;
    grp->accSlot = -1;
    return 0;
}

// One INDEX section: a group with an index file and an access-list file.
int ScanIndexSection(const char *section, const char *path) {
    GData *g = lpGData;
    int gi, idxSlot, accSlot, rc;
    if ((rc = NewGroup(&gi)) != 0) return rc;
    if ((rc = NewSlot(kIndexFile, kIndexBufferBytes, &idxSlot)) != 0) return rc;
    if ((rc = NewSlot(kAccFile, kAccBufferBytes, &accSlot)) != 0) return rc;
    IndexGroup *grp = &g->groups[gi];
    grp->fileSlot = idxSlot;
    grp->accSlot = accSlot;
    for (const std::string &key : GetProfileKeys(section, path, kKeyListSize)) {
        if (strcasecmp(key.c_str(), "IDXFILE") == 0) {
            if ((rc = ReadFileName(section, key.c_str(), path, &g->slots[idxSlot].name)) != 0) return rc;
        } else if (strcasecmp(key.c_str(), "ACCFILE") == 0) {
            if ((rc = ReadFileName(section, key.c_str(), path, &g->slots[accSlot].name)) != 0) return rc;
        } else if (!key.empty() && key[0] == 'P') {
            if (g->prefixCount >= kMaxPrefixes) continue;  // the table is full: the files are still read
            int first = g->prefixCount;
            if (ReadPrefixLine(section, key, gi, false, path) != 0) {
                g->prefixes[first] = PrefixDef{};
                g->prefixCount = first;
            }
        }
    }
    // Both files are required: without a name the group could not be read.
    if (g->slots[idxSlot].name == nullptr || g->slots[accSlot].name == nullptr) return INI_FNameExp;
    grp->prefixCount = g->prefixCount - grp->firstPrefix;
    return 0;
}

// A BROWSE section with keys: a group of its own served by its browse file.
int ScanBrowseSection(const char *section, const char *path) {
    GData *g = lpGData;
    std::vector<std::string> keys = GetProfileKeys(section, path, kKeyListSize);
    if (keys.empty()) return 0;
    int gi, slot, rc;
    if ((rc = NewGroup(&gi)) != 0) return rc;
    if ((rc = NewSlot(kBrowseFile, kIndexBufferBytes, &slot)) != 0) return rc;
    IndexGroup *grp = &g->groups[gi];
    grp->fileSlot = slot;
    grp->browse = 1;
    for (const std::string &key : keys) {
        if (strcasecmp(key.c_str(), "SYSFILE") == 0) {
            if ((rc = ReadFileName(section, key.c_str(), path, &g->slots[slot].name)) != 0) return rc;
        } else if (!key.empty() && key[0] == 'V') {
            if (g->prefixCount >= kMaxPrefixes) return INI_BrowExp;
            if ((rc = ReadPrefixLine(section, key, gi, true, path)) != 0) return rc;
        } else {
            return INI_BrowExp;
        }
    }
    if (g->slots[slot].name == nullptr) return INI_FNameExp;
    grp->prefixCount = g->prefixCount - grp->firstPrefix;
    return 0;
}

int ScanSelect(const char *path) {
    GData *g = lpGData;
    g->selectDocSlot = 0;
    g->selectRefSlot = 0;
    g->hasSelect = 0;
    if (GetProfileKeys("SELECT", path, kKeyListSize).empty()) return 0;
    int rc, ds, rs;
    if ((rc = NewSlot(kDocFile, kSelectBufferBytes, &ds)) != 0) return rc;
    if ((rc = NewSlot(kRefFile, kSelectBufferBytes, &rs)) != 0) return rc;
    g->selectDocSlot = ds;
    g->selectRefSlot = rs;
    if ((rc = ReadFileName("SELECT", "DOCFILE", path, &g->slots[ds].name)) != 0) return rc;
    if ((rc = ReadFileName("SELECT", "REFFILE", path, &g->slots[rs].name)) != 0) return rc;
    g->hasSelect = 1;
    return 0;
}

// Stores a comma-separated list of byte values from position start on.
// Values of 256 or more are skipped; an item that is no number ends it.
void StoreByteList(const char *value, unsigned start, uint8_t *table, uint8_t *setMark) {
    const char *p = value;
    unsigned pos = start;
    long v;
    while (pos < 256 && ScanDigits(p, &v)) {
        if (v < 256) {
            table[pos] = uint8_t(v);
            if (setMark != nullptr) setMark[pos] = 1;
            ++pos;
        }
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != ',') break;
        ++p;
    }
}

// Stores semicolon-separated weight pairs p1,p2 from character start on.
void StoreWeightList(const char *value, unsigned start) {
    const char *p = value;
    unsigned pos = start;
    long p1, p2;
    while (pos < 256) {
        if (!ScanDigits(p, &p1)) break;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != ',') break;
        ++p;
        if (!ScanDigits(p, &p2)) break;
        if (p2 < 256) {
            if (p1 < 256) CmpTab[2 * pos] = uint8_t(p1);
            CmpTab[2 * pos + 1] = uint8_t(p2);
            ++pos;
        }
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != ';') break;
        ++p;
    }
}

// Start position after the two letters of a TABLES key ("%hu").
bool TableKeyStart(const std::string &key, unsigned *start) {
    const char *p = key.c_str() + 2;
    long v;
    if (!ScanDigits(p, &v)) return false;
    *start = unsigned(v & 0xFFFF);
    return true;
}

void AddGermanChar(unsigned char ch) {
    size_t len = strlen(GermanStr);
    if (len < 63 && strchr(GermanStr, ch) == nullptr) {
        GermanStr[len] = char(ch);
        GermanStr[len + 1] = 0;
    }
}

void ScanGermanStr(const char *path) {
    const char *def = DBCharType != 0 ? DefGermanStr2 : DefGermanStr1;
    std::string defList;
    for (const char *q = def; *q; ++q) {
        if (!defList.empty()) defList += ',';
        defList += std::to_string(static_cast<unsigned char>(*q));
    }
    GermanStr[0] = 0;
    const char *keys[3] = {"GERMAN1", "GERMAN2", "GERMAN3"};
    for (int k = 0; k < 3; ++k) {
        std::string v = ReadValue("TABLES", keys[k], k == 0 ? defList.c_str() : "", path);
        const char *p = v.c_str();
        long code;
        while (ScanDigits(p, &code)) {
            size_t len = strlen(GermanStr);
            if (code < 255 && len < 63) {
                GermanStr[len] = char(code);
                GermanStr[len + 1] = 0;
            }
            while (*p == ' ' || *p == '\t') ++p;
            if (*p) ++p;
        }
    }
    // One-character alternative operator words become word characters.
    const char *opKeys[4] = {"OROP", "ANDOP", "NOTOP", "TOOP"};
    for (const char *key : opKeys) {
        char global[kValueSize];
        LogicalOption(key, "", global, kValueSize);
        std::string v = ReadValue("MISC", key, global, path);
        size_t i = 0;
        while (i <= v.size()) {
            std::string entry;
            while (i < v.size() && v[i] == ' ') ++i;
            if (i < v.size() && v[i] == '"') {
                size_t e = v.find('"', i + 1);
                if (e == std::string::npos) e = v.size();
                entry = v.substr(i + 1, e - i - 1);
                i = v.find(',', e);
                if (i == std::string::npos) i = v.size();
            } else {
                size_t e = v.find(',', i);
                if (e == std::string::npos) e = v.size();
                entry = v.substr(i, e - i);
                while (!entry.empty() && entry.back() == ' ') entry.pop_back();
                i = e;
            }
            if (entry.size() == 1) AddGermanChar(static_cast<unsigned char>(entry[0]));
            ++i;
        }
    }
}

void ScanTables(const char *path) {
    GData *g = lpGData;
    std::vector<std::string> keys = GetProfileKeys("TABLES", path, kKeyListSize);
    auto kind = [](const std::string &k) -> char {
        if (k.size() < 2 || (k[1] != 't' && k[1] != 'T')) return 0;
        return char(toupper(static_cast<unsigned char>(k[0])));
    };
    unsigned start;
    CapsTabInit(CapsTab);
    for (const std::string &k : keys)
        if (kind(k) == 'U' && TableKeyStart(k, &start))
            StoreByteList(ReadValue("TABLES", k.c_str(), "", path).c_str(), start, CapsTab, nullptr);
    // The zero byte ends every text: no table may turn it into a character.
    CapsTab[0] = 0;
    CapsTab[255] = 255;
    CmpTabInit(CmpTab);
    for (const std::string &k : keys)
        if (kind(k) == 'C' && TableKeyStart(k, &start))
            StoreWeightList(ReadValue("TABLES", k.c_str(), "", path).c_str(), start);
    CmpTab[510] = 255;
    CmpTab[511] = 255;
    ScanGermanStr(path);
    for (const std::string &k : keys)
        if (kind(k) == 'A' && TableKeyStart(k, &start))
            StoreByteList(ReadValue("TABLES", k.c_str(), "", path).c_str(), start, g->oemCharEdit, g->oemCharSet);
    for (const std::string &k : keys)
        if (kind(k) == 'O' && TableKeyStart(k, &start))
            StoreByteList(ReadValue("TABLES", k.c_str(), "", path).c_str(), start, g->ansiCharEdit,
                          g->ansiCharSet);
}

}  // namespace

char *InsertString(const char *text, size_t len) {
    GData *g = lpGData;
    if (g == nullptr || g->poolNext == nullptr || len + 1 > g->poolFree) return nullptr;
    char *s = g->poolNext;
    memcpy(s, text, len);
    s[len] = 0;
    g->poolNext += len + 1;
    g->poolFree = uint16_t(g->poolFree - (len + 1));
    return s;
}

bool ScanInt(const char *text, int32_t *out) {
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
        ++p;
    }
    if (neg) v = -v;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int32_t(v);
    return true;
}

int GetToken(const char *value, IniToken *tok) {
    const char *p = value;
    while (*p == ' ' || *p == '\t') ++p;
    tok->start = p;
    tok->len = 0;
    if (*p == 0 || *p == ';') {
        tok->ender = *p;
        tok->consumed = size_t(p - value);
        return 0;
    }
    if (*p == '\'') {
        const char *close = strchr(p + 1, '\'');
        if (close == nullptr) {
            tok->start = p + strlen(p);
            tok->ender = 0;
            tok->consumed = size_t(tok->start - value);
            return INI_QuoteMiss;
        }
        tok->start = p + 1;
        tok->len = size_t(close - p - 1);
        const char *q = close + 1;
        while (*q && *q != ',' && *q != ';') ++q;
        tok->ender = *q;
        if (*q == ',') ++q;
        tok->consumed = size_t(q - value);
        return 0;
    }
    const char *q = p;
    while (*q && *q != ',' && *q != ';') ++q;
    tok->len = size_t(q - p);
    tok->ender = *q;
    if (*q == ',') ++q;
    tok->consumed = size_t(q - value);
    return 0;
}

int GetStringToken(TokenCursor *c, const char **out, uint32_t *outLen) {
    IniToken t;
    int rc = GetToken(c->pos, &t);
    c->pos += t.consumed;
    if (rc != 0) return rc;
    const char *s = InsertString(t.start, t.len);
    if (s == nullptr) return RT_HeapShort;
    *out = s;
    *outLen = uint32_t(t.len);
    return 0;
}

int GetIntToken(TokenCursor *c, int32_t *out) {
    IniToken t;
    int rc = GetToken(c->pos, &t);
    c->pos += t.consumed;
    if (rc != 0) return rc;
    std::string text(t.start, t.len);
    return ScanInt(text.c_str(), out) ? 0 : INI_ConvErr;
}

int GetLongToken(TokenCursor *c, int32_t *out) { return GetIntToken(c, out); }

int GetCharToken(TokenCursor *c, char *out) {
    IniToken t;
    int rc = GetToken(c->pos, &t);
    c->pos += t.consumed;
    *out = t.len > 0 ? t.start[0] : t.ender;
    return rc;
}

void CalcOverhead() {
    GData *g = lpGData;
    uint32_t sum = 1;
    for (int i = 0; i < g->fieldCount && i < kMaxFields; ++i)
        sum += g->fieldTable[i].labelLen + uint32_t(g->fieldTable[i].margin);
    g->formatOverhead = sum;
}

std::string DatabaseFilePath(const GData *g, const char *iniPath, const std::string &name) {
    if (g == nullptr || !g->filesBesideIni || name.empty() || name[0] == '/' || iniPath == nullptr) return name;
    const char *slash = strrchr(iniPath, '/');
    if (slash == nullptr) return name;
    return std::string(iniPath, size_t(slash - iniPath) + 1) + name;
}

int ScanIniFile(const char *iniPath) {
    GData *g = lpGData;
    if (g == nullptr || g->fieldTable == nullptr) return RT_MemShort;
    int rc;
    int32_t v;

    // 1. Document and reference file.
    g->scanFlag = 1;
    g->docSlot = 0;
    g->refSlot = 1;
    g->slots[0].kind = kDocFile;
    g->slots[0].bufferSize = 0;
    g->slots[1].kind = kRefFile;
    g->slots[1].bufferSize = kRefBufferBytes;
    g->slotCount = 2;
    if ((rc = ReadFileName("KAVEL", "DOCFILE", iniPath, &g->slots[0].name)) != 0) return rc;
    if ((rc = ReadFileName("KAVEL", "REFFILE", iniPath, &g->slots[1].name)) != 0) return rc;

    // 2. Sizes and numbers of section MISC.
    if ((rc = ReadIntSetting("MISC", "FIELDLEN", "0", iniPath, &v)) != 0) return rc;
    if (v < 0) return INI_Skip2Small;
    g->fieldLenBytes = v;
    if ((rc = ReadIntSetting("MISC", "IDXCNT", "1", iniPath, &v)) != 0) return rc;
    g->idxCount = v < 1 ? 1 : v;
    if ((rc = ReadIntSetting("MISC", "STD", "1", iniPath, &v)) != 0) return rc;
    if (v < 1 || v > kMaxPrefixes) return INI_BasPfxOvw;
    int32_t std = v - 1;
    if ((rc = ReadIntSetting("MISC", "EMPTYFLD", "0", iniPath, &v)) != 0) return rc;
    g->showEmptyFields = v;

    // 3., 4. Coding, names and the pool entry.
    g->synonymWord = 0;
    if ((rc = ReadIntSetting("MISC", "DOCCODE", "0", iniPath, &v)) != 0) return rc;
    g->docCode = uint16_t(v < 0 ? 0 : v > 1 ? 1 : v);
    std::string s = ReadValue("MISC", "DBSET", "", iniPath);
    g->dbSet = InsertString(s.data(), s.size());
    s = ReadValue("MISC", "DBNAME", "", iniPath);
    g->dbName = InsertString(s.data(), s.size());
    s = ReadValue("MISC", "DBKURZ", "", iniPath);
    g->dbShort = InsertString(s.data(), s.size());
    if ((rc = ReadIntSetting("MISC", "DBNR", "1", iniPath, &v)) != 0) return rc;
    g->dbIndex = v - 1 < 0 ? 0 : v - 1;
    s = ReadValue("MISC", "DOCHEADER", "", iniPath);
    g->docHeader = s.empty() ? nullptr : InsertString(s.data(), s.size());

    // 5., 6. Fields and hidden fields.
    if ((rc = ScanFields(iniPath)) != 0) return rc;
    CalcOverhead();
    ScanHidden(iniPath);

    // 7. Index groups, browse groups, selection.
    g->groupCount = 0;
    g->prefixCount = 0;
    for (int pass = 0; pass < g->idxCount; ++pass) {
        std::string suffix = g->idxCount == 1 ? "" : std::to_string(pass);
        if ((rc = ScanIndexSection(("INDEX" + suffix).c_str(), iniPath)) != 0) return rc;
        if ((rc = ScanBrowseSection(("BROWSE" + suffix).c_str(), iniPath)) != 0) return rc;
        g->synonym[0] = g->synonym[1] = g->synonym[2] = 0;  // SYNONYME: not supported
    }
    if ((rc = ScanSelect(iniPath)) != 0) return rc;

    // 8. Conversion plug-ins.
    if ((rc = ScanFormatSection(iniPath, &g->convert, InsertString)) != 0) return rc;
    SetActiveConvertState(&g->convert);

    // 9. Character tables and how the prefixes cut their keys.
    ScanTables(iniPath);
    ScanKeyCuts(iniPath);

    // 10. Standard prefix.
    g->standardPrefix = -1;
    for (int i = 0; i < g->prefixCount; ++i) {
        if (g->prefixes[i].number == std) {
            g->standardPrefix = i;
            break;
        }
    }
    if (g->standardPrefix < 0) {
        g->standardPrefix = 0;
        return INI_BasPfxOvw;
    }
    return 0;
}

}  // namespace rt
