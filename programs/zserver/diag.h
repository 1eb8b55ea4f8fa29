// diag.h - the diagnostics the server answers with, and the table that turns
// each result code of the library into the Bib-1 diagnostic a client
// understands (SRU clients get YAZ's SRU form of the same diagnostic).
#ifndef RT_ZSERVER_DIAG_H
#define RT_ZSERVER_DIAG_H

#include <cstdint>
#include <string>

namespace rt::zserver {

// A Bib-1 diagnostic: code 0 is success. `addinfo` is the additional
// information sent with it (for library failures the library's own text).
struct Diag {
    int code = 0;
    std::string addinfo;
    explicit operator bool() const { return code != 0; }
};

inline Diag MakeDiag(int code, std::string addinfo) { return Diag{code, std::move(addinfo)}; }

// Diagnostic 17 for a record of `bytes` bytes over the limit.
Diag RecordTooLarge(uint64_t bytes, uint32_t limit);

// The Bib-1 diagnostic for result code `functionCode` of the library (the
// us[0] of a failed call). Every code of the public table has a row; an
// unknown code gives 100 (unspecified error).
int Bib1ForResultCode(uint16_t functionCode);

// The diagnostic for a failed library call: the mapped code, and as
// additional information the code's English sentence with the library's
// line for it ("The query has a character that is not allowed there.
// (CmdFind: 39, P_WrongChar, Parser-Fehler)"). A service result other than
// ReturnError (no such operation, nothing open) is a system error.
Diag LibraryDiag(uint16_t operation, uint32_t serviceResult, uint16_t functionCode);

}  // namespace rt::zserver

#endif
