// desc_check.h - the line check of a build description, before its keys are
// read: every line must be a comment, a blank, a section line of a known
// section or a key=value line of a key its section knows, in UTF-8. The
// profile reader that reads the keys would pass over anything else without a
// word (a typo in a key name, a section line without ']', a line without
// '='), so the check names the file, the line and what was expected, with a
// hint naming a key that exists when the text is close to one.
#ifndef RT_BUILD_DESC_CHECK_H
#define RT_BUILD_DESC_CHECK_H

#include <map>
#include <string>

namespace rt::build {

// Line numbers of the description's sections and keys, for messages about
// their values. Names are kept in lower case.
struct DescLines {
    std::map<std::string, int> sections;  // section -> line of its header
    std::map<std::string, int> keys;      // section + '\n' + key -> line
    // Line of the key, else of its section, else 0.
    int Of(const std::string &section, const std::string &key) const;
};

// Checks the text of the description at `path` (for messages). Returns true
// and fills *lines, or false with a message "PATH:LINE: what; expected ..."
// in *error.
bool CheckDescText(const std::string &path, const std::string &text, DescLines *lines, std::string *error);

// True when `key` (any case, blanks around it allowed) is a key of section
// `section` that the description reader knows: named keys and the numbered
// keys (F1, P2, S1, DB3, ...) of the sections that have them.
bool IsDescKey(const std::string &section, const std::string &key);

}  // namespace rt::build

#endif  // RT_BUILD_DESC_CHECK_H
