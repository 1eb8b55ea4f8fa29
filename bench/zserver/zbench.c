/* zbench.c - times Z39.50 exchanges of one session with retrieval-zserver:
 * per query, a search and a present of the first 10 records (SUTRS), the
 * way a catalogue client pages. Prints per query the median and the
 * minimum in microseconds and the hit count.
 *
 *   zbench HOST:PORT/DATABASE QUERIES [ROUNDS]
 *
 * QUERIES is bench/zserver/queries (NAME, native, type-1, CQL). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <yaz/zoom.h>

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int cmp(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zbench HOST:PORT/DATABASE QUERIES [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 3 ? atoi(argv[3]) : 50;
    if (rounds < 1) rounds = 1;
    ZOOM_options o = ZOOM_options_create();
    ZOOM_options_set(o, "preferredRecordSyntax", "sutrs");
    ZOOM_connection c = ZOOM_connection_create(o);
    ZOOM_connection_connect(c, argv[1], 0);
    const char *msg, *info;
    if (ZOOM_connection_error(c, &msg, &info)) {
        fprintf(stderr, "connect: %s (%s)\n", msg, info ? info : "");
        return 1;
    }
    FILE *f = fopen(argv[2], "r");
    if (!f) return 1;
    char line[1024];
    double *t = malloc(sizeof(double) * rounds);
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '\n') continue;
        line[strcspn(line, "\n")] = 0;
        char *name = strtok(line, "\t");
        strtok(NULL, "\t");
        char *pqf = strtok(NULL, "\t");
        if (!name || !pqf) continue;
        size_t hits = 0;
        for (int r = 0; r < rounds; ++r) {
            double start = now_us();
            ZOOM_resultset s = ZOOM_connection_search_pqf(c, pqf);
            hits = ZOOM_resultset_size(s);
            ZOOM_record recs[10];
            size_t n = hits < 10 ? hits : 10;
            ZOOM_resultset_records(s, recs, 0, n);
            for (size_t i = 0; i < n; ++i) {
                int len = 0;
                if (!recs[i] || !ZOOM_record_get(recs[i], "raw", &len) || len <= 0) {
                    fprintf(stderr, "%s: record %zu missing\n", name, i);
                    return 1;
                }
            }
            t[r] = now_us() - start;
            if (ZOOM_connection_error(c, &msg, &info)) {
                fprintf(stderr, "%s: %s (%s)\n", name, msg, info ? info : "");
                return 1;
            }
            ZOOM_resultset_destroy(s);
        }
        qsort(t, rounds, sizeof *t, cmp);
        printf("%-8s %10.0f %10.0f %10zu\n", name, t[rounds / 2], t[0], hits);
    }
    free(t);
    ZOOM_connection_destroy(c);
    ZOOM_options_destroy(o);
    return 0;
}
