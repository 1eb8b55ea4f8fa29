/* database_info.c - describe a database without opening it.
 *
 *   database_info DATABASE
 *
 * Run it in the folder whose retrieve.ini names the database. It finds the
 * database INI file through section PATH of retrieve.ini and the database's
 * files through that INI file (CmdGetPPS reads both; no database needs to
 * be open), then asks CmdDBInfo for the fields, the prefixes, the sort
 * files and the character set, and prints them. Exit status 0 on success,
 * 1 when a call fails. */
#include <retrieval/retrieval.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int call(uint16_t operation, ParmStruct *block) {
    uint32_t result = RTFunction(RT_SERVICE_RETRIEVAL, operation, block);
    if (result == RT_NoError) return 1;
    fprintf(stderr, "%s\n", GetVerboseError(operation, (int)result, block->us[0], 1));
    return 0;
}

/* guide: profile */
/* Reads key `key` of section `section` of the profile file `file` into
 * `value` (at most `size` bytes with the zero byte). */
static int read_profile(const char *file, const char *section, const char *key, const char *fallback,
                        char *value, uint16_t size) {
    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = (void *)section;
    b.ptr[1] = (void *)key;
    b.ptr[2] = (void *)fallback; /* null or empty: "." */
    b.ptr[3] = (void *)file;
    b.ptr[4] = value;
    b.us[1] = size;
    return call(CmdGetPPS, &b);
}
/* guide: end */

/* The next text of a list of zero-terminated texts. */
static const char *next(const char **at) {
    const char *text = *at;
    *at += strlen(text) + 1;
    return text;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: database_info DATABASE\n");
        return 2;
    }
    char ini[256], doc[256], idx[256], acc[256], sort[256];
    if (!read_profile("retrieve.ini", "PATH", argv[1], ".", ini, sizeof ini)) return 1;
    if (strcmp(ini, ".") == 0) snprintf(ini, sizeof ini, "%s.ini", argv[1]);
    if (!read_profile(ini, "KAVEL", "DOCFILE", "", doc, sizeof doc) ||
        !read_profile(ini, "INDEX", "IDXFILE", "", idx, sizeof idx) ||
        !read_profile(ini, "INDEX", "ACCFILE", "", acc, sizeof acc))
        return 1;
    if (strcmp(doc, ".") == 0) { /* the default came back: no such key */
        fprintf(stderr, "database_info: %s names no document file\n", ini);
        return 1;
    }

    /* guide: dbinfo */
    /* The input: document file, (unused), index file, access-list file,
     * (unused), (unused), the number of sort files, their names. The sort
     * files are the keys SORT1, SORT2, ... of section INDEX, each
     * "number,file". */
    static char input[16 * 256];
    size_t used = 0;
    const char *names[7] = {doc, "", idx, acc, "", "", "0"};
    char sorts[8][256];
    int sortCount = 0;
    for (int i = 1; i <= 8; ++i) {
        char key[16];
        snprintf(key, sizeof key, "SORT%d", i);
        if (!read_profile(ini, "INDEX", key, "-", sort, sizeof sort)) return 1;
        const char *comma = strchr(sort, ',');
        if (comma == NULL) break;
        snprintf(sorts[sortCount++], sizeof sorts[0], "%s", comma + 1);
    }
    char count[12];
    snprintf(count, sizeof count, "%d", sortCount);
    names[6] = count;
    for (int i = 0; i < 7; ++i) {
        memcpy(input + used, names[i], strlen(names[i]) + 1);
        used += strlen(names[i]) + 1;
    }
    for (int i = 0; i < sortCount; ++i) {
        memcpy(input + used, sorts[i], strlen(sorts[i]) + 1);
        used += strlen(sorts[i]) + 1;
    }

    static char output[65536];
    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = input;
    b.ptr[1] = output;
    b.ul[0] = sizeof output;
    if (!call(CmdDBInfo, &b)) return 1;

    /* The answer: lists of decimal numbers and texts, in a fixed order. */
    const char *at = output;
    long fields = atol(next(&at));
    printf("%ld fields\n", fields);
    for (long f = 1; f <= fields; ++f) {
        const char *name = next(&at);
        printf("  F%-3ld %-12s %s\n", f, name, next(&at));
    }
    long prefixes = atol(next(&at));
    printf("%ld prefixes\n", prefixes);
    for (long p = 1; p <= prefixes; ++p) {
        const char *name = next(&at);
        const char *label = next(&at);
        const char *inverse = next(&at);
        const char *filled = next(&at);
        printf("  P%-3ld %-4s %-32s inverse %s, %s\n", p, name, label, inverse,
               strcmp(filled, "1") == 0 ? "filled" : "empty");
    }
    long sortFiles = atol(next(&at));
    printf("%ld sort files\n", sortFiles);
    for (long s = 1; s <= sortFiles; ++s) printf("  S%ld %s\n", s, next(&at));
    const char *charset = next(&at);
    printf("character set %s\n", strcmp(charset, "1") == 0   ? "ANSI"
                                 : strcmp(charset, "0") == 0 ? "OEM"
                                                             : "unknown");
    long texts = atol(next(&at));
    for (long f = 1; f <= texts; ++f) {
        const char *text = next(&at);
        if (strcmp(text, "QVSQLTEXT") != 0) printf("field text F%ld %s\n", f, text);
    }
    /* guide: end */
    return 0;
}
