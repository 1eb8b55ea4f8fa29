/* search_show.c - search a database and print the first documents found.
 *
 *   search_show DATABASE QUERY [COUNT]
 *
 * Run it in the folder whose retrieve.ini names the database (section PATH),
 * as retrieval-build leaves it. It opens the database, searches, and prints
 * each of the first COUNT hits (default 3) as formatted text. Documents of
 * record versions 1 and 2 come whole from CmdShow; version 3 documents only
 * through CmdShowFormatted, which fills a buffer of a size the caller gives
 * and is called again for the next window until the document is complete.
 * Exit status 0 on success, 1 when a call fails (the reason on stderr). */
#include <retrieval/retrieval.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* guide: call */
/* Calls one retrieval operation; on failure prints the reason and returns 0. */
static int call(uint16_t operation, ParmStruct *block) {
    uint32_t result = RTFunction(RT_SERVICE_RETRIEVAL, operation, block);
    if (result == RT_NoError) return 1;
    fprintf(stderr, "%s\n", GetVerboseError(operation, (int)result, block->us[0], 1));
    return 0;
}
/* guide: end */

/* guide: show */
/* A buffer that holds any document of record version 1 or 2 (at most
 * 64,512 bytes of formatted text with its zero byte). */
static char whole[65536];

/* Prints the document at `position` of the hit list of `step`. */
static int show_document(uint32_t step, uint32_t position) {
    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = whole; /* output: the whole formatted text */
    b.ptr[1] = NULL;  /* field list: all fields */
    b.ul[0] = step;
    b.ul[1] = position;
    uint32_t result = RTFunction(RT_SERVICE_RETRIEVAL, CmdShow, &b);
    if (result == RT_NoError) {
        printf("<!--DOC %u: document %u-->\n%s", (unsigned)position, (unsigned)b.ul[2], whole);
        return 1;
    }
    if (result != ReturnError || b.us[0] != RT_DBVersion) {
        fprintf(stderr, "%s\n", GetVerboseError(CmdShow, (int)result, b.us[0], 1));
        return 0;
    }

    /* Record version 3: the formatted text in windows of a fixed buffer.
     * ul[4] and ul[5] are the first and last character wanted (from 1);
     * the answer says how many were written (ul[3]) and how long the whole
     * text is (ul[6]). */
    char window[2048];
    uint32_t first = 1;
    for (;;) {
        memset(&b, 0, sizeof b);
        b.ptr[3] = window;
        b.ul[0] = step;
        b.ul[1] = position;
        b.ul[3] = sizeof window;
        b.ul[4] = first;
        b.ul[5] = 0xFFFFFFFF;
        if (!call(CmdShowFormatted, &b)) return 0;
        if (first == 1) printf("<!--DOC %u: document %u-->\n", (unsigned)position, (unsigned)b.ul[2]);
        fwrite(window, 1, b.ul[3], stdout);
        first += b.ul[3];
        if (b.ul[3] == 0 || first > b.ul[6]) return 1;
    }
}
/* guide: end */

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: search_show DATABASE QUERY [COUNT]\n");
        return 2;
    }
    uint32_t count = argc > 3 ? (uint32_t)strtoul(argv[3], NULL, 10) : 3;

    /* guide: session */
    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[1]; /* the database name, a key of section PATH */
    b.us[0] = 1;        /* this program's character set: 1 ANSI, 0 OEM */
    if (!call(CmdInit, &b)) return 1;
    printf("database %s, character set %u\n", argv[1], (unsigned)b.us[1]);

    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[2]; /* the query */
    if (!call(CmdFind, &b)) {
        memset(&b, 0, sizeof b);
        call(CmdExit, &b);
        return 1;
    }
    uint32_t step = b.ul[0], hits = b.ul[1];
    printf("search step %u: %u hits\n", (unsigned)step, (unsigned)hits);

    int ok = 1;
    for (uint32_t i = 0; i < hits && i < count && ok; ++i) ok = show_document(step, i);

    memset(&b, 0, sizeof b);
    call(CmdExit, &b);
    /* guide: end */
    return ok ? 0 : 1;
}
