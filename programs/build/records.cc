// records.cc - records into document records and index keys: the values of
// each record are converted (character set, plug-in), stored as the
// member's document record in the layout of the record version, and cut
// into the keys of every prefix, collected as (key, document) postings.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "builder.h"
#include "platform/plugin_path.h"
#include "retrieval/retrieval.h"
#include "storage/bitrec.h"
#include "unicode/fold.h"
#include "unicode/utf8_text.h"
#include "unicode/words.h"

namespace rt::build {

// Returns null for a standard plug-in, which ApplyPlugin treats as "no conversion". Otherwise it
// loads the library into p->el. RT_LibNotLoaded reports why loading failed, and any other nonzero
// code means the library loaded but offers no conversion function; owner starts each message.
std::unique_ptr<Plugin> LoadPlugin(const PluginSpec &plugin, const std::string &owner) {
    if (IsStandardPlugin(plugin.path.c_str())) return nullptr;
    auto p = std::make_unique<Plugin>();
    const int rc = QVLoadLib(plugin.path.c_str(), &p->el);
    if (rc == RT_LibNotLoaded) Throw(owner + ": cannot load plug-in " + Quote(plugin.path) + ": " + FailedPluginReason());
    if (rc != 0) Throw(owner + ": plug-in " + Quote(plugin.path) + " exports no conversion function");
    return p;
}

// Leaves value unchanged and returns true for a null plug-in, one without FormatInput, or an empty
// value. Otherwise the plug-in reads a NUL-ended copy in src and writes into dst, kConvBuffer zero
// bytes, which the caller reuses between calls; a nonzero return gives false with value untouched.
bool ApplyPlugin(const Plugin *p, std::string &value, std::vector<char> &src, std::vector<char> &dst) {
    if (!p || !p->el.FormatInput || value.empty()) return true;
    src.assign(value.begin(), value.end());
    src.push_back('\0');
    dst.assign(kConvBuffer, '\0');
    if (p->el.FormatInput(src.data(), dst.data(), uint32_t(kConvBuffer)) != 0) return false;
    // The last byte is forced to NUL, so assign stops inside dst even when the plug-in filled all
    // kConvBuffer bytes; the result holds at most kConvBuffer-1 bytes.
    dst[kConvBuffer - 1] = '\0';
    value.assign(dst.data());
    return true;
}

// Reads all records of one member, each file in pieces (see
// ReadRecordFile), so that only a piece of the input is in memory at a time.
void Builder::ReadMember(Member &m) {
    // The input format is chosen once for all files of the member, and for its inline records too.
    const bool json = d_.inputFormat == InputFormat::JsonLines;
    // The callback keeps source by reference, so the string must live until reading ends; both the
    // loop's path and the local "records" do.
    auto fnFor = [&](const std::string &source) {
        return [this, &m, &source](const RawRecord &r) {
            AddRecord(m, r, source);
            // AddRecord has already counted the document, so progress ticks at 256, 512 and so on.
            // The fraction is the bytes of finished inputs plus the offset in this one, over
            // readTotal_; max with 1 avoids dividing by zero.
            if (progress_ && (m.docCount & 255) == 0)
                Tick("reading", m.docCount, 0, false,
                     double(readBase_ + r.offset) / double(std::max<uint64_t>(1, readTotal_)));
            // Returning true lets the reader go on to the next record.
            return true;
        };
    };
    for (const auto &path : m.inputs) {
        std::string err;
        if (!ReadRecordFile(path, json, d_.limits.inputPiece, fnFor(path), &err, RecordLimitsFor(showLimit_)))
            Throw(err);
        struct stat st;
        // Only after a whole file is the base advanced by its size; if stat fails, later fractions
        // stay too low.
        if (stat(path.c_str(), &st) == 0) readBase_ += uint64_t(st.st_size);
    }
    if (m.inlineRecords && !m.inlineRecords->empty()) {
        std::string err;
        const std::string source = "records";
        const ReadLimits limits = RecordLimitsFor(showLimit_);
        bool ok = json ? ReadJsonLines(*m.inlineRecords, source, fnFor(source), &err, 0, 0, limits)
                       : ReadTaggedRecords(*m.inlineRecords, source, fnFor(source), &err, 0, 0, limits);
        if (!ok) Throw(err);
        // Inline records advance the base by their text size, as files do by theirs.
        readBase_ += m.inlineRecords->size();
    }
}

void Builder::AddRecord(Member &m, const RawRecord &r, const std::string &source) {
    // The document number is the count before this record, since BuildRecord increments it only
    // after storing.
    const uint32_t doc = m.docCount;
    // Stopped at the first record past the limit, not at the end of a long
    // build: the access lists could not name this document.
    if (doc >= d_.limits.maxDocuments)
        Throw(source + ":" + std::to_string(r.line) + ": the database already holds " + std::to_string(doc) +
              " documents, the most one database can hold (" +
              std::to_string(d_.limits.maxDocuments) +
              ": access lists number documents in 24 bits); split the input into several databases");
    // Comparing with 0xFFFFFFFF first keeps doc + 1 from wrapping to zero in the bit set check.
    if (doc == 0xFFFFFFFFu || BitSetBytes(doc + 1) > kBitSetBytesLimit)
        Throw(source + ":" + std::to_string(r.line) + ": more documents than a bit set can hold");
    const Where where{source, r.line, doc};
    // Both vectors are members reused for every record; typed is cleared here, and values is
    // overwritten field by field below.
    std::vector<std::string> &values = recValues_, &typed = recTyped_;
    values.resize(fields_.size());
    typed.resize(fields_.size());
    for (auto &t : typed) t.clear();
    for (const auto &[name, value] : r.fields) {
        auto it = fieldBySource_.find(name);
        // Unknown names are skipped or fatal, as ignoreUnknownFields says.
        if (it == fieldBySource_.end()) {
            if (d_.ignoreUnknownFields) continue;
            Throw(where + ": unknown field name " + Quote(name));
        }
        std::string &conv = convText_;
        conv.clear();
        MapResult mr;
        if (d_.charSet == CharSet::Utf8) {
            // Stored as it is: every character kept.
            if (!Utf8Valid(value, &mr.badOffset)) {
                mr.ok = false;
                // badCode 0xFFFFFFFF marks an invalid byte, not a character missing from the set;
                // the error branch below tells the two apart.
                mr.badCode = 0xFFFFFFFF;
            }
            conv = value;
        } else {
            mr = Utf8ToCharSet(value, d_.charSet, d_.replacement, conv);
        }
        if (mr.replaced) {
            replaced_ += mr.replaced;
            // Every replacement is counted, but only the first five are kept as examples for the
            // report.
            if (replacedExamples_.size() < 5) {
                char cp[16];
                std::snprintf(cp, sizeof cp, "U+%04X", unsigned(mr.firstReplaced));
                replacedExamples_.push_back(std::string(cp) + " in field " + Quote(name) + " at " + source + ":" +
                                            std::to_string(r.line));
            }
        }
        if (!mr.ok) {
            // Line of the failing character within the record.
            char cp[32];
            if (mr.badCode == 0xFFFFFFFF) {
                std::snprintf(cp, sizeof cp, "0x%02X", unsigned(uint8_t(value[mr.badOffset])));
                // badOffset counts from zero, so the message adds one: a bad first byte is "byte
                // 1".
                Throw(where + ": field " + Quote(name) + ": not UTF-8 (byte " + cp + " at byte " +
                      std::to_string(mr.badOffset + 1) +
                      " of the value); expected UTF-8 input (convert it, e.g. with iconv -f LATIN1 -t UTF-8)");
            }
            std::snprintf(cp, sizeof cp, "U+%04X", unsigned(mr.badCode));
            Throw(where + ": field " + Quote(name) + ": character " + cp + " has no place in the " +
                  (d_.charSet == CharSet::Ansi ? "ANSI" : "OEM") +
                  " character set (Replacement=? in [DATABASE] puts a ? in its place)");
        }
        if (conv.find('\0') != std::string::npos) Throw(where + ": field " + Quote(name) + " holds a zero byte");
        std::string &dst = typed[size_t(it->second)];
        // A repeated field joins its pieces with '\r', and only between two non-empty ones: "a",
        // "", "b" give "a\rb".
        if (!dst.empty() && !conv.empty()) dst.push_back('\r');
        dst += conv;
    }
    // Values start as the typed text and go through the field's plug-in; a result holding a zero
    // byte is stored empty.
    for (size_t i = 0; i < fields_.size(); ++i) {
        values[i] = typed[i];
        if (!ApplyPlugin(fields_[i].plugin.get(), values[i], convSrc_, convDst_))
            Throw(where + ": field " + Quote(fields_[i].def->name) + ": plug-in refused the value " +
                  Quote(typed[i]));
        if (values[i].find('\0') != std::string::npos) values[i].clear();
    }
    // The document record takes the plug-in results, while keys and the selection text below take
    // the typed values.
    BuildRecord(m, values, where);
    // Keys come from the typed values; a prefix plug-in turns each into its
    // stored form.
    for (auto &p : prefixes_) {
        // A prefix that is the inverse of another gets its keys reversed, through that other
        // prefix's AddKey.
        if (p.inverseOf >= 0) continue;
        for (int f : p.fields) AddKeys(p, typed[size_t(f)], doc, where);
    }
    if (!d_.selectEntry.empty()) {
        std::string e;
        const std::string &t = d_.selectEntry;
        // Each {name} of a known field becomes its typed value with '\r' as blanks. An unknown
        // name or a missing '}' copies the '{' literally. "{TI} ({AU})" with TI "A\rB" and AU "X"
        // gives "A B (X)".
        for (size_t i = 0; i < t.size();) {
            if (t[i] == '{') {
                size_t close = t.find('}', i);
                if (close != std::string::npos) {
                    auto it = fieldBySource_.find(t.substr(i + 1, close - i - 1));
                    if (it != fieldBySource_.end()) {
                        for (char c : typed[size_t(it->second)]) e.push_back(c == '\r' ? ' ' : c);
                        i = close + 1;
                        continue;
                    }
                }
            }
            e.push_back(t[i++]);
        }
        // The entry is cut to kMaxSelectEntry bytes.
        if (e.size() > kMaxSelectEntry) e.resize(kMaxSelectEntry);
        AddSelectionText(e);
    }
    // Each sort list gets one value per document, in document order, taken from the plug-in
    // results.
    for (size_t s = 0; s < d_.sorts.size(); ++s)
        m.sortValues[s].push_back(values[size_t(fieldBySource_.at(d_.sorts[s].field))]);
    // Runs are cut between records, so that each run holds whole documents.
    if (collBytes_ >= runLimit_) StartSpill();
}

void Builder::AddKeys(PrefixRt &p, const std::string &value, uint32_t doc, const Where &where) {
    // An empty value gives no keys; otherwise cutKeys_, reused between calls, receives the keys,
    // and each is moved into AddKey.
    if (value.empty()) return;
    CutKeys(value, CutRule{p.def.cut, p.def.separator, d_.charSet == CharSet::Utf8}, wordChar_, &cutKeys_);
    for (CutKey &k : cutKeys_) AddKey(p, std::move(k.text), doc, where);
}

void Builder::AddKey(PrefixRt &p, std::string key, uint32_t doc, const Where &where) {
    if (p.plugin) {
        // The key before the plug-in is kept for the message; an empty plug-in result drops the
        // key.
        std::string typed = key;
        if (!ApplyPlugin(p.plugin.get(), key, convSrc_, convDst_))
            Throw(where + ": prefix " + Quote(p.def.name) + ": plug-in refused the key " + Quote(typed));
        if (key.empty()) return;
    }
    // Folded prefixes handle length and display form in AddFoldedKey.
    if (p.folded) {
        AddFoldedKey(p, key, doc, where);
        return;
    }
    // With keyRoom 10, "abcd efgh ijkl" is cut to "abcd efgh " and then to "abcd efgh"; a key that
    // is all blanks after the cut is dropped.
    if (key.size() > p.keyRoom) {
        if (!p.def.cutLongKeys)
            Throw(where + ": prefix " + Quote(p.def.name) + ": key " + Quote(key.substr(0, 40)) +
                  "... is longer than " + std::to_string(p.keyRoom) + " bytes (add cutlong=yes to the prefix's line in [PREFIXES], or a larger LineLength in [STORAGE])");
        key.resize(p.keyRoom);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (key.empty()) return;
    }
    // Collectors are indexed by prefix number minus one. collBytes_ grows by what each Add
    // returns, and that sum starts a spill at the end of AddRecord.
    auto addOne = [&](PrefixRt &q, std::string_view k) { collBytes_ += coll_[size_t(q.number - 1)].Add(k, doc); };
    if (p.inverse >= 0) {
        // The inverse prefix gets the key byte-reversed: "abc" is stored there as "cba".
        std::string rev(key.rbegin(), key.rend());
        addOne(prefixes_[size_t(p.inverse)], rev);
    }
    addOne(p, key);
}

// A key of a UTF-8 database: its folded form, which is compared, and when
// the original spelling differs, the key end character and that spelling,
// which the index display shows. The folded form gets the room first (a
// cut never splits a character); the spelling is kept when it fits whole in
// what is left, else the display shows the folded form.
void Builder::AddFoldedKey(PrefixRt &p, const std::string &key, uint32_t doc, const Where &where) {
    std::string original = key;
    // Control characters (the key end among them) are blanks in a key.
    for (char &c : original)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
    // Strips leading and trailing blanks; an all-blank string becomes empty.
    auto trim = [](std::string &s) {
        size_t b = s.find_first_not_of(' ');
        if (b == std::string::npos) return s.clear();
        s.erase(s.find_last_not_of(' ') + 1);
        s.erase(0, b);
    };
    trim(original);
    std::string &folded = foldText_;
    folded.clear();
    // Folding can bring new control characters or blanks at the ends, so the folded form is
    // blanked and trimmed again.
    FoldKey(original, &folded);
    for (char &c : folded)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
    trim(folded);
    if (folded.empty()) return;
    if (folded.size() > p.keyRoom) {
        if (!p.def.cutLongKeys)
            Throw(where + ": prefix " + Quote(p.def.name) + ": key " + Quote(original.substr(0, Utf8CutLen(original, 40))) +
                  "... is longer than " + std::to_string(p.keyRoom) + " bytes (add cutlong=yes to the prefix's line in [PREFIXES], or a larger LineLength in [STORAGE])");
        // Utf8CutLen cuts at a character boundary at most keyRoom bytes long.
        folded.resize(Utf8CutLen(folded, p.keyRoom));
        while (!folded.empty() && folded.back() == ' ') folded.pop_back();
        if (folded.empty()) return;
        original.clear();  // a cut key shows its folded form
    }
    size_t shown = 0;
    // With folded 8 bytes and original 9, the spelling is kept when keyRoom is 18 or more (8 + 1 +
    // 9); with keyRoom 16 only the folded form is stored.
    if (original != folded && folded.size() + 1 + original.size() <= p.keyRoom) shown = original.size();
    // For the inverse prefix each part is reversed by characters on its own, keeping folded, end
    // character, spelling in that order.
    auto stored = [&](bool reversed) {
        std::string f = folded, o = original.substr(0, shown);
        if (reversed) {
            Utf8Reverse(f.data(), f.size());
            Utf8Reverse(o.data(), o.size());
        }
        return shown ? f + char(kUtf8KeyEnd) + o : f;
    };
    if (p.inverse >= 0) {
        PrefixRt &q = prefixes_[size_t(p.inverse)];
        collBytes_ += coll_[size_t(q.number - 1)].Add(stored(true), doc);
    }
    collBytes_ += coll_[size_t(p.number - 1)].Add(stored(false), doc);
}

// Makes the document record of one record and hands it to the document file.
void Builder::BuildRecord(Member &m, const std::vector<std::string> &values, const Where &where) {
    // Every number in the record is stored in the database's byte order; scratch_ is reused for
    // each record.
    const ByteOrder o = d_.order;
    DocRec rec;
    std::string &b = scratch_;
    b.clear();
    auto put16 = [&](uint16_t v) {
        uint8_t t[2];
        Store16(t, v, o);
        b.append(reinterpret_cast<char *>(t), 2);
    };
    auto put32 = [&](uint32_t v) {
        uint8_t t[4];
        Store32(t, v, o);
        b.append(reinterpret_cast<char *>(t), 4);
    };
    size_t highest = 0;
    // highest is one past the last non-empty field, so trailing empty fields are not stored:
    // values "a", "", "b", "" give 3.
    for (size_t i = 0; i < values.size(); ++i)
        if (!values[i].empty()) highest = i + 1;
    // Versions 2 and 3 store the field number as one byte, i + 1, so at most 255 fields.
    if (d_.recordVersion > 1 && highest > 255) Throw(where + ": field 256 cannot be stored in record versions 2 and 3");
    if (d_.recordVersion == 1) {
        // Texts first, then the field directory at fieldArea.
        std::vector<std::pair<size_t, size_t>> dir(highest);
        // Each non-empty field is stored as a FIELDLEN-byte length and its text; empty fields keep
        // a zero directory entry.
        for (size_t i = 0; i < highest; ++i) {
            if (values[i].empty()) continue;
            size_t start = b.size();
            const size_t n = size_t(d_.fieldLen);
            auto lenBytes = [&](size_t len) {
                uint8_t t[16] = {};
                if (n == 1) t[0] = uint8_t(len);
                else if (n == 2) Store16(t, uint16_t(len), o);
                else if (n == 3) Store24(t, uint32_t(len), o);
                else if (n >= 4) Store32(t, uint32_t(len), o);
                b.append(reinterpret_cast<char *>(t), n);
            };
            // The formatted display drops FIELDLEN characters after each
            // line end as well, so continuation lines carry blanks there.
            std::string text;
            for (char c : values[i]) {
                text.push_back(c);
                // With FIELDLEN 2, "a\rb" becomes "a\r  b", and the stored length is 5.
                if (c == '\r') text.append(n, ' ');
            }
            lenBytes(text.size());
            b += text;
            // The offset counts from the record's start and includes the length bytes.
            dir[i] = {start, b.size() - start};
        }
        // fieldArea is where the directory begins: a 16-bit field count, then one entry for each
        // field up to highest.
        rec.fieldArea = uint32_t(b.size());
        put16(uint16_t(highest));
        for (auto &[off, len] : dir) {
            // Record version 1 stores offsets and lengths in 16 bits, so a field ending past 65535
            // bytes is refused.
            if (off > 0xFFFF || len > 0xFFFF) Throw(where + ": the document is too long for record version 1");
            uint8_t e[kDirV1EntryBytes];
            EncodeDirEntryV1(e, uint16_t(off), uint16_t(len), o);
            b.append(reinterpret_cast<char *>(e), sizeof e);
        }
    } else if (d_.recordVersion == 2) {
        // Each field is its number byte, its value and a NUL; fieldArea is the whole record,
        // capped at 32 bits.
        for (size_t i = 0; i < highest; ++i) {
            if (values[i].empty()) continue;
            b.push_back(char(i + 1));
            b += values[i];
            b.push_back('\0');
        }
        rec.fieldArea = uint32_t(std::min<size_t>(b.size(), 0xFFFFFFFF));
    } else {
        // Directory (plain), then the data area.
        put16(0);
        for (size_t i = 0; i < highest; ++i) {
            if (values[i].empty()) continue;
            b.push_back(char(i + 1));
            put32(uint32_t(values[i].size() + 1));
        }
        b.push_back('\0');
        uint16_t h = uint16_t(b.size() - kDirV3LenBytes);
        if (b.size() - kDirV3LenBytes > 0xFFFF) Throw(where + ": field directory too long");
        Store16(reinterpret_cast<uint8_t *>(&b[0]), h, o);
        // dirLen covers the whole directory, its length field and final NUL included; the data
        // follow it.
        rec.dirLen = uint32_t(b.size());
        for (size_t i = 0; i < highest; ++i) {
            if (values[i].empty()) continue;
            b += values[i];
            b.push_back('\0');
        }
    }
    const uint64_t size = b.size();
    // The record, formatOverhead_ and 16 more bytes must all fit within showLimit_.
    if (size + formatOverhead_ + 16 > showLimit_)
        Throw(where + ": the document takes " + std::to_string(size) + " bytes, with the formatting overhead of " +
              std::to_string(formatOverhead_) + " more than the " + std::to_string(showLimit_) +
              " bytes a document may have in record version " + std::to_string(d_.recordVersion));
    rec.len = uint32_t(size);
    // In version 3, fieldArea is the size of the data area after the directory.
    if (d_.recordVersion == 3) rec.fieldArea = rec.len - rec.dirLen;
    m.maxDocSize = std::max(m.maxDocSize, rec.len);
    AddDocument(b, rec);
    // The count rises only after the record is handed over, so a throw above leaves the member's
    // count unchanged.
    ++m.docCount;
}

}  // namespace rt::build
