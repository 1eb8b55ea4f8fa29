// terms.cc - writing protocol search terms in the engine's query language.
#include "terms.h"

#include <yaz/diagbib1.h>

#include <vector>

namespace rt::zserver {

namespace {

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

std::string Join(const std::vector<std::string> &words) {
    std::string s;
    for (const std::string &w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

std::string Key(const std::string &prefix, const char *relation, const std::string &key) {
    return prefix + relation + "\"" + key + "\"";
}

// Joins keys of the same prefix with one operator word, in one group.
std::string Group(const std::string &prefix, const std::vector<std::string> &keys, const char *op) {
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

Diag BuildTerm(const TermSpec &spec, std::string *out) {
    if (spec.term.find('"') != std::string::npos)
        return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "a term cannot hold a double quote");
    if (spec.truncation != Truncation::Masked && spec.term.find_first_of("*?") != std::string::npos)
        return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM,
                        "* and ? are masks of the engine; ask for truncation or masking to use them");
    std::vector<std::string> words = Words(spec.term);
    if (words.empty()) return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "empty term");

    if (spec.relation != Relation::Equal) {
        if (spec.truncation != Truncation::None)
            return MakeDiag(YAZ_BIB1_UNSUPP_ATTRIBUTE_COMBI, "truncation or masking with an ordering relation");
        static const char *const kRel[] = {"<", "<=", "=", ">=", ">"};
        *out = Key(spec.prefix, kRel[static_cast<int>(spec.relation)], Join(words));
        return Diag{};
    }

    // Truncation goes to the ends of the term; for a list of separate
    // words, to each word.
    bool perWord = spec.structure == Structure::AllWords || spec.structure == Structure::AnyWord;
    auto truncate = [&](std::vector<std::string> w) {
        if (w.empty()) return w;
        bool right = spec.truncation == Truncation::Right || spec.truncation == Truncation::Both;
        bool left = spec.truncation == Truncation::Left || spec.truncation == Truncation::Both;
        for (size_t i = 0; i < w.size(); ++i) {
            if (right && (perWord || i + 1 == w.size())) w[i] += "*";
            if (left && (perWord || i == 0)) w[i] = "*" + w[i];
        }
        return w;
    };

    switch (spec.structure) {
        case Structure::Key:
            *out = Key(spec.prefix, "=", Join(truncate({Join(words)})));
            break;
        case Structure::AllWords:
            *out = Group(spec.prefix, truncate(words), "AND");
            break;
        case Structure::AnyWord:
            *out = Group(spec.prefix, truncate(words), "OR");
            break;
        case Structure::Phrase:
            if (words.size() == 1) {
                *out = Key(spec.prefix, "=", truncate(words)[0]);
            } else {
                std::vector<std::string> t = truncate(words);
                *out = "(" + Key(spec.prefix, "=", Join(t)) + " OR " + Group(spec.prefix, t, "AND") + ")";
            }
            break;
    }
    return Diag{};
}

Diag BuildTerm(const TermSpec &spec, const WordCutter &cut, std::string *out) {
    if (Diag d = BuildTerm(spec, out)) return d;
    bool masked = spec.truncation == Truncation::Masked && spec.term.find_first_of("*?") != std::string::npos;
    if (!cut || spec.relation != Relation::Equal || spec.structure == Structure::Key || masked ||
        (spec.truncation != Truncation::None && spec.truncation != Truncation::Masked))
        return Diag{};
    // Each word (or the phrase) in double quotes, so that nothing in it is
    // read as the plain syntax's operators or field names.
    std::vector<std::string> words = Words(spec.term);
    std::string plain;
    if (spec.structure == Structure::Phrase) {
        plain = "\"" + Join(words) + "\"";
    } else {
        for (const std::string &w : words)
            plain += (plain.empty() ? "\"" : spec.structure == Structure::AnyWord ? " OR \"" : " \"") + w + "\"";
    }
    std::string cutQuery;
    if (Diag d = cut(spec.prefix, plain, &cutQuery)) return d;
    if (cutQuery.empty()) return Diag{};
    *out = "(" + *out + " OR (" + cutQuery + "))";
    return Diag{};
}

}  // namespace rt::zserver
