/* selection_marks.c - walk a selection list with marks.
 *
 *   selection_marks DATABASE QUERY
 *
 * Run it in the folder whose retrieve.ini names the database; the database
 * needs a selection (section SELECT of its INI file). The hits of QUERY
 * become the selection list; the program prints its entries, marks every
 * second one, prints the list again with the marks, keeps only the marked
 * entries and prints the document of the first one. Exit status 0 on
 * success, 1 when a call fails. */
#include <retrieval/retrieval.h>
#include <stdio.h>
#include <string.h>

static int call(uint16_t operation, ParmStruct *block) {
    uint32_t result = RTFunction(RT_SERVICE_RETRIEVAL, operation, block);
    if (result == RT_NoError) return 1;
    fprintf(stderr, "%s\n", GetVerboseError(operation, (int)result, block->us[0], 1));
    return 0;
}

/* Room for 20 entries of at most 256 characters with their zero bytes and
 * values, and the six closing zero bytes. */
#define PAGE 20
static char list[PAGE * (256 + 1 + 4) + 6];

/* guide: page */
/* Prints entries first..last of the selection list: each entry's text and
 * whether it is marked (the entry's 32-bit value). ul[3] and ul[4] come back
 * with the number of entries and of marked entries. */
static int print_page(uint32_t first, uint32_t last) {
    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = list;
    b.ul[1] = first;
    b.ul[2] = last;
    if (!call(CmdLoadEntries, &b)) return 0;
    printf("%u entries, %u marked\n", (unsigned)b.ul[3], (unsigned)b.ul[4]);
    const char *at = list;
    for (uint32_t k = first; *at != '\0'; ++k) {
        size_t length = strlen(at);
        uint32_t marked;
        memcpy(&marked, at + length + 1, sizeof marked);
        printf("%c %3u  %s\n", marked ? '*' : ' ', (unsigned)k, at);
        at += length + 1 + sizeof marked;
    }
    return 1;
}
/* guide: end */

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: selection_marks DATABASE QUERY\n");
        return 2;
    }
    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[1];
    b.us[0] = 1;
    if (!call(CmdInit, &b)) return 1;
    int ok = 0;

    /* guide: walk */
    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[2];
    if (!call(CmdFind, &b)) goto done;
    uint32_t step = b.ul[0];
    if (b.ul[1] == 0) { /* an empty step cannot become the list */
        printf("no hits\n");
        ok = 1;
        goto done;
    }

    memset(&b, 0, sizeof b);
    b.ul[0] = step; /* the step's hits become the selection list */
    if (!call(CmdInitAuswahl, &b)) goto done;
    uint32_t entries = b.ul[3];
    uint32_t last = entries < PAGE ? entries - 1 : PAGE - 1;
    if (!print_page(0, last)) goto done;

    for (uint32_t k = 0; k <= last; k += 2) {
        memset(&b, 0, sizeof b);
        b.ul[0] = k; /* the entry, counted from 0 */
        if (!call(CmdSetMark, &b)) goto done;
    }
    if (!print_page(0, last)) goto done;

    /* The marked entries become the list. */
    memset(&b, 0, sizeof b);
    if (!call(CmdCopyMarkiert, &b)) goto done;
    if (!print_page(0, b.ul[3] - 1)) goto done;

    /* The document of entry 0. CmdShowChoicePrep0 formats it for line
     * access (record versions 1 and 2); its ul[1] names the document,
     * which CmdShowFormatted shows in every record version. */
    static char text[65536];
    memset(&b, 0, sizeof b);
    b.ul[0] = 0;
    uint32_t result = RTFunction(RT_SERVICE_RETRIEVAL, CmdShowChoicePrep0, &b);
    if (result != RT_NoError && !(result == ReturnError && b.us[0] == RT_DBVersion)) {
        fprintf(stderr, "%s\n", GetVerboseError(CmdShowChoicePrep0, (int)result, b.us[0], 1));
        goto done;
    }
    uint32_t document = b.ul[1];
    memset(&b, 0, sizeof b);
    b.ptr[3] = text;
    b.ul[0] = 0;        /* no step: ul[1] is a document number */
    b.ul[1] = document;
    b.ul[3] = sizeof text;
    b.ul[4] = 1;
    b.ul[5] = sizeof text - 1;
    if (!call(CmdShowFormatted, &b)) goto done;
    printf("entry 0 is document %u:\n%s", (unsigned)document, text);
    ok = 1;
    /* guide: end */

done:
    memset(&b, 0, sizeof b);
    call(CmdExit, &b);
    return ok ? 0 : 1;
}
