/*
 * plugin.h - the contract between the retrieval library and a conversion
 * plug-in.
 *
 * A conversion plug-in is a shared library that exports, with C linkage, one
 * or more of FormatInput (typed form to stored form), FormatOutput (stored
 * form to readable form) and FormatSearch (a search term to a whole query
 * text). For all three the source is a writable zero-terminated text that the
 * plug-in may change, the target a buffer of targetSize bytes including the
 * terminating zero; the result is 0 on success with a zero-terminated text in
 * the target, anything else is a failure and the target is not used.
 */
#ifndef RETRIEVAL_PLUGIN_H
#define RETRIEVAL_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the library tells FormatSearch about the term it offers. Built by the
 * caller for each call; every text is zero-terminated and owned by the
 * library. Fields are in this order; pointers have the platform's width. */
typedef struct FormatSearchInfo {
    uint32_t version;          /* always 1 */
    const char *dbIniFile;     /* path of the database INI file */
    const char *parameter;     /* text after the library name in section FORMAT, or null */
    uint32_t prefixIndex;      /* 0-based index of the term's prefix */
    const char *prefixName;    /* that prefix's name */
    const char *andStr;        /* the six operator words of the query language */
    const char *orStr;
    const char *notStr;
    const char *toStr;
    const char *allStr;
    const char *singleStr;
} FormatSearchInfo;

typedef int32_t (*FormatInputFn)(char *source, char *target, uint32_t targetSize);
typedef int32_t (*FormatOutputFn)(char *source, char *target, uint32_t targetSize);
typedef int32_t (*FormatSearchFn)(char *term, char *target, uint32_t targetSize, FormatSearchInfo *info);

/* Declarations for plug-in authors: define the ones your library exports. */
int32_t FormatInput(char *source, char *target, uint32_t targetSize);
int32_t FormatOutput(char *source, char *target, uint32_t targetSize);
int32_t FormatSearch(char *term, char *target, uint32_t targetSize, FormatSearchInfo *info);

#ifdef __cplusplus
}
#endif

#endif /* RETRIEVAL_PLUGIN_H */
