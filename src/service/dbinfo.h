// dbinfo.h - database information: a description of a database read from
// the headers of its files, without opening it.
//
// GetDBFileInfo reads the document file header (field names, long names and
// field texts, the stored character set), the index file header (prefix
// names, long names, inverse prefix pairs, whether each index holds
// documents, the number list), the access-list file (one entry per prefix
// at most) and the sort file headers (the sorts' names), and lists them as
// zero-terminated texts. It uses no state of an open database and may run
// while none is open. The files are untrusted: every number taken from them
// is checked before it is used, and a damaged header gives a result code.
#ifndef RT_SERVICE_DBINFO_H
#define RT_SERVICE_DBINFO_H

#include <cstdint>

namespace rt {

// Longest field text of the document file header, and longest long name of
// the index file (both without their zero byte).
constexpr uint32_t kMaxDocHeaderText = 254;
constexpr uint32_t kMaxIndexLongName = 507;

// `input` is a sequence of zero-terminated texts: 1 document file name
// (empty: no document information), 2 unused, 3 index file name (empty: no
// index information), 4 access-list file name, 5 and 6 unused, 7 the number
// n of sort files as a decimal text, 8 to 7 + n the sort file names.
//
// `out` (outSize bytes) is cleared and receives the list of texts, one after
// another, each with its zero byte; *used (may be null) the bytes used. A
// text is added only while its length plus the bytes used is below outSize,
// else the result is RT_BufShort and the list ends. The list:
//   fields: F, then name and long name per field ("F%hu" / "F %hu" for empty
//     ones); prefixes: N, then per prefix its name, long name ("Index %hu"
//     when none), the number of its inverse prefix or "0", its filled flag;
//   sorts: n, then each sort's stored name; the stored character set ("0",
//     "1", or "-1"); field texts ("0" below version 260, else F and each
//     field's third text, "QVSQLTEXT" when empty); the number list ("0", or
//     N and every 16-bit number of the list).
// Returns 0 or the first failure: RT_IllPara, RT_BufShort, RT_OpenDoc,
// RT_DBVersion, RT_ReadDoc, RT_OpenInd, RT_ReadPfx, RT_OpenAcc, RT_ReadAcc,
// RT_OpenSor, RT_ReadSor. Texts added before a failure stay in `out`.
int GetDBFileInfo(const char *input, char *out, uint32_t outSize, uint32_t *used);

}  // namespace rt

#endif  // RT_SERVICE_DBINFO_H
