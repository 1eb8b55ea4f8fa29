// keycut.cc - cutting field values into index keys; see keycut.h.
#include "storage/keycut.h"

#include <cstdlib>

#include "platform/profile.h"
#include "storage/gdata.h"
#include "unicode/words.h"

namespace rt {

// A byte is marked upper-case when it is the capital of some other byte. If caps[0xE9] is 0xC9,
// both 0xE9 and 0xC9 become word characters.
void MakeWordChars(const uint8_t caps[256], const uint8_t cmpTab[512], bool wordChar[256]) {
    bool isUpper[256] = {};
    for (int c = 0; c < 256; ++c)
        if (caps[c] != c) isUpper[caps[c]] = true;
    for (int c = 0; c < 256; ++c) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // At 0x80 and above, a byte counts as a letter when it has a different capital, is some
        // byte's capital, or has a nonzero second weight in its collation pair.
        bool letter8 = c >= 0x80 && (caps[c] != c || isUpper[c] || cmpTab[2 * c + 1] != 0);
        wordChar[c] = alnum || letter8;
    }
}

namespace {

// Strips blanks and tabs at both ends, but not line ends.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

void CutKeys(std::string_view value, const CutRule &rule, const bool wordChar[256], std::vector<CutKey> *keys) {
    keys->clear();
    switch (rule.cut) {
    case KeyCut::Whole: {
        std::string_view t = Trim(value);
        // A value made only of blanks and tabs yields no key.
        if (t.empty()) break;
        std::string k(t);
        // Carriage returns inside the value become blanks; other bytes are kept as they are.
        for (char &c : k)
            if (c == '\r') c = ' ';
        // start is the offset of the trimmed text within value, found by pointer difference.
        keys->push_back({std::move(k), size_t(t.data() - value.data())});
        break;
    }
    case KeyCut::Words: {
        if (rule.utf8) {
            // In UTF-8 mode the word boundaries come from Utf8Words, and wordChar is not
            // consulted.
            for (auto [at, len] : Utf8Words(value, wordChar)) keys->push_back({std::string(value.substr(at, len)), at});
            break;
        }
        // Alternately skips non-word bytes and takes a run of word bytes. "ab, cd" gives "ab" at 0
        // and "cd" at 4.
        size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && !wordChar[uint8_t(value[i])]) ++i;
            size_t b = i;
            while (i < value.size() && wordChar[uint8_t(value[i])]) ++i;
            if (i > b) keys->push_back({std::string(value.substr(b, i - b)), b});
        }
        break;
    }
    case KeyCut::Items: {
        size_t i = 0;
        // Looping while i <= size also visits the piece after a final separator; an empty piece is
        // then dropped. With ',' the value "a,,b" gives "a" at 0 and "b" at 3.
        while (i <= value.size()) {
            size_t e = i;
            while (e < value.size() && value[e] != rule.separator && value[e] != '\r') ++e;
            std::string_view item = Trim(value.substr(i, e - i));
            if (!item.empty()) keys->push_back({std::string(item), size_t(item.data() - value.data())});
            i = e + 1;
        }
        break;
    }
    }
}

CutRule DefaultCutRule(bool fullText) {
    CutRule r;
    r.cut = fullText ? KeyCut::Words : KeyCut::Whole;
    return r;
}

std::string CutRuleText(const CutRule &rule) {
    switch (rule.cut) {
    case KeyCut::Words: return "words";
    // The separator is written as its unsigned byte value in decimal, so ';' becomes "items,59".
    case KeyCut::Items: return "items," + std::to_string(unsigned(uint8_t(rule.separator)));
    case KeyCut::Whole: break;
    }
    return "whole";
}

// *rule is written only on success; anything not recognised leaves it unchanged.
bool ParseCutRuleText(std::string_view text, CutRule *rule) {
    text = Trim(text);
    CutRule r;
    if (text == "words") r.cut = KeyCut::Words;
    else if (text == "whole") r.cut = KeyCut::Whole;
    else if (text.substr(0, 6) == "items,") {
        std::string n(Trim(text.substr(6)));
        // The number must be one to three decimal digits in 1..255, so "items,0", "items,256" and
        // "items,-1" all fail.
        if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos) return false;
        int v = std::atoi(n.c_str());
        if (v < 1 || v > 255) return false;
        r.cut = KeyCut::Items;
        r.separator = char(uint8_t(v));
    } else {
        return false;
    }
    *rule = r;
    return true;
}

// Each byte of the map covers characters b*8 to b*8+7, with character b*8+i in bit i, written as
// two upper-case hex digits with the high digit first. If 0x30..0x37 are all word characters, byte
// 6 is "FF".
std::string WordCharsText(const bool wordChar[256]) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int b = 0; b < 32; ++b) {
        unsigned v = 0;
        for (int i = 0; i < 8; ++i)
            if (wordChar[b * 8 + i]) v |= 1u << i;
        s.push_back(hex[v >> 4]);
        s.push_back(hex[v & 15]);
    }
    return s;
}

bool ParseWordCharsText(std::string_view text, bool wordChar[256]) {
    text = Trim(text);
    if (text.size() != 64) return false;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Decodes into a local map first, so bad input leaves wordChar unchanged.
    bool out[256];
    for (int b = 0; b < 32; ++b) {
        int hi = digit(text[size_t(2 * b)]), lo = digit(text[size_t(2 * b + 1)]);
        if (hi < 0 || lo < 0) return false;
        unsigned v = unsigned(hi * 16 + lo);
        for (int i = 0; i < 8; ++i) out[b * 8 + i] = (v >> i) & 1u;
    }
    for (int c = 0; c < 256; ++c) wordChar[c] = out[c];
    return true;
}

// --- The open database ---

void ScanKeyCuts(const char *iniPath) {
    // Dereferences lpGData, so it may only be called once the database's global data exists.
    GData *g = lpGData;
    char buf[256];
    for (int i = 0; i < g->prefixCount && i < kMaxPrefixes; ++i) {
        const PrefixDef &p = g->prefixes[i];
        // Every prefix gets its default first, so the prefixes skipped below, and those with a bad
        // entry, keep it.
        g->cutRules[i] = DefaultCutRule(p.fullText != 0);
        if (!p.inIndex || p.group != 0) continue;  // the builder writes one index group
        // The INI key counts prefixes from 1: p.number 0 is read as "P1".
        std::string key = "P" + std::to_string(p.number + 1);
        GetPrivateProfileString(kKeyCutSection, key.c_str(), "", buf, sizeof buf, iniPath);
        CutRule r;
        if (buf[0] && ParseCutRuleText(buf, &r)) g->cutRules[i] = r;
    }
    GetPrivateProfileString(kKeyCutSection, "WORDCHARS", "", buf, sizeof buf, iniPath);
    // The map counts as given only when the entry is present and parses; otherwise DbWordChars
    // derives it from the tables.
    g->wordCharsGiven = buf[0] && ParseWordCharsText(buf, g->wordChars);
}

// Without an open database, or for a prefix out of range, a default CutRule (whole) is returned.
// The utf8 flag is taken from the database on every call rather than stored.
CutRule DbCutRule(int prefix) {
    const GData *g = lpGData;
    if (!g || prefix < 0 || prefix >= g->prefixCount) return CutRule{};
    CutRule r = g->cutRules[prefix];
    r.utf8 = DbIsUtf8();
    return r;
}

void DbWordChars(bool wordChar[256]) {
    const GData *g = lpGData;
    if (g && g->wordCharsGiven) {
        for (int c = 0; c < 256; ++c) wordChar[c] = g->wordChars[c];
        return;
    }
    MakeWordChars(CapsTab, CmpTab, wordChar);
}

}  // namespace rt
