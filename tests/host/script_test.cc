// Tests of the connection scripts: a table of script texts run against a
// scripted partner on the far end of the line, with the result and what the
// partner received; step-wise execution; the text output; secrets in the
// traffic trace.
#include "host/script.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "line_pair.h"
#include "platform/protocol.h"
#include "script_peer.h"

namespace rt {
namespace {

using Rules = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own temporary folder for script files and a reset script state. TearDown
// copies back only the three timeout fields of gLink, so a test that changes them cannot leak into
// later tests.
class ScriptTest : public LinePair {
protected:
    void SetUp() override {
        LinePair::SetUp();
        char tmpl[] = "/tmp/rt-script-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The step-wise fields (SingleLine, SingleLineNr, paused, ScriptLine) live in gScript, so
        // leftovers from one test would steer the next run.
        gScript = ScriptState{};
        savedLink_ = gLink;
    }
    void TearDown() override {
        gScript = ScriptState{};
        // The hooks are cleared because some tests point them at functions of this file, such as
        // Show and CancelSoon.
        gCallbacks = CallbackHooks{};
        gLink.thistimeout = savedLink_.thistimeout;
        gLink.minTimeout = savedLink_.minTimeout;
        gLink.maxTimeout = savedLink_.maxTimeout;
        // The folder is removed before LinePair::TearDown.
        std::filesystem::remove_all(dir_);
        LinePair::TearDown();
    }
    // Every call writes the same test.scr and overwrites the previous script. The temporary
    // ofstream is flushed and closed at the end of the statement, so AnalyzeScript sees the whole
    // text.
    std::string Write(const std::string &text) {
        const std::string name = dir_ + "/test.scr";
        std::ofstream(name) << text;
        return name;
    }
    // Runs the script against the partner; *sent receives what it got.
    uint16_t Run(const std::string &script, const Rules &rules, std::string *sent,
                 const std::string &vars = "", bool withVars = false) {
        const std::string name = Write(script);
        // The partner thread starts here, before the script runs, so replies can arrive while the
        // script is waiting.
        ScriptedPeer peer(peer_, rules);
        // With withVars false a null pointer is passed instead of the variable block, and the "=
        // n" commands then fail.
        const uint16_t r =
            AnalyzeScript(name.c_str(), kPortHandle, withVars ? vars.data() : nullptr, vars.size());
        // The port is flushed before the partner is stopped, because Stop keeps collecting only
        // until the line has been quiet for 25 polls.
        ComFlush(kPortHandle);
        *sent = peer.Stop();
        return r;
    }
    std::string dir_;
    LinkState savedLink_;
};

// One table row: a label for SCOPED_TRACE, the script text, the partner's rules, the expected
// result and the exact bytes the partner must receive.
struct ScriptCase {
    const char *what;
    std::string script;
    Rules peer;
    uint16_t result;
    std::string sent;
};

// The variables are separated by NULs. The explicit length 12 keeps the embedded NULs, which the
// plain const char* constructor would cut off after "joe". Variable 1 is joe and 2 is s3cret;
// there is no variable 3.
const std::string kVars("joe\0s3cret\0\0", 12);

// '$' waits up to 50 for one of three texts, and '?' then jumps to the label in the same position:
// con, busy or nocarrier. The busy path jumps to the label fail, which does not exist. The
// nocarrier label falls through into con, which logs in with variables 1 and 2.
const std::string kDial =
    "; dial and log in\n"
    ". 4 2\n"
    "> ATDT5551234^M\n"
    "$ 50 \"CONNECT\" | \"BUSY\" | \"NO CARRIER\"\n"
    "? con busy nocarrier\n"
    ": busy\n"
    "> busy^M\n"
    "@ fail\n"
    ": nocarrier\n"
    ": con\n"
    "< 50 login:\n"
    "= 1\n"
    "> ^M\n"
    "< 50 Password:\n"
    "= 2\n"
    "> ^M\n"
    "< 50 $ \n";

TEST_F(ScriptTest, ScriptsAgainstAScriptedPartner) {
    // Two cases show how a failed compare restarts. Against "aab", "< 3 ab" matches 'a', fails on
    // the second 'a' without comparing it again, then fails on 'b', so it times out. Against
    // "aacab" the match ends on the final "ab". The line limit counts the "> " prefix: 125
    // characters plus 2 makes 127 and is accepted, while 126 plus 2 is refused with 2.
    const ScriptCase cases[] = {
        {"dial and log in with variables",
         kDial,
         {{"ATDT5551234\r", "\r\nCONNECT 9600\r\n"},
          {"", "login: "},
          {"joe\r", "Password: "},
          {"s3cret\r", "$ "}},
         0,
         "ATDT5551234\rjoe\rs3cret\r"},
        {"busy branch ends at a missing label",
         kDial,
         {{"ATDT5551234\r", "BUSY\r\n"}},
         8,
         "ATDT5551234\rbusy\r"},
        {"no carrier falls through to the next label",
         kDial,
         {{"\r", "NO CARRIER"}, {"", "login:"}, {"joe", "Password:"}, {"s3cret", "$"}},
         0,
         "ATDT5551234\rjoe\rs3cret\r"},
        {"only comments and labels", "; nothing\n: a\n\n   ; indented\n", {}, 0, ""},
        {"'?' without an earlier '$' goes on", "? a b\n> next\n: a\n> a\n", {}, 0, "nexta"},
        {"'?' with fewer labels than the number goes on",
         "$ 50 \"x\" | \"y\"\n? only\n> on\n: only\n",
         {{"", "y"}},
         0,
         "on"},
        {"jump to a missing label", "> a\n@ nowhere\n> b\n", {}, 2, "a"},
        {"jump back and forward", "@ two\n: one\n> 1\n@ end\n: two\n> 2\n@ one\n: end\n", {}, 0, "21"},
        {"escape error sends nothing", "> ok\n> bad^x\n", {}, 2, "ok"},
        {"escapes", "> ^A^^\\A\\\\^M\n", {}, 0, std::string("\x01^\x1b\\\r")},
        {"unknown command", "> a\nZ 5\n", {}, 2, "a"},
        {"wait times out", "< 1 never\n> after\n", {}, 1, ""},
        {"a mismatch is not compared again", "< 3 ab\n", {{"", "aab"}}, 1, ""},
        {"a later a then b matches", "< 50 ab\n> ok\n", {{"", "aacab"}}, 0, "ok"},
        {"alternatives written together count as one", "$ 3 \"A\"|\"B\"\n", {{"", "B"}}, 1, ""},
        {"first alternative of a joined pair matches", "$ 50 \"A\"|\"B\"\n> got\n", {{"", "xA"}}, 0, "got"},
        {"a one-character alternative matches as the first character",
         "$ 50 \"Z\"\n> got\n",
         {{"", "Z"}},
         0,
         "got"},
        {"malformed alternatives", "$ 5 CONNECT | \"BUSY\"\n", {}, 1, ""},
        {"missing closing quote", "$ 5 \"CONNECT\n", {}, 1, ""},
        {"empty alternative", "$ 5 \"\" | \"A\"\n", {}, 1, ""},
        {"alternative over 31 characters is refused", "$ 5 \"" + std::string(32, 'a') + "\"\n", {}, 1, ""},
        {"alternative of 31 characters",
         "$ 50 \"" + std::string(31, 'a') + "\"\n> y\n",
         {{"", std::string(31, 'a')}},
         0,
         "y"},
        {"line over 127 characters is refused", "> a\n> " + std::string(126, 'b') + "\n", {}, 2, "a"},
        {"line of 127 characters", "> " + std::string(125, 'b') + "\n", {}, 0, std::string(125, 'b')},
        {"hang up sends break and goes on", "X 1\n> after\n", {}, 0, "%\r\nafter"},
        {"settings never fail", ". 1 5\n. 2 15\n. 9 1\n.x\n. 4\n> s\n", {}, 0, "s"},
    };
    // All rows share one line pair and one process state. ComDrain runs between cases so that
    // input left by one partner does not reach the next case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string sent;
        gCallbacks.cancelcom = 0;
        EXPECT_EQ(Run(c.script, c.peer, &sent, kVars, true), c.result);
        EXPECT_EQ(sent, c.sent);
        ComDrain(kPortHandle);
    }
}

// "=" alone sends variable 1. A variable number beyond the block sends nothing and the script goes
// on. Variable 0 gives 1, and a run without a block gives 2 after the earlier lines have already
// been sent.
TEST_F(ScriptTest, VariablesAndFailures) {
    const struct {
        const char *what;
        std::string script;
        bool withVars;
        uint16_t result;
        std::string sent;
    } cases[] = {
        {"second variable", "= 2\n", true, 0, "s3cret"},
        {"default is the first", "=\n", true, 0, "joe"},
        {"a third that does not exist sends nothing", "= 3\n> x\n", true, 0, "x"},
        {"variable 0 fails", "= 0\n", true, 1, ""},
        {"no variables fail", "> a\n= 1\n", false, 2, "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string sent;
        EXPECT_EQ(Run(c.script, {}, &sent, kVars, c.withVars), c.result);
        EXPECT_EQ(sent, c.sent);
    }
    std::string sent;
    // A missing script file gives kScriptNoFile, and no partner is involved.
    EXPECT_EQ(AnalyzeScript((dir_ + "/missing.scr").c_str(), kPortHandle, nullptr, 0), kScriptNoFile);
    // With the cancel flag already set, not even the first line goes out.
    gCallbacks.cancelcom = 1;
    EXPECT_EQ(Run("> a\n", {}, &sent), kScriptCanceled);
    EXPECT_EQ(sent, "");
}

TEST_F(ScriptTest, StepWiseStopsAtShowLinesAndRunsFromTheGivenLine) {
    const std::string script = "> one\n! first\n> two\n! second\n> three\n";
    gScript.SingleLine = true;
    gScript.SingleLineNr = 0;
    std::string sent;
    EXPECT_EQ(Run(script, {}, &sent), 2);
    EXPECT_EQ(sent, "one");
    EXPECT_TRUE(gScript.paused);
    EXPECT_STREQ(gScript.ScriptLine, "first");
    EXPECT_EQ(gScript.SingleLineNr, 2);
    EXPECT_TRUE(gScript.SingleLine);

    // The caller goes on from the line after the pause: lines below the
    // given one are skipped, the given one runs.
    gScript.SingleLineNr = 3;
    EXPECT_EQ(Run(script, {}, &sent), 4);
    EXPECT_EQ(sent, "two");
    EXPECT_STREQ(gScript.ScriptLine, "second");

    gScript.SingleLineNr = 5;
    EXPECT_EQ(Run(script, {}, &sent), 0);
    EXPECT_EQ(sent, "three");
    EXPECT_FALSE(gScript.paused);

    // Started at a line: from line 3 on; at the show line itself: it pauses there again.
    gScript.SingleLine = true;
    gScript.SingleLineNr = 3;
    EXPECT_EQ(Run(script, {}, &sent), 4);
    EXPECT_EQ(sent, "two");
    gScript.SingleLineNr = 4;
    // Starting on the show line itself pauses there at once, without sending anything.
    EXPECT_EQ(Run(script, {}, &sent), 4);
    EXPECT_EQ(sent, "");
    EXPECT_STREQ(gScript.ScriptLine, "second");

    // A failure ends step-wise execution.
    gScript.SingleLine = true;
    gScript.SingleLineNr = 0;
    // "bad" is not a command. The error clears both SingleLine and paused, so the next run starts
    // from the top again.
    EXPECT_EQ(Run("> a\nbad\n", {}, &sent), 2);
    EXPECT_FALSE(gScript.SingleLine);
    EXPECT_FALSE(gScript.paused);
}

// Collects every text that the script passes to the output hook.
std::vector<std::string> gShown;
void Show(const char *text) {
    gShown.push_back(text);
}

int gCancelAfter = 0;
// Counts down on each call. With gCancelAfter 2, the first call gives 0 and the second gives 1.
int CancelSoon() {
    return --gCancelAfter <= 0;
}

TEST_F(ScriptTest, ShowLinesGoToTheOutputFunctionAndCancelStops) {
    gShown.clear();
    gCallbacks.CallWriteString = Show;
    std::string sent;
    // The bare "!" line is expected to reach the hook with no text at all, so only two texts are
    // collected.
    EXPECT_EQ(Run("! dialling\n!\n> x\n! done\n", {}, &sent), 0);
    EXPECT_EQ(gShown, (std::vector<std::string>{"dialling", "done"}));

    gCallbacks.CallIsCanceled = CancelSoon;
    gCancelAfter = 2;
    // Three send lines, but the cancel check reports 1 on its second call: "ab" goes out and the
    // run ends with 2.
    EXPECT_EQ(Run("> a\n> b\n> c\n", {}, &sent), 2);
    EXPECT_EQ(sent, "ab");
    // cancelcom is cleared so that only CancelSoon decides the cancel in the next run.
    gCallbacks.cancelcom = 0;
    gCancelAfter = 3;
    // A wait of 600 would be long. It ends with 1 after CancelSoon's third call, which shows that
    // the wait keeps asking the cancel hook.
    EXPECT_EQ(Run("W 600\n", {}, &sent), 1);  // the wait asks the cancel function
}

TEST_F(ScriptTest, VariablesAreMaskedInTheTrafficTrace) {
    const auto cwd = std::filesystem::current_path();
    // The trace file PROTOCOL is read from the working directory, so the run happens inside the
    // temporary folder.
    std::filesystem::current_path(dir_);
    std::snprintf(gProtocol.pfname, sizeof gProtocol.pfname, "%s", "trace.pro");
    SetProtokollMode(PROT_ON | PROT_SERIAL | PROT_BLOCKS | PROT_SENDPARMS);
    std::string sent;
    EXPECT_EQ(Run("> user^M\n= 2\n> ^M\n", {}, &sent, kVars, true), 0);
    SetProtokollMode(0);
    // The trace is shut down before it is read, so that its contents are in the file.
    ShutdownProtokoll();
    std::ifstream in("PROTOCOL");
    std::stringstream ss;
    ss << in.rdbuf();
    // The old directory is restored before any check, so a failing check still leaves it in place.
    std::filesystem::current_path(cwd);
    const std::string log = ss.str();
    EXPECT_EQ(sent, "user\rs3cret\r");
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("73 33 63"), std::string::npos) << log;
    // The variable's six bytes appear as six masked byte pairs followed by six masked characters.
    EXPECT_NE(log.find("ComWrite : ** ** ** ** ** **  ******\n"), std::string::npos) << log;
    // Text sent by '>' lines is not masked, so the first line's bytes must still appear in the
    // trace.
    EXPECT_NE(log.find("75 73 65 72 0d"), std::string::npos) << log;
}

}  // namespace
}  // namespace rt
