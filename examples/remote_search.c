/* remote_search.c - the search of search_show.c, run on a host.
 *
 *   remote_search HOST_PROGRAM DBDIR DATABASE QUERY [COUNT]
 *
 * Service 4 sends each operation over a character line to a host that runs
 * it on its own database and sends the answer back. The line is this
 * program's standard input and output; here it is a socket pair to a child
 * process running HOST_PROGRAM DBDIR (retrieval-host, which serves the
 * databases of DBDIR on its own standard input and output). Over ssh, a TCP
 * connection or a serial port the calls are the same; only what is on the
 * descriptors 0 and 1 differs.
 *
 * The connection script rtinit.scr (and rtexit.scr on disconnecting) of the
 * working directory runs first; a direct line needs no dialogue, so this
 * program creates empty ones when they are missing. Results go to the
 * original standard output. Exit status 0 on success, 1 when a call fails. */
#define _POSIX_C_SOURCE 200809L
#include <retrieval/retrieval.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static FILE *out; /* the original standard output */

/* As in search_show.c, with service 4. */
static int call(uint16_t operation, ParmStruct *block) {
    uint32_t result = RTFunction(RT_SERVICE_ONLINE, operation, block);
    if (result == RT_NoError) return 1;
    fprintf(stderr, "%s\n", GetVerboseError(operation, (int)result, block->us[0], 1));
    return 0;
}

/* guide: line */
/* Starts `program dbdir` with one end of a socket pair as its standard input
 * and output and makes the other end this process's descriptors 0 and 1. */
static pid_t start_host(const char *program, const char *dbdir) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        close(sv[0]);
        close(sv[1]);
        execl(program, program, dbdir, (char *)NULL);
        _exit(127);
    }
    close(sv[1]);
    fflush(stdout);
    out = fdopen(dup(1), "w");
    dup2(sv[0], 0);
    dup2(sv[0], 1);
    close(sv[0]);
    return out != NULL ? pid : -1;
}
/* guide: end */

static void touch(const char *name) {
    if (access(name, R_OK) == 0) return;
    FILE *f = fopen(name, "w");
    if (f != NULL) fclose(f);
}

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: remote_search HOST_PROGRAM DBDIR DATABASE QUERY [COUNT]\n");
        return 2;
    }
    uint32_t count = argc > 5 ? (uint32_t)strtoul(argv[5], NULL, 10) : 1;
    signal(SIGPIPE, SIG_IGN); /* a host that goes away fails the call instead */
    touch("rtinit.scr");
    touch("rtexit.scr");
    pid_t host = start_host(argv[1], argv[2]);
    if (host < 0) {
        perror("remote_search");
        return 1;
    }
    int ok = 0;

    /* guide: remote */
    ParmStruct b;
    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[3]; /* the database, a key of section PATH on the host */
    b.us[0] = 1;
    if (!call(CmdInit, &b)) goto done; /* connects, then opens it there */

    memset(&b, 0, sizeof b);
    b.ptr[0] = argv[4];
    if (!call(CmdFind, &b)) goto done;
    uint32_t step = b.ul[0], hits = b.ul[1];
    fprintf(out, "search step %u: %u hits\n", (unsigned)step, (unsigned)hits);

    static char text[65536];
    for (uint32_t i = 0; i < hits && i < count; ++i) {
        /* Record versions 1 and 2: CmdShow; version 3: CmdShowFormatted.
         * The answer travels in one message, so the window is bounded. */
        memset(&b, 0, sizeof b);
        b.ptr[0] = text;
        b.ul[0] = step;
        b.ul[1] = i;
        uint32_t result = RTFunction(RT_SERVICE_ONLINE, CmdShow, &b);
        if (result == ReturnError && b.us[0] == RT_DBVersion) {
            memset(&b, 0, sizeof b);
            b.ptr[3] = text;
            b.ul[0] = step;
            b.ul[1] = i;
            b.ul[3] = sizeof text;
            b.ul[4] = 1;
            b.ul[5] = sizeof text - 1;
            if (!call(CmdShowFormatted, &b)) goto done;
            text[b.ul[3]] = '\0'; /* the text ends after the ul[3] characters written */
        } else if (result != RT_NoError) {
            fprintf(stderr, "%s\n", GetVerboseError(CmdShow, (int)result, b.us[0], 1));
            goto done;
        }
        fprintf(out, "<!--DOC %u: document %u-->\n%s", (unsigned)i, (unsigned)b.ul[2], text);
    }
    ok = 1;

done:
    memset(&b, 0, sizeof b);
    call(CmdExit, &b); /* closes the database there and disconnects */
    /* guide: end */
    fflush(out);
    close(0); /* the host sees the end of its line and ends */
    close(1);
    int status = 0;
    waitpid(host, &status, 0);
    return ok ? 0 : 1;
}
