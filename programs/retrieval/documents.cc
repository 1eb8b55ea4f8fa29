// documents.cc - `retrieval search` and `retrieval show`: hits and
// documents as readable text (the database's own layout) or as JSON records
// by field name.
#include <retrieval/retrieval.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "json.h"
#include "options.h"
#include "usage.h"

namespace cli {

namespace {

// One document as a JSON object: its number and its fields by name.
void PutRecord(Json &j, uint32_t document, const std::vector<FieldValue> &values) {
    // Fields appear in the order Records returned them.
    j.Open('{').Put("document", document).Key("fields").Open('{');
    for (const FieldValue &v : values) j.Put(v.name, v.value);
    j.Close('}').Close('}');
}

// Prints a document in readable form under a heading line.
bool PrintDocument(Database &db, uint32_t step, uint32_t position, const std::vector<uint16_t> &fields,
                   const std::string &heading, Error *err) {
    std::string text;
    uint32_t document = 0;
    if (!db.Formatted(step, position, fields, &text, &document, err)) return false;
    // The heading is empty for show and "hit N: " for search, giving for example "--- hit 3:
    // document 812 ---".
    std::printf("--- %sdocument %u ---\n%s", heading.c_str(), unsigned(document), text.c_str());
    // This keeps the next heading on a fresh line.
    if (!text.empty() && text.back() != '\n') std::putchar('\n');
    return true;
}

}  // namespace

// Opens the database and resolves the field choice and the sort order before searching. It then
// shows the hits from the offset on, as one JSON object, as one JSON line per hit, or as formatted
// documents. Exits with kFound whenever there are hits, even if the offset lies past them, and
// kNothing when there are none.
int Search(int argc, char **argv) {
    const char *command = "search";
    Options o;
    if (!ReadOptions(argc, argv, "jlnofsyd", &o)) return kUsage;
    if (o.help) {
        std::fputs(kSearchHelp, stdout);
        return kFound;
    }
    if (o.args.size() != 2) return UsageError(command, "wants a database and a query");
    if (o.json && o.jsonl) return UsageError(command, "--json and --jsonl exclude each other");
    if (o.native && !o.field.empty()) return UsageError(command, "--field goes with the plain syntax");
    // Without an explicit limit, ten hits are shown.
    if (!o.limitGiven) o.limit = 10;

    Database db;
    Error err;
    std::vector<uint16_t> fields;
    if (!db.Open(o.args[0], &err)) return Report(command, err);
    if (!db.FieldList(o.fields, &fields, &err)) return Report(command, err);
    if (!db.Sort(o.sort, &err)) return Report(command, err);
    SearchResult found;
    if (!db.Find(o.args[1], o.native, o.field, &found, &err)) return Report(command, err);

    const uint32_t first = o.offset;
    uint32_t last = first;  // one past the last hit shown
    // last is clamped to the hit count. With 25 hits, offset 20 and limit 10, the range is 20 to
    // 25, five hits. An offset of 30 leaves last at first, so nothing is shown.
    if (first < found.hits) last = found.hits - first < o.limit ? found.hits : first + o.limit;

    if (o.json || o.jsonl) {
        Json j;
        if (o.json) {
            j.Open('{').Put("query", o.args[1]).Put("syntax", o.native ? "native" : "plain");
            j.Put("hits", found.hits).Put("offset", first).Put("limit", o.limit).Key("records").Open('[');
        }
        // Hits are read by their position within the search step, counting from 0; the hit numbers
        // in the output count from 1.
        for (uint32_t i = first; i < last; ++i) {
            std::vector<FieldValue> values;
            uint32_t document = 0;
            if (!db.Records(found.step, i, fields, &values, &document, &err)) {
                // Lines already printed are flushed before the error is reported; with --json, the
                // unfinished object is never printed.
                if (o.jsonl) std::fflush(stdout);
                return Report(command, err);
            }
            if (o.jsonl) {
                Json line;
                line.Open('{').Put("hit", i + 1).Put("document", document).Key("fields").Open('{');
                for (const FieldValue &v : values) line.Put(v.name, v.value);
                line.Close('}').Close('}');
                std::printf("%s\n", line.text().c_str());
            } else {
                PutRecord(j, document, values);
            }
        }
        if (o.json) {
            j.Close(']').Close('}');
            std::printf("%s\n", j.text().c_str());
        }
        return found.hits > 0 ? kFound : kNothing;
    }

    if (found.hits == 0) {
        std::printf("No hits.\n");
        return kNothing;
    }
    // When the offset lies past the hits, only the count is printed.
    if (first >= last)
        std::printf("%u hit%s.\n", unsigned(found.hits), found.hits == 1 ? "" : "s");
    else
        std::printf("%u hit%s, showing %u to %u.\n", unsigned(found.hits), found.hits == 1 ? "" : "s",
                    unsigned(first + 1), unsigned(last));
    for (uint32_t i = first; i < last; ++i) {
        std::putchar('\n');
        if (!PrintDocument(db, found.step, i, fields, "hit " + std::to_string(i + 1) + ": ", &err))
            return Report(command, err);
    }
    return kFound;
}

// Document numbers are read and checked before the database is opened. Each is then fetched with
// step 0, so the position is the document number itself.
int Show(int argc, char **argv) {
    const char *command = "show";
    Options o;
    if (!ReadOptions(argc, argv, "jf", &o)) return kUsage;
    if (o.help) {
        std::fputs(kShowHelp, stdout);
        return kFound;
    }
    if (o.args.size() < 2) return UsageError(command, "wants a database and document numbers");
    std::vector<uint32_t> numbers;
    for (size_t i = 1; i < o.args.size(); ++i) {
        const std::string &a = o.args[i];
        char *end = nullptr;
        const unsigned long long n = strtoull(a.c_str(), &end, 10);
        // strtoull turns "-1" into a huge value, so a leading minus is refused. Values above 32
        // bits and trailing characters are refused as well.
        if (a.empty() || a[0] == '-' || *end != 0 || n > 0xFFFFFFFFull)
            return UsageError(command, "\"" + a + "\" is not a document number");
        numbers.push_back(uint32_t(n));
    }

    Database db;
    Error err;
    std::vector<uint16_t> fields;
    if (!db.Open(o.args[0], &err)) return Report(command, err);
    if (!db.FieldList(o.fields, &fields, &err)) return Report(command, err);

    int status = kFound;
    Json j;
    if (o.json) j.Open('{').Key("records").Open('[');
    for (uint32_t n : numbers) {
        bool ok;
        if (o.json) {
            std::vector<FieldValue> values;
            uint32_t document = 0;
            ok = db.Records(0, n, fields, &values, &document, &err);
            if (ok) PutRecord(j, document, values);
        } else {
            ok = PrintDocument(db, 0, n, fields, "", &err);
        }
        if (!ok) {
            // A missing or out-of-range number is reported on standard error and skipped, and the
            // exit becomes kNothing; in JSON that document is simply absent from records. Any
            // other error ends the command at once.
            if (err.code != RT_WrongDoc && err.code != RT_RangeErr) return Report(command, err);
            std::fprintf(stderr, "retrieval show: there is no document %u\n", unsigned(n));
            status = kNothing;
        }
    }
    if (o.json) {
        j.Close(']').Close('}');
        std::printf("%s\n", j.text().c_str());
    }
    return status;
}

}  // namespace cli
