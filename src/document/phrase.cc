// phrase.cc - checking phrase candidates against the stored text; see phrase.h.
#include "document/phrase.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "document/address.h"
#include "document/record.h"
#include "query/evaluate.h"
#include "storage/bufslot.h"
#include "storage/collate.h"
#include "storage/gdata.h"
#include "unicode/fold.h"

namespace rt {

namespace {

// The collation form of a word: what the index compares (in a UTF-8
// database its folded form, unicode/fold.h).
std::string CompareForm(std::string_view w) {
    if (DbIsUtf8()) return Folded(w);
    char buf[kCollateArea];
    size_t n = Char2DblChar(CmpTab, buf, sizeof buf, w.data(), w.size());
    return std::string(buf, n);
}

// A typed word, folded, one entry per byte: the byte, or kOne for `?` (one
// character), kAny for `*` (any characters).
constexpr int kOne = -1, kAny = -2;
using Pattern = std::vector<int>;

// Wildcard matching with one point to return to (the last `*`), so a word
// full of `*` costs at most its length times the word's.
bool Matches(const Pattern &p, const std::string &word) {
    size_t pi = 0, wi = 0, starP = SIZE_MAX, starW = 0;
    while (wi < word.size()) {
        if (pi < p.size() && (p[pi] == kOne || p[pi] == uint8_t(word[wi]))) {
            ++pi;
            ++wi;
        } else if (pi < p.size() && p[pi] == kAny) {
            starP = pi++;
            starW = wi;
        } else if (starP != SIZE_MAX) {
            pi = starP + 1;
            wi = ++starW;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == kAny) ++pi;
    return pi == p.size();
}

Pattern MakePattern(std::string_view w, char trunc, char single) {
    Pattern p;
    size_t b = 0;
    for (size_t i = 0; i <= w.size(); ++i) {
        if (i < w.size() && w[i] != trunc && w[i] != single) continue;
        for (char c : CompareForm(w.substr(b, i - b))) p.push_back(uint8_t(c));
        if (i < w.size()) p.push_back(w[i] == trunc ? kAny : kOne);
        b = i + 1;
    }
    return p;
}

// Whether the words of one field value hold the patterns side by side.
bool HoldsPhrase(std::string_view value, const std::vector<Pattern> &pats, const CutRule &cut, const bool wc[256],
                 std::vector<CutKey> *keys, std::vector<std::string> *folded) {
    CutKeys(value, cut, wc, keys);
    if (keys->size() < pats.size()) return false;
    folded->clear();
    for (const auto &k : *keys) folded->push_back(CompareForm(k.text));
    for (size_t s = 0; s + pats.size() <= folded->size(); ++s) {
        size_t i = 0;
        while (i < pats.size() && Matches(pats[i], (*folded)[s + i])) ++i;
        if (i == pats.size()) return true;
    }
    return false;
}

}  // namespace

int FilterPhrase(ClientData *dt, const PhraseSpec &phrase, int32_t *set) {
    GData *g = lpGData;
    if (!g || *set == kSetNone || *set == kSetErr || phrase.words.size() < 2) return 0;
    if (*set == kSetAll) {
        int32_t slot = -1;
        if (int rc = InitBuf(dt, g->bitSetBytes, &slot)) return rc;
        uint8_t *b = BufPtr(dt, slot);
        std::memset(b, 0, g->bitSetBytes);
        for (uint32_t d = 0; d < g->docCount; ++d) b[d / 8] |= uint8_t(0x80 >> (d % 8));
        *set = slot;
    }
    uint8_t *bits = BufPtr(dt, *set);
    if (!bits) return RT_MemShort;
    std::vector<Pattern> pats;
    for (const auto &w : phrase.words) pats.push_back(MakePattern(w, phrase.trunc, phrase.single));
    bool wc[256];
    DbWordChars(wc);
    std::vector<CutKey> keys;
    std::vector<std::string> folded;
    uint32_t kept = 0;
    for (uint32_t d = 0; d < g->docCount; ++d) {
        uint8_t &byte = bits[d / 8];
        const uint8_t mask = uint8_t(0x80 >> (d % 8));
        if (!(byte & mask)) {
            if (mask == 0x80 && byte == 0) d += 7;  // a whole empty byte
            continue;
        }
        DocRef ref;
        int rc = LookupRef(d, &ref);
        if (rc == 0) rc = LoadFieldList(ref);
        g->fieldListDoc = rc == 0 ? d : kNoDoc;
        if (rc) return rc;
        const std::string_view list = FieldListBytes();
        bool found = false;
        size_t pos = 0;
        while (!found && pos + 6 <= list.size()) {
            uint16_t num;
            uint32_t len;
            std::memcpy(&num, list.data() + pos, 2);
            std::memcpy(&len, list.data() + pos + 2, 4);
            if (num == 0 || len > list.size() - pos - 6) break;
            std::string_view text = list.substr(pos + 6, len);
            while (!text.empty() && (text.back() == '\r' || text.back() == 0)) text.remove_suffix(1);
            bool wanted = phrase.fields.empty();
            for (int f : phrase.fields) wanted |= f == num;
            if (wanted) found = HoldsPhrase(text, pats, phrase.cut, wc, &keys, &folded);
            pos += 6 + len + (len & 1);
        }
        if (found) ++kept;
        else byte = uint8_t(byte & ~mask);
    }
    if (kept == 0) {
        ReleaseBuf(dt, *set);
        *set = kSetNone;
    }
    return 0;
}

}  // namespace rt
