// utf8_edge.h - UTF-8 at the server's edge: with the settings key
// "charset=utf-8" the texts a sub-command reads from its settings file
// (database name, search texts, prefix names, operator words, index
// expressions and keys) are UTF-8 and are converted into the database's
// character set before the library sees them, and the texts of the answer
// (documents, index keys) leave in UTF-8. Without the key nothing changes.
//
// A text holding a character the database's set lacks is refused with a
// reply naming the character, never passed on with a stand-in: '?' would be
// the wildcard of the query language.
#ifndef RT_SERVER_UTF8_EDGE_H
#define RT_SERVER_UTF8_EDGE_H

#include <string>

#include "answer.h"
#include "retrieval/utf8.h"

namespace rt::server {

// Reads "charset" from the settings file into flags.utf8: "utf-8" (or
// "utf8", any case) switches UTF-8 on; empty keeps the code page. Any other
// value is a configuration fault: a message on standard error and status 1.
void ReadCharsetSetting(const char *file, CommandFlags &flags);

// CmdInit for the database `name`. In UTF-8 mode the name is converted, the
// library is told to hand texts over in the database's own set
// (CmdEnableDBChars) and flags.textSet becomes that set (RT_CHARSET_UTF8 for
// a UTF-8 database, whose texts then pass unchanged). Returns the service
// result of the first call that failed, or 0.
uint32_t OpenDatabase(const char *name, ParmStruct *block, CommandFlags &flags, const char *heading);

// `text` as the library takes it: in UTF-8 mode converted from UTF-8 into
// flags.textSet (a refused text ends the process with RefuseText), else
// unchanged.
std::string ToLibraryText(const char *text, const CommandFlags &flags, const char *heading);

// `text` from the library (in flags.textSet) as the caller reads it: in
// UTF-8 mode converted into UTF-8, else unchanged.
std::string FromLibraryText(const char *text, const CommandFlags &flags);

// Appends n bytes of a record text for the answer: carriage returns dropped;
// in UTF-8 mode converted into UTF-8 and, with HTML transformation, only
// & < > " escaped; otherwise each byte as it is or as its entity text.
void AppendRecordText(std::string &out, const char *text, size_t n, const CommandFlags &flags);

// The reply for a refused text: the heading line (none when null; ABSX has
// written its lines already), three lines "-1" and one
// line "UTF-8: <what>"; the database is closed and the process ends with
// status 1.
[[noreturn]] void RefuseText(const char *heading, const std::string &what, const CommandFlags &flags);

}  // namespace rt::server

#endif  // RT_SERVER_UTF8_EDGE_H
