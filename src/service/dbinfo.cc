// dbinfo.cc - database information from the file headers (see dbinfo.h).
//
// The layouts are those of storage/format.h.
//
// Every number is read in the byte order named by the document file
// (little-endian when no document file is named), the summary length v and
// the sort file's second word included, so that databases of either order
// are described alike. Positions and lengths taken from the files are
// checked against what the files hold before they are used.
#include "service/dbinfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "retrieval/retrieval.h"
#include "service/commands.h"
#include "storage/blockread.h"
#include "storage/coding.h"
#include "storage/config.h"
#include "storage/dbfiles.h"
#include "storage/format.h"

namespace rt {

namespace {

// An open file that closes itself, read through a block reader with a
// cursor: the header fields and texts read here lie close together, so most
// reads are served from the block.
class File {
public:
    File() : r_(BlockCodes{1, 1, 1, 1}) {}
    ~File() { Close(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    bool Open(const char *name) {
        Close();
        // Relative names of a database written with relative paths are
        // found beside its INI file, as when it was opened.
        const std::string path = lpGData != nullptr ? DatabaseFilePath(lpGData, lpGData->iniPath, name) : std::string(name);
        if (OpenFileX(path.c_str(), ReadMode, &f_) != 1) return false;
        r_.SetFile(f_, StreamLength(f_));
        r_.UseStorage(&block_, kMaxRead);
        return true;
    }
    void Close() {
        if (f_ != nullptr) CloseFileX(f_);
        f_ = nullptr;
        r_.SetFile(nullptr, 0);
        pos_ = 0;
    }
    FILE *get() const { return f_; }
    uint64_t Length() const { return f_ != nullptr ? r_.length() : 0; }
    bool Seek(uint64_t pos) {
        if (f_ == nullptr || pos > uint64_t(INT64_MAX)) return false;
        pos_ = pos;
        return true;
    }
    // Reads n bytes at the cursor and moves it past them.
    bool Read(void *buf, size_t n) { return ReadAt(pos_, buf, n); }
    // Reads n bytes at pos and moves the cursor past them.
    bool ReadAt(uint64_t pos, void *buf, size_t n) {
        if (!Seek(pos)) return false;
        const uint8_t *p;
        if (r_.FetchAround(pos, n, pos, std::max<size_t>(n, kBlock), &p) != 0) return false;
        if (n != 0) std::memcpy(buf, p, n);
        pos_ = pos + n;
        return true;
    }
    bool Num(uint64_t pos, size_t n, ByteOrder o, uint32_t *out) {
        uint8_t b[4];
        if (n > 4 || !ReadAt(pos, b, n)) return false;
        *out = n == 2 ? Load16(b, o) : n == 3 ? Load24(b, o) : Load32(b, o);
        return true;
    }

private:
    static constexpr size_t kBlock = 4096;
    static constexpr size_t kMaxRead = size_t(64) << 20;
    FILE *f_ = nullptr;
    BlockReader r_;
    std::vector<uint8_t> block_;
    uint64_t pos_ = 0;
};

// Outcome of reading one zero-terminated text byte by byte.
enum class TextRead { Ok, TooLong, Failed };

// Reads a zero-terminated text at the stream's position: at most maxLen
// characters (the zero byte not counted) and, when `budget` is given, at
// most *budget bytes in all (zero byte included; lowered by what was read).
TextRead ReadText(File &f, uint32_t maxLen, std::string *text, uint64_t *budget = nullptr) {
    text->clear();
    for (;;) {
        if (budget != nullptr) {
            if (*budget == 0) return TextRead::Failed;
            --*budget;
        }
        char c;
        if (!f.Read(&c, 1)) return TextRead::Failed;
        if (c == '\0') return TextRead::Ok;
        if (text->size() >= maxLen) return TextRead::TooLong;
        text->push_back(c);
    }
}

// The list of texts in the caller's buffer.
class TextList {
public:
    TextList(char *out, uint32_t size, uint32_t *used) : out_(out), size_(size), used_(used) {}

    // Adds a text when it fits; otherwise the list ends with RT_BufShort.
    bool Add(const std::string &s) {
        if (rc_ != 0) return false;
        if (uint64_t(s.size()) + *used_ >= size_) {
            rc_ = RT_BufShort;
            return false;
        }
        std::memcpy(out_ + *used_, s.data(), s.size());
        out_[*used_ + s.size()] = '\0';
        *used_ += uint32_t(s.size()) + 1;
        return true;
    }
    bool AddNumber(long long v) { return Add(std::to_string(v)); }
    bool AddFormat(const char *format, unsigned short v) {
        char b[32];
        std::snprintf(b, sizeof b, format, v);
        return Add(b);
    }
    // Records a failure; the first one is kept.
    int Fail(int code) {
        if (rc_ == 0) rc_ = code;
        return rc_;
    }
    int rc() const { return rc_; }

private:
    char *out_;
    uint32_t size_;
    uint32_t *used_;
    int rc_ = 0;
};

// The input texts, taken one after another.
class InputTexts {
public:
    explicit InputTexts(const char *p) : p_(p) {}
    const char *Next() {
        const char *t = p_;
        p_ += std::strlen(p_) + 1;
        return t;
    }

private:
    const char *p_;
};

// What the document file part learnt for the later items.
struct DocFacts {
    bool named = false;
    ByteOrder order = ByteOrder::Little;
    uint16_t version = 0;
    int charSet = -1;
};

// Opens the document file and checks its header up to the field count.
int OpenDocHeader(File &f, const char *name, DocFacts *facts, uint32_t *fieldCount) {
    if (!f.Open(name)) return RT_OpenDoc;
    uint8_t headBytes[kDocHeadBytes];
    if (!f.ReadAt(0, headBytes, kDocHeadBytes)) return RT_ReadDoc;
    const DocHead head = DecodeDocHead(headBytes);
    facts->order = OrderOfByte(head.orderByte);
    facts->version = head.version;
    if (facts->version < kDocVersionCollation) return RT_DBVersion;
    uint32_t extLen, place, count;
    if (!f.Num(kExtLenAt, 4, facts->order, &extLen)) return RT_ReadDoc;
    if ((extLen & 0xFFFF) < kExtLenFull) return RT_DBVersion;
    if (!f.Num(kExtCollPlaceAt, 4, facts->order, &place)) return RT_ReadDoc;
    if ((place & 0xFFFF) < kMinCollPlace) return RT_DBVersion;
    if (!f.Num(kExtFieldCountAt, 4, facts->order, &count)) return RT_ReadDoc;
    *fieldCount = count & 0xFFFF;
    return f.Seek(kExtFieldTextsAt) ? 0 : RT_ReadDoc;
}

// Item 1: the fields with their names and long names.
int ListFields(TextList &list, const char *name, DocFacts *facts) {
    if (name[0] == '\0') return list.AddNumber(0) ? 0 : list.rc();
    facts->named = true;
    File f;
    uint32_t count = 0;
    int rc = OpenDocHeader(f, name, facts, &count);
    if (rc != 0) return list.Fail(rc);
    if (!list.AddNumber(count)) return list.rc();
    const int perField = facts->version >= kDocVersionFieldText ? 3 : 2;
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        for (int t = 0; t < perField; ++t) {
            if (ReadText(f, kMaxDocHeaderText, &text) != TextRead::Ok) return list.Fail(RT_ReadDoc);
            const unsigned short nr = static_cast<unsigned short>(i + 1);
            bool ok = true;
            if (t == 0) ok = text.empty() ? list.AddFormat("F%hu", nr) : list.Add(text);
            if (t == 1) ok = text.empty() ? list.AddFormat("F %hu", nr) : list.Add(text);
            if (!ok) return list.rc();
        }
    }
    uint32_t charSet;
    if (!f.Num(kExtCharSetAt, 2, facts->order, &charSet)) return list.Fail(RT_ReadDoc);
    facts->charSet = charSet <= 1 ? int(charSet) : -1;
    return 0;
}

bool ValidShape(const PrefixRecord &p) {
    return p.levels >= 1 && p.levels <= kMaxIndexLevels && p.lineLen >= kLineTailBytes;
}

// What the index file part learnt for the number list.
struct IndexFacts {
    uint32_t count = 0;       // prefix records N
    bool longNames = false;
    uint64_t longEnd = 0;     // file position after the last long name
};

// The number (from 1) of the inverse prefix of each record, or 0: a record
// whose name begins with "I" pairs with the first record of the same name
// beginning with "0" instead, and the other way round, when the name reads
// as a decimal number from its second character on.
std::vector<uint32_t> InversePairs(const std::vector<PrefixRecord> &recs) {
    std::unordered_map<std::string, uint32_t> firstI, firstZero;
    for (uint32_t j = 0; j < recs.size(); ++j) {
        const std::string n = recs[j].name;
        if (n.empty()) continue;
        if (n[0] == 'I') firstI.emplace(n.substr(1), j);
        if (n[0] == '0') firstZero.emplace(n.substr(1), j);
    }
    std::vector<uint32_t> inverse(recs.size(), 0);
    for (uint32_t i = 0; i < recs.size(); ++i) {
        const std::string n = recs[i].name;
        if (n.size() < 2 || (n[0] != 'I' && n[0] != '0')) continue;
        int value;
        if (std::sscanf(n.c_str() + 1, "%d", &value) != 1) continue;
        const auto &other = n[0] == 'I' ? firstZero : firstI;
        auto it = other.find(n.substr(1));
        if (it != other.end()) inverse[i] = it->second + 1;
    }
    return inverse;
}

// The filled flag of a prefix: whether the first line of its leaf level
// carries a document.
int FilledFlag(File &idx, const PrefixRecord &p, File &acc, const char *accName, ByteOrder o,
               bool *filled) {
    *filled = false;
    const int leaf = p.levels - 1;
    if (p.lineCount[leaf] == 0) return 0;  // an index without lines holds nothing
    std::vector<uint8_t> line(p.lineLen);
    if (!idx.ReadAt(p.levelPos[leaf], line.data(), line.size())) return RT_ReadPfx;
    const uint32_t docs = LineCountOf(line.data(), p.lineLen, o);
    if (docs != 1) {
        *filled = docs > 1;
        return 0;
    }
    const uint32_t accPos = LinePosOf(line.data(), p.lineLen, o);
    if (acc.get() == nullptr && !acc.Open(accName)) return RT_OpenAcc;
    uint8_t entry[kAccEntryBytes];
    if (!acc.ReadAt(accPos, entry, kAccEntryBytes)) return RT_ReadAcc;
    *filled = LoadAcc103Entry(entry) != 0;
    return 0;
}

// Item 2: the prefixes with their names, long names, inverse prefixes and
// filled flags.
int ListPrefixes(TextList &list, const char *idxName, const char *accName, ByteOrder o, IndexFacts *facts) {
    if (idxName[0] == '\0') return list.AddNumber(0) ? 0 : list.rc();
    File idx;
    if (!idx.Open(idxName)) return list.Fail(RT_OpenInd);
    const uint64_t flen = idx.Length();
    uint32_t word0;
    if (!idx.Num(0, 4, o, &word0)) return list.Fail(RT_ReadPfx);
    const uint32_t n = word0 & kIndexCountMask;
    facts->count = n;
    if (!list.AddNumber(n)) return list.rc();
    if (n == 0) return 0;

    // Every record up to the last one, which gives the end of the levels.
    std::vector<uint8_t> raw(size_t(n) * kPrefixRecordBytes);
    if (PrefixRecordAt(n) > flen || !idx.ReadAt(kPrefixRecordsAt, raw.data(), raw.size()))
        return list.Fail(RT_ReadPfx);
    std::vector<PrefixRecord> recs(n);
    for (uint32_t i = 0; i < n; ++i) DecodePrefixRecord(raw.data() + size_t(i) * kPrefixRecordBytes, o, &recs[i]);
    const PrefixRecord &last = recs[n - 1];
    if (!ValidShape(last)) return list.Fail(RT_ReadPfx);
    const uint64_t end = LevelsEnd(last);
    uint64_t namePos = 0;
    if (flen >= end + 4) {
        uint32_t v;
        if (!idx.Num(end, 4, o, &v)) return list.Fail(RT_ReadPfx);
        if (v != 0) {
            facts->longNames = true;
            namePos = end + 4 + v;
        }
    }

    const std::vector<uint32_t> inverse = InversePairs(recs);
    File acc;
    std::string text;
    for (uint32_t i = 0; i < n; ++i) {
        const PrefixRecord &p = recs[i];
        if (!list.Add(p.name)) return list.rc();

        text.clear();
        if (facts->longNames) {
            if (!idx.Seek(namePos)) return list.Fail(RT_ReadPfx);
            if (ReadText(idx, kMaxIndexLongName, &text) != TextRead::Ok) return list.Fail(RT_ReadPfx);
            namePos += text.size() + 1;
        }
        const bool ok = text.empty() ? list.AddFormat("Index %hu", static_cast<unsigned short>(i + 1))
                                     : list.Add(text);
        if (!ok || !list.AddNumber(inverse[i])) return list.rc();

        if (!ValidShape(p)) return list.Fail(RT_ReadPfx);
        bool filled = false;
        int rc = FilledFlag(idx, p, acc, accName, o, &filled);
        if (rc != 0) return list.Fail(rc);
        if (!list.AddNumber(filled ? 1 : 0)) return list.rc();
    }
    facts->longEnd = namePos;
    return 0;
}

// Reads a sort count: decimal digits, leading blanks allowed.
bool ReadCount(const char *s, long long *out) {
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '+') ++s;
    if (*s < '0' || *s > '9') return false;
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > 0x7FFFFFFF) return false;
    }
    *out = v;
    return true;
}

// Item 3: the sorts with the names stored in their files.
int ListSorts(TextList &list, InputTexts &input, ByteOrder o) {
    long long count;
    if (!ReadCount(input.Next(), &count)) return list.Fail(RT_IllPara);
    if (!list.AddNumber(count)) return list.rc();
    std::string text;
    for (long long s = 0; s < count; ++s) {
        File f;
        if (!f.Open(input.Next())) return list.Fail(RT_OpenSor);
        uint8_t head[kSortHeadBytes];
        if (!f.ReadAt(0, head, kSortHeadBytes)) return list.Fail(RT_ReadSor);
        uint64_t budget = SortNameAreaBytes(head, o);
        if (ReadText(f, kMaxDocHeaderText, &text, &budget) != TextRead::Ok) return list.Fail(RT_ReadSor);
        if (!list.Add(text)) return list.rc();
    }
    return 0;
}

// Item 5: the third text of each field, from version 260 on.
int ListFieldTexts(TextList &list, const char *name, const DocFacts &facts) {
    if (!facts.named || facts.version < kDocVersionFieldText) return list.AddNumber(0) ? 0 : list.rc();
    File f;
    DocFacts again;
    uint32_t count = 0;
    int rc = OpenDocHeader(f, name, &again, &count);
    if (rc != 0) return list.Fail(rc);
    if (!list.AddNumber(count)) return list.rc();
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        for (int t = 0; t < 3; ++t) {
            if (ReadText(f, kMaxDocHeaderText, &text) != TextRead::Ok) return list.Fail(RT_ReadDoc);
            if (t == 2 && !list.Add(text.empty() ? std::string("QVSQLTEXT") : text)) return list.rc();
        }
    }
    return 0;
}

// Item 6: the number list after the long names.
int ListNumbers(TextList &list, const char *idxName, ByteOrder o, const IndexFacts &facts) {
    if (facts.count == 0 || !facts.longNames) return list.AddNumber(0) ? 0 : list.rc();
    File idx;
    if (!idx.Open(idxName)) return list.Fail(RT_OpenInd);
    if (idx.Length() <= facts.longEnd) return list.AddNumber(0) ? 0 : list.rc();
    if (!list.AddNumber(facts.count)) return list.rc();
    const uint64_t flen = idx.Length();
    uint32_t skip, bytes;
    if (!idx.Num(facts.longEnd, 4, o, &skip)) return list.Fail(RT_ReadPfx);
    const uint64_t countPos = facts.longEnd + 4 + uint64_t(skip);
    if (!idx.Num(countPos, 4, o, &bytes)) return list.Fail(RT_ReadPfx);
    if (countPos + 4 + uint64_t(bytes) > flen || !idx.Seek(countPos + 4)) return list.Fail(RT_ReadPfx);
    for (uint32_t i = 0; i < bytes / kNumberListEntryBytes; ++i) {
        uint8_t b[kNumberListEntryBytes];
        if (!idx.Read(b, kNumberListEntryBytes)) return list.Fail(RT_ReadPfx);
        if (!list.AddNumber(Load16(b, o))) return list.rc();
    }
    return 0;
}

}  // namespace

int GetDBFileInfo(const char *input, char *out, uint32_t outSize, uint32_t *used) {
    if (input == nullptr || out == nullptr || outSize == 0) return RT_IllPara;
    uint32_t localUsed = 0;
    if (used == nullptr) used = &localUsed;
    std::memset(out, 0, outSize);
    *used = 0;
    TextList list(out, outSize, used);

    InputTexts texts(input);
    const char *docName = texts.Next();
    texts.Next();
    const char *idxName = texts.Next();
    const char *accName = texts.Next();
    texts.Next();
    texts.Next();

    DocFacts doc;
    IndexFacts index;
    if (ListFields(list, docName, &doc) != 0) return list.rc();
    if (ListPrefixes(list, idxName, accName, doc.order, &index) != 0) return list.rc();
    if (ListSorts(list, texts, doc.order) != 0) return list.rc();
    if (!list.AddNumber(doc.charSet)) return list.rc();
    if (ListFieldTexts(list, docName, doc) != 0) return list.rc();
    if (ListNumbers(list, idxName, doc.order, index) != 0) return list.rc();
    return 0;
}

// CmdDBInfo: ptr[0] the input texts, ptr[1] the output buffer of ul[0]
// bytes; ul[1] receives the bytes used. The checks are GetDBFileInfo's.
uint16_t DoDBInfo(ParmStruct *b) {
    return uint16_t(GetDBFileInfo(static_cast<const char *>(b->ptr[0]), static_cast<char *>(b->ptr[1]),
                                  b->ul[0], &b->ul[1]));
}

}  // namespace rt
