/* browse_index.c - list the index of a prefix around a key.
 *
 *   browse_index DATABASE PREFIX KEY [BEFORE [AFTER]]
 *
 * Run it in the folder whose retrieve.ini names the database. It opens the
 * index display at the first key of PREFIX that is not below KEY
 * (CmdDisplay0), prints BEFORE lines (default 2) above it by their absolute
 * line numbers (CmdDispAbsEntries) and AFTER lines (default 5) from the key
 * on (CmdDisplay1), each with its number of documents. Exit status 0 on
 * success, 1 when a call fails. */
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

/* guide: entries */
/* An entry list holds, per entry, a text, its zero byte and a 32-bit value
 * in the machine's order; an empty text ends it. Each line is printed with
 * its line number. */
static void print_entries(const char *list, uint32_t number, const char *mark) {
    while (*list != '\0') {
        size_t length = strlen(list);
        uint32_t documents;
        memcpy(&documents, list + length + 1, sizeof documents);
        printf("%s%6u %6u  %s\n", mark, (unsigned)number++, (unsigned)documents, list);
        list += length + 1 + sizeof documents;
    }
}
/* guide: end */

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: browse_index DATABASE PREFIX KEY [BEFORE [AFTER]]\n");
        return 2;
    }
    uint32_t before = argc > 4 ? (uint32_t)strtoul(argv[4], NULL, 10) : 2;
    uint32_t after = argc > 5 ? (uint32_t)strtoul(argv[5], NULL, 10) : 5;
    if (before > 100) before = 100;
    if (after > 100) after = 100;
    /* Room for up to 100 entries of at most 256 characters, their zero
     * bytes and values, and the six closing zero bytes. */
    static char list[100 * (256 + 1 + 4) + 6];

    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[1];
    b.us[0] = 1;
    if (!call(CmdInit, &b)) return 1;
    int ok = 0;

    /* guide: display */
    char expression[300];
    snprintf(expression, sizeof expression, "%s=%s", argv[2], argv[3]);
    memset(&b, 0, sizeof b);
    b.ptr[0] = expression; /* prefix and key, as in a query */
    if (!call(CmdDisplay0, &b)) goto done;
    uint32_t lines = b.ul[4]; /* lines (keys) of the prefix */
    uint32_t left = b.ul[1];  /* lines from the key's line to the end */
    /* The key's line in the prefix, from 0; a key after the last line lists
     * nothing (ul[1] = 0) and stands after the end. */
    uint32_t position = left > 0 ? b.ul[5] : lines;
    printf("%s: line %u of %u, %s\n", expression, (unsigned)position, (unsigned)lines,
           left == 0 ? "after the last key" : b.ul[3] == 0 ? "found" : "not found, next key shown");

    if (before > position) before = position;
    if (before > 0) {
        memset(&b, 0, sizeof b);
        b.ptr[0] = list;
        b.ptr[1] = argv[2]; /* the prefix; null: the standard prefix */
        b.ul[1] = position - before;
        b.ul[2] = position - 1;
        if (!call(CmdDispAbsEntries, &b)) goto done;
        print_entries(list, position - before, "  ");
    }

    if (after > left) after = left;
    if (after > 0) {
        memset(&b, 0, sizeof b);
        b.ptr[0] = list;
        b.ul[1] = 0; /* entries counted from the key's line */
        b.ul[2] = after - 1;
        if (!call(CmdDisplay1, &b)) goto done;
        print_entries(list, position, "> ");
    }
    ok = 1;
    /* guide: end */

done:
    memset(&b, 0, sizeof b);
    call(CmdExit, &b);
    return ok ? 0 : 1;
}
