// The examples of docs/query-language.md, run against the sample database
// (data/sample, built in-process). Every table whose header is
// "| Query | Finds |" is searched row by row, in order, in a session of its
// own, so search steps count from 1 in each table; a table whose header is
// "| Typed | Finds |" is searched the same way in the plain syntax
// (RTPlainFind). A row's second cell
// says what the search gives: "N documents" (or "1 document"), or a result
// code as `NAME` (number). A fenced ini block with a section LOGICAL is
// added to the database folder's retrieve.ini for the one table that
// follows it. A fenced ini block with a section "all" is a settings file
// of retrieval-server: the next fenced text block gives the command line
// after "$ " (naming the file settings.ini) and then the answer after
// "OK", and the real server is run with them in the database's folder.
// So the document cannot drift from the engine.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build.h"
#include "retrieval/plain.h"
#include "retrieval/retrieval.h"
#include "service/errortexts.h"
#include "support/fixture_db.h"
#include "support/server_process.h"

namespace rt {
namespace {

struct Example {
    int line = 0;  // line of the document
    std::string query;
    bool isCode = false;  // a result code is expected, not a count
    uint32_t hits = 0;
    uint16_t code = 0;
    std::string codeName;
};

struct Table {
    int line = 0;
    std::string logical;  // ini text added to retrieve.ini, or empty
    bool plain = false;   // rows in the plain syntax
    std::vector<Example> examples;
};

// A request to the command server: settings file, command line, answer.
struct Request {
    int line = 0;
    std::string settings, command, answer;
};

struct Document {
    std::vector<Table> tables;
    std::vector<Request> requests;
};

std::string Trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// The cells of a table row "| a | b |".
std::vector<std::string> Cells(const std::string &row) {
    std::vector<std::string> cells;
    std::string t = Trim(row);
    if (t.size() < 2 || t.front() != '|' || t.back() != '|') return cells;
    std::stringstream in(t.substr(1, t.size() - 2));
    std::string cell;
    while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
    return cells;
}

// Reads one row's cells into an example; false (with a message) when the
// row is not in the expected form.
bool ParseRow(const std::vector<std::string> &cells, Example *e, std::string *why) {
    if (cells.size() != 2) return *why = "a row needs two cells", false;
    const std::string &q = cells[0];
    if (q.size() < 3 || q.front() != '`' || q.back() != '`')
        return *why = "the query is not in backquotes", false;
    e->query = q.substr(1, q.size() - 2);
    const std::string &r = cells[1];
    if (!r.empty() && std::isdigit(static_cast<unsigned char>(r[0]))) {
        size_t end = 0;
        e->hits = static_cast<uint32_t>(std::stoul(r, &end));
        const std::string word = e->hits == 1 ? " document" : " documents";
        if (r.compare(end, word.size(), word) != 0 ||
            (r.size() > end + word.size() && r[end + word.size()] == 's'))
            return *why = "expected \"" + std::to_string(e->hits) + word + "\"", false;
        return true;
    }
    size_t close = r.find('`', 1);
    size_t open = r.find(" (", close);
    if (r.empty() || r[0] != '`' || close == std::string::npos || open != close + 1)
        return *why = "expected a number of documents or `CODE` (number)", false;
    e->isCode = true;
    e->codeName = r.substr(1, close - 1);
    e->code = static_cast<uint16_t>(std::stoul(r.substr(open + 2)));
    return true;
}

Document ReadDocument(const std::string &path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    Document doc;
    std::string logical, settings;
    int logicalLine = 0, settingsLine = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string t = Trim(lines[i]);
        if (t.rfind("```", 0) == 0) {
            const int first = int(i) + 1;
            std::string block;
            for (++i; i < lines.size() && Trim(lines[i]) != "```"; ++i) block += lines[i] + "\n";
            if (t == "```ini" && block.find("[LOGICAL]") != std::string::npos) {
                EXPECT_TRUE(logical.empty()) << "line " << logicalLine << ": no table follows this ini block";
                logical = block;
                logicalLine = first;
            } else if (t == "```ini" && block.find("[all]") != std::string::npos) {
                EXPECT_TRUE(settings.empty())
                    << "line " << settingsLine << ": no answer follows these settings";
                settings = block;
                settingsLine = first;
            } else if (t == "```text" && block.rfind("$ ", 0) == 0) {
                if (settings.empty()) {
                    ADD_FAILURE() << "line " << first << ": a command line without settings before it";
                    continue;
                }
                const size_t eol = block.find('\n');
                doc.requests.push_back({first, settings, block.substr(2, eol - 2), block.substr(eol + 1)});
                settings.clear();
            }
            continue;
        }
        const std::vector<std::string> head = Cells(t);
        if (head.size() != 2 || (head[0] != "Query" && head[0] != "Typed") || head[1] != "Finds") continue;
        Table table;
        table.line = int(i) + 1;
        table.plain = head[0] == "Typed";
        table.logical = logical;
        logical.clear();
        for (i += 2; i < lines.size() && Trim(lines[i]).rfind('|', 0) == 0; ++i) {
            Example e;
            e.line = int(i) + 1;
            std::string why;
            if (!ParseRow(Cells(lines[i]), &e, &why))
                ADD_FAILURE() << "line " << e.line << ": " << why << ": " << lines[i];
            else
                table.examples.push_back(e);
        }
        doc.tables.push_back(table);
    }
    EXPECT_TRUE(logical.empty()) << "line " << logicalLine << ": no table follows this ini block";
    EXPECT_TRUE(settings.empty()) << "line " << settingsLine << ": no answer follows these settings";
    return doc;
}

uint32_t Call(uint16_t op, ParmStruct *b) {
    return RTFunction(RT_SERVICE_RETRIEVAL, op, b);
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(QueryLanguageDoc, ExamplesGiveWhatTheDocumentSays) {
    const Document doc = ReadDocument(RT_SOURCE_DIR "/docs/query-language.md");
    ASSERT_FALSE(doc.tables.empty());

    build::BuildDesc desc;
    std::string error;
    ASSERT_TRUE(build::ReadBuildDesc(RT_SOURCE_DIR "/data/sample/packages.ini", &desc, &error)) << error;
    auto db = test::MakeFixtureDbFrom(desc);
    ASSERT_TRUE(db->ok()) << db->error;
    test::ScopedChdir here(db->dir);
    const std::string retrieveIni = db->Path("retrieve.ini");
    const std::string plainIni = ReadFile(retrieveIni);

    size_t examples = 0;
    for (const Table &table : doc.tables) {
        WriteFile(retrieveIni, plainIni + "\n" + table.logical);
        ParmStruct init{};
        init.ptr[0] = const_cast<char *>(db->name.c_str());
        init.us[0] = 1;
        ASSERT_EQ(Call(CmdInit, &init), 0u) << "table at line " << table.line << ": CmdInit " << init.us[0];
        for (const Example &e : table.examples) {
            std::string text = e.query;
            ParmStruct b{};
            b.ptr[0] = text.data();
            if (table.plain) {
                RTPlainAnswer a{};
                b.us[0] = RTPlainFind(text.c_str(), nullptr, &a);
                b.ul[1] = a.hits;
            } else {
                Call(CmdFind, &b);
            }
            const std::string where = "line " + std::to_string(e.line) + ": " + e.query;
            if (e.isCode) {
                char name[kErrorTextSize];
                EXPECT_EQ(b.us[0], e.code) << where;
                EXPECT_EQ(RTFctStrSCpy(name, e.code), e.codeName) << where << ": the code's name";
            } else {
                EXPECT_EQ(b.us[0], 0) << where;
                EXPECT_EQ(b.ul[1], e.hits) << where;
            }
            ++examples;
        }
        ParmStruct exit{};
        Call(CmdExit, &exit);
    }
    WriteFile(retrieveIni, plainIni);
    EXPECT_GT(examples, 0u);

    // The server requests, as a gateway runs them.
    test::TempFolder folder;
    for (const Request &r : doc.requests) {
        const std::string file = folder.Write("settings.ini", r.settings);
        std::string command = r.command;
        const size_t at = command.find("settings.ini");
        ASSERT_NE(at, std::string::npos) << "line " << r.line << ": the command names no settings.ini";
        command.replace(at, 12, file);
        test::ServerOptions options;
        options.args = {db->dir};
        options.env = {"TMP=" + folder.path()};
        const test::ServerRun run = test::RunServer(command + "\n", options);
        EXPECT_EQ(run.out, "OK\n" + r.answer) << "line " << r.line << ": " << r.command;
        EXPECT_EQ(run.status, 0) << "line " << r.line;
    }
}

}  // namespace
}  // namespace rt
