// Tests of the link layer against the partner's bytes: escaping, block
// layout and sizes, answers and attempts, bad blocks of every kind, and the
// version-256 conversion and framing. The test holds the far end of the
// line; answers the library will read are written before the call.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/line.h"
#include "host/link.h"
#include "line_pair.h"

namespace rt {
namespace {

// A version 257/258 block as the rules lay it out.
std::string Block(const std::string &data, bool last) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    char head[16];
    std::snprintf(head, sizeof head, "!%04x%04x", unsigned(data.size()), sum & 0xFFFF);
    return head + data + (last ? "1" : "0") + "\"";
}

std::string Escape(unsigned char b, int version) {
    const bool esc = b < 0x20 || (b >= 0x21 && b <= 0x26) || b == 0x5C || b == 0x7F || b == 0xFF;
    if (!esc) return std::string(1, char(b));
    std::string s = "\\";
    if (version == 258) {
        const char *hex = "0123456789abcdef";
        s += hex[b >> 4];
        s += hex[b & 15];
    } else {
        s += char('0' + (b >> 4));
        s += char('0' + (b & 15));
    }
    return s;
}

// A block as it goes on the line: CR LF after every 62 characters and
// after the last.
std::string Lines(const std::string &block) {
    std::string out;
    for (size_t i = 0; i < block.size(); ++i) {
        out += block[i];
        if ((i + 1) % 62 == 0 || i + 1 == block.size()) out += "\r\n";
    }
    return out;
}

std::string StripLineBreaks(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
    return s;
}

class LinkTest : public LinePair {
protected:
    bool SendMessage(const std::string &bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (!QVSendChar(kPortHandle, uint8_t(bytes[i]), i + 1 == bytes.size())) return false;
        }
        return true;
    }
    // Receives n bytes of one message; false when a byte did not arrive.
    bool ReceiveMessage(size_t n, std::string *out) {
        QVStartReceive();
        out->clear();
        for (size_t i = 0; i < n; ++i) {
            uint8_t c;
            if (!QVReceiveChar(kPortHandle, &c)) return false;
            out->push_back(char(c));
        }
        return true;
    }
};

TEST_F(LinkTest, EscapesAndBlockLayoutIn257And258) {
    struct Case {
        int version;
        std::string bytes;
        std::string wire;
    } cases[] = {
        {258, "A!", "!00040100A\\211\"\r\n"},
        {257, "A!", "!00040100A\\211\"\r\n"},
        {258, "\n", "!000300ed\\0a1\"\r\n"},
        {257, "\n", "!000300c6\\0:1\"\r\n"},
        {258, "\\\xff \x7f", "!000a0335\\5c\\ff \\7f1\"\r\n"},
    };
    for (const Case &c : cases) {
        SetXMITVersion(c.version);
        PeerWrite("#\r\n");
        ASSERT_TRUE(SendMessage(c.bytes)) << c.version;
        EXPECT_EQ(PeerRead(), c.wire) << c.version;
    }
}

TEST_F(LinkTest, EveryByteValueRoundTripsAndExactly41AreEscaped) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    for (int version : {257, 258}) {
        SetXMITVersion(version);
        PeerWrite("#\r\n");
        ASSERT_TRUE(SendMessage(all));
        const std::string wire = PeerRead();
        std::string expected;
        for (int b = 0; b < 256; ++b) expected += Escape(uint8_t(b), version);
        EXPECT_EQ(expected.size(), 256u + 2 * 41);
        EXPECT_EQ(StripLineBreaks(wire), Block(expected, true));
        // A line break after every 62 characters of the block and after its end.
        EXPECT_EQ(wire.substr(62, 2), "\r\n");

        PeerWrite(wire);
        std::string got;
        ASSERT_TRUE(ReceiveMessage(256, &got));
        EXPECT_EQ(got, all);
        EXPECT_EQ(PeerRead(), "#\r\n");
        EXPECT_TRUE(QVMessageEnded());
    }
}

TEST_F(LinkTest, ExactlyFullBlockAndOneMore) {
    SetXMITVersion(258);
    PeerWrite("#\r\n");
    ASSERT_TRUE(SendMessage(std::string(2037, 'a')));
    EXPECT_EQ(PeerRead(), Lines(Block(std::string(2037, 'a'), true)));


    PeerWrite("#\r\n#\r\n");
    ASSERT_TRUE(SendMessage(std::string(2038, 'a')));
    EXPECT_EQ(StripLineBreaks(PeerRead()), Block(std::string(2037, 'a'), false) + Block("a", true));

    // Blocks are filled to the last character: an escape that does not fit
    // goes on in the next block, cut after its first or second character.
    PeerWrite("#\r\n#\r\n");
    ASSERT_TRUE(SendMessage(std::string(2036, 'a') + "!"));
    EXPECT_EQ(StripLineBreaks(PeerRead()), Block(std::string(2036, 'a') + "\\", false) + Block("21", true));
    PeerWrite("#\r\n#\r\n");
    ASSERT_TRUE(SendMessage(std::string(2035, 'a') + "!"));
    EXPECT_EQ(StripLineBreaks(PeerRead()), Block(std::string(2035, 'a') + "\\2", false) + Block("1", true));
    PeerWrite("#\r\n");
    ASSERT_TRUE(SendMessage(std::string(2034, 'a') + "!"));
    EXPECT_EQ(StripLineBreaks(PeerRead()), Block(std::string(2034, 'a') + "\\21", true));

    // A whole message handed over at once puts the same characters on the
    // line as byte by byte: full blocks, escapes, line breaks.
    std::string mixed;
    for (int i = 0; i < 5000; ++i) mixed += char(i * 7 % 256);
    std::string expected;
    PeerWrite("#\r\n#\r\n#\r\n#\r\n");
    ASSERT_TRUE(SendMessage(mixed));
    expected = PeerRead();
    PeerWrite("#\r\n#\r\n#\r\n#\r\n");
    ASSERT_EQ(QVSendBytes(kPortHandle, reinterpret_cast<const uint8_t *>(mixed.data()), mixed.size(), 1), 1);
    EXPECT_EQ(PeerRead(), expected);
    PeerWrite(expected);
    std::string got;
    ASSERT_TRUE(ReceiveMessage(mixed.size(), &got));
    EXPECT_EQ(got, mixed);
}

// A partner that fills its blocks to the last character cuts escapes at
// every place: after the backslash, after the first half, or not at all;
// the halves are taken from the next block. An escape that the message's
// last block cuts short is no byte.
TEST_F(LinkTest, EscapesCutAtEveryPlaceAreJoinedAcrossBlocks) {
    for (int version : {257, 258}) {
        SetXMITVersion(version);
        for (size_t first = 2034; first <= 2036; ++first) {
            SCOPED_TRACE(testing::Message() << version << " " << first);
            // 2037 characters per block: 'a's, then the escapes of 0x00 and 0xFF.
            const std::string chars = std::string(first, 'a') + Escape(0x00, version) + Escape(0xFF, version) + "b";
            const std::string wire = Block(chars.substr(0, 2037), false) + "\r\n" + Block(chars.substr(2037), true);
            PeerWrite(wire);
            std::string got;
            ASSERT_TRUE(ReceiveMessage(first + 3, &got));
            EXPECT_EQ(got, std::string(first, 'a') + std::string(1, '\0') + "\xff" + "b");
            EXPECT_TRUE(QVMessageEnded());
            EXPECT_EQ(PeerRead(), "#\r\n#\r\n");
        }
        PeerWrite(Block("a\\2", true));
        std::string got;
        EXPECT_FALSE(ReceiveMessage(2, &got));
        EXPECT_EQ(got, "a");
        EXPECT_EQ(PeerRead(), "#\r\n");
    }
}

TEST_F(LinkTest, BadBlocksAreAnsweredAgainThenTheGoodOneIsTaken) {
    SetXMITVersion(258);
    const std::string good = Block("ok", true);
    std::string longBlock = "!" + std::string(3000, 'a');
    const struct {
        const char *what;
        std::string bytes;
    } bad[] = {
        {"length 3 for 4 characters", "!00030000abcd1\""},
        {"wrong sum", "!00020000ok1\""},
        {"end mark missing", Block("ok", true).erase(11, 1)},
        {"end mark not 0 or 1", "!000200da" "ok" "x\""},
        {"length not hexadecimal", "!00g200daok1\""},
        {"no end within the largest block", longBlock},
        {"too short", "!00\""},
    };
    for (const auto &b : bad) {
        PeerWrite(b.bytes + "\r\n" + good);
        std::string got;
        ASSERT_TRUE(ReceiveMessage(2, &got)) << b.what;
        EXPECT_EQ(got, "ok") << b.what;
        EXPECT_EQ(PeerRead(), "$\r\n#\r\n") << b.what;
    }
}

TEST_F(LinkTest, TenthBadBlockGivesUpWithCancelAlone) {
    SetXMITVersion(258);
    const std::string bad = "!00020000ok1\"";
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += bad;
    PeerWrite(nine + Block("ok", true));
    std::string got;
    ASSERT_TRUE(ReceiveMessage(2, &got));
    std::string answers;
    for (int i = 0; i < 9; ++i) answers += "$\r\n";
    EXPECT_EQ(PeerRead(), answers + "#\r\n");

    PeerWrite(nine + bad);
    EXPECT_FALSE(ReceiveMessage(2, &got));
    EXPECT_EQ(PeerRead(), answers + "&\r\n");
    EXPECT_EQ(gCallbacks.cancelcom, 0);
}

TEST_F(LinkTest, SenderRepeatsUpToTenAttempts) {
    SetXMITVersion(258);
    const std::string block = Block("x", true) + "\r\n";
    std::string again9;
    for (int i = 0; i < 9; ++i) again9 += "$\r\n";
    PeerWrite(again9 + "#\r\n");
    ASSERT_TRUE(SendMessage("x"));
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += block;
    EXPECT_EQ(PeerRead(), ten);

    PeerWrite(again9 + "$\r\n");
    EXPECT_FALSE(SendMessage("x"));
    EXPECT_EQ(PeerRead(), ten + "&\r\n");
    EXPECT_EQ(gCallbacks.cancelcom, 0);
}

TEST_F(LinkTest, PartnerCancelBreakAndSilence) {
    SetXMITVersion(257);
    PeerWrite("&\r\n");
    EXPECT_FALSE(SendMessage("x"));
    EXPECT_EQ(PeerRead(), Block("x", true) + "\r\n");  // no '&' back
    EXPECT_EQ(gCallbacks.cancelcom, 1);
    EXPECT_FALSE(gLink.breakcom);

    gCallbacks.cancelcom = 0;
    PeerWrite("%\r\n");
    EXPECT_FALSE(SendMessage("x"));
    PeerRead();
    EXPECT_EQ(gCallbacks.cancelcom, 1);
    EXPECT_TRUE(gLink.breakcom);

    gCallbacks.cancelcom = 0;
    gLink.breakcom = false;
    const int64_t t0 = LineNowMs();
    EXPECT_FALSE(SendMessage("x"));  // nobody answers
    EXPECT_EQ(PeerRead(), Block("x", true) + "\r\n&\r\n");
    EXPECT_LT(LineNowMs() - t0, 1000);

    std::string got;
    PeerWrite("&");
    EXPECT_FALSE(ReceiveMessage(1, &got));
    EXPECT_EQ(gCallbacks.cancelcom, 1);
    EXPECT_EQ(PeerRead(), "");
}

TEST_F(LinkTest, ChatterWithoutBlockStartDoesNotHoldTheReceiver) {
    SetXMITVersion(258);
    const pid_t child = fork();
    if (child == 0) {
        const std::string junk(512, 'x');
        for (int i = 0; i < 400; ++i) {
            if (write(peer_, junk.data(), junk.size()) <= 0) break;
            usleep(2000);
        }
        _exit(0);
    }
    const int64_t t0 = LineNowMs();
    std::string got;
    EXPECT_FALSE(ReceiveMessage(1, &got));
    EXPECT_LT(LineNowMs() - t0, 600);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(LinkTest, MessageThatEndsEarlyFailsWithoutWaiting) {
    // Long line seconds: the 15-second block wait would take 1.5 s, so
    // "without waiting" stays clear of a busy machine's delays.
    SetLineSecond(100);
    SetXMITVersion(258);
    PeerWrite(Block("ab", true));
    std::string got;
    const int64_t t0 = LineNowMs();
    EXPECT_FALSE(ReceiveMessage(3, &got));
    EXPECT_LT(LineNowMs() - t0, 750);
    EXPECT_EQ(got, "ab");
}

TEST(Link256Conversion, TwoCharacterFormsAndRoundTripOfEveryByte) {
    const struct {
        uint8_t byte;
        const char *form;
    } forms[] = {{' ', "~"},   {'A', "A"},    {'-', "-"},    {'}', "}"},    {0x00, "'@"},  {'!', "'a"},
                 {',', "'l"},  {'~', "(^"},   {0x7F, "(_"},  {0x80, ")@"},  {0xBE, ")~"},  {0xBF, "*_"},
                 {0xC0, "+@"}, {0xC8, "+H"},  {0xCA, "+J"},  {0xE5, "+e"},  {0xE6, "+f"},  {0xFE, "+~"},
                 {0xFF, ",_"}};
    for (const auto &f : forms) {
        uint8_t out[4];
        uint32_t n = 0;
        hostconvert(1, &f.byte, out, &n);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), f.form) << int(f.byte);
    }
    std::vector<uint8_t> all(256);
    for (int b = 0; b < 256; ++b) all[size_t(b)] = uint8_t(b);
    std::vector<uint8_t> conv(512);
    uint32_t n = 0;
    hostconvert(256, all.data(), conv.data(), &n);
    EXPECT_EQ(n, convertlen(256, all.data()));
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = conv[i];
        EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << "character " << int(c) << " at " << i;
        EXPECT_TRUE(c != '%' && c != '&' && c != '!' && c != '"' && c != '#' && c != '$') << int(c);
    }
    ASSERT_TRUE(deconvert(&n, conv.data()));
    ASSERT_EQ(n, 256u);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), conv.begin()));

    uint8_t cut[] = {'a', '+'};
    uint32_t len = 2;
    EXPECT_FALSE(deconvert(&len, cut));
    EXPECT_EQ(convertlen(0, all.data()), 0u);
    std::vector<uint8_t> many(32760, 0x01);  // 65520 converted characters
    EXPECT_EQ(convertlen(uint32_t(many.size()), many.data()), 0u);
    EXPECT_EQ(convertlen(uint32_t(many.size() - 1), many.data()), 65518u);
    EXPECT_EQ(CheckSum(reinterpret_cast<const uint8_t *>("\xff\xff\x02"), 3), 0x0200);
}

class Link256Test : public LinePair {
protected:
    bool SendMessage(const std::string &bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (!SendChar(kPortHandle, uint8_t(bytes[i]), i + 1 == bytes.size())) return false;
        }
        return true;
    }
};

TEST_F(Link256Test, FramedBlockLayoutAndLineBreaks) {
    PeerWrite("#");
    ASSERT_TRUE(SendMessage("A b"));
    // Type 'B', then "A~b": sum 66+65+126+98 = 355, length 4.
    EXPECT_EQ(PeerRead(), "!0035500004BA~b\"");

    SetBlockSize(kPortHandle, 78);
    PeerWrite("#");
    ASSERT_TRUE(SendMessage(std::string(100, 'z')));
    const std::string wire = PeerRead();
    EXPECT_EQ(wire.substr(78, 2), "\r\n");
    EXPECT_EQ(wire.size(), 1u + 10 + 101 + 1 + 2);
    SetBlockSize(kPortHandle, 1);
    EXPECT_FALSE(gLink.blockmode);
}

TEST_F(Link256Test, EveryByteValueRoundTripsThroughFramedBlocks) {
    gComSettings.buffersize = 100;  // several blocks
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    PeerWrite(std::string(10, '#'));
    ASSERT_TRUE(SendMessage(all));
    const std::string wire = PeerRead();
    gComSettings.buffersize = 1024;
    PeerRead();
    PeerWrite(wire);
    std::string got;
    int more = 1, blocks = 0;
    while (more) {
        uint8_t *data = nullptr;
        uint32_t len = 0;
        ASSERT_TRUE(ReceiveDatas(kPortHandle, &data, &len, &more));
        EXPECT_EQ(data[0], more ? 'A' : 'B');
        got.append(reinterpret_cast<char *>(data) + 1, len - 1);
        std::free(data);
        ++blocks;
    }
    EXPECT_GT(blocks, 3);
    EXPECT_EQ(got, all);
    EXPECT_EQ(PeerRead(), std::string(size_t(blocks), '#'));
}

TEST_F(Link256Test, BadFramedBlocksAreAnsweredAgainAndTheTenthGivesUp) {
    const std::string good = "!0035500004BA~b\"";
    const char *bad[] = {
        "!0035500005BA~b\"x",  // length disagrees with what arrived
        "!0035400004BA~b\"",   // sum
        "!0035500004BA~bx",    // no end mark
        "!0030000004BA~+\"",   // prefix character as the last byte
        "!00355000x4BA~b\"",   // not a number
    };
    for (const char *b : bad) {
        PeerWrite(std::string(b) + good);
        uint8_t *data = nullptr;
        uint32_t len = 0;
        int more = 0;
        ASSERT_TRUE(ReceiveDatas(kPortHandle, &data, &len, &more)) << b;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(data), len), "BA b");
        std::free(data);
        const std::string answers = PeerRead();
        EXPECT_EQ(answers.substr(answers.size() - 1), "#") << b;
        EXPECT_EQ(answers[0], '$') << b;
    }
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += bad[1];
    PeerWrite(ten);
    uint8_t *data = nullptr;
    uint32_t len = 0;
    int more = 0;
    EXPECT_FALSE(ReceiveDatas(kPortHandle, &data, &len, &more));
    // Every bad attempt is answered '$', the tenth too; no '&' follows.
    EXPECT_EQ(PeerRead(), std::string(10, '$'));
}

// A silent partner: the terminal answers each time-out with '$' and waits
// again, ten times in all, then gives up without '&'; an answer that comes
// after a time-out is still taken.
TEST_F(Link256Test, SilenceIsAnsweredAgainTenTimes) {
    SetMinMaxTimeout(1, 2);
    uint8_t *data = nullptr;
    uint32_t len = 0;
    int more = 0;
    EXPECT_FALSE(ReceiveDatas(kPortHandle, &data, &len, &more));
    EXPECT_EQ(PeerRead(), std::string(10, '$'));
    EXPECT_EQ(gCallbacks.cancelcom, 0);

    std::thread late([this] {
        usleep(30000);  // after the first time-out (2 line seconds of 10 ms)
        PeerWrite("!0035500004BA~b\"");
    });
    ASSERT_TRUE(ReceiveDatas(kPortHandle, &data, &len, &more));
    late.join();
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), len), "BA b");
    std::free(data);
    const std::string answers = PeerRead();
    EXPECT_EQ(answers.front(), '$');
    EXPECT_EQ(answers.back(), '#');
    SetMinMaxTimeout(5, 15);
}

TEST_F(Link256Test, HeldBackAnswerGoesOutBeforeTheNextBlock) {
    SetAnswerMode(0);
    PeerWrite("!0035500004BA~b\"");
    uint8_t *data = nullptr;
    uint32_t len = 0;
    int more = 0;
    ASSERT_TRUE(ReceiveDatas(kPortHandle, &data, &len, &more));
    std::free(data);
    EXPECT_EQ(PeerRead(), "");
    PeerWrite("#");
    ASSERT_TRUE(SendMessage("A b"));
    EXPECT_EQ(PeerRead(), "#!0035500004BA~b\"");
}

}  // namespace
}  // namespace rt
