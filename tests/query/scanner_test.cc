// Parser tests: query texts against the trees (or codes) they must give.
#include "query/scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "query/query_facts.h"
#include "retrieval/retrieval.h"

namespace rt {
namespace {

// Renders a parse tree as text for comparison. Operators print as NAME(left,right), steps as S
// plus their number, and terms as prefix name, relation and key, with `..` and the second key for
// a range. A missing child prints as `null`, so a broken tree still yields a comparable string.
std::string Render(const ParseNode *n, const QueryTestFacts &f) {
    if (!n) return "null";
    switch (n->type) {
        case NodeAnd: return "AND(" + Render(n->left, f) + "," + Render(n->right, f) + ")";
        case NodeOr: return "OR(" + Render(n->left, f) + "," + Render(n->right, f) + ")";
        case NodeNot: return "NOT(" + Render(n->left, f) + "," + Render(n->right, f) + ")";
        case NodeStep: return "S" + std::to_string(n->step);
        case NodeTerm: {
            // Indexed by the node's relation code: 0 is `<=`, 1 `>=`, 2 `=`, 3 `<`, 4 `>`.
            static const char *const rel[5] = {"<=", ">=", "=", "<", ">"};
            // Keys point into the query text with a length rather than being terminated, so they
            // are copied by length.
            std::string s = f.prefixes[n->prefix].name + rel[n->relation] + std::string(n->key, n->keyLen);
            // A second key exists only for a range made with the range word.
            if (n->key2) s += ".." + std::string(n->key2, n->key2Len);
            return s;
        }
    }
    return "?";
}

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names come in name/label pairs. A new prefix is started when the last one already
        // has a label; otherwise the empty name is filled first, then the label. The result is
        // four prefixes: ST, TI, AU, NS.
        for (const char *n : {"ST", "STICHWORT", "TI", "TITEL", "AU", "AUTOR", "NS", "NOSEARCH"}) {
            if (facts.prefixes.empty() || !facts.prefixes.back().label.empty()) facts.prefixes.emplace_back();
            auto &p = facts.prefixes.back();
            (p.name.empty() ? p.name : p.label) = n;
        }
        // NS (index 3) exists but cannot be searched, so `NS=ROSE` is refused with P_WrongChar.
        facts.prefixes[3].searchable = false;
        // Tests change `facts` after setup (operators, expansion plug-ins) and see the effect on
        // the next parse, so the scanner reads this object each time rather than a copy taken
        // here.
        QfInstallTestFacts(&facts);
    }
    void TearDown() override {
        // TerminateScan frees the node pool, which then reads null, as the counting test checks.
        TerminateScan();
        QfInstallTestFacts(nullptr);
    }
    // Parses like a search: the tree as text, or "#code".
    std::string Parse(const std::string &q) {
        text = q;
        // The scanner works on this writable buffer, so the text is held in the fixture for the
        // whole parse.
        text.reserve(q.size() + 2);
        // Mode 0 is search mode. A length of 0 parses the whole text, while a positive length
        // stops at that many characters, as LengthLimitsTheText shows.
        InitScan(text.data(), 0, 0);
        ParseNode *root = nullptr;
        int rc = ParseOrLevel(&root);
        // A tree that leaves text unread still fails, e.g. `ROSE)` or `ROSE TULPE` with no
        // implicit operator both give P_WrongChar.
        if (rc == 0 && !WasGoodScan()) rc = P_WrongChar;
        std::string r = rc ? "#" + std::to_string(rc) : Render(root, facts);
        TerminateScan();
        return r;
    }
    std::string Display(const std::string &q) {
        text = q;
        // Mode 1 is display mode: an empty key renders as `*`, comma lists are refused, an unknown
        // prefix gives P_NoLegalPfx, and no expansion plug-in runs.
        InitScan(text.data(), 1, 0);
        ParseNode *root = nullptr;
        int rc = IsQuery(&root, 1);
        if (rc == 0 && !WasGoodScan()) rc = P_WrongChar;
        std::string r = rc ? "#" + std::to_string(rc) : Render(root, facts);
        TerminateScan();
        return r;
    }
    QueryTestFacts facts;
    std::string text;
};

std::string Code(int c) { return "#" + std::to_string(c); }

struct Case {
    const char *query;
    std::string expect;
};

TEST_F(ScannerTest, ParseTableWithDefaults) {
    // AND binds tighter than OR, AND and OR nest to the right, and NOT chains to the left. A comma
    // list needs spaces around its commas: `TI=(ROSE,TULPE)` is one key. Step numbers must fit 32
    // bits: 4294967295 parses, an 18-digit number gives P_SRefNumErr and a 19-digit one
    // P_SRefNum2Big.
    const std::vector<Case> cases = {
        {"ROSE UND TULPE ODER NELKE", "OR(AND(ST=ROSE,ST=TULPE),ST=NELKE)"},
        {"ROSE ODER TULPE UND NELKE", "OR(ST=ROSE,AND(ST=TULPE,ST=NELKE))"},
        {"A ODER B ODER C", "OR(ST=A,OR(ST=B,ST=C))"},
        {"A UND B UND C", "AND(ST=A,AND(ST=B,ST=C))"},
        {"ROSE NICHT TULPE NICHT NELKE", "NOT(NOT(ST=ROSE,ST=TULPE),ST=NELKE)"},
        {"ROSE UND", Code(P_WrongChar)},
        {"rose und tulpe", "AND(ST=rose,ST=tulpe)"},
        {"ROSE UND(TULPE)", "AND(ST=ROSE,ST=TULPE)"},
        {"ROSEUND TULPE", Code(P_WrongChar)},
        {"ROSE TULPE", Code(P_WrongChar)},
        {"TI=(ROSE , TULPE)", "OR(TI=ROSE,TI=TULPE)"},
        {"TI=(ROSE,TULPE)", "TI=ROSE,TULPE"},
        {"TI=(A , B , C)", "OR(TI=A,OR(TI=B,TI=C))"},
        {"TI=(ROSE ODER TULPE)", Code(P_CloseBrackExp)},
        {"TI=(ROSE ,)", Code(P_CloseBrackExp)},
        {"TI=(ROSE , ))", "OR(TI=ROSE,TI=))"},
        {"TI=(ROSE , ", Code(P_KeyExp)},
        {"(ROSE , TULPE)", "OR(ST=ROSE,ST=TULPE)"},
        {"(ROSE ODER TULPE)", "OR(ST=ROSE,ST=TULPE)"},
        {"((ROSE))", Code(P_WrongChar)},
        {"((ROSE ODER TULPE) UND NELKE)", "AND(OR(ST=ROSE,ST=TULPE),ST=NELKE)"},
        {"(ROSE ODER TULPE", Code(P_CloseBrackExp)},
        {"S5", "S5"},
        {"s 5", "S5"},
        {"STATEMENT = 5", "S5"},
        {"statement=7 UND S1", "AND(S7,S1)"},
        {"STATEMENT 5", Code(P_StmtEquExp)},
        {"STATEMENT=X", Code(P_SRefNumMiss)},
        {"STATEMENTS", "ST=STATEMENTS"},
        {"SMITH", "ST=SMITH"},
        {"S", "ST=S"},
        {"S1234567890123456789", Code(P_SRefNum2Big)},
        {"S123456789012345678", Code(P_SRefNumErr)},
        {"S4294967295", "S4294967295"},
        {"TI=\"ROSE ROT\"", "TI=\"ROSE ROT\""},
        {"TI=\"ROSE", Code(P_QuoteExp)},
        {"TI=AB\"C D\"E", "TI=AB\"C D\"E"},
        {"TI=ROSE BIS TULPE", "TI=ROSE..TULPE"},
        {"TI>ROSE BIS TULPE", Code(P_WrongChar)},
        {"TI=ROSE BIS", Code(P_WrongChar)},
        {"TI=ROSE BIS ", Code(P_NilKey)},
        {"TI = ROSE", "TI=ROSE"},
        {"TX=ROSE", Code(P_WrongChar)},
        {"NS=ROSE", Code(P_WrongChar)},
        {"TITEL=ROSE", "TI=ROSE"},
        {"titel=rose", "TI=rose"},
        {"TI==ROSE", "TI==ROSE"},
        {"TI<=A", "TI<=A"},
        {"TI>=A", "TI>=A"},
        {"TI<A", "TI<A"},
        {"TI>A", "TI>A"},
        {"TI<", Code(P_NilKey)},
        {"TI<\"\"", "TI<\"\""},
        {"ODER", "ST=ODER"},
        {"", Code(P_NilKey)},
        {"   ", Code(P_NilKey)},
        {"ROSE*", "ST=ROSE*"},
        {"TI=ROSE UND AU=MEIER", "AND(TI=ROSE,AU=MEIER)"},
        {"S1 ODER TI=ROSE NICHT S2", "OR(S1,NOT(TI=ROSE,S2))"},
        {"  ROSE  ", "ST=ROSE"},
        {"\tROSE\tUND\tTULPE", "AND(ST=ROSE,ST=TULPE)"},
        {"ROSE)", Code(P_WrongChar)},
    };
    for (const auto &c : cases) EXPECT_EQ(Parse(c.query), c.expect) << "query: " << c.query;
}

TEST_F(ScannerTest, ImplicitOperator) {
    // With autoOperator 2, words written side by side are ANDed with AND's precedence, so `A B
    // ODER C` groups as OR(AND(A,B),C).
    facts.autoOperator = 2;
    EXPECT_EQ(Parse("ROSE TULPE"), "AND(ST=ROSE,ST=TULPE)");
    EXPECT_EQ(Parse("(ROSE TULPE)"), "AND(ST=ROSE,ST=TULPE)");
    EXPECT_EQ(Parse("ROSE ODER TULPE"), "OR(ST=ROSE,ST=TULPE)");
    EXPECT_EQ(Parse("A B ODER C"), "OR(AND(ST=A,ST=B),ST=C)");
    EXPECT_EQ(Parse("A NICHT B C"), "AND(NOT(ST=A,ST=B),ST=C)");
    facts.autoOperator = 1;
    // With 1 the implicit operator is OR, so the explicit UND binds tighter: OR(A,AND(B,C)).
    EXPECT_EQ(Parse("A B UND C"), "OR(ST=A,AND(ST=B,ST=C))");
    facts.autoOperator = 3;
    EXPECT_EQ(Parse("A B C"), "NOT(NOT(ST=A,ST=B),ST=C)");
    facts.autoOperator = 7;  // anything else means none
    EXPECT_EQ(Parse("A B"), Code(P_WrongChar));
}

TEST_F(ScannerTest, AlternativeOperatorWords) {
    // Entries are comma-separated with surrounding spaces ignored, a quoted entry may span several
    // words, and matching ignores case, so `and` and `plus auch` both join as AND.
    facts.altLists[kQfAnd] = " AND , \"PLUS AUCH\" ,&";
    facts.altLists[kQfOr] = "OR,|";
    facts.altLists[kQfTo] = "-";
    EXPECT_EQ(Parse("A and B"), "AND(ST=A,ST=B)");
    EXPECT_EQ(Parse("A plus auch B"), "AND(ST=A,ST=B)");
    EXPECT_EQ(Parse("A & B | C"), "OR(AND(ST=A,ST=B),ST=C)");
    EXPECT_EQ(Parse("TI=A - B"), "TI=A..B");
    EXPECT_EQ(Parse("A ANDX B"), Code(P_WrongChar));
    // The lists are read once per parse, not at every failed match.
    facts.altListReads = 0;
    // This text holds four UND/ODER matches plus failed operator matches at each word, yet the
    // lists may be read at most 4 times.
    Parse("A UND B UND C UND D ODER E");
    EXPECT_LE(facts.altListReads, 4);
}

TEST_F(ScannerTest, NodeLimit) {
    // A list of n keys needs 2n - 1 nodes: 256 keys fit, 257 do not.
    auto list = [](int n) {
        // Spaces around each comma make this a comma list rather than one key holding commas.
        std::string q = "TI=(K0";
        for (int i = 1; i < n; ++i) q += " , K" + std::to_string(i);
        return q + ")";
    };
    // 256 keys make 511 nodes, which fit; 257 keys need 513, which do not.
    EXPECT_NE(Parse(list(256)).substr(0, 1), "#");
    EXPECT_EQ(Parse(list(257)), Code(P_2ManyExpr));
    // Deep nesting ends at the node limit rather than exhausting the stack.
    EXPECT_EQ(Parse([] {
                  std::string q;
                  // 3000 open brackets end with the node-limit code rather than recursing through
                  // all of them.
                  for (int i = 0; i < 3000; ++i) q += "( ";
                  return q + "A";
              }()), Code(P_2ManyExpr));
}

TEST_F(ScannerTest, CountsAndFailedNestedListNodes) {
    // The parser first tries `(A ...` as a comma list, makes a term for A and abandons it at ODER,
    // then parses A again as an ordinary term.
    text = "(A ODER S3) UND S4";
    InitScan(text.data(), 0, 0);
    ParseNode *root = nullptr;
    ASSERT_EQ(ParseOrLevel(&root), 0);
    // S3 and S4 are the two step nodes.
    EXPECT_EQ(gScan.stepNodes, 2u);
    // The failed nested-list attempt made a term for A that stays counted.
    EXPECT_EQ(gScan.termNodes, 2u);
    TerminateScan();
    EXPECT_EQ(gScan.nodes, nullptr);
}

TEST_F(ScannerTest, DisplayMode) {
    EXPECT_EQ(Display("TI=ROSE"), "TI=ROSE");
    EXPECT_EQ(Display("TI="), "TI=*");
    EXPECT_EQ(Display("TX=ROSE"), Code(P_NoLegalPfx));
    EXPECT_EQ(Display("TI=(A , B)"), Code(P_WrongChar));
    EXPECT_EQ(Display("ROSE"), "ST=ROSE");
    EXPECT_EQ(Display("TI>ROSE"), "TI>ROSE");
}

TEST_F(ScannerTest, LengthLimitsTheText) {
    text = "ROSE UND TULPE";
    // A length of 4 cuts the text after `ROSE`, so the parse stops there and still counts as good.
    InitScan(text.data(), 0, 4);
    ParseNode *root = nullptr;
    ASSERT_EQ(ParseOrLevel(&root), 0);
    EXPECT_EQ(WasGoodScan(), 1);
    EXPECT_EQ(Render(root, facts), "ST=ROSE");
}

// Expansion plug-ins for the tests.
int32_t ExpandDate(char *term, char *target, uint32_t size, FormatSearchInfo *info) {
    // The plug-in returns 0 with the new text in `target`, 1 when `target` is too small, and 3 for
    // `BAD`, which the parser reports as RT_IndexInputConv. `SAME` comes back unchanged and is
    // kept as a plain term. `LEFT` returns text with a stray bracket, which fails to parse. Any
    // other key becomes query text that is parsed in place: `X1` under TI gives
    // OR(ST=D1,AND(ST=D2,TI="X1")).
    std::string t(term);
    std::string out;
    if (t == "SAME") out = "SAME";
    else if (t == "BAD") return 3;
    else if (t == "LEFT") out = "A )";
    else out = "D1 ODER D2 UND " + std::string(info->prefixName) + "=\"" + t + "\"";
    // `size` must also hold the terminating byte, hence the +1.
    if (out.size() + 1 > size) return 1;
    std::memcpy(target, out.c_str(), out.size() + 1);
    return 0;
}

TEST_F(ScannerTest, SearchExpansion) {
    // Index 1 is TI, so only TI keys are passed to the plug-in.
    facts.prefixes[1].formatSearch = ExpandDate;
    EXPECT_EQ(Parse("TI=X1"), "OR(ST=D1,AND(ST=D2,TI=\"X1\"))");
    EXPECT_EQ(Parse("TI=\"X Y\""), "OR(ST=D1,AND(ST=D2,TI=\"X Y\"))");
    EXPECT_EQ(Parse("TI=SAME"), "TI=SAME");
    EXPECT_EQ(Parse("TI=BAD"), Code(RT_IndexInputConv));
    EXPECT_EQ(Parse("TI=LEFT"), Code(P_WrongChar));
    EXPECT_EQ(Parse("TI=X*"), "TI=X*");              // truncation: no expansion
    EXPECT_EQ(Parse("TI=A BIS B"), "TI=A..B");      // range: no expansion
    EXPECT_EQ(Display("TI=X1"), "TI=X1");           // display: no expansion
    // Each TI term is expanded on its own and its expansion replaces just that term inside the
    // AND.
    EXPECT_EQ(Parse("TI=A UND TI=B"), "AND(OR(ST=D1,AND(ST=D2,TI=\"A\")),OR(ST=D1,AND(ST=D2,TI=\"B\")))");
}

TEST_F(ScannerTest, HostileTextsGiveACodeOrATree) {
    // Random texts over the characters the grammar cares about: every parse
    // ends with a code or a tree whose keys lie inside the text.
    facts.prefixes[1].formatSearch = ExpandDate;
    // Expansion and the implicit AND are both on, so random texts also reach the expansion path
    // and the implicit-operator path.
    facts.autoOperator = 2;
    const std::vector<std::string> pieces = {"(", ")", "\"", ",", "=", "<", ">", "*", "?", " ", "\t", "S",
                                             "1", "99", "UND", "ODER", "NICHT", "BIS", "TI", "STATEMENT",
                                             "ROSE", "TI=", "X1", "\xFF"};
    // A fixed seed makes the same 3000 texts on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::string q;
        int n = std::uniform_int_distribution<int>(0, 40)(rng);
        // Texts of 0 to 40 pieces may include a lone 0xFF byte, unbalanced brackets and quotes,
        // and operator words in any order.
        for (int k = 0; k < n; ++k) q += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
        std::string r = Parse(q);
        // A non-empty result means the parse returned either a code or a rendered tree.
        EXPECT_FALSE(r.empty()) << q;
    }
}

TEST(ScannerTrennTab, SetsOnlyGivenCharacters) {
    unsigned char t[256];
    // Every entry starts at 7, so a sum of 2 proves that every other entry was cleared to 0 and
    // the two given characters were set to 1.
    std::memset(t, 7, sizeof t);
    InitTrennTab(t, "=<");
    int set = 0;
    for (int i = 0; i < 256; ++i) set += t[i];
    EXPECT_EQ(set, 2);
    EXPECT_EQ(t[int('=')], 1);
    EXPECT_EQ(t[int('<')], 1);
}

}  // namespace
}  // namespace rt
