// plain.cc - reading the plain query syntax into a tree and translating it
// into the query language; see plain.h.
#include "query/plain.h"

#include <algorithm>
#include <cstring>

#include "retrieval/retrieval.h"
#include "storage/gdata.h"
#include "unicode/utf8_text.h"

namespace rt {

namespace {

// Nesting limit that Unary checks before anything else; each group and each NOT adds one level, so
// sixteen levels of either kind are refused with P_2ManyExpr.
constexpr int kMaxDepth = 16;   // parentheses (and NOTs) inside each other
// CountKeys holds the whole query to this total: a range counts as two keys, a phrase as one per
// word.
constexpr int kMaxKeys = 256;   // keys of one query, as many as a query-language query holds

// Folds only ASCII letters; other bytes, including each byte of a UTF-8 sequence, pass unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Sizes are compared first, so "Title" and "TITLE" match but a prefix of a name never does.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool Ends(char c) { return IsBlank(c) || c == '(' || c == ')' || c == '"'; }
bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// `.` and `-` are allowed after the first character, so a name such as "dc.title" can precede `:`.
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

std::string Q(std::string_view s) { return "`" + std::string(s) + "`"; }

// Recursive descent over t_ with one cursor pos_: Or calls And for each OR operand, And calls
// Unary for each operand (side by side or joined by an AND word), Unary calls Primary, and Group
// re-enters Or. OR therefore binds loosest and NOT tightest. The first Fail fills *err_, and its
// code is passed straight back up, so each parse reports one error.
class Parser {
public:
    Parser(const PlainSchema &s, std::string_view t, PlainError *err) : s_(s), t_(t), err_(err) {}

    // box is the prefix for words without a field name. Or only stops at the end or at a `)`, so
    // leftover text means a stray `)`; an And without children is the marker for a query that held
    // nothing to search.
    int Run(int box, PlainNode *root) {
        Blanks();
        int rc = Or(box, 0, root);
        if (rc) return rc;
        if (pos_ < t_.size()) {
            if (t_[pos_] == ')')
                return Fail(P_WrongChar, pos_, "a `)` without its `(`", "remove the `)` or add a `(` before it");
            return Fail(P_WrongChar, pos_, "cannot read the query here", "");
        }
        if (root->kind == PlainNode::And && root->kids.empty())
            return Fail(P_NilKey, 0, "nothing to search for", "type a word");
        return 0;
    }

private:
    const PlainSchema &s_;
    std::string_view t_;
    PlainError *err_;
    size_t pos_ = 0;
    // Counted over the whole text, across groups and fields.
    int keys_ = 0;  // keys read so far

    // The error points at the key that pushes the total past kMaxKeys; the keys read before it are
    // still counted.
    int CountKeys(size_t n, size_t at) {
        keys_ += int(n);
        if (keys_ > kMaxKeys)
            return Fail(P_2ManyExpr, at, "too many words: a query takes at most " + std::to_string(kMaxKeys),
                        "search with fewer words");
        return 0;
    }

    // Columns count characters: in a UTF-8 database a character may take
    // several bytes of the text.
    uint32_t Column(size_t at) const {
        // 1-based. For "été x" in UTF-8, `x` is at byte 6: the first six bytes hold four
        // characters, so the column is 5. Offsets past the end are clipped to the text.
        return uint32_t((DbIsUtf8() ? Utf8Count(t_.substr(0, std::min(at, t_.size()))) : at) + 1);
    }

    // Returns code so that callers can write `return Fail(...)`.
    int Fail(int code, size_t at, std::string message, std::string hint) {
        err_->code = code;
        err_->column = Column(at);
        err_->message = std::move(message);
        err_->hint = std::move(hint);
        return code;
    }

    void Blanks() {
        while (pos_ < t_.size() && IsBlank(t_[pos_])) ++pos_;
    }
    // Both And and Or stop here and leave the `)` for Group to consume.
    bool AtGroupEnd() const { return pos_ >= t_.size() || t_[pos_] == ')'; }

    // Stops at a blank, a parenthesis or a quote.
    size_t TokenEnd(size_t p) const {
        while (p < t_.size() && !Ends(t_[p])) ++p;
        return p;
    }

    // Length of an operator word of the list at the position, or 0. The
    // words are matched as typed in capitals, so that "and" or "or" in
    // lower case stay words to search for.
    size_t Op(const std::vector<std::string> &words) const {
        size_t e = TokenEnd(pos_);
        std::string_view tok = t_.substr(pos_, e - pos_);
        for (const auto &w : words) {
            if (w.size() != tok.size() || w.empty()) continue;
            bool same = true;
            for (size_t i = 0; i < w.size() && same; ++i) same = tok[i] == Upper(w[i]);
            if (same) return tok.size();
        }
        return 0;
    }

    // unary picks the message for NOT or `-`; otherwise the word is binary and needs an operand on
    // both sides.
    int Dangling(size_t at, std::string_view word, bool unary = false) {
        if (unary)
            return Fail(P_KeyExp, at, Q(word) + " needs a word after it", "add a word after " + Q(word) + " or remove it");
        return Fail(P_KeyExp, at, Q(word) + " needs a word on each side",
                    "add a word, or remove " + Q(word) + " (words side by side must all match anyway)");
    }

    // One child is moved into *out itself, so "a" parses to a Term rather than an And of one;
    // otherwise only kind and kids are set.
    static void Join(PlainNode *out, PlainNode::Kind kind, std::vector<PlainNode> kids) {
        if (kids.size() == 1) {
            *out = std::move(kids[0]);
            return;
        }
        out->kind = kind;
        out->kids = std::move(kids);
    }

    // Reads And operands separated by OR words. An empty operand before an OR, or an OR followed
    // by the end, a `)` or another operator word, is an error. An empty operand at the end is
    // dropped silently.
    int Or(int prefix, int depth, PlainNode *out) {
        std::vector<PlainNode> kids;
        for (;;) {
            PlainNode n;
            int rc = And(prefix, depth, &n);
            if (rc) return rc;
            bool empty = n.kind == PlainNode::And && n.kids.empty();
            if (!empty) kids.push_back(std::move(n));
            size_t m = Op(s_.orWords);
            if (!m) break;
            size_t at = pos_;
            if (empty) return Dangling(at, t_.substr(at, m));
            pos_ += m;
            Blanks();
            if (AtGroupEnd() || Op(s_.orWords) || Op(s_.andWords)) return Dangling(at, t_.substr(at, m));
        }
        if (kids.empty()) {
            // An And without children is the empty marker that Run, Group and the callers test
            // for.
            out->kind = PlainNode::And;  // empty
            return 0;
        }
        Join(out, PlainNode::Or, std::move(kids));
        return 0;
    }

    // Operands side by side are ANDed just as with an AND word, so "a AND b" and "a b" build the
    // same tree. An AND word is consumed only after checking for an operand before it and for one
    // after it.
    int And(int prefix, int depth, PlainNode *out) {
        std::vector<PlainNode> kids;
        while (!AtGroupEnd() && !Op(s_.orWords)) {
            if (size_t m = Op(s_.andWords)) {
                size_t at = pos_;
                pos_ += m;
                Blanks();
                if (kids.empty() || AtGroupEnd() || Op(s_.orWords) || Op(s_.andWords))
                    return Dangling(at, t_.substr(at, m));
                continue;
            }
            PlainNode n;
            bool empty = false;
            int rc = Unary(prefix, depth, &n, &empty);
            if (rc) return rc;
            if (!empty) kids.push_back(std::move(n));
            Blanks();
        }
        out->kind = PlainNode::And;
        if (!kids.empty()) Join(out, PlainNode::And, std::move(kids));
        return 0;
    }

    // Precondition: pos_ < t_.size(), which the AtGroupEnd test in And ensures. `-` acts as NOT
    // only when a non-blank follows it. A lone `-` or "- a" goes on to Primary, where the `-` is
    // read as a word.
    int Unary(int prefix, int depth, PlainNode *out, bool *empty) {
        if (depth >= kMaxDepth) return Fail(P_2ManyExpr, pos_, "too many levels of parentheses", "");
        size_t at = pos_;
        size_t m = Op(s_.notWords);
        bool minus = !m && t_[pos_] == '-' && pos_ + 1 < t_.size() && !IsBlank(t_[pos_ + 1]);
        if (!m && !minus) return Primary(prefix, depth, out, empty);
        pos_ += minus ? 1 : m;
        Blanks();
        if (AtGroupEnd() || Op(s_.orWords) || Op(s_.andWords)) return Dangling(at, t_.substr(at, minus ? 1 : m), true);
        PlainNode n;
        int rc = Unary(prefix, depth + 1, &n, empty);
        // An empty operand makes the NOT vanish with it: out is left untouched and *empty stays
        // set.
        if (rc || *empty) return rc;
        out->kind = PlainNode::Not;
        out->column = Column(at);
        out->kids.push_back(std::move(n));
        return 0;
    }

    // The position of `(` is kept for the error column. "()" or a group of punctuation only
    // reports *empty, so that the caller drops it.
    int Group(int prefix, int depth, PlainNode *out, bool *empty) {
        size_t open = pos_++;
        Blanks();
        int rc = Or(prefix, depth + 1, out);
        if (rc) return rc;
        if (pos_ >= t_.size() || t_[pos_] != ')')
            return Fail(P_CloseBrackExp, open, "the `(` is never closed", "add a `)`");
        ++pos_;
        *empty = out->kind == PlainNode::And && out->kids.empty();
        return 0;
    }

    // quoted=true keeps ".." inside a phrase from being read as a range. An unmatched quote is
    // reported at its own position.
    int Quoted(int prefix, PlainNode *out, bool *empty) {
        size_t open = pos_;
        size_t close = t_.find('"', open + 1);
        if (close == std::string_view::npos)
            return Fail(P_QuoteExp, open, "the quote is never closed", "add a closing `\"`");
        pos_ = close + 1;
        return Words(prefix, t_.substr(open + 1, close - open - 1), open, true, out, empty);
    }

    int FindField(std::string_view name) const { return FindPlainField(s_, name); }

    // Builds the list for the unknown-field error. It skips prefixes that cannot be searched and
    // those labelled "(reversed)", and adds the label when it differs from the name.
    std::string FieldList() const {
        std::string s;
        for (const auto &p : s_.prefixes) {
            if (!p.searchable || p.label.find("(reversed)") != std::string::npos) continue;
            if (!s.empty()) s += ", ";
            s += p.name;
            if (!p.label.empty() && !SameNoCase(p.label, p.name)) s += " " + p.label;
        }
        return s;
    }

    int Primary(int prefix, int depth, PlainNode *out, bool *empty) {
        *empty = false;
        char c = t_[pos_];
        if (c == '(') return Group(prefix, depth, out, empty);
        if (c == '"') return Quoted(prefix, out, empty);
        // field:value, field=value, field<value ...
        size_t n = 0;
        if (NameStart(c))
            while (pos_ + n < t_.size() && NameChar(t_[pos_ + n])) ++n;
        size_t r = pos_ + n;
        if (n && r < t_.size() && std::strchr(":=<>", t_[r])) {
            bool word = t_[r] == ':' && r + 1 < t_.size() && (t_[r + 1] == ':' || t_[r + 1] == '/');
            if (!word) {
                std::string_view name = t_.substr(pos_, n);
                int field = FindField(name);
                if (field < 0)
                    return Fail(P_WrongChar, pos_, "no field " + Q(name) + "; fields: " + FieldList(),
                                "use one of these names, or put the word in quotes to search it as text");
                size_t at = pos_;
                pos_ = r;
                return Value(field, at, name, depth, out, empty);
            }
        }
        // A relation at the start of a token, such as "<100" or ">=5", applies to the prefix in
        // force.
        if (c == '<' || c == '>' || c == '=') return Value(prefix, pos_, "", depth, out, empty);
        size_t e = TokenEnd(pos_);
        size_t at = pos_;
        pos_ = e;
        return Words(prefix, t_.substr(at, e - at), at, false, out, empty);
    }

    // A relation and its value at the position, for prefix.
    int Value(int prefix, size_t at, std::string_view name, int depth, PlainNode *out, bool *empty) {
        std::string rel;
        if (t_[pos_] == ':' || t_[pos_] == '=') {
            rel = "=";
            ++pos_;
        }
        // field:<100, field=>=900: a relation may follow the field's `:` or `=`.
        if (pos_ < t_.size() && (t_[pos_] == '<' || t_[pos_] == '>')) {
            rel = t_[pos_++];
            if (pos_ < t_.size() && t_[pos_] == '=') rel += t_[pos_++];
        }
        std::string what = name.empty() ? rel : std::string(name) + rel;
        // The value must follow directly; what names the field plus operator for the message, e.g.
        // "year<".
        if (pos_ >= t_.size() || IsBlank(t_[pos_]) || t_[pos_] == ')')
            return Fail(P_NilKey, at, Q(what) + " needs a value after it", "write it without a blank, as " + Q(what + "value"));
        // Only equality takes a phrase or a group, and the group keeps this prefix: "title:(a OR
        // b)" searches both words in title.
        if (rel == "=") {
            if (t_[pos_] == '"') return Quoted(prefix, out, empty);
            if (t_[pos_] == '(') return Group(prefix, depth, out, empty);
        }
        size_t b = pos_;
        size_t e = TokenEnd(pos_);
        pos_ = e;
        std::string_view v = t_.substr(b, e - b);
        if (rel == "=") return Words(prefix, v, b, false, out, empty);
        // A comparison takes exactly one literal value, so truncation and wildcard characters are
        // refused here.
        if (v.find(s_.trunc) != std::string_view::npos || v.find(s_.single) != std::string_view::npos)
            return Fail(P_WrongChar, b, Q(what) + " takes one value without `" + s_.trunc + "` or `" + s_.single + "`",
                        "remove the truncation, or use a range as " + Q(std::string(name) + ":a..b"));
        if (int rc = CountKeys(1, b)) return rc;
        // relation keeps the operator as typed; NativeTerm writes it between name and key.
        out->kind = PlainNode::Term;
        out->prefix = prefix;
        out->relation = rel;
        out->key = std::string(v);
        out->column = Column(at);
        return 0;
    }

    // Checks a key of prefix for a truncation at its start only, which
    // needs the inverse index.
    int CheckKey(int prefix, const std::string &key, size_t at) {
        if (key.size() > 1 && key.front() == s_.trunc && key.back() != s_.trunc && s_.prefixes[size_t(prefix)].inverse < 0) {
            const PlainPrefix &p = s_.prefixes[size_t(prefix)];
            return Fail(P_WrongChar, at, Q(key) + " needs a reversed index, which " + p.name + " has not",
                        "add `inverse=` to " + p.name + " in the build description, or put the `" +
                            std::string(1, s_.trunc) + "` at the end");
        }
        return 0;
    }

    // A typed word (or the text of a phrase) searched in prefix.
    int Words(int prefix, std::string_view v, size_t at, bool quoted, PlainNode *out, bool *empty) {
        const PlainPrefix &p = s_.prefixes[size_t(prefix)];
        out->prefix = prefix;
        out->column = Column(at);
        // a..b: a range of keys.
        size_t dots = quoted ? std::string_view::npos : v.find("..");
        // A range needs text on both sides and no quotes: "1990..2000" gives key "1990" and key2
        // "2000". "..5" and "5.." fall through and are searched as words.
        if (dots != std::string_view::npos && dots > 0 && dots + 2 < v.size()) {
            if (int rc = CountKeys(2, at)) return rc;
            out->kind = PlainNode::Term;
            out->range = true;
            out->key = std::string(v.substr(0, dots));
            out->key2 = std::string(v.substr(dots + 2));
            return 0;
        }
        std::vector<std::string> keys;
        // Typed prefixes and those not cut into words take the whole value as one key. It is cut
        // at the key-end character and trimmed of blanks.
        if (p.typed || p.cut.cut != KeyCut::Words) {
            std::string_view k = v;
            // The index holds its keys only up to the key-end character.
            if (p.keyEnd && k.find(p.keyEnd) != std::string_view::npos) k = k.substr(0, k.find(p.keyEnd));
            while (!k.empty() && IsBlank(k.front())) k.remove_prefix(1);
            while (!k.empty() && IsBlank(k.back())) k.remove_suffix(1);
            if (!k.empty()) keys.emplace_back(k);
        } else {
            // Word characters plus the truncation and wildcard characters, so that "comput*" stays
            // one key when cut.
            bool wc[256];
            std::copy(s_.wordChar, s_.wordChar + 256, wc);
            wc[uint8_t(s_.trunc)] = wc[uint8_t(s_.single)] = true;
            std::vector<CutKey> cut;
            CutKeys(v, p.cut, wc, &cut);
            for (auto &k : cut) {
                // A key made only of truncation or wildcard characters is dropped when other keys
                // were cut beside it; on its own it is kept.
                bool onlyWild = k.text.find_first_not_of(std::string{s_.trunc, s_.single}) == std::string::npos;
                if (onlyWild && cut.size() > 1) continue;  // a lone "*" between words
                keys.push_back(std::move(k.text));
            }
        }
        for (const auto &k : keys)
            if (int rc = CheckKey(prefix, k, at)) return rc;
        if (int rc = CountKeys(keys.size(), at)) return rc;
        // Punctuation only: the caller drops the node, so the prefix and column set above go
        // unused.
        if (keys.empty()) {
            *empty = true;  // punctuation only: nothing to search
            return 0;
        }
        // One key gives a Term; several give a Phrase, which NativeQuery writes as terms joined by
        // AND.
        if (keys.size() == 1) {
            out->kind = PlainNode::Term;
            out->key = std::move(keys[0]);
            return 0;
        }
        out->kind = PlainNode::Phrase;
        out->words = std::move(keys);
        return 0;
    }
};

// A key in double quotes, so that blanks and the characters that end a key
// in the query language stay part of it.
std::string QuoteKey(const std::string &k) { return "\"" + k + "\""; }

}  // namespace

// Two passes: names and labels of every searchable prefix first, then the alternative field names.
// A prefix's own name thus wins over another prefix's alias. Returns -1 when nothing matches.
int FindPlainField(const PlainSchema &s, std::string_view name) {
    for (size_t i = 0; i < s.prefixes.size(); ++i) {
        const PlainPrefix &p = s.prefixes[i];
        if (p.searchable && (SameNoCase(name, p.name) || SameNoCase(name, p.label))) return int(i);
    }
    for (size_t i = 0; i < s.prefixes.size(); ++i) {
        const PlainPrefix &p = s.prefixes[i];
        if (!p.searchable) continue;
        for (const auto &f : p.fields)
            if (SameNoCase(name, f)) return int(i);
    }
    return -1;
}

// Resets *err and *root before anything else. Without prefixes, only the code and message are set
// and the column stays 0. A boxPrefix out of range, such as -1, falls back to schema.standard.
// Text after an embedded NUL is ignored.
int ParsePlain(const PlainSchema &schema, std::string_view text, int boxPrefix, PlainNode *root, PlainError *err) {
    *err = PlainError{};
    *root = PlainNode{};
    if (schema.prefixes.empty()) {
        err->code = P_NoLegalPfx;
        err->message = "the database has no index to search";
        return err->code;
    }
    int box = boxPrefix >= 0 && size_t(boxPrefix) < schema.prefixes.size() ? boxPrefix : schema.standard;
    if (text.find('\0') != std::string_view::npos) text = text.substr(0, text.find('\0'));
    Parser p(schema, text, err);
    return p.Run(box, root);
}

// A range becomes name="a" TO "b" with the schema's word for TO. Any other term is written as
// name, relation and quoted key, e.g. TI>="5".
std::string NativeTerm(const PlainSchema &schema, const PlainNode &n) {
    const std::string &name = schema.prefixes[size_t(n.prefix)].name;
    if (n.range) return name + "=" + QuoteKey(n.key) + " " + schema.toWord + " " + QuoteKey(n.key2);
    return name + n.relation + QuoteKey(n.key);
}

// Terms are written bare and every other node in parentheses. The language's NOT is binary, so a
// NOT gets `*` as its left operand.
std::string NativeQuery(const PlainSchema &schema, const PlainNode &n, const std::string &andWord,
                        const std::string &orWord, const std::string &notWord) {
    auto sub = [&](const PlainNode &k) {
        std::string s = NativeQuery(schema, k, andWord, orWord, notWord);
        return k.kind == PlainNode::Term ? s : "(" + s + ")";
    };
    switch (n.kind) {
    case PlainNode::Term: return NativeTerm(schema, n);
    case PlainNode::Phrase: {
        std::string s;
        for (size_t i = 0; i < n.words.size(); ++i) {
            PlainNode t;
            t.prefix = n.prefix;
            t.key = n.words[i];
            s += (i ? " " + andWord + " " : "") + NativeTerm(schema, t);
        }
        return s;
    }
    // A lone negation, such as "-a" hoisted out of its And by Join, becomes "* NOT a".
    case PlainNode::Not: return "*" + std::string(" ") + notWord + " " + sub(n.kids[0]);
    case PlainNode::Or: {
        std::string s;
        for (size_t i = 0; i < n.kids.size(); ++i) s += (i ? " " + orWord + " " : "") + sub(n.kids[i]);
        return s;
    }
    // Positive children come first, joined by the AND word, and every negation is appended as "NOT
    // x". So "a -b c" gives a AND c NOT b; with no positive child, "-a -b" gives * NOT a NOT b.
    case PlainNode::And: {
        std::string pos, neg;
        for (const auto &k : n.kids) {
            if (k.kind == PlainNode::Not) neg += " " + notWord + " " + sub(k.kids[0]);
            else pos += (pos.empty() ? "" : " " + andWord + " ") + sub(k);
        }
        return (pos.empty() ? "*" : pos) + neg;
    }
    }
    return "";
}

// Collects keys in the order first seen, without duplicates (a linear search). A range adds both
// ends, and keys under a NOT are skipped.
void PlainTerms(const PlainNode &n, std::vector<std::string> *terms) {
    auto add = [&](const std::string &k) {
        if (std::find(terms->begin(), terms->end(), k) == terms->end()) terms->push_back(k);
    };
    switch (n.kind) {
    case PlainNode::Term:
        add(n.key);
        if (n.range) add(n.key2);
        break;
    case PlainNode::Phrase:
        for (const auto &w : n.words) add(w);
        break;
    case PlainNode::Not: break;
    case PlainNode::And:
    case PlainNode::Or:
        for (const auto &k : n.kids) PlainTerms(k, terms);
        break;
    }
}

}  // namespace rt
