// terms.cc - writing protocol search terms in the engine's query language.
#include "terms.h"

#include <yaz/diagbib1.h>

#include <vector>

namespace rt::zserver {

namespace {

// Splits on space, tab, newline and carriage return only; runs of them collapse, so "  a  b "
// gives {"a", "b"}.
std::vector<std::string> Words(const std::string &term) {
    std::vector<std::string> words;
    std::string word;
    for (char c : term) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Joins with single blanks, so a term's whitespace is normalised before it becomes a key.
std::string Join(const std::vector<std::string> &words) {
    std::string s;
    for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// Does no escaping: TI, "=" and x give TI="x". This is why BuildTerm refuses any double quote in a
// term.
std::string Key(const std::string &prefix, const char *relation, const std::string &key) {
    return prefix + relation + "\"" + key + "\"";
}

// Joins keys of the same prefix with one operator word, in one group.
std::string Group(const std::string &prefix, const std::vector<std::string> &keys, const char *op) {
    // A single key needs no parentheses to stand as an operand.
    if (keys.size() == 1) return Key(prefix, "=", keys[0]);
    std::string s = "(";
    for (size_t i = 0; i < keys.size(); ++i) s += (i ? std::string(" ") + op + " " : "") + Key(prefix, "=", keys[i]);
    return s + ")";
}

}  // namespace

std::string Combine(const std::string &left, const char *op, const std::string &right) {
    return "(" + left + " " + op + " " + right + ")";
}

std::string StepOperand(unsigned step) { return "S" + std::to_string(step); }

Diag BuildTerm(const TermQuery &search, std::string *out) {
    if (search.term.find('"') != std::string::npos)
        return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "a term cannot hold a double quote");
    if (search.truncation != Truncation::Masked && search.term.find_first_of("*?") != std::string::npos)
        return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM,
                        "* and ? are masks of the engine; ask for truncation or masking to use them");
    std::vector<std::string> words = Words(search.term);
    // A term of only whitespace counts as empty.
    if (words.empty()) return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "empty term");

    if (search.relation != Relation::Equal) {
        if (search.truncation != Truncation::None)
            return MakeDiag(YAZ_BIB1_UNSUPP_ATTRIBUTE_COMBI, "truncation or masking with an ordering relation");
        // The table is indexed by the Relation value, so its order must follow the enum from Less
        // to Greater.
        static const char *const kRel[] = {"<", "<=", "=", ">=", ">"};
        *out = Key(search.prefix, kRel[static_cast<int>(search.relation)], Join(words));
        return Diag{};
    }

    // Truncation goes to the ends of the term; for a list of separate
    // words, to each word.
    bool perWord = search.structure == Structure::AllWords || search.structure == Structure::AnyWord;
    // For Both with AllWords, the words a and b become *a* and *b*. For Phrase they become *a and
    // b*, masking only the ends of the whole term.
    auto truncate = [&](std::vector<std::string> w) {
        if (w.empty()) return w;
        bool right = search.truncation == Truncation::Right || search.truncation == Truncation::Both;
        bool left = search.truncation == Truncation::Left || search.truncation == Truncation::Both;
        for (size_t i = 0; i < w.size(); ++i) {
            if (right && (perWord || i + 1 == w.size())) w[i] += "*";
            if (left && (perWord || i == 0)) w[i] = "*" + w[i];
        }
        return w;
    };

    switch (search.structure) {
        case Structure::Key:
            *out = Key(search.prefix, "=", Join(truncate({Join(words)})));
            break;
        case Structure::AllWords:
            *out = Group(search.prefix, truncate(words), "AND");
            break;
        case Structure::AnyWord:
            *out = Group(search.prefix, truncate(words), "OR");
            break;
        case Structure::Phrase:
            if (words.size() == 1) {
                *out = Key(search.prefix, "=", truncate(words)[0]);
            } else {
                // Both halves use the same truncated words. The whole-value key gets the masks at
                // its ends, and the word group gets them on its first and last words.
                std::vector<std::string> t = truncate(words);
                *out = "(" + Key(search.prefix, "=", Join(t)) + " OR " + Group(search.prefix, t, "AND") + ")";
            }
            break;
    }
    return Diag{};
}

Diag BuildTerm(const TermQuery &search, const WordCutter &cut, std::string *out) {
    if (Diag d = BuildTerm(search, out)) return d;
    // With masking, the cutter is skipped only when the term actually holds a * or ?.
    bool masked = search.truncation == Truncation::Masked && search.term.find_first_of("*?") != std::string::npos;
    // The cut form is added only for equality terms of separate words or a phrase, with no
    // truncation, or with masking that uses no mask.
    if (!cut || search.relation != Relation::Equal || search.structure == Structure::Key || masked ||
        (search.truncation != Truncation::None && search.truncation != Truncation::Masked))
        return Diag{};
    // Each word (or the phrase) in double quotes, so that nothing in it is
    // read as the plain syntax's operators or field names.
    std::vector<std::string> words = Words(search.term);
    std::string plain;
    if (search.structure == Structure::Phrase) {
        plain = "\"" + Join(words) + "\"";
    } else {
        // Gives "libc6" "dev" for AllWords and "libc6" OR "dev" for AnyWord; a phrase becomes
        // "libc6 dev".
        for (const std::string &w : words)
            plain += (plain.empty() ? "\"" : search.structure == Structure::AnyWord ? " OR \"" : " \"") + w + "\"";
    }
    std::string cutQuery;
    if (Diag d = cut(search.prefix, plain, &cutQuery)) return d;
    // When the cutter yields nothing, the term as written stands alone.
    if (cutQuery.empty()) return Diag{};
    *out = "(" + *out + " OR (" + cutQuery + "))";
    return Diag{};
}

}  // namespace rt::zserver
