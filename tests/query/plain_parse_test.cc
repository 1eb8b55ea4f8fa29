// Reading the plain query syntax and translating it into the query
// language, on a schema made by hand (no database needed).
#include <gtest/gtest.h>

#include <string>

#include "query/plain.h"
#include "retrieval/retrieval.h"

namespace rt {
namespace {

PlainSchema Schema() {
    PlainSchema s;
    // The schema lists five prefixes in index order (TI 0, AU 1, NA 2, SZ 3, IT 4). `inverse` is
    // the index of a prefix's reversed index, or -1 for none, which is why `*land` works on TI but
    // `name:*land` is refused with the hint to add `inverse=` to NA.
    auto add = [&](const char *name, const char *label, KeyCut cut, bool typed, int inverse) {
        PlainPrefix p;
        p.name = name;
        p.label = label;
        p.cut.cut = cut;
        p.typed = typed;
        p.inverse = inverse;
        s.prefixes.push_back(p);
    };
    add("TI", "Title", KeyCut::Words, false, 4);
    add("AU", "Author", KeyCut::Whole, false, -1);
    add("NA", "name", KeyCut::Words, false, -1);
    add("SZ", "size", KeyCut::Whole, true, -1);
    add("IT", "Title (reversed)", KeyCut::Words, false, -1);
    // Giving NA the field name `official_name` lets `official_name=republic` resolve to NA even
    // though neither its name nor its label matches.
    s.prefixes[2].fields = {"official_name"};
    // Prefix 0 (TI) is the standard prefix, so every bare word in the expected translations
    // becomes `TI="..."`.
    s.standard = 0;
    // Only ASCII digits and letters and bytes from 0xC0 up count as word characters, so an
    // apostrophe, a hyphen or a space splits a word into pieces.
    for (int c = 0; c < 256; ++c)
        s.wordChar[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
    // Operator words are matched as written, so lower-case `and` stays a search word while `AND`
    // and `UND` both join.
    s.andWords = {"AND", "UND"};
    s.orWords = {"OR", "ODER"};
    s.notWords = {"NOT", "NICHT"};
    // The range word is what `NativeQuery` writes between two bounds: `1990..2000` in box 3 comes
    // out as `SZ="1990" BIS "2000"`.
    s.toWord = "BIS";
    return s;
}

// `box` -1 is the main box. Any other value is a prefix index used when the text names no field,
// so box 3 searches SZ and box 2 searches NA.
std::string Translate(const std::string &text, int box = -1) {
    PlainSchema s = Schema();
    PlainNode root;
    PlainError err;
    // On failure the code and message become the result string, so a mismatching case shows the
    // parser's own explanation in the test output.
    if (ParsePlain(s, text, box, &root, &err) != 0) return "error " + std::to_string(err.code) + ": " + err.message;
    // The output operators are passed in English, so `UND` typed by the user still comes out as
    // `AND`.
    return NativeQuery(s, root, "AND", "OR", "NOT");
}

TEST(PlainParseTest, TranslatesWhatPeopleType) {
    struct {
        const char *typed;
        int box;
        const char *native;
    } cases[] = {
        {"editor vim", -1, "TI=\"editor\" AND TI=\"vim\""},
        {"  editor   AND  vim ", -1, "TI=\"editor\" AND TI=\"vim\""},
        {"editor UND vim", -1, "TI=\"editor\" AND TI=\"vim\""},  // the database's own words
        {"editor and vim", -1, "TI=\"editor\" AND TI=\"and\" AND TI=\"vim\""},  // lower case: a word
        {"a OR b c", -1, "TI=\"a\" OR (TI=\"b\" AND TI=\"c\")"},
        {"(a OR b) c", -1, "(TI=\"a\" OR TI=\"b\") AND TI=\"c\""},
        {"editor -vim", -1, "TI=\"editor\" NOT TI=\"vim\""},
        {"editor NOT vim", -1, "TI=\"editor\" NOT TI=\"vim\""},
        {"-vim", -1, "* NOT TI=\"vim\""},
        {"Schleswig-Holstein", -1, "TI=\"Schleswig\" AND TI=\"Holstein\""},
        {"\"united kingdom\"", -1, "TI=\"united\" AND TI=\"kingdom\""},
        {"title:editor", -1, "TI=\"editor\""},
        {"TITLE=editor", -1, "TI=\"editor\""},
        {"official_name=republic", -1, "NA=\"republic\""},
        {"AU=libc6-dev", -1, "AU=\"libc6-dev\""},  // a whole-key index takes the word as it is
        {"author:\"Smith, J.\"", -1, "AU=\"Smith, J.\""},
        {"role::program", -1, "TI=\"role\" AND TI=\"program\""},
        {"ti:(a OR b)", 1, "TI=\"a\" OR TI=\"b\""},
        {"edit*", -1, "TI=\"edit*\""},
        {"*edit*", 2, "NA=\"*edit*\""},
        {"*land", -1, "TI=\"*land\""},  // TI has an inverse index
        {"SZ<100", -1, "SZ<\"100\""},
        {"<100", 3, "SZ<\"100\""},
        {"SZ:<100", -1, "SZ<\"100\""},  // a relation after the field's colon
        {"size=>=900", -1, "SZ>=\"900\""},
        {">=900", 3, "SZ>=\"900\""},
        {"1990..2000", 3, "SZ=\"1990\" BIS \"2000\""},
        {"size:2025-06-24", -1, "SZ=\"2025-06-24\""},  // a typed value is not cut
        {"vim &", -1, "TI=\"vim\""},                    // punctuation alone searches nothing
    };
    // Each case is built from its own fresh schema and tree, so no case depends on an earlier one.
    for (const auto &c : cases) EXPECT_EQ(Translate(c.typed, c.box), c.native) << c.typed;
}

TEST(PlainParseTest, PiecesOfOneWordAreAPhrase) {
    PlainSchema s = Schema();
    PlainNode root;
    PlainError err;
    // The apostrophe splits `d'Ivoire` inside one typed word, which yields a single Phrase node
    // holding both pieces rather than an AND of two terms.
    ASSERT_EQ(ParsePlain(s, "d'Ivoire", -1, &root, &err), 0);
    EXPECT_EQ(root.kind, PlainNode::Phrase);
    EXPECT_EQ(root.words, (std::vector<std::string>{"d", "Ivoire"}));
    std::vector<std::string> terms;
    PlainTerms(root, &terms);
    EXPECT_EQ(terms, (std::vector<std::string>{"d", "Ivoire"}));
    // NOT branches are no terms to highlight.
    ASSERT_EQ(ParsePlain(s, "a b* -c a", -1, &root, &err), 0);
    // The vector is cleared so the check sees only this parse's terms.
    terms.clear();
    PlainTerms(root, &terms);
    EXPECT_EQ(terms, (std::vector<std::string>{"a", "b*"}));
}

TEST(PlainParseTest, MistakesSayWhereAndWhat) {
    struct {
        const char *typed;
        int code;
        uint32_t column;
        const char *message;  // part of the message or hint
    } cases[] = {
        {"title2:x", P_WrongChar, 1, "no field `title2`; fields: TI Title, AU Author, NA name, SZ size"},
        {"editor AND", P_KeyExp, 8, "`AND` needs a word on each side"},
        {"OR vim", P_KeyExp, 1, "`OR` needs a word on each side"},
        {"editor OR", P_KeyExp, 8, "`OR`"},
        {"vim NOT", P_KeyExp, 5, "`NOT` needs a word after it"},
        {"\"united kingdom", P_QuoteExp, 1, "quote is never closed"},
        {"a (b c", P_CloseBrackExp, 3, "`(` is never closed"},
        {"a) b", P_WrongChar, 2, "a `)` without its `(`"},
        {"name:*land", P_WrongChar, 6, "add `inverse=` to NA"},
        {"SZ<1*", P_WrongChar, 4, "takes one value"},
        {"SZ< 5", P_NilKey, 1, "needs a value"},
        {"   ", P_NilKey, 0, "nothing to search for"},
        {"((((((((((((((((((a))))))))))))))))))", P_2ManyExpr, 17, "too many levels"},
    };
    // Columns count from 1 at the start of the text: in `editor AND` the column is 8, the position
    // of `AND`.
    PlainSchema s = Schema();
    for (const auto &c : cases) {
        PlainNode root;
        PlainError err;
        EXPECT_EQ(ParsePlain(s, c.typed, -1, &root, &err), c.code) << c.typed;
        // A column of 0 in the table is checked as 1, the column reported for the all-blank text.
        EXPECT_EQ(err.column, c.column == 0 ? 1u : c.column) << c.typed;
        // Message and hint are joined because the expected wording may sit in either one.
        EXPECT_NE((err.message + " / " + err.hint).find(c.message), std::string::npos)
            << c.typed << ": " << err.message << " / " << err.hint;
    }
    // As many keys as a query of the query language holds, and no more.
    std::string words;
    // Each `a-b ` is a two-word phrase, so 128 of them make 256 keys, the most a query-language
    // query holds.
    for (int i = 0; i < 128; ++i) words += "a-b ";
    PlainNode root;
    PlainError err;
    EXPECT_EQ(ParsePlain(s, words, -1, &root, &err), 0);
    // One more word is the 257th key. It starts after 128 × 4 = 512 characters, so the error
    // points at column 513.
    EXPECT_EQ(ParsePlain(s, words + "c", -1, &root, &err), P_2ManyExpr);
    EXPECT_EQ(err.column, 513u);
}

}  // namespace
}  // namespace rt
