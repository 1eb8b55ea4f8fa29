// phrase.h - phrases: the documents of a set whose stored text holds given
// words next to each other, in order, within one field.
//
// The candidates (the AND of the words, found in the index) are read from
// the document file and each field value is cut into words by the rule of
// the prefix (storage/keycut); words compare under the database's
// collation, so case and accents fold as the index folds them. In a word the
// truncation character stands for any characters, the single-character
// wildcard for one.
#ifndef RT_DOCUMENT_PHRASE_H
#define RT_DOCUMENT_PHRASE_H

#include <cstdint>
#include <string>
#include <vector>

#include "storage/client.h"
#include "storage/keycut.h"

namespace rt {

struct PhraseSpec {
    std::vector<std::string> words;  // in the database's character set
    CutRule cut;                     // how the prefix cut its values
    std::vector<int> fields;         // 1-based field numbers to look in; empty: all
    char trunc = '*';
    char single = '?';
};

// Keeps of *set (a buffer slot, or kSetAll/kSetNone of evaluate.h) the
// documents whose text holds the phrase; *set may become kSetNone.
// Returns 0 or the code of reading a document.
int FilterPhrase(ClientData *dt, const PhraseSpec &phrase, int32_t *set);

}  // namespace rt

#endif  // RT_DOCUMENT_PHRASE_H
