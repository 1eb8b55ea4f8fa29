// plain_find.cc - the public functions of the plain query syntax
// (retrieval/plain.h): the typed text is converted from UTF-8, read by
// query/plain, and evaluated term by term through the query language; the
// sets are combined here and phrases are checked against the stored text
// (document/phrase). The result becomes a numbered search step like that of
// CmdFind.
#include "retrieval/plain.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document/phrase.h"
#include "query/evaluate.h"
#include "query/plain.h"
#include "query/query_facts.h"
#include "query/scanner.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "retrieval/utf8.h"
#include "storage/client.h"
#include "storage/gdata.h"

namespace rt {

namespace {

// Copies s into dst; a text too long for it ends with "..." (a long list of
// fields must not look complete).
void Copy(char *dst, size_t size, const std::string &s) {
    if (!dst || size == 0) return;
    constexpr std::string_view kCut = "...";
    size_t n = s.size();
    // Worked example: size 8 and a 10-byte text give size-1 = 7, which is at least 3, so the text
    // is cut: n = 4 and the output is "abcd..." plus its zero byte. With size 3, the "..." does
    // not fit, so the output is just "ab".
    const bool cut = n > size - 1 && size - 1 >= kCut.size();
    if (n > size - 1) n = cut ? size - 1 - kCut.size() : size - 1;
    // Never cut a UTF-8 character in half.
    while (n > 0 && n < s.size() && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
    // If the cut moves n back by one or two bytes, the "..." follows directly after the copied
    // bytes. The total length stays within size-1.
    std::memcpy(dst, s.data(), n);
    if (cut) {
        std::memcpy(dst + n, kCut.data(), kCut.size());
        n += kCut.size();
    }
    dst[n] = 0;
}

// Leaves room for three output bytes per input byte plus a zero byte. The result keeps the
// converted length, but never more than size-1 bytes.
std::string ToUtf8(const std::string &db) {
    std::string out(db.size() * 3 + 1, '\0');
    size_t n = RTCharSetToUtf8(DBCharType, db.data(), db.size(), out.data(), out.size());
    out.resize(n < out.size() ? n : out.size() - 1);
    return out;
}

// Returns the code it stored, so callers can return it directly. The message and hint are cut to
// fit their fields.
uint16_t Answer(RTPlainAnswer *a, const PlainError &e) {
    a->code = uint16_t(e.code);
    a->column = e.column;
    Copy(a->message, sizeof a->message, ToUtf8(e.message));
    Copy(a->hint, sizeof a->hint, ToUtf8(e.hint));
    return a->code;
}

// The column defaults to 0 when the error has no position in the text.
uint16_t Fail(RTPlainAnswer *a, int code, const std::string &message, const std::string &hint = "", uint32_t column = 0) {
    PlainError e;
    e.code = code;
    e.column = column;
    e.message = message;
    e.hint = hint;
    return Answer(a, e);
}

// Reads text and field into a tree; 0 or the code put into the answer.
uint16_t Prepare(const char *text, const char *field, PlainSchema *schema, PlainNode *root, RTPlainAnswer *a) {
    // A null answer gets no error text. Otherwise the answer is cleared first, so each later
    // return leaves set only the fields that return writes.
    if (!a) return RT_IllPara;
    *a = RTPlainAnswer{};
    if (!lpGData || !lpDt) return Fail(a, RT_FNotOpen, "no database is open", "open one with CmdInit first");
    if (!text) return Fail(a, RT_IllPara, "no text to search for");
    std::string db(std::strlen(text) + 1, '\0');
    size_t bad = 0;
    uint32_t badChar = 0;
    int rc = RTUtf8ToCharSet(DBCharType, text, db.data(), db.size(), &bad, &badChar);
    if (rc != RT_UTF8_Ok) {
        uint32_t column = 1;
        // Counts characters, not bytes: every byte before the bad offset that is not a
        // continuation byte adds one. For "aé x" with bad = 4, the bytes a, 0xC3 and space give
        // column 4, which is the x.
        for (size_t i = 0; i < bad; ++i) column += (uint8_t(text[i]) & 0xC0) != 0x80;
        return Fail(a, P_WrongChar,
                    rc == RT_UTF8_Malformed ? "the text is not UTF-8"
                                            : "this character cannot be searched in this database's character set",
                    "", column);
    }
    db.resize(std::strlen(db.c_str()));
    LoadPlainSchema(schema);
    // A box of -1 means no field was named. A named field must resolve to an index of 0 or more,
    // or the call fails with P_NoLegalPfx.
    int box = -1;
    if (field && *field) {
        std::string f(std::strlen(field) + 1, '\0');
        if (RTUtf8ToCharSet(DBCharType, field, f.data(), f.size(), nullptr, nullptr) != RT_UTF8_Ok)
            return Fail(a, RT_IllPara, "the field name is not in the database's character set");
        f.resize(std::strlen(f.c_str()));
        box = FindPlainField(*schema, f);
        if (box < 0) return Fail(a, P_NoLegalPfx, "no field `" + f + "`");
    }
    PlainError err;
    // Parse errors are answered with the parser's own code, column, message and hint.
    if (ParsePlain(*schema, db, box, root, &err) != 0) return Answer(a, err);
    return 0;
}

// Searches one query-language text with prefix as its default prefix.
int EvalNative(ClientData *dt, const std::string &query, int prefix, int32_t *set) {
    *set = kSetErr;
    // Copies the query into a writable, zero-terminated buffer for InitScan.
    std::vector<char> text(query.begin(), query.end());
    text.push_back('\0');
    InitScan(text.data(), 0, 0, prefix);
    // The scan is ended even when it produced no nodes.
    if (!gScan.nodes) {
        TerminateScan();
        return P_NoResolve;
    }
    ParseNode *root = nullptr;
    int rc = ParseOrLevel(&root);
    // A parse that succeeded over a bad scan still fails with P_WrongChar.
    if (rc == 0 && !WasGoodScan()) rc = P_WrongChar;
    uint32_t leaf = 0;
    if (rc == 0) rc = Berechne(dt, root, set, &leaf, gScan.stepNodes + gScan.termNodes);
    // Ends the scan before rc is checked, so every path after InitScan terminates it.
    TerminateScan();
    // On failure the partial set is released and kSetErr is reported. On success a kSetErr set
    // becomes kSetNone, so callers always receive a usable set value.
    if (rc) {
        ReleaseBuf(dt, *set);
        *set = kSetErr;
    } else if (*set == kSetErr) {
        *set = kSetNone;
    }
    return rc;
}

int Eval(ClientData *dt, const PlainSchema &s, const PlainNode &n, int32_t *set);

// AND of the kids, the NOT kids taken away.
int EvalAnd(ClientData *dt, const PlainSchema &s, const PlainNode &n, int32_t *set) {
    // Two passes: positive kids first, then negated NOT kids. For And(a, Not b, c): pass one gives
    // a∧c, pass two gives (a∧c)∧¬b. The first evaluated kid replaces acc, so kSetAll survives only
    // when there are no kids. Once acc is empty, the remaining kids are skipped.
    int32_t acc = kSetAll;
    bool any = false;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &k : n.kids) {
            bool negative = k.kind == PlainNode::Not;
            if (negative != (pass == 1)) continue;
            if (acc == kSetNone) break;
            int32_t x = kSetErr;
            int rc = Eval(dt, s, negative ? k.kids[0] : k, &x);
            if (rc) {
                ReleaseBuf(dt, acc);
                return rc;
            }
            if (negative) x = Negiere(dt, x);
            acc = any ? Undiere(dt, acc, x) : x;
            any = true;
        }
    }
    *set = acc;
    return 0;
}

// Builds one query-language text, using the language's own words for AND, OR and NOT.
std::string Native(const PlainSchema &s, const PlainNode &root) {
    return NativeQuery(s, root, QfWord(kQfAnd), QfWord(kQfOr), QfWord(kQfNot));
}

// Whether the query language can search the tree as one query: no phrase
// (it has no adjacency) and no NOT that stands alone (it has no "all
// documents"). One query lets the evaluator order the terms of an AND.
bool OneQuery(const PlainNode &n) {
    // Examples: "a AND NOT b" qualifies, because the AND has a positive kid; "NOT b" alone and any
    // tree containing a phrase do not.
    switch (n.kind) {
    case PlainNode::Term: return true;
    case PlainNode::Phrase:
    case PlainNode::Not: return false;
    case PlainNode::Or:
        for (const auto &k : n.kids)
            if (!OneQuery(k)) return false;
        return true;
    case PlainNode::And: {
        bool positive = false;
        for (const auto &k : n.kids) {
            if (!OneQuery(k.kind == PlainNode::Not ? k.kids[0] : k)) return false;
            positive |= k.kind != PlainNode::Not;
        }
        return positive;
    }
    }
    return false;
}

int Eval(ClientData *dt, const PlainSchema &s, const PlainNode &n, int32_t *set) {
    *set = kSetNone;
    // A whole subtree is sent as one native query when it qualifies and its text fits
    // kMaxQueryLen, with the schema's standard prefix as the default. A longer text falls through
    // to evaluation node by node.
    if (n.kind != PlainNode::Term && OneQuery(n)) {
        const std::string q = Native(s, n);
        if (q.size() <= kMaxQueryLen) return EvalNative(dt, q, s.standard, set);
    }
    switch (n.kind) {
    case PlainNode::Term: return EvalNative(dt, NativeTerm(s, n), n.prefix, set);
    case PlainNode::Phrase: {
        std::string q;
        for (const auto &w : n.words) {
            PlainNode t;
            t.prefix = n.prefix;
            t.key = w;
            // Phrase words are joined with AND to find candidate documents. FilterPhrase then
            // checks word adjacency in the stored text, using the prefix's cut, its field numbers
            // and the schema's trunc and single settings.
            q += (q.empty() ? "" : std::string(" ") + QfWord(kQfAnd) + " ") + NativeTerm(s, t);
        }
        int rc = EvalNative(dt, q, n.prefix, set);
        if (rc) return rc;
        const PlainPrefix &p = s.prefixes[size_t(n.prefix)];
        PhraseSpec ph;
        ph.words = n.words;
        ph.cut = p.cut;
        ph.fields = p.fieldNumbers;
        ph.trunc = s.trunc;
        ph.single = s.single;
        rc = FilterPhrase(dt, ph, set);
        // If filtering fails, the candidate set is released and an empty set is reported with the
        // code.
        if (rc) {
            ReleaseBuf(dt, *set);
            *set = kSetNone;
        }
        return rc;
    }
    case PlainNode::Not: {
        int rc = Eval(dt, s, n.kids[0], set);
        if (rc == 0) *set = Negiere(dt, *set);
        return rc;
    }
    case PlainNode::And: return EvalAnd(dt, s, n, set);
    case PlainNode::Or: {
        // OR starts from the empty set and merges each kid in with Oderiere. On an error, the sets
        // merged so far are released.
        int32_t acc = kSetNone;
        for (const auto &k : n.kids) {
            int32_t x = kSetErr;
            int rc = Eval(dt, s, k, &x);
            if (rc) {
                ReleaseBuf(dt, acc);
                return rc;
            }
            acc = Oderiere(dt, acc, x);
        }
        *set = acc;
        return 0;
    }
    }
    // A node kind not handled above fails with P_WhatType.
    return P_WhatType;
}

}  // namespace

}  // namespace rt

using namespace rt;

extern "C" uint16_t RTPlainFind(const char *text, const char *field, RTPlainAnswer *answer) {
    PlainSchema schema;
    PlainNode root;
    if (uint16_t rc = Prepare(text, field, &schema, &root, answer)) return rc;
    ClientData *dt = lpDt;
    int32_t set = kSetErr;
    int rc = Eval(dt, schema, root, &set);
    // Document caches are invalidated after every evaluation, including one that failed.
    QfInvalidateDocCaches();
    if (rc) return Fail(answer, rc, "the search failed (code " + std::to_string(rc) + ")");
    // The step record holds the native query text, cut to kMaxQueryLen, at kQueryTextOffset; every
    // other byte of the record is zero.
    uint8_t rec[kQueryRecordSize] = {};
    std::string q = Native(schema, root);
    if (q.size() > kMaxQueryLen) q.resize(kMaxQueryLen);
    std::memcpy(rec + kQueryTextOffset, q.data(), q.size());
    // Hits are counted before the step is stored. The set is released after AppendStep whether or
    // not the store succeeded.
    uint32_t hits = CountResult(dt, &set);
    FindInfo fi{0, 0, -1};
    rc = AppendStep(dt, set, hits, rec, &fi);
    ReleaseBuf(dt, set);
    if (rc) return Fail(answer, rc, "the result could not be stored (code " + std::to_string(rc) + ")");
    // Step and hits are written only after a successful store.
    answer->step = uint32_t(fi.step);
    answer->hits = fi.hits;
    return 0;
}

extern "C" uint16_t RTPlainTranslate(const char *text, const char *field, char *out, size_t outSize,
                                     RTPlainAnswer *answer) {
    // Out is emptied first, so a failing Prepare leaves an empty string rather than old text.
    if (out && outSize) out[0] = 0;
    PlainSchema schema;
    PlainNode root;
    if (uint16_t rc = Prepare(text, field, &schema, &root, answer)) return rc;
    Copy(out, outSize, ToUtf8(Native(schema, root)));
    return 0;
}

extern "C" uint16_t RTPlainTerms(const char *text, const char *field, char *out, size_t outSize,
                                 RTPlainAnswer *answer) {
    if (out && outSize) out[0] = 0;
    PlainSchema schema;
    PlainNode root;
    if (uint16_t rc = Prepare(text, field, &schema, &root, answer)) return rc;
    std::vector<std::string> terms;
    PlainTerms(root, &terms);
    std::string s;
    // One term per line, each ending in a newline. A list too long for out ends with "...".
    for (const auto &t : terms) s += t + "\n";
    Copy(out, outSize, ToUtf8(s));
    return 0;
}
