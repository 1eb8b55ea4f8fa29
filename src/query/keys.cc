// keys.cc - key preparation for the index search (see keys.h).
#include "query/keys.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "query/query_facts.h"
#include "query/scanner.h"
#include "retrieval/retrieval.h"
#include "storage/gdata.h"
#include "unicode/fold.h"

namespace rt {

namespace {

void RemoveQuotes(char *s) {
    char *d = s;
    for (char *p = s; *p; ++p)
        if (*p != '"') *d++ = *p;
    *d = 0;
}

bool IsTrunc(char c) { return c && std::strchr(QfWord(kQfAll), c); }
bool IsSingle(char c) { return c && std::strchr(QfWord(kQfSingle), c); }

bool HasTrunc(const char *s) {
    for (; *s; ++s)
        if (IsTrunc(*s)) return true;
    return false;
}
bool HasSingle(const char *s) {
    for (; *s; ++s)
        if (IsSingle(*s)) return true;
    return false;
}

void Append(char *s, char c) {
    size_t n = std::strlen(s);
    if (n + 1 < kKeyArea) {
        s[n] = c;
        s[n + 1] = 0;
    }
}

// Converts the value in key area `key` into its stored form in place: blanks
// stripped, then the plug-in's FormatInput on a copy (plug-ins may write into
// their source) into the conversion buffer. Nothing happens without a
// conversion or for an empty value.
int ConvertValue(const ConvertElement *conv, char *key) {
    if (conv == nullptr) return 0;
    char *out = GetConvertBuffer();
    if (out == nullptr || conv->FormatInput == nullptr) return 0;
    ScanOffBlanks(key);
    if (key[0] == 0) return 0;
    char source[kKeyArea];
    std::snprintf(source, sizeof source, "%s", key);
    out[0] = 0;
    if (conv->FormatInput(source, out, kConvertBufferSize) != 0) return RT_IndexInputConv;
    size_t n = strnlen(out, kConvertBufferSize);
    // The relation rules add up to two bytes; a longer stored form cannot be
    // an index key anyway.
    if (n > kMaxKeyLen) return RT_IndexInputConv;
    std::memcpy(key, out, n);
    key[n] = 0;
    return 0;
}

// In a UTF-8 database a text key is folded as the builder folded the stored
// keys; truncation and wildcard characters stay as typed. False when the
// folded key no longer fits the key area.
bool FoldTypedKey(char *key) {
    if (key[0] == 0) return true;
    std::string keep = std::string(QfWord(kQfAll)) + QfWord(kQfSingle);
    std::string folded;
    FoldKey(key, &folded, keep);
    if (folded.size() > kMaxKeyLen) return false;
    std::memcpy(key, folded.data(), folded.size());
    key[folded.size()] = 0;
    return true;
}

}  // namespace

bool HasWildcard(const char *key, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i)
        if (key[i] != '"' && IsSingle(key[i])) return true;
    return false;
}

const ConvertElement *InputConversion(int prefix) {
    const ConvertElement *el = GetConvertElementForIndex(prefix);
    if (el == nullptr || el->FormatInput == nullptr || GetConvertBuffer() == nullptr) return nullptr;
    return el;
}

int ProcessKeys(ClientData *dt, uint32_t relation, uint16_t *trunc, const ConvertElement *conv) {
    SearchState &st = dt->search;
    char *k1 = st.key1;
    char *k2 = st.key2;
    k1[kKeyArea - 1] = 0;
    k2[kKeyArea - 1] = 0;
    RemoveQuotes(k1);
    RemoveQuotes(k2);
    st.rangeFlag = 1;
    *trunc = TruncNone;
    if (conv != nullptr && (conv->FormatInput == nullptr || GetConvertBuffer() == nullptr)) conv = nullptr;
    if (relation > RelGreater) return P_WhatRelation;
    // The relation rules below add at most two bytes to a key.
    if (std::strlen(k1) > kMaxKeyLen || std::strlen(k2) > kMaxKeyLen) return P_ErrInExpr;
    // Typed values (a conversion plug-in) are the plug-in's business.
    if (DbIsUtf8() && conv == nullptr && (!FoldTypedKey(k1) || !FoldTypedKey(k2))) return P_ErrInExpr;

    switch (relation) {
        case RelLessEq:
        case RelLess: {
            if (k2[0]) return P_WrongChar;
            std::strcpy(k2, k1);
            k1[0] = kSmallestKey;
            k1[1] = 0;
            if (HasTrunc(k2) || HasSingle(k2)) return P_WrongChar;
            if (k2[0] == 0) return P_ErrInExpr;
            if (int rc = ConvertValue(conv, k2); rc != 0) return rc;
            size_t n = std::strlen(k2);
            if (n == 0) return P_ErrInExpr;
            if (relation == RelLess) {
                k2[n - 1] = static_cast<char>(static_cast<unsigned char>(k2[n - 1]) - 1);
                Append(k2, kRangeEnd);
            }
            return 0;
        }
        case RelGreaterEq:
        case RelGreater:
            if (k2[0]) return P_WrongChar;
            k2[0] = kRangeEnd;
            k2[1] = 0;
            if (HasTrunc(k1) || HasSingle(k1)) return P_WrongChar;
            if (int rc = ConvertValue(conv, k1); rc != 0) return rc;
            if (relation == RelGreater) Append(k1, kSmallestKey);
            return 0;
        default:
            break;
    }

    if (k2[0]) {  // a range
        if (HasSingle(k1) || HasSingle(k2)) return P_WrongChar;
        for (char *p = k1; *p; ++p)
            if (IsTrunc(*p)) {
                *p = 0;
                break;
            }
        char *mark = k2;
        while (*mark && !IsTrunc(*mark)) ++mark;
        if (conv == nullptr) {
            if (*mark) *mark = kRangeEnd;
            return 0;
        }
        // Typed values: the part before the mark is converted, the mark
        // follows the stored form.
        const bool marked = *mark != 0;
        *mark = 0;
        if (int rc = ConvertValue(conv, k1); rc != 0) return rc;
        if (int rc = ConvertValue(conv, k2); rc != 0) return rc;
        if (marked) Append(k2, kRangeEnd);
        return 0;
    }

    size_t n = std::strlen(k1);
    int count = 0;
    size_t first = 0;
    for (size_t i = 0; i < n; ++i)
        if (IsTrunc(k1[i])) {
            if (count == 0) first = i;
            ++count;
        }
    if (count == 0) {
        st.rangeFlag = 0;
        // A key with a wildcard is a pattern for the stored forms.
        return HasSingle(k1) ? 0 : ConvertValue(conv, k1);
    }
    if (HasSingle(k1)) return P_WrongChar;
    uint16_t kind;
    if (count == 1)
        kind = first == n - 1 ? TruncRight : (first == 0 ? TruncLeft : TruncInner);
    else if (count == 2 && IsTrunc(k1[0]) && IsTrunc(k1[n - 1]))
        kind = TruncBoth;
    else
        return P_WrongChar;

    switch (kind) {
        case TruncRight:
            k1[first] = 0;
            if (int rc = ConvertValue(conv, k1); rc != 0) return rc;
            std::strcpy(k2, k1);
            Append(k2, kRangeEnd);
            break;
        case TruncLeft:
            std::memmove(k1, k1 + 1, n);  // with the terminating zero
            k2[0] = kRangeEnd;
            std::strcpy(k2 + 1, k1);
            break;
        case TruncBoth:
            k1[n - 1] = 0;
            std::memmove(k1, k1 + 1, n - 1);
            k2[0] = 0;
            break;
        case TruncInner:
            std::strcpy(k2, k1 + first + 1);
            k1[first] = 0;
            break;
    }
    *trunc = kind;
    return 0;
}

}  // namespace rt
