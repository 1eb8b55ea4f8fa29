// plain.h - the plain query syntax: what people type into a search box,
// read into a small tree and translated term by term into the query
// language of the open database.
//
//   words side by side     all required (AND); AND, OR, NOT, -word, ( )
//   "two words"            a phrase: the words next to each other, in order
//   field:word field=word  a word of one field (prefix name, its label or
//                          the name of a record field, any case)
//   field<10 field>=a      relations; field:a..b a range
//   word* wo?d             truncation and wildcard as in the query language
// A typed word is cut into keys by the rule of its index (storage/keycut),
// and the pieces of one word must stand next to each other (a phrase).
//
// The text is in the database's character set; columns are 1-based byte
// positions in it (one byte per character of the 8-bit sets).
#ifndef RT_QUERY_PLAIN_H
#define RT_QUERY_PLAIN_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/keycut.h"

namespace rt {

// What the plain syntax needs to know of a database's indexes.
struct PlainPrefix {
    std::string name, label;
    bool searchable = true;
    int inverse = -1;        // place of the inverse prefix, -1 none
    bool typed = false;      // keys in a plug-in's stored form: typed values are not cut
    CutRule cut;
    char keyEnd = 0;         // keys of the index end before this character (0 none)
    std::vector<std::string> fields;  // names of the record fields that may name it
    std::vector<int> fieldNumbers;    // their 1-based numbers (where phrases are looked for)
};

struct PlainSchema {
    std::vector<PlainPrefix> prefixes;
    int standard = 0;           // where bare words go
    bool wordChar[256] = {};
    std::vector<std::string> andWords{"AND"}, orWords{"OR"}, notWords{"NOT"};
    char trunc = '*', single = '?';  // the truncation and wildcard characters of the native language
    std::string toWord = "BIS";      // the native range word
};

// The schema of the open database (prefixes, rules, operator words).
void LoadPlainSchema(PlainSchema *schema);

// One node of a plain query.
struct PlainNode {
    enum Kind { And, Or, Not, Term, Phrase } kind = Term;
    std::vector<PlainNode> kids;     // And, Or: two or more; Not: one
    int prefix = 0;
    std::string relation = "=";      // Term: = < <= > >=
    std::string key, key2;           // Term: the key; key2 the end of a range
    bool range = false;
    std::vector<std::string> words;  // Phrase: the keys in order
    uint32_t column = 0;             // where it was typed (1-based)
};

struct PlainError {
    int code = 0;         // result code (0 none)
    uint32_t column = 0;  // 1-based, 0 when it concerns the whole text
    std::string message, hint;
};

// Reads text (boxPrefix: the prefix of the box it was typed into, -1 for
// the general box). Returns 0 or the result code also put into *err.
int ParsePlain(const PlainSchema &schema, std::string_view text, int boxPrefix, PlainNode *root, PlainError *err);

// The prefix a name stands for (prefix name, label or field name, any
// case), or -1.
int FindPlainField(const PlainSchema &schema, std::string_view name);

// The query-language text of one term (searched with the term's prefix as
// the default prefix), of a phrase's words (ANDed), and of a whole tree
// (phrases as the AND of their words).
std::string NativeTerm(const PlainSchema &schema, const PlainNode &term);
std::string NativeQuery(const PlainSchema &schema, const PlainNode &root, const std::string &andWord,
                        const std::string &orWord, const std::string &notWord);

// The keys a tree searches for, each once, in the order they were typed
// (without NOT branches).
void PlainTerms(const PlainNode &root, std::vector<std::string> *terms);

}  // namespace rt

#endif  // RT_QUERY_PLAIN_H
