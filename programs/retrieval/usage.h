// usage.h - the help texts of the command and its sub-commands.
#ifndef RT_CLI_USAGE_H
#define RT_CLI_USAGE_H

namespace cli {

// main writes this text to standard error with status kUsage when no command is given, and to
// standard output with status 0 for --help, -h or help. Adjacent literals join into one constant.
constexpr const char *kMainHelp =
    "usage: retrieval COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Search, read and describe retrieval databases from the shell.\n"
    "\n"
    "Commands:\n"
    "  search DB QUERY        the hit count and the first hits\n"
    "  show DB N...           documents by number\n"
    "  browse DB INDEX [KEY]  the keys of an index from KEY on, with counts\n"
    "  info DB                fields, indexes, documents, files, character set\n"
    "  build ARGS...          make a database (runs retrieval-build)\n"
    "\n"
    "DB is a database folder (as retrieval-build makes it) or its .ini file.\n"
    "Every command takes --json (one JSON document on standard output) and\n"
    "--help. Output is UTF-8; errors are one English line on standard error.\n"
    "\n"
    "Exit status: 0 something found, 1 nothing found, 2 usage or query error,\n"
    "3 database error.\n"
    "\n"
    "  retrieval build --auto -o mydb records.jsonl\n"
    "  retrieval search mydb 'zebra'\n"
    "\n"
    "Options: -h, --help (this text); -V, --version. See retrieval(1).\n";

// The options match ReadOptions: -n, -f and -h also have short forms, and the other options are
// long only. Limit and offset take 0 to 4294967295. --limit 0 differs from no --limit because
// ReadOptions sets limitGiven. --syntax accepts only plain or native.
constexpr const char *kSearchHelp =
    "usage: retrieval search [OPTIONS] DB QUERY\n"
    "\n"
    "Searches DB and prints the number of hits and the first hits.\n"
    "\n"
    "Options:\n"
    "  -n, --limit N       show N hits (default 10; 0 only counts)\n"
    "  --offset N          skip the first N hits\n"
    "  -f, --fields LIST   show only these fields (names or numbers, comma-separated)\n"
    "  --sort NAME         order the hits by a sort file of the database\n"
    "  --syntax SYNTAX     plain (as people type, the default) or native (the\n"
    "                      query language, retrieval-query(7))\n"
    "  --field NAME        the field or index that bare words of a plain query search\n"
    "  --json              one JSON document: query, hits, records by field name\n"
    "  --jsonl             one JSON line per hit shown\n"
    "  -h, --help          show this text\n"
    "\n"
    "A query that begins with '-' follows '--'. Exit status: 0 hits, 1 no hits,\n"
    "2 usage or query error, 3 database error.\n";

// Lists only --fields and --json besides --help. Any other option that ReadOptions knows is then
// reported as unknown, provided the caller's allowed string leaves it out.
constexpr const char *kShowHelp =
    "usage: retrieval show [OPTIONS] DB N...\n"
    "\n"
    "Prints the documents numbered N (as search lists them).\n"
    "\n"
    "Options:\n"
    "  -f, --fields LIST   only these fields (names or numbers, comma-separated)\n"
    "  --json              one JSON document with the records by field name\n"
    "  -h, --help          show this text\n"
    "\n"
    "Exit status: 0 all shown, 1 a number has no document, 2 usage error,\n"
    "3 database error.\n";

// KEY is an optional second operand. With -n absent, limitGiven stays false, which leaves room for
// the default of 20 named here.
constexpr const char *kBrowseHelp =
    "usage: retrieval browse [OPTIONS] DB INDEX [KEY]\n"
    "\n"
    "Lists the keys of INDEX from KEY on (from the first key without KEY),\n"
    "each with its number of documents.\n"
    "\n"
    "Options:\n"
    "  -n, --limit N       list N keys (default 20)\n"
    "  --json              one JSON document\n"
    "  -h, --help          show this text\n"
    "\n"
    "Exit status: 0 keys listed, 1 none (KEY after the last key), 2 usage error\n"
    "(no such index), 3 database error.\n";

// Only --json and --help are listed. The text names no status 1, unlike the other sub-commands.
constexpr const char *kInfoHelp =
    "usage: retrieval info [OPTIONS] DB\n"
    "\n"
    "Describes DB: its fields, its indexes with labels and key counts, its\n"
    "number of documents, its files and sizes, its sort orders and its\n"
    "character set.\n"
    "\n"
    "Options:\n"
    "  --json              one JSON document\n"
    "  -h, --help          show this text\n"
    "\n"
    "Exit status: 0 described, 2 usage error, 3 database error.\n";

// Its --json describes the result as info --json does. The text says -o is required for that.
constexpr const char *kBuildHelp =
    "usage: retrieval build [--json] ARGS...\n"
    "\n"
    "Makes a database with retrieval-build ARGS (see retrieval-build --help):\n"
    "  retrieval build --auto -o mydb records.jsonl\n"
    "  retrieval build -o out/ description.ini\n"
    "On a terminal a progress line shows the work.\n"
    "\n"
    "Options:\n"
    "  --json              after the build, describe the database as\n"
    "                      `retrieval info --json` does (needs -o)\n"
    "  -h, --help          show this text\n"
    "\n"
    "Exit status: 0 built, 2 usage error, 3 the build failed.\n";

}  // namespace cli

#endif  // RT_CLI_USAGE_H
