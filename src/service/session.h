// session.h - opening and closing a database: the set-up and tear-down of
// the database description (lpGData), the document buffer (MyBuf), the
// client data (lpDt) with its buffers and temporary files, the operator
// words and the settings of retrieve.ini and the database INI file.
//
// One process has at most one open database: InitRetrieval first closes an
// open one. Every failure of InitRetrieval leaves nothing open and nothing
// allocated.
#ifndef RT_SERVICE_SESSION_H
#define RT_SERVICE_SESSION_H

#include <cstdint>

#include "storage/gdata.h"

namespace rt {

// Opens the database `name`; *charSet receives its character-set value
// (DBCHARS: 1 ANSI, 0 OEM). Returns 0 or a function result code.
int InitRetrieval(const char *name, uint16_t *charSet);

// Opens the database whose INI file is iniPath, as InitRetrieval does
// after finding that file; the operator words come from the options file
// in force (platform/options.h), relative file names of the INI file from
// its folder.
int InitRetrievalAt(const char *iniPath, uint16_t *charSet);

// Closes the open database and releases everything InitRetrieval made.
// Harmless when none is open. Returns 0.
int TerminateRetrieval();

// True between a successful InitRetrieval and TerminateRetrieval.
bool RetrievalIsSetUp();

// Path of the open database's INI file, or null.
const char *GetDBIniFile();

// Creates the client data with its temporary files and buffers; stores its
// handle in *handle (0 on failure) and sets lpDt. 0 or a code.
int InitClientData(uint16_t *handle);
// Deletes the temporary files, frees the buffers and the client data; a
// zero handle does nothing. Clears lpDt.
void KillClientData(uint16_t handle);

// Builds the database description from the INI file at iniPath: string
// pool and field table, INI file, database files, document and index
// headers. On failure everything it built is released again.
int InitDatabase(GData *g, const char *iniPath);
// Closes the database files and releases what InitDatabase built.
void KillDatabase(GData *g);

// Fills empty operator words with the defaults of the logical-string
// operations (OR, AND, NOT, TO, $, ?), after stripping their blanks.
void FillEmptyOperatorWords();

}  // namespace rt

#endif  // RT_SERVICE_SESSION_H
