/*
 * open.h - opening a database by its path.
 *
 * CmdInit finds a database by name through retrieve.ini in the current
 * directory. RTOpenPath opens it by path instead, from any working
 * directory, and leaves the working directory alone:
 *
 *   ptr[0]  the database's folder (as retrieval-build leaves it) or its
 *           database INI file; relative paths are taken from the working
 *           directory at the call. A folder D opens D/NAME.ini where NAME
 *           is D's last component, else the one .ini file in D other than
 *           retrieve.ini.
 *   us[0]   the caller's character set, as for CmdInit (1 ANSI, 0 OEM).
 *
 * It answers like RTFunction(3, CmdInit, block): the service result (0, or
 * 3 with the function result code in us[0]) and the database's character
 * set in us[1]. Codes: 62 INI_FileNotFound (no such folder or file, a
 * folder without a database INI file or with several), 101 RT_IllPara (a
 * null block or path, a path too long), and every code of CmdInit.
 *
 * Relative file names in the database INI file (DOCFILE, IDXFILE, sort
 * files, ...) are taken from the INI file's folder, so a database whose INI
 * file names its files relative to itself opens from anywhere.
 *
 * While the database is open, the retrieve.ini beside its INI file (if
 * any) takes the place of the working directory's: operator words
 * (section LOGICAL), plug-in folders (OPTION PLUGINDIRS) and the protocol
 * log settings. CmdExit, or a CmdInit by name, goes back to the working
 * directory's.
 *
 * One database is open per process, as with CmdInit: an open database is
 * closed first, also when the new one then fails to open. All further
 * operations are RTFunction calls as usual.
 *
 * This header is plain C and may be included from C and C++ programs.
 */
#ifndef RETRIEVAL_OPEN_H
#define RETRIEVAL_OPEN_H

#include <stdint.h>

#include <retrieval/retrieval.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t RTOpenPath(ParmStruct *block);

/* The path of the open database's INI file as the library opened it
 * (absolute after RTOpenPath; as retrieve.ini names it after CmdInit), or
 * NULL when none is open. Valid until the database is closed. */
const char *RTOpenIniFile(void);

#ifdef __cplusplus
}
#endif

#endif /* RETRIEVAL_OPEN_H */
