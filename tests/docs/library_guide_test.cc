// docs/library.md quotes the example programs of examples/: a line
// "<!-- quote examples/FILE.c NAME -->" is followed by a fenced c block that
// must equal the lines between "/* guide: NAME */" and "/* guide: end */" of
// the file. This test holds the guide to the code: every quote must match
// its region, and every region of every example must be quoted. After
// changing an example, scripts/quote-examples.py refreshes the quotes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads the whole file with the line ends stripped by getline. A file that cannot be opened adds a
// non-fatal failure and yields no lines, so the caller goes on with empty input.
std::vector<std::string> Lines(const std::string &path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string Trim(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The marked regions of a file: name -> its lines joined with newlines.
std::map<std::string, std::string> Regions(const std::string &file) {
    std::map<std::string, std::string> regions;
    const std::vector<std::string> lines = Lines(std::string(RT_SOURCE_DIR) + "/" + file);
    const std::string open = "/* guide: ", close = " */";
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string t = Trim(lines[i]);
        if (t.rfind(open, 0) != 0 || t == "/* guide: end */") continue;
        const std::string name = t.substr(open.size(), t.size() - open.size() - close.size());
        std::string text;
        size_t j = i + 1;
        // Each line gets its newline back, the same way the quote test builds a fenced block, so
        // the two texts compare as equal strings.
        for (; j < lines.size() && Trim(lines[j]) != "/* guide: end */"; ++j) text += lines[j] + "\n";
        // With no end marker, j reaches the file's end and the rest of the file still becomes the
        // region's text.
        EXPECT_LT(j, lines.size()) << file << ": region " << name << " has no end";
        // A repeated name keeps its first text; emplace does not overwrite it.
        EXPECT_TRUE(regions.emplace(name, text).second) << file << ": region " << name << " twice";
        // Continuing after the end marker means regions never nest, and a marker inside a region
        // is taken as plain text.
        i = j;
    }
    return regions;
}

TEST(LibraryGuide, QuotesEqualTheExamples) {
    const std::vector<std::string> doc = Lines(RT_SOURCE_DIR "/docs/library.md");
    const std::string open = "<!-- quote ", close = " -->";
    std::map<std::string, std::map<std::string, std::string>> files;
    std::set<std::string> quoted;
    for (size_t i = 0; i < doc.size(); ++i) {
        const std::string &l = doc[i];
        if (l.rfind(open, 0) != 0) continue;
        const std::string where = "docs/library.md:" + std::to_string(i + 1);
        // The file is split off at the first blank, so a region name may hold blanks but a file
        // path may not.
        const std::string marker = l.substr(open.size(), l.size() - open.size() - close.size());
        const size_t blank = marker.find(' ');
        ASSERT_NE(blank, std::string::npos) << where << ": a quote names a file and a region";
        const std::string file = marker.substr(0, blank), name = marker.substr(blank + 1);
        // Each quoted file is read once and cached. Its regions are looked up by name for every
        // later quote of it.
        if (!files.count(file)) files[file] = Regions(file);
        // The fence must be exactly "```c" on the very next line; any other language tag fails
        // here.
        ASSERT_TRUE(i + 1 < doc.size() && doc[i + 1] == "```c") << where << ": a quote opens a c block";
        std::string text;
        size_t j = i + 2;
        for (; j < doc.size() && doc[j] != "```"; ++j) text += doc[j] + "\n";
        ASSERT_LT(j, doc.size()) << where << ": the block is not closed";
        const auto region = files[file].find(name);
        ASSERT_NE(region, files[file].end()) << where << ": " << file << " has no region " << name;
        EXPECT_EQ(text, region->second) << where << ": the quote of " << file << " " << name
                                        << " differs from the file; run scripts/quote-examples.py";
        quoted.insert(file + " " + name);
        // Jumping to the closing fence keeps the block's own lines from being taken as markers.
        i = j;
    }

    size_t examples = 0;
    // This second pass runs the other way round. Every region of every example must appear in
    // `quoted`, whose keys match only when the guide writes the path as "examples/FILE.c".
    for (const auto &entry : std::filesystem::directory_iterator(RT_SOURCE_DIR "/examples")) {
        if (entry.path().extension() != ".c") continue;
        ++examples;
        const std::string file = "examples/" + entry.path().filename().string();
        const auto regions = Regions(file);
        EXPECT_FALSE(regions.empty()) << file << " is quoted nowhere";
        for (const auto &[name, text] : regions)
            EXPECT_TRUE(quoted.count(file + " " + name)) << file << ": region " << name << " is not quoted";
    }
    // This guards against an empty or unread examples folder, which would let the loop above pass
    // vacuously.
    EXPECT_GT(examples, 0u);
}

// Every operation constant of the public header names, in its comment, a
// section ("## " heading) of the guide.
TEST(LibraryGuide, HeaderNamesASectionForEveryOperation) {
    std::set<std::string> sections;
    for (const std::string &l : Lines(RT_SOURCE_DIR "/docs/library.md"))
        if (l.rfind("## ", 0) == 0) sections.insert(l.substr(3));
    const std::vector<std::string> header = Lines(RT_SOURCE_DIR "/include/retrieval/retrieval.h");
    size_t operations = 0;
    for (const std::string &raw : header) {
        const std::string l = Trim(raw);
        // Only trimmed lines that begin with Cmd or IllCmd count as operation constants.
        if (l.rfind("Cmd", 0) != 0 && l.rfind("IllCmd", 0) != 0) continue;
        ++operations;
        const size_t open = l.find("/* "), close = l.rfind(" */");
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos && close > open) << l;
        const std::string section = l.substr(open + 3, close - open - 3);
        EXPECT_TRUE(sections.count(section)) << l << ": no section \"" << section << "\" in docs/library.md";
    }
    EXPECT_EQ(operations, 90u);  // 0 to 90 without the reserved 72
}

// The guide's operation headings ("### CmdFind (3)") give each operation
// the number the header gives it.
TEST(LibraryGuide, HeadingsGiveTheHeadersNumbers) {
    std::map<std::string, unsigned long> numbers;
    const std::regex constant(R"(^\s*(\w+) = (\d+),?)");
    for (const std::string &l : Lines(RT_SOURCE_DIR "/include/retrieval/retrieval.h")) {
        std::smatch m;
        // The regex is anchored, so only lines that begin with a name, " = " and digits are read.
        // Among them, only names containing "Cmd" are kept.
        if (std::regex_search(l, m, constant) && m[1].str().find("Cmd") != std::string::npos)
            numbers[m[1].str()] = std::stoul(m[2].str());
    }
    const std::regex named(R"((Cmd\w+) \((\d+)\))");
    size_t checked = 0;
    for (const std::string &l : Lines(RT_SOURCE_DIR "/docs/library.md")) {
        if (l.rfind("### ", 0) != 0) continue;
        // A heading may name several operations. "### CmdFind (3)" checks that the header gives
        // CmdFind the number 3.
        for (std::sregex_iterator it(l.begin(), l.end(), named), end; it != end; ++it) {
            const std::string name = (*it)[1].str();
            ASSERT_TRUE(numbers.count(name)) << l << ": " << name << " is not in the header";
            EXPECT_EQ(numbers[name], std::stoul((*it)[2].str())) << l;
            ++checked;
        }
    }
    // This fails if no heading matched, for example when the heading format changes and nothing
    // gets compared.
    EXPECT_GT(checked, 0u);
}

}  // namespace
