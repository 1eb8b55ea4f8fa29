// options.h - retrieve.ini, the options file of the process.
//
// retrieve.ini lies in the current directory, or, while a database opened by
// its path is open, beside that database (SetOptionsFile). This module alone
// reads it;
// the other layers ask it for the values they need:
//   OPTION   LDEBUG (protocol mode), FILE (protocol file), QVCOMP (access-list
//            compression);
//   LOGICAL  the operator words and the alternative operator word lists;
//   PATH     the folder of the database INI files and per database its file;
//   and the sections of the host communication (HOST, SOURCE, DESTINATION).
// As with every profile file there is no cache: each read opens the file, so
// a change is seen by the next read. Buffers follow GetPrivateProfileString:
// always zero-terminated, the default when the file, section or key is
// missing.
#ifndef RT_PLATFORM_OPTIONS_H
#define RT_PLATFORM_OPTIONS_H

#include <cstdint>

namespace rt {

// Name of the options file, read from the current directory.
constexpr const char *kRetrieveIni = "retrieve.ini";

// Makes `path` the options file of the process (copied; at most 511 bytes,
// longer paths are refused with false); null goes back to kRetrieveIni in
// the current directory. A file that does not exist gives every default.
bool SetOptionsFile(const char *path);

// The options file read now: kRetrieveIni or the path last set.
const char *OptionsFile();

// A value of any section; -1 when size is not positive, else 0.
int32_t ReadOption(const char *section, const char *key, const char *def, char *buffer, int32_t size);

// OPTION LDEBUG: the protocol mode word, written in hexadecimal; 0 when
// missing or not a number.
uint32_t OptionLogMode();

// OPTION FILE: the protocol file name (default "quorvane.pro").
void OptionLogFile(char *buffer, int32_t size);

// OPTION QVCOMP: access lists may be stored compressed when it is 1 (the
// default).
bool OptionCompression();

// LOGICAL key: an operator word (OR, AND, NOT, TO, ALL, SINGLE) or an
// alternative word list (OROP, ANDOP, NOTOP, TOOP).
void LogicalOption(const char *key, const char *def, char *buffer, int32_t size);

// PATH key: INIPATH, the folder of the database INI files, or the INI file
// of the database named key.
void PathOption(const char *key, const char *def, char *buffer, int32_t size);

}  // namespace rt

#endif  // RT_PLATFORM_OPTIONS_H
