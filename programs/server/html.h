// html.h - the HTML text that stands for each byte, used by the command
// server when it writes documents and index entries with HTML transformation.
//
// Markup characters and the backslash and grave accent become character
// references; control bytes and 0x80-0xBF numeric references; 0xC0-0xFF the
// HTML 4 named entities of their ISO 8859-1 letters (numeric for the
// multiplication and division signs). A line feed stays; a carriage return
// disappears.
#ifndef RT_SERVER_HTML_H
#define RT_SERVER_HTML_H

#include <cstddef>
#include <string>

namespace rt {

// The entity text of a byte: a constant text, never null.
const char *WEB_tagent(unsigned char c);

// Appends the entity texts of `n` bytes of `src` to `out`.
void AppendHtmlEntities(std::string &out, const char *src, size_t n);

}  // namespace rt

#endif  // RT_SERVER_HTML_H
