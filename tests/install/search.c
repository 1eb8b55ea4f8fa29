/* search.c - a small program as a user of the installed library writes it:
 * it opens a database, searches it and shows fields of the first hit.
 *
 *   search DBDIR DBNAME QUERY
 *
 * It changes into DBDIR (whose retrieve.ini names the database), prints the
 * number of hits and the fields Package and Essential of the first hit, and
 * ends with status 0, or prints the library's reason and ends with 1. */
#include <retrieval/retrieval.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char doc[2200000];  /* a whole document of the largest kind */

static int Fail(uint32_t op, uint32_t service, uint16_t code) {
    printf("%s\n", GetVerboseError(op, service, code, 1));
    return 1;
}

int main(int argc, char **argv) {
    ParmStruct b;
    uint32_t service, step, hits;
    size_t i;
    uint16_t fields[3] = {2, 1, 8};
    if (argc != 4) {
        fprintf(stderr, "usage: search DBDIR DBNAME QUERY\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) return 2;

    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[2];
    b.us[0] = 1;
    if ((service = RTFunction(RT_SERVICE_RETRIEVAL, CmdInit, &b)) != RT_NoError) return Fail(CmdInit, service, b.us[0]);

    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[3];
    if ((service = RTFunction(RT_SERVICE_RETRIEVAL, CmdFind, &b)) != RT_NoError) return Fail(CmdFind, service, b.us[0]);
    step = b.ul[0];
    hits = b.ul[1];
    printf("%u hits\n", (unsigned)hits);

    if (hits > 0) {
        /* The formatted text of hit 0, into a buffer of known size. */
        memset(&b, 0, sizeof b);
        b.ptr[1] = fields;
        b.ptr[3] = doc;
        b.ul[0] = step;
        b.ul[1] = 0;
        b.ul[3] = sizeof doc - 1;
        b.ul[4] = 1;
        b.ul[5] = 0xFFFFFFFFu;
        if ((service = RTFunction(RT_SERVICE_RETRIEVAL, CmdShowFormatted, &b)) != RT_NoError)
            return Fail(CmdShowFormatted, service, b.us[0]);
        /* Lines end in CR LF; the CRs are dropped, as the server does. */
        for (i = 0; i < b.ul[3] && i < sizeof doc; ++i)
            if (doc[i] != '\r') putchar(doc[i]);
    }
    memset(&b, 0, sizeof b);
    RTFunction(RT_SERVICE_RETRIEVAL, CmdExit, &b);
    return 0;
}
