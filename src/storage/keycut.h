// keycut.h - how the text of a field is cut into the keys of an index: the
// one rule the builder uses when it writes an index and the query side uses
// when it turns a typed word into the keys to look up, so that both agree.
//
// A prefix cuts its values in one of three ways:
//   whole  the value is one key (blanks at either end dropped, line ends as
//          blanks);
//   words  every run of word characters is a key;
//   items  the value is cut at a separator character and at line ends, each
//          item trimmed.
// Word characters are the ASCII letters and digits and the 8-bit letters of
// the database's character set (the bytes that have a case partner or carry
// a collation weight of their own); in a UTF-8 database a word is a run of
// letters, combining marks and digits of any script (unicode/words.h).
//
// The database INI file records what a reader cannot derive, in section
// KEYCUT (older readers ignore it):
//   P<k>=words | whole | items,<separator byte as a number>
//       for a prefix whose rule differs from the default: words for a
//       prefix flagged F (full text), whole for the others;
//   WORDCHARS=<64 hex digits>
//       the word characters as a 256-bit map (bit c of byte c/8, lowest bit
//       first) when they differ from those derived from the database's
//       upper-case and collation tables.
#ifndef RT_STORAGE_KEYCUT_H
#define RT_STORAGE_KEYCUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

enum class KeyCut : uint8_t { Whole, Words, Items };

struct CutRule {
    KeyCut cut = KeyCut::Whole;
    char separator = ',';  // for KeyCut::Items
    // A UTF-8 database: words are runs of letters, marks and digits of any
    // script (unicode/words.h); the word characters are not used.
    bool utf8 = false;
};

inline constexpr char kKeyCutSection[] = "KEYCUT";

// The word characters of an 8-bit character set, from its full upper-case
// table (caps[c] is the capital of c) and its collation table (256 pairs of
// primary and secondary weight).
void MakeWordChars(const uint8_t caps[256], const uint8_t cmpTab[512], bool wordChar[256]);

// One key cut from a value: its text and where it starts in the value.
struct CutKey {
    std::string text;
    size_t start = 0;
};

// Cuts value into keys by rule, in the order they stand; keys is cleared
// first. Empty keys are never produced.
void CutKeys(std::string_view value, const CutRule &rule, const bool wordChar[256], std::vector<CutKey> *keys);

// The rule a prefix has when its INI file does not name one.
CutRule DefaultCutRule(bool fullText);

// The INI forms of a rule and of a word-character map, and their readers
// (false for text that is not such a form).
std::string CutRuleText(const CutRule &rule);
bool ParseCutRuleText(std::string_view text, CutRule *rule);
std::string WordCharsText(const bool wordChar[256]);
bool ParseWordCharsText(std::string_view text, bool wordChar[256]);

// --- The open database (lpGData) ---

// Reads section KEYCUT of the database INI file at iniPath into lpGData,
// after its prefixes were read. A value that is no rule leaves the default.
void ScanKeyCuts(const char *iniPath);
// The rule of prefix i (its place in lpGData->prefixes) of the open database.
CutRule DbCutRule(int prefix);
// The word characters of the open database: those of its INI file, else
// those derived from its upper-case and collation tables.
void DbWordChars(bool wordChar[256]);

}  // namespace rt

#endif  // RT_STORAGE_KEYCUT_H
