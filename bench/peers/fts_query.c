/* fts_query.c - the SQLite FTS5 side of the per-request comparison: one
 * process opens the database read-only, runs one counting statement and one
 * statement for the first documents, prints the count and the documents,
 * and exits, as retrieval-server does for one SHOW request.
 *
 *   fts_query DATABASE COUNT-SQL ROWS-SQL
 */
#include <sqlite3.h>
#include <stdio.h>

static int Fail(sqlite3 *db, const char *what) {
    fprintf(stderr, "fts_query: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no database");
    sqlite3_close(db);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: fts_query DATABASE COUNT-SQL ROWS-SQL\n");
        return 2;
    }
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return Fail(db, "open");
    sqlite3_stmt *st = NULL;
    if (sqlite3_prepare_v2(db, argv[2], -1, &st, NULL) != SQLITE_OK) return Fail(db, "count");
    if (sqlite3_step(st) != SQLITE_ROW) return Fail(db, "count");
    printf("%lld\n", (long long)sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, argv[3], -1, &st, NULL) != SQLITE_OK) return Fail(db, "rows");
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        int n = sqlite3_column_count(st);
        printf("<!--DOC %lld-->\n", (long long)sqlite3_column_int64(st, 0));
        for (int i = 1; i < n; ++i) {
            const unsigned char *t = sqlite3_column_text(st, i);
            if (t) printf("%s\n", (const char *)t);
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return Fail(db, "rows");
    sqlite3_close(db);
    return 0;
}
