// iso_codes_test.cc - the ISO code lists of Debian's iso-codes package (every
// entry of /usr/share/iso-codes/json/iso_*.json, names in many scripts and
// all the accents of the world's place names, emoji flags) built the way a
// new user would, with the description that --auto derives: no character
// lost, every name found by each of its words typed with and without its
// accents, and the index showing the original spellings.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build.h"
#include "retrieval/retrieval.h"
#include "support/fixture_db.h"
#include "unicode/fold.h"
#include "unicode/utf8_text.h"
#include "unicode/words.h"

namespace rt {
namespace {

const char *kIsoDir = "/usr/share/iso-codes/json";

using Entry = std::vector<std::pair<std::string, std::string>>;

// The JSON of one list file: {"LIST": [{"key": "value", ...}, ...]} with
// string values only, read by a parser of its own (not the builder's).
class ListReader {
public:
    explicit ListReader(std::string text) : s_(std::move(text)) {}
    bool Read(std::vector<Entry> *entries) {
        if (!Eat('{')) return false;
        std::string list;
        if (!String(&list) || !Eat(':') || !Eat('[')) return false;
        if (Eat(']')) return Eat('}');
        do {
            Entry e;
            if (!Eat('{')) return false;
            if (!Eat('}')) {
                do {
                    std::string k, v;
                    if (!String(&k) || !Eat(':') || !String(&v)) return false;
                    e.emplace_back(k, v);
                } while (Eat(','));
                if (!Eat('}')) return false;
            }
            entries->push_back(std::move(e));
        } while (Eat(','));
        return Eat(']') && Eat('}');
    }

private:
    void Blanks() {
        while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
    }
    bool Eat(char c) {
        Blanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool Hex4(uint32_t *v) {
        if (i_ + 4 > s_.size()) return false;
        *v = uint32_t(std::stoul(s_.substr(i_, 4), nullptr, 16));
        i_ += 4;
        return true;
    }
    bool String(std::string *out) {
        if (!Eat('"')) return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return false;
            c = s_[i_++];
            const char *from = "\"\\/bfnrt", *to = "\"\\/\b\f\n\r\t";
            if (const char *p = std::strchr(from, c); p && c) {
                out->push_back(to[p - from]);
                continue;
            }
            uint32_t u, low;
            if (c != 'u' || !Hex4(&u)) return false;
            if (u >= 0xD800 && u < 0xDC00) {
                if (!Eat('\\') || i_ >= s_.size() || s_[i_++] != 'u' || !Hex4(&low)) return false;
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            }
            Utf8Append(u, out);
        }
        return i_++ < s_.size();
    }
    std::string s_;
    size_t i_ = 0;
};

std::string JsonString(const std::string &v) {
    std::string o = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') o.push_back('\\');
        if (c == '\n') {
            o += "\\n";
            continue;
        }
        o.push_back(c);
    }
    return o + "\"";
}

uint32_t Call(uint16_t op, ParmStruct *b) { return RTFunction(RT_SERVICE_RETRIEVAL, op, b); }

// The fields of document `doc` as stored (unformatted: field number,
// 32-bit length, text with a carriage return and a zero byte, padding to an
// even length).
std::map<uint16_t, std::string> StoredFields(uint32_t doc, std::vector<char> &buf) {
    ParmStruct b{};
    b.ptr[3] = buf.data();
    b.ul[0] = 0;
    b.ul[1] = doc;
    b.ul[3] = uint32_t(buf.size());
    b.ul[4] = 0;
    b.ul[5] = uint32_t(buf.size() - 1);
    std::map<uint16_t, std::string> fields;
    if (Call(CmdShowUnformatted, &b) != 0) return fields;
    const char *p = buf.data();
    const char *end = p + b.ul[3];
    while (p + 6 <= end) {
        uint16_t f;
        uint32_t len;
        std::memcpy(&f, p, 2);
        if (f == 0) break;
        std::memcpy(&len, p + 2, 4);
        p += 6;
        if (p + len > end) break;
        // The text, a carriage return, a zero byte.
        std::string text(p, strnlen(p, len));
        if (!text.empty() && text.back() == '\r') text.pop_back();
        fields[f] = text;
        p += len + (len & 1);
    }
    return fields;
}

TEST(IsoCodes, NothingLostEveryNameFoundAsTyped) {
    // Every list, turned into JSON Lines with a field naming its list.
    std::vector<std::string> files;
    if (DIR *d = opendir(kIsoDir)) {
        while (dirent *e = readdir(d))
            if (std::strncmp(e->d_name, "iso_", 4) == 0 && std::strstr(e->d_name, ".json")) files.push_back(e->d_name);
        closedir(d);
    }
    ASSERT_FALSE(files.empty()) << "the iso-codes package is not installed (" << kIsoDir << ")";
    std::sort(files.begin(), files.end());
    std::vector<Entry> records;
    std::string jsonl;
    for (const auto &f : files) {
        std::ifstream in(std::string(kIsoDir) + "/" + f);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<Entry> entries;
        ASSERT_TRUE(ListReader(text.str()).Read(&entries)) << f;
        for (auto &e : entries) {
            e.insert(e.begin(), {"list", f.substr(0, f.size() - 5)});
            std::string line = "{";
            for (const auto &[k, v] : e) line += (line.size() > 1 ? "," : "") + JsonString(k) + ":" + JsonString(v);
            jsonl += line + "}\n";
            records.push_back(std::move(e));
        }
    }
    EXPECT_GE(records.size(), 14000u);

    test::TempFolder folder;
    const std::string input = folder.Write("iso.jsonl", jsonl);
    build::BuildDesc desc;
    std::string error;
    ASSERT_TRUE(build::DeriveBuildDesc({input}, folder.File("iso"), &desc, &error)) << error;
    EXPECT_EQ(desc.charSet, build::CharSet::Utf8);
    auto db = test::MakeFixtureDbFrom(desc);
    ASSERT_TRUE(db->ok()) << db->error;
    EXPECT_EQ(db->report.replacedChars, 0u);
    std::map<std::string, uint16_t> fieldNumber;
    std::string namePrefix;
    for (size_t i = 0; i < db->desc.fields.size(); ++i) fieldNumber[db->desc.fields[i].source] = uint16_t(i + 1);
    for (const auto &p : db->desc.prefixes)
        if (p.sources == std::vector<std::string>{"name"}) namePrefix = p.name;
    ASSERT_FALSE(namePrefix.empty());

    test::ScopedChdir here(db->dir);
    ParmStruct init{};
    init.ptr[0] = const_cast<char *>(db->name.c_str());
    init.us[0] = 1;
    ASSERT_EQ(Call(CmdInit, &init), 0u) << init.us[0];
    ParmStruct same{};
    ASSERT_EQ(Call(CmdEnableDBChars, &same), 0u);

    // 0 characters lost: every value of every record as stored.
    std::vector<char> buf(1 << 16);
    size_t lost = 0;
    for (uint32_t doc = 0; doc < records.size(); ++doc) {
        std::map<uint16_t, std::string> want;
        for (const auto &[k, v] : records[doc])
            if (!v.empty()) want[fieldNumber.at(k)] = v;
        const auto got = StoredFields(doc, buf);
        if (got != want && ++lost <= 5) {
            std::string g, w;
            for (const auto &[f, v] : got) g += std::to_string(f) + "=" + v + " ";
            for (const auto &[f, v] : want) w += std::to_string(f) + "=" + v + " ";
            ADD_FAILURE() << "record " << doc << ": stored " << g << "; in the list " << w;
        }
    }
    EXPECT_EQ(lost, 0u);

    // Every word of every name, as typed and without its accents: the
    // search finds exactly the records whose names hold a word that folds
    // alike.
    std::map<std::string, std::set<uint32_t>> byFolded;
    std::set<std::string> spellings;
    for (uint32_t doc = 0; doc < records.size(); ++doc)
        for (const auto &[k, v] : records[doc]) {
            if (k != "name") continue;
            for (auto [at, n] : Utf8Words(v)) {
                const std::string w = v.substr(at, n);
                byFolded[Folded(w)].insert(doc);
                spellings.insert(w);
            }
        }
    EXPECT_GT(spellings.size(), 10000u);
    size_t wrong = 0;
    auto expectHits = [&](const std::string &typed, size_t want) {
        ParmStruct b{};
        b.ptr[0] = const_cast<char *>(typed.c_str());
        b.ptr[1] = const_cast<char *>(namePrefix.c_str());
        Call(CmdFindPfx, &b);
        if ((b.us[0] != 0 || b.ul[1] != want) && ++wrong <= 10)
            ADD_FAILURE() << typed << ": " << b.ul[1] << " hits (code " << b.us[0] << "), expected " << want;
        ParmStruct del{};
        Call(CmdDeleteAll, &del);
    };
    for (const auto &w : spellings) {
        const size_t want = byFolded[Folded(w)].size();
        expectHits(w, want);
        std::string plain;
        for (size_t i = 0; i < w.size();) {
            uint32_t cp = 0;
            const size_t n = Utf8Decode(w, i, &cp);
            AccentFree(cp, &plain);
            i += n ? n : 1;
        }
        if (plain != w) expectHits(plain, want);
    }
    EXPECT_EQ(wrong, 0u);

    // Index browsing shows every spelling as it was written.
    ParmStruct d0{};
    std::string expr = namePrefix + "=*";
    d0.ptr[0] = const_cast<char *>(expr.c_str());
    ASSERT_EQ(Call(CmdDisplay0, &d0), 0u) << d0.us[0];
    const uint32_t lines = d0.ul[4];
    std::set<std::string> shown;
    std::vector<char> list(1 << 20);
    for (uint32_t first = 0; first < lines; first += 1000) {
        ParmStruct b{};
        b.ptr[0] = list.data();
        b.ptr[1] = const_cast<char *>(namePrefix.c_str());
        b.ul[1] = first;
        b.ul[2] = std::min(lines, first + 1000) - 1;
        ASSERT_EQ(Call(CmdDispAbsEntries, &b), 0u) << b.us[0];
        for (const char *p = list.data(); *p; p += std::strlen(p) + 5) shown.insert(p);
    }
    // Every line shows one of the spellings that fold to its key (the folded
    // form only where a spelling does not fit beside it: 56 bytes in all),
    // and every folded word has its line.
    std::map<std::string, std::string> lineOf;
    for (const auto &s : shown) lineOf[Folded(s)] = s;
    size_t missing = 0;
    for (const auto &w : spellings) {
        const std::string f = Folded(w);
        auto it = lineOf.find(f);
        const bool ok = it != lineOf.end() && (spellings.count(it->second) || it->second == f);
        if (!ok && ++missing <= 5) ADD_FAILURE() << "no line shows a spelling of " << w;
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(shown.size(), lineOf.size());  // one line per folded key
    EXPECT_TRUE(shown.count("Bāmyān"));
    EXPECT_TRUE(shown.count("Şanlıurfa"));

    ParmStruct exit{};
    Call(CmdExit, &exit);
}

}  // namespace
}  // namespace rt
