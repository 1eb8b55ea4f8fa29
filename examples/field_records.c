/* field_records.c - the fields of a document as records, for a program that
 * lays them out itself.
 *
 *   field_records DATABASE QUERY [FIELD...]
 *
 * Run it in the folder whose retrieve.ini names the database. It searches,
 * and for the first hit asks CmdShowUnformatted for the field records of
 * the fields named (all fields without any): first with a small buffer, to
 * learn the length of the whole stream, then for the whole stream. Each
 * record is printed as the field number and its value, a line end inside a
 * value shown as " / ". Works in every record version. Exit status 0 on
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

/* guide: records */
/* Prints the records of a stream of `size` bytes: a 16-bit field number, a
 * 32-bit length L, L bytes (the value, a carriage return for record
 * versions 2 and 3, a zero byte) and a padding byte when L is odd; field
 * number 0 ends the stream. Numbers are in the machine's order and not
 * aligned, so they are copied out. */
static void print_records(const char *stream, uint32_t size) {
    uint32_t at = 0;
    while (at + 2 <= size) {
        uint16_t field;
        uint32_t length;
        memcpy(&field, stream + at, 2);
        if (field == 0 || at + 6 > size) return;
        memcpy(&length, stream + at + 2, 4);
        at += 6;
        if (length > size - at) return;
        printf("F%-3u ", (unsigned)field);
        for (const char *c = stream + at; c < stream + at + length && *c != '\0'; ++c) {
            if (*c != '\r') putchar(*c);
            else if (c + 1 < stream + at + length && c[1] != '\0') fputs(" / ", stdout);
        }
        putchar('\n');
        at += length + (length & 1);
    }
}

/* Shows the field records of document `position` of `step`; `fields` is
 * null (all fields) or a field list. */
static int show_records(uint32_t step, uint32_t position, const uint16_t *fields) {
    char probe[16];
    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[1] = (void *)fields;
    b.ptr[3] = probe;
    b.ul[0] = step;
    b.ul[1] = position;
    b.ul[3] = sizeof probe; /* the size of the buffer */
    b.ul[4] = 0;            /* first and last byte wanted, from 0 */
    b.ul[5] = sizeof probe - 1;
    if (!call(CmdShowUnformatted, &b)) return 0;
    uint32_t total = b.ul[6]; /* the length of the whole stream */

    char *stream = malloc(total);
    if (stream == NULL) return 0;
    b.ptr[3] = stream;
    b.ul[3] = total;
    b.ul[4] = 0;
    b.ul[5] = total - 1;
    int ok = call(CmdShowUnformatted, &b);
    if (ok) {
        printf("document %u, %u bytes of records\n", (unsigned)b.ul[2], (unsigned)b.ul[3]);
        print_records(stream, b.ul[3]);
    }
    free(stream);
    return ok;
}
/* guide: end */

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: field_records DATABASE QUERY [FIELD...]\n");
        return 2;
    }
    /* guide: fieldlist */
    /* A field list: a 16-bit count and that many 16-bit field numbers. */
    uint16_t list[1 + 64];
    int count = argc - 3 < 64 ? argc - 3 : 64;
    list[0] = (uint16_t)count;
    for (int i = 0; i < count; ++i) list[1 + i] = (uint16_t)atoi(argv[3 + i]);
    const uint16_t *fields = count > 0 ? list : NULL;
    /* guide: end */

    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[1];
    b.us[0] = 1;
    if (!call(CmdInit, &b)) return 1;
    int ok = 0;
    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[2];
    if (call(CmdFind, &b)) {
        if (b.ul[1] == 0) {
            printf("no hits\n");
            ok = 1;
        } else {
            ok = show_records(b.ul[0], 0, fields);
        }
    }
    memset(&b, 0, sizeof b);
    call(CmdExit, &b);
    return ok ? 0 : 1;
}
