// scanner.cc - the query scanner and recursive-descent parser (see scanner.h).
//
// Grammar, loosest first: OR level (right-leaning chain), AND level
// (right-leaning), AND NOT level (left-leaning), factor (parenthesised key list
// or expression, step reference, term). Operator words are matched without
// regard to ASCII case and must be followed by a blank or "("; their
// alternative forms come from the INI files and are read once per parse.
#include "query/scanner.h"

#include <cstdlib>
#include <cstring>

#include "query/query_facts.h"
#include "retrieval/retrieval.h"

namespace rt {

// The one parse state all functions below share: node pool, expansion area, and two text levels (0
// the caller's text, 1 a plug-in expansion), with cur choosing the level. Only one parse can run
// at a time, and InitScan must precede ParseOrLevel or IsQuery.
ScanState gScan;

namespace {

// Key separators: a key token ends at any of these (unless quoted).
unsigned char gTrennTab[256];
// Set on the first InitScan, after which a key ends at '=', '<', '>', blank, tab or ')';
// TerminateScan leaves the table as it is.
bool gTrennReady = false;

ScanState::Level &Lv() { return gScan.level[gScan.cur]; }

// Past the end it gives 0, so every scanning loop stops at the end of the level without its own
// bounds check.
unsigned char Ch(uint32_t p) {
    const ScanState::Level &l = Lv();
    return p < l.end ? static_cast<unsigned char>(l.text[p]) : 0;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

uint32_t SkipBlanks(uint32_t p) {
    while (IsBlank(Ch(p))) ++p;
    return p;
}

void SkipPos() { Lv().pos = SkipBlanks(Lv().pos); }

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the n characters of the current level at p equal w, ASCII case folded.
bool TextEqualsAt(uint32_t p, const char *w, size_t n) {
    // Checking p > end first keeps end - p from wrapping around.
    if (p > Lv().end || Lv().end - p < n) return false;
    const char *t = Lv().text + p;
    for (size_t i = 0; i < n; ++i)
        if (FoldAscii(t[i]) != FoldAscii(w[i])) return false;
    return true;
}

// The word must be followed by a blank or '(' so "ANDERSON" is not AND; at the very end Ch gives
// 0, so in "a AND" the trailing AND is read as a key.
bool WordAt(uint32_t p, const char *w, size_t n) {
    if (n == 0 || !TextEqualsAt(p, w, n)) return false;
    unsigned char c = Ch(p + static_cast<uint32_t>(n));
    return IsBlank(c) || c == '(';
}

// The zero byte (also what Ch gives past the end) is never a word character,
// whatever the database's case table maps it to.
bool IsWordChar(unsigned char c) {
    // Characters are judged by their upper-case form: ASCII letters and digits, or one of the
    // database's extra word characters.
    if (c == 0) return false;
    unsigned char u = QfCaps(c);
    if (u == 0) return false;
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return std::strchr(QfGermanStr(), u) != nullptr;
}

// Reads the four lists once per parse, since TerminateScan clears altLoaded; each is cut to 255
// characters plus terminator.
void LoadAltLists() {
    if (gScan.altLoaded) return;
    for (int i = 0; i < 4; ++i) {
        std::string v = QfReadAltList(i);
        size_t n = v.size() < 255 ? v.size() : 255;
        std::memcpy(gScan.altLists[i], v.data(), n);
        gScan.altLists[i][n] = 0;
    }
    gScan.altLoaded = true;
}

// Length of operator word `which` (or of one of its alternative forms) standing
// at the current position, or 0. Does not move the position.
uint32_t MatchOp(int which) {
    // The primary word is tried first, then each comma-separated alternative form. A quoted form
    // takes the text between its quotes, which may contain blanks, and ignores the rest up to the
    // comma; an unquoted form is trimmed of blanks on both sides. From ET, "UND ALSO" the forms
    // are ET and UND ALSO.
    uint32_t p = Lv().pos;
    const char *w = QfWord(static_cast<QfWordId>(which));
    size_t wn = std::strlen(w);
    if (WordAt(p, w, wn)) return static_cast<uint32_t>(wn);
    LoadAltLists();
    const char *s = gScan.altLists[which];
    while (*s) {
        while (IsBlank(static_cast<unsigned char>(*s))) ++s;
        const char *b;
        size_t n;
        if (*s == '"') {
            b = ++s;
            while (*s && *s != '"') ++s;
            n = static_cast<size_t>(s - b);
            if (*s == '"') ++s;
            while (*s && *s != ',') ++s;
        } else {
            b = s;
            while (*s && *s != ',') ++s;
            const char *e = s;
            while (e > b && IsBlank(static_cast<unsigned char>(e[-1]))) --e;
            n = static_cast<size_t>(e - b);
        }
        if (*s == ',') ++s;
        // Empty forms, as between ",,", never match.
        if (n && WordAt(p, b, n)) return static_cast<uint32_t>(n);
    }
    return 0;
}

// Nodes come from the fixed pool of kMaxParseNodes; when it is full the result is null and callers
// report P_2ManyExpr.
ParseNode *NewNode(uint32_t type) {
    if (gScan.nodeCount >= kMaxParseNodes) return nullptr;
    ParseNode *n = &gScan.nodes[gScan.nodeCount++];
    std::memset(n, 0, sizeof *n);
    n->type = type;
    return n;
}

ParseNode *NewOp(uint32_t type, ParseNode *left, ParseNode *right) {
    ParseNode *n = NewNode(type);
    if (n) {
        n->left = left;
        n->right = right;
    }
    return n;
}

// The key is a pointer and length into the parsed text, not a copy, so the text must outlive the
// tree.
ParseNode *NewTerm(uint32_t prefix, uint32_t relation, char *key, uint32_t keyLen, char *key2, uint32_t key2Len) {
    ParseNode *n = NewNode(NodeTerm);
    if (!n) return nullptr;
    ++gScan.termNodes;
    n->prefix = prefix;
    n->relation = relation;
    n->key = key;
    n->keyLen = keyLen;
    n->key2 = key2;
    n->key2Len = key2Len;
    return n;
}

// Reads a key token at the current position (after blanks); the position ends
// right after it.
int KeyToken(uint32_t *start, uint32_t *len) {
    // The first character always belongs to the token, even a separator. A quote may open
    // anywhere, and separators inside quotes do not end the token; an unclosed quote gives
    // P_QuoteExp and an empty rest gives P_NilKey. The length includes the quotes.
    uint32_t p = SkipBlanks(Lv().pos);
    Lv().pos = p;
    if (Ch(p) == 0) return P_NilKey;
    bool quoted = Ch(p) == '"';
    uint32_t q = p + 1;
    for (;;) {
        unsigned char c = Ch(q);
        if (quoted) {
            if (c == 0) return P_QuoteExp;
            if (c == '"') quoted = false;
            ++q;
            continue;
        }
        if (c == 0 || gTrennTab[c]) break;
        if (c == '"') quoted = true;
        ++q;
    }
    *start = p;
    *len = q - p;
    Lv().pos = q;
    return 0;
}

int OrLevel(ParseNode **out);

// Lets a FormatSearch plug-in replace the term key[0..len) by a query text.
// *out stays null when the term is to be searched unchanged.
int ExpandTerm(int prefix, FormatSearchFn fn, const char *param, uint32_t k, uint32_t n, ParseNode **out) {
    *out = nullptr;
    // The term is cut to kExpansionSize characters; a leading quote is dropped, and the closing
    // one too when present.
    char *key = Lv().text + k;
    // The plug-in may write into its source, so it works on a copy.
    char term[kExpansionSize + 1];
    uint32_t tn = n < kExpansionSize ? n : kExpansionSize;
    std::memcpy(term, key, tn);
    term[tn] = 0;
    char *src = term;
    if (tn > 1 && term[0] == '"') {
        ++src;
        if (term[tn - 1] == '"') term[tn - 1] = 0;
    }
    // The new expansion goes after the text of earlier ones, because nodes of earlier terms still
    // point into that area; once no room is left the term fails with RT_IndexInputConv.
    size_t used = std::strlen(gScan.expansion);
    uint32_t size = used == 0 ? kExpansionSize : (used + 1 < kExpansionSize ? uint32_t(kExpansionSize - used - 1) : 0);
    if (size == 0) return RT_IndexInputConv;
    char *target = gScan.expansion + used;
    FormatSearchInfo info{};
    info.version = 1;
    info.dbIniFile = QfDbIniFile();
    info.parameter = param;
    info.prefixIndex = static_cast<uint32_t>(prefix);
    info.prefixName = QfPrefixName(prefix, 0);
    info.andStr = QfWord(kQfAnd);
    info.orStr = QfWord(kQfOr);
    info.notStr = QfWord(kQfNot);
    info.toStr = QfWord(kQfTo);
    info.allStr = QfWord(kQfAll);
    info.singleStr = QfWord(kQfSingle);
    gScan.cur = 1;
    int32_t r = fn(src, target, size, &info);
    // Whatever the plug-in did, the area stays terminated within its bounds.
    gScan.expansion[kExpansionSize] = 0;
    target[size - 1] = 0;
    if (r != 0) {
        target[0] = 0;
        gScan.cur = 0;
        return RT_IndexInputConv;
    }
    size_t tl = std::strlen(target);
    // Compared with the text as typed, quotes included. A result equal to it means no replacement:
    // *out stays null and KeyTerm makes an ordinary term.
    if (tl == n && std::memcmp(target, key, n) == 0) {
        target[0] = 0;
        gScan.cur = 0;
        return 0;
    }
    // The replacement is parsed as a whole expression on level 1. With cur at 1, KeyTerm skips
    // expansion there, so expansions never nest.
    ScanState::Level &l1 = gScan.level[1];
    l1.text = target;
    l1.end = static_cast<uint32_t>(tl);
    l1.pos = 0;
    l1.pos = SkipBlanks(0);
    int rc = OrLevel(out);
    // Text the plug-in returned that does not parse completely is an error.
    if (rc == 0 && !WasGoodScan()) rc = P_WrongChar;
    // Back on level 0, whose position still stands after the key token that KeyToken consumed.
    gScan.level[1] = ScanState::Level{};
    gScan.cur = 0;
    if (rc) *out = nullptr;
    return rc;
}

// Each character is looked up in the whole truncation and wildcard words; zero bytes are skipped
// because strchr would find the terminator.
bool HasWildChar(const char *key, uint32_t n) {
    const char *all = QfWord(kQfAll);
    const char *single = QfWord(kQfSingle);
    for (uint32_t i = 0; i < n; ++i) {
        char c = key[i];
        if (c && (std::strchr(all, c) || std::strchr(single, c))) return true;
    }
    return false;
}

// Key term (key, optional range, optional expansion) for a prefix.
int KeyTerm(int prefix, ParseNode **out) {
    *out = nullptr;
    uint32_t k1 = 0, n1 = 0, k2 = 0, n2 = 0;
    int rc = KeyToken(&k1, &n1);
    if (rc) return rc;
    SkipPos();
    bool range = false;
    // "a BIS b" makes a range term with key2; ranges are never given to a plug-in.
    if (uint32_t m = MatchOp(kQfTo)) {
        Lv().pos = SkipBlanks(Lv().pos + m);
        rc = KeyToken(&k2, &n2);
        if (rc) return rc;
        range = true;
    }
    // Expansion applies only outside index display, for a nonempty key, on level 0, and not when
    // the key holds a wildcard.
    if (!gScan.display && !range && n1 > 0 && gScan.cur == 0) {
        const char *param = nullptr;
        FormatSearchFn fn = QfFormatSearch(prefix, &param);
        if (fn && !HasWildChar(Lv().text + k1, n1)) {
            rc = ExpandTerm(prefix, fn, param, k1, n1, out);
            if (rc || *out) return rc;
        }
    }
    char *text = Lv().text;
    *out = NewTerm(static_cast<uint32_t>(prefix), RelEqual, text + k1, n1, range ? text + k2 : nullptr,
                   range ? n2 : 0);
    return *out ? 0 : P_2ManyExpr;
}

// Key list, plain (position on "(") or nested (position after "(" and blanks).
// In nested form *out stays null when the text is no key list.
int KeyList(int prefix, bool nested, ParseNode **out) {
    *out = nullptr;
    uint32_t start = Lv().pos;
    if (!nested) Lv().pos = SkipBlanks(Lv().pos + 1);
    uint32_t k = 0, n = 0;
    int rc = KeyToken(&k, &n);
    if (rc) return rc;
    ParseNode *prev = NewTerm(static_cast<uint32_t>(prefix), RelEqual, Lv().text + k, n, nullptr, 0);
    if (!prev) return P_2ManyExpr;
    SkipPos();
    ParseNode *root = prev;
    ParseNode *lastOr = nullptr;
    while (Ch(Lv().pos) == ',') {
        Lv().pos = SkipBlanks(Lv().pos + 1);
        ParseNode *orNode = NewOp(NodeOr, prev, nullptr);
        if (!orNode) return P_2ManyExpr;
        if (lastOr)
            lastOr->right = orNode;
        else
            root = orNode;
        lastOr = orNode;
        if (KeyToken(&k, &n)) return P_KeyExp;
        prev = NewTerm(static_cast<uint32_t>(prefix), RelEqual, Lv().text + k, n, nullptr, 0);
        if (!prev) return P_2ManyExpr;
        SkipPos();
    }
    if (lastOr) lastOr->right = prev;
    if (Ch(Lv().pos) == ')') {
        if (!nested) Lv().pos = SkipBlanks(Lv().pos + 1);
        *out = root;
        return 0;
    }
    if (!nested) return P_CloseBrackExp;
    Lv().pos = start;
    return 0;
}

// Step reference: S5, s 5, STATEMENT = 5. *out stays null when the text is none.
int StepRef(ParseNode **out) {
    *out = nullptr;
    // "STATEMENT" is matched in any ASCII case and must be followed, after blanks, by '='.
    // "STATEMENT x" gives P_StmtEquExp, while "STATEMENTS" with no blank is not a step reference
    // and falls through to a term.
    uint32_t p = Lv().pos;
    uint32_t q;
    bool statement = false;
    if (TextEqualsAt(p, "STATEMENT", 9)) {
        uint32_t a = p + 9;
        uint32_t b = SkipBlanks(a);
        if (Ch(b) == '=') {
            q = SkipBlanks(b + 1);
            statement = true;
        } else if (b > a) {
            return P_StmtEquExp;
        } else {
            return 0;
        }
    } else if (Ch(p) == 'S' || Ch(p) == 's') {
        // After a lone S, blanks are allowed before the digits; without digits ("Smith") it is not
        // a step reference.
        q = SkipBlanks(p + 1);
    } else {
        return 0;
    }
    uint32_t digits = 0;
    while (digits < 19 && Ch(q + digits) >= '0' && Ch(q + digits) <= '9') ++digits;
    if (digits == 0) return statement ? P_SRefNumMiss : 0;
    // At most 18 digits are converted, which fits in 64 bits; 19 or more give P_SRefNum2Big.
    if (digits >= 19) return P_SRefNum2Big;
    uint64_t v = 0;
    for (uint32_t i = 0; i < digits; ++i) v = v * 10 + (Ch(q + i) - '0');
    // A number that does not fit a step number would otherwise wrap around.
    if (v > 0xFFFFFFFFull) return P_SRefNumErr;
    ParseNode *n = NewNode(NodeStep);
    if (!n) return P_2ManyExpr;
    ++gScan.stepNodes;
    n->step = static_cast<uint32_t>(v);
    Lv().pos = SkipBlanks(q + digits);
    *out = n;
    return 0;
}

// Prefix term: NAME relation key. *out stays null when the text is none.
int PrefixTerm(ParseNode **out) {
    *out = nullptr;
    // A prefix term needs word characters, then (after optional blanks) '=', '<' or '>', with text
    // remaining after the name.
    uint32_t p = Lv().pos;
    uint32_t q = p;
    while (IsWordChar(Ch(q))) ++q;
    if (q == p || Ch(q) == 0) return 0;
    uint32_t r = SkipBlanks(q);
    unsigned char c = Ch(r);
    if (c != '=' && c != '<' && c != '>') return 0;
    int prefix = -1;
    size_t wl = q - p;
    // The name must equal a searchable prefix's name or label in full, ASCII case folded; the
    // first match wins.
    for (int i = 0, n = QfPrefixCount(); i < n && prefix < 0; ++i) {
        if (!QfPrefixSearchable(i)) continue;
        for (int which = 0; which < 2; ++which) {
            const char *name = QfPrefixName(i, which);
            if (std::strlen(name) == wl && TextEqualsAt(p, name, wl)) {
                prefix = i;
                break;
            }
        }
    }
    // An unknown name is read as an ordinary key, except in index display, where it is
    // P_NoLegalPfx.
    if (prefix < 0) return gScan.display ? P_NoLegalPfx : 0;
    // Two-character relations come first so "<=" is not read as "<". The index itself becomes the
    // node's relation, and it is compared with RelEqual below.
    static const char *const kRel[5] = {"<=", ">=", "=", "<", ">"};
    int rel = -1;
    for (int i = 0; i < 5; ++i) {
        if (TextEqualsAt(r, kRel[i], std::strlen(kRel[i]))) {
            rel = i;
            break;
        }
    }
    if (rel < 0) return P_WrongChar;
    Lv().pos = SkipBlanks(r + static_cast<uint32_t>(std::strlen(kRel[rel])));
    int rc = 0;
    // Only '=' allows a key list, a range, expansion, or the bare whole-prefix form; the other
    // relations take a single key token.
    if (rel == static_cast<int>(RelEqual)) {
        if (Ch(Lv().pos) == '(') {
            if (gScan.display) return P_WrongChar;
            rc = KeyList(prefix, false, out);
            if (rc) return rc;
            if (!*out) return P_WrongChar;
        } else if (gScan.display && Ch(Lv().pos) == 0) {
            // "PREFIX=" alone in an index display stands for the whole prefix.
            gScan.allKey[0] = QfWord(kQfAll)[0];
            gScan.allKey[1] = 0;
            *out = NewTerm(static_cast<uint32_t>(prefix), RelEqual, gScan.allKey, 1, nullptr, 0);
            if (!*out) return P_2ManyExpr;
        } else {
            rc = KeyTerm(prefix, out);
            if (rc) return rc;
            if (!*out) return P_WrongChar;
        }
    } else {
        uint32_t k = 0, n = 0;
        rc = KeyToken(&k, &n);
        if (rc) return rc;
        *out = NewTerm(static_cast<uint32_t>(prefix), static_cast<uint32_t>(rel), Lv().text + k, n, nullptr, 0);
        if (!*out) return P_2ManyExpr;
    }
    SkipPos();
    return 0;
}

// A prefix term if the text names one, otherwise a key term under the default prefix.
int Term(ParseNode **out) {
    int rc = PrefixTerm(out);
    if (rc) return rc;
    if (!*out) {
        rc = KeyTerm(gScan.defaultPrefix, out);
        if (rc) return rc;
        if (!*out) return P_WrongChar;
    }
    SkipPos();
    return 0;
}

int Factor(ParseNode **out) {
    *out = nullptr;
    // After '(' a key list for the default prefix is tried first, then a full expression; either
    // must be closed by ')'.
    if (Ch(Lv().pos) == '(') {
        Lv().pos = SkipBlanks(Lv().pos + 1);
        int rc = KeyList(gScan.defaultPrefix, true, out);
        if (rc) return rc;
        if (!*out) {
            rc = OrLevel(out);
            if (rc) return rc;
        }
        if (Ch(Lv().pos) != ')') return P_CloseBrackExp;
        Lv().pos = SkipBlanks(Lv().pos + 1);
        return 0;
    }
    int rc = StepRef(out);
    if (rc || *out) return rc;
    return Term(out);
}

// Whether the implicit operator of a level applies at the current position.
bool ImplicitApplies(int level, int other1, int other2) {
    if (gScan.implicitOp != level) return false;
    if (MatchOp(other1) || MatchOp(other2)) return false;
    if (WasGoodScan()) return false;
    return Ch(Lv().pos) != ')';
}

// Left-leaning: "a NOT b NOT c" becomes Not(Not(a, b), c), each Not node being its left side minus
// its right.
int NotLevel(ParseNode **out) {
    int rc = Factor(out);
    if (rc) return rc;
    for (;;) {
        if (uint32_t m = MatchOp(kQfNot))
            Lv().pos = SkipBlanks(Lv().pos + m);
        else if (!ImplicitApplies(3, kQfOr, kQfAnd))
            return 0;
        ParseNode *rhs = nullptr;
        rc = Factor(&rhs);
        if (rc) return rc;
        ParseNode *n = NewOp(NodeNot, *out, rhs);
        if (!n) return P_2ManyExpr;
        *out = n;
    }
}

// slot follows the right side of the last new node, so "a AND b AND c" becomes And(a, And(b, c)).
int AndLevel(ParseNode **out) {
    int rc = NotLevel(out);
    if (rc) return rc;
    ParseNode **slot = out;
    for (;;) {
        if (uint32_t m = MatchOp(kQfAnd))
            Lv().pos = SkipBlanks(Lv().pos + m);
        else if (!ImplicitApplies(2, kQfNot, kQfOr))
            return 0;
        ParseNode *rhs = nullptr;
        rc = NotLevel(&rhs);
        if (rc) return rc;
        ParseNode *n = NewOp(NodeAnd, *slot, rhs);
        if (!n) return P_2ManyExpr;
        *slot = n;
        slot = &n->right;
    }
}

// Built like the AND level: "a OR b OR c" becomes Or(a, Or(b, c)).
int OrLevel(ParseNode **out) {
    int rc = AndLevel(out);
    if (rc) return rc;
    ParseNode **slot = out;
    for (;;) {
        if (uint32_t m = MatchOp(kQfOr))
            Lv().pos = SkipBlanks(Lv().pos + m);
        else if (!ImplicitApplies(1, kQfAnd, kQfNot))
            return 0;
        ParseNode *rhs = nullptr;
        rc = AndLevel(&rhs);
        if (rc) return rc;
        ParseNode *n = NewOp(NodeOr, *slot, rhs);
        if (!n) return P_2ManyExpr;
        *slot = n;
        slot = &n->right;
    }
}

}  // namespace

void InitTrennTab(unsigned char *table, const char *chars) {
    std::memset(table, 0, 256);
    for (const char *c = chars; *c; ++c) table[static_cast<unsigned char>(*c)] = 1;
}

// Zeroing the whole state also clears altLoaded, both levels and the display flag, so the next
// parse starts fresh.
void TerminateScan() {
    std::free(gScan.nodes);
    std::free(gScan.expansion);
    std::memset(&gScan, 0, sizeof gScan);
}

// A length of 0, or one not shorter than the string, means the whole string. The text is not
// copied, and term nodes point into it. In display mode the document caches are kept and
// implicitOp stays 0, so terms side by side end the parse instead of joining.
void InitScan(char *text, int display, uint32_t length, int defaultPrefix) {
    TerminateScan();
    gScan.defaultPrefix = defaultPrefix == kDatabasePrefix ? QfDefaultPrefix() : defaultPrefix;
    if (!gTrennReady) {
        InitTrennTab(gTrennTab, "=<> \t)");
        gTrennReady = true;
    }
    if (!display) {
        QfInvalidateDocCaches();
        int op = QfAutoOperator();
        gScan.implicitOp = (op >= 1 && op <= 3) ? op : 0;
    }
    gScan.nodes = static_cast<ParseNode *>(std::calloc(kMaxParseNodes, sizeof(ParseNode)));
    gScan.expansion = static_cast<char *>(std::calloc(kExpansionSize + 1, 1));
    // On failure the state is left empty, and ParseOrLevel and IsQuery then return P_NoResolve.
    if (!gScan.nodes || !gScan.expansion || !text) {
        TerminateScan();
        return;
    }
    size_t len = std::strlen(text);
    if (length != 0 && length < len) len = length;
    gScan.level[0].text = text;
    gScan.level[0].end = static_cast<uint32_t>(len);
    gScan.level[0].pos = 0;
    gScan.cur = 0;
    gScan.level[0].pos = SkipBlanks(0);
    gScan.display = display ? 1 : 0;
}

// True only when nothing but blanks remains on the current level; the position moves past those
// blanks.
int WasGoodScan() {
    if (!gScan.level[gScan.cur].text) return 0;
    SkipPos();
    return Ch(Lv().pos) == 0 ? 1 : 0;
}

// Only the expression is read; the caller checks WasGoodScan for leftover text, as ExpandTerm
// does.
int ParseOrLevel(ParseNode **slot) {
    *slot = nullptr;
    if (!gScan.nodes || !Lv().text) return P_NoResolve;
    return OrLevel(slot);
}

// Reads a single term with no operators, and resets the display flag that InitScan set.
int IsQuery(ParseNode **slot, int display) {
    *slot = nullptr;
    gScan.display = display ? 1 : 0;
    if (!gScan.nodes || !Lv().text) return P_NoResolve;
    return Term(slot);
}

}  // namespace rt
