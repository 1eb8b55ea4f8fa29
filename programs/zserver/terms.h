// terms.h - one search term of a protocol query written in the engine's
// query language. Type-1 (RPN) and CQL queries both end here, so a term
// means the same whichever protocol carried it.
//
// The server writes queries with the operator words OR, AND, NOT and TO and
// the masks * and ? (set when it opens a database), every key in double
// quotes (so that an operator word, a step name or a blank inside a term is
// just part of the key) and every key with its prefix.
#ifndef RT_ZSERVER_TERMS_H
#define RT_ZSERVER_TERMS_H

#include <functional>
#include <string>

#include "diag.h"

namespace rt::zserver {

enum class Relation { Less, LessEqual, Equal, GreaterEqual, Greater };
enum class Truncation { None, Right, Left, Both, Masked };
// How the words of a term are searched:
//   Phrase   the term as one key, or its words all together (see BuildTerm);
//   Key      the whole term as one key;
//   AllWords every word (AND); AnyWord any word (OR).
enum class Structure { Phrase, Key, AllWords, AnyWord };

struct TermQuery {
    std::string prefix;  // a prefix name of the database (never empty)
    Relation relation = Relation::Equal;
    Truncation truncation = Truncation::None;
    Structure structure = Structure::Phrase;
    std::string term;  // UTF-8; with Truncation::Masked, * and ? are masks
};

// Writes the term as a query expression that can stand as an operand:
// either one PREFIX="key" or a parenthesised group. A term of several words
// searched as a phrase becomes (P="w1 w2" OR (P="w1" AND P="w2")): the whole
// text is the key in an index of whole values, the words are the keys in an
// index of words. Refuses terms the language cannot express: an empty
// term, a double quote, * or ? outside masking, truncation with an
// ordering relation.
Diag BuildTerm(const TermQuery &search, std::string *out);

// Cuts a text of the plain query syntax into the keys of `prefix` by the
// rule the database's builder used for that index, as a query of the
// engine's language.
using WordCutter = std::function<Diag(const std::string &prefix, const std::string &plain, std::string *query)>;

// As BuildTerm; with a cutter, the words of an equality term without masks
// are also searched as the index cut them (libc6-dev is the keys libc6 and
// dev of an index of words): (term as written OR term as cut).
Diag BuildTerm(const TermQuery &search, const WordCutter &cut, std::string *out);

// Joins two operands: "(a OR b)", "(a AND b)", "(a NOT b)".
std::string Combine(const std::string &left, const char *op, const std::string &right);

// The operand for search step `step`.
std::string StepOperand(unsigned step);

}  // namespace rt::zserver

#endif
