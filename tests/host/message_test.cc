// Tests of the remote call messages: the bytes a block becomes, the bounds
// of both receivers, and whole exchanges over a socket pair in every
// protocol version with a forked partner playing the host.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/line.h"
#include "host/link.h"
#include "host/message.h"
#include "line_pair.h"

namespace rt {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::initializer_list<int> v) {
    Bytes out;
    for (int c : v) out.push_back(uint8_t(c));
    return out;
}
void Append(Bytes *b, const Bytes &more) { b->insert(b->end(), more.begin(), more.end()); }
void Append(Bytes *b, const std::string &more) { b->insert(b->end(), more.begin(), more.end()); }
// The fixed tail of a message: us[0..7], ul[0..7], result, 'C'.
Bytes Tail(const ParmStruct &p, uint16_t result) {
    Bytes t;
    for (uint16_t v : p.us) Append(&t, B({v & 0xFF, v >> 8}));
    for (uint32_t v : p.ul) Append(&t, B({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}));
    Append(&t, B({result & 0xFF, result >> 8, 'C'}));
    return t;
}

TEST(MessageTable, RowsAreUniqueAndEveryPointerThatTravelsHasOneForm) {
    size_t n = 0;
    const MessageRow *rows = MessageTable(&n);
    EXPECT_EQ(n, 63u);  // the table of the protocol and the two windowed show operations
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(FindMessageRow(rows[i].opcode), &rows[i]);
        EXPECT_TRUE(rows[i].us[0] & kMsgOut) << rows[i].opcode;
        for (uint32_t f : rows[i].ptr) {
            const uint32_t form = f & kMsgForms;
            if (f & (kMsgIn | kMsgOut)) {
                EXPECT_TRUE(form != 0 && (form & (form - 1)) == 0) << rows[i].opcode;
            }
        }
    }
    for (uint32_t op : {0u, 4u, 22u, 39u, 40u, 42u, 43u, 56u, 57u, 61u, 63u, 64u, 67u, 72u, 90u, 0xFFFFu}) {
        EXPECT_EQ(FindMessageRow(op), nullptr) << op;
    }
}

TEST(MessageEncode, VersionCommandIsEightEmptyMarkersAndTheFixedFields) {
    ParmStruct p{};
    p.ul[0] = 258;
    Bytes out;
    ASSERT_TRUE(EncodeMessage(CmdVersion, &p, kMsgIn, 0, &out));
    Bytes want = B({59, 0, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'});
    Append(&want, Bytes(16, 0));
    Append(&want, B({0x02, 0x01, 0, 0}));
    Append(&want, Bytes(28, 0));
    Append(&want, B({0, 0, 'C'}));
    EXPECT_EQ(out, want);
    EXPECT_EQ(out.size(), 2u + 8 + 16 + 32 + 3);
}

TEST(MessageEncode, EachFormTravelsInItsLayout) {
    uint16_t fields[] = {2, 7, 0x0102};
    uint32_t docs[] = {2, 5, 0x01020304};
    char query[] = "a&b";
    // Entry list: "ab" 7, "c" 0x01000000, end.
    uint8_t entries[] = {'a', 'b', 0, 7, 0, 0, 0, 'c', 0, 0, 0, 0, 1, 0};
    struct Case {
        const char *name;
        uint32_t opcode;
        uint32_t direction;
        ParmStruct block;
        Bytes pointers;  // the bytes between the opcode and the us fields
    };
    std::vector<Case> cases;
    {
        ParmStruct p{};
        p.ptr[0] = query;
        p.ptr[1] = fields;  // travels with the command only
        cases.push_back({"text in, output pointer in a command", CmdShow, kMsgIn, p, {}});
        Bytes &b = cases.back().pointers;
        Append(&b, B({'A', 'B', 2, 0, 7, 0, 2, 1, 'A', 'A', 'A', 'A', 'A', 'A'}));
    }
    {
        ParmStruct p{};
        p.ptr[0] = query;
        cases.push_back({"text", CmdFind, kMsgIn, p, {}});
        Append(&cases.back().pointers, B({'B', 3, 0, 'a', '&', 'b', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}));
    }
    {
        ParmStruct p{};
        p.ptr[0] = docs;
        p.ptr[1] = docs;  // output only: not in a command
        cases.push_back({"32-bit list", CmdGetDocNrs, kMsgIn, p, {}});
        Append(&cases.back().pointers, B({'B', 2, 0, 0, 0, 5, 0, 0, 0, 4, 3, 2, 1, 'A', 'A', 'A', 'A', 'A', 'A', 'A'}));
    }
    {
        ParmStruct p{};
        p.ptr[0] = entries;
        cases.push_back({"text list of two entries", CmdDisplay1, kMsgOut, p, {}});
        Append(&cases.back().pointers,
               B({'B', 2, 0, 'a', 'b', 7, 0, 0, 0, 1, 0, 'c', 0, 0, 0, 1, 0, 0, 'A', 'A', 'A', 'A', 'A', 'A', 'A'}));
    }
    {
        ParmStruct p{};
        uint8_t bytes[3] = {0, 0xFF, '\\'};
        static uint8_t keep[3];
        std::memcpy(keep, bytes, 3);
        p.ptr[0] = keep;
        p.ul[0] = 3;
        cases.push_back({"byte buffer by its length field", CmdSetLogicalStr, kMsgIn, p, {}});
        Append(&cases.back().pointers, B({'B', 3, 0, 0, 0xFF, '\\', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}));
    }
    for (const Case &c : cases) {
        Bytes out;
        ASSERT_TRUE(EncodeMessage(c.opcode, &c.block, c.direction, 9, &out)) << c.name;
        Bytes want = B({int(c.opcode), 0});
        Append(&want, c.pointers);
        Append(&want, Tail(c.block, 9));
        EXPECT_EQ(out, want) << c.name;
    }
}

TEST(MessageEncode, RefusesWhatCannotTravel) {
    std::vector<uint8_t> big(65505, 'x');
    ParmStruct p{};
    p.ptr[0] = big.data();
    p.ul[0] = 65505;
    Bytes out;
    EXPECT_FALSE(EncodeMessage(CmdSendBlocks, &p, kMsgIn, 0, &out));
    p.ul[0] = 65504;
    EXPECT_TRUE(EncodeMessage(CmdSendBlocks, &p, kMsgIn, 0, &out));
    EXPECT_EQ(out.size(), 2u + 1 + 2 + 65504 + 7 + 16 + 32 + 3);

    std::string longText(65536, 'q');
    ParmStruct t{};
    t.ptr[0] = longText.data();
    EXPECT_FALSE(EncodeMessage(CmdFind, &t, kMsgIn, 0, &out));
    EXPECT_FALSE(EncodeMessage(CmdOpenQVRT, &t, kMsgIn, 0, &out));
}

// An answer decoded into a terminal's block.
struct Answer {
    int ok, result;
    uint16_t hostResult = 0xFFFF;
    MsgFailure failure;
};
Answer DecodeInto(const Bytes &bytes, ParmStruct *block) {
    MemorySource src(bytes);
    Answer a{};
    uint32_t op = 0;
    a.ok = DecodeAnswer(&src, &op, block, &a.result, &a.hostResult, &a.failure);
    return a;
}

TEST(MessageDecode, AnswerForAnotherOperationIsRefusedBeforeAnyFieldIsWritten) {
    // The host answers CmdShow with a document where the caller sent
    // CmdFind: the CmdShow row would write the text into ptr[0], which the
    // caller gave as its (short) query text.
    ParmStruct host{};
    std::string doc(1000, 'd');
    host.ptr[0] = doc.data();
    Bytes bytes;
    ASSERT_TRUE(EncodeMessage(CmdShow, &host, kMsgOut, 0, &bytes));
    char query[8] = "TI=a";
    ParmStruct caller{};
    caller.ptr[0] = query;
    MemorySource src(bytes);
    uint32_t op = 0;
    int result = 0;
    MsgFailure failure = MsgFailure::None;
    EXPECT_EQ(DecodeAnswer(&src, &op, &caller, &result, nullptr, &failure, CmdFind), 0);
    EXPECT_EQ(op, uint32_t(CmdShow));
    EXPECT_EQ(failure, MsgFailure::Format);
    EXPECT_EQ(result, 4);
    EXPECT_STREQ(query, "TI=a");
    // The same answer is taken when it answers the command sent.
    std::vector<char> room(70000, 0);
    ParmStruct show{};
    show.ptr[0] = room.data();
    MemorySource again(bytes);
    EXPECT_EQ(DecodeAnswer(&again, &op, &show, &result, nullptr, &failure, CmdShow), 1);
    EXPECT_EQ(std::string(room.data()), doc);
}

TEST(MessageDecode, AnswerFillsTheCallersBuffersWithinWhatTheOperationWrites) {
    // A document text of 10 bytes into the caller's buffer; us and ul fields
    // that travel are taken, the others keep the caller's values.
    ParmStruct host{};
    char doc[] = "0123456789";
    host.ptr[0] = doc;
    host.us[0] = 0;
    host.us[5] = 77;  // does not travel back
    host.ul[2] = 42;
    Bytes bytes;
    ASSERT_TRUE(EncodeMessage(CmdShow, &host, kMsgOut, 3, &bytes));

    char buf[32];
    std::memset(buf, '#', sizeof buf);
    ParmStruct term{};
    term.ptr[0] = buf;
    term.us[5] = 5;
    Answer a = DecodeInto(bytes, &term);
    EXPECT_EQ(a.ok, 1);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.hostResult, 3);
    EXPECT_STREQ(buf, "0123456789");
    EXPECT_EQ(buf[11], '#');
    EXPECT_EQ(term.ptr[0], buf);
    EXPECT_EQ(term.us[5], 5);
    EXPECT_EQ(term.ul[2], 42u);

    // The caller's null pointer: the data are read and dropped, not written.
    ParmStruct none{};
    a = DecodeInto(bytes, &none);
    EXPECT_EQ(a.ok, 1);
    EXPECT_EQ(none.ptr[0], nullptr);
}

TEST(MessageDecode, AnswerThatDoesNotFitOrIsMalformedFails) {
    char buf[300];
    auto entryAnswer = [](int entries) {
        std::vector<uint8_t> list;
        for (int i = 0; i < entries; ++i) {
            Append(&list, std::string(200, 'k'));
            Append(&list, B({0, 1, 0, 0, 0}));
        }
        list.push_back(0);
        static std::vector<uint8_t> keep;
        keep = list;
        ParmStruct h{};
        h.ptr[0] = keep.data();
        Bytes out;
        EncodeMessage(CmdDisplay1, &h, kMsgOut, 0, &out);
        return out;
    };
    // A range of one entry (ul[1] = ul[2] = 0) takes at most one entry of
    // the longest kind.
    ParmStruct term{};
    term.ptr[0] = buf;
    term.us[0] = 0;
    Answer a = DecodeInto(entryAnswer(1), &term);
    EXPECT_EQ(a.ok, 1);
    term = ParmStruct{};
    term.ptr[0] = buf;
    a = DecodeInto(entryAnswer(2), &term);
    EXPECT_EQ(a.ok, 0);
    EXPECT_EQ(a.result, 4);
    EXPECT_EQ(a.failure, MsgFailure::NoRoom);
    EXPECT_EQ(term.us[0], XM_ConnectErr);

    ParmStruct h{};
    Bytes good;
    ASSERT_TRUE(EncodeMessage(CmdExit, &h, kMsgOut, 0, &good));
    struct Bad {
        const char *name;
        Bytes bytes;
        int result;
    };
    Bytes unknown = good;
    unknown[0] = 72;
    Bytes marker = good;
    marker[2] = 'X';
    Bytes filled = good;  // CmdExit's ptr[0] has no form: 'B' cannot be read
    filled[2] = 'B';
    Bytes end = good;
    end.back() = 'D';
    Bytes longer = good;
    longer.push_back('C');
    Bytes shorter(good.begin(), good.end() - 1);
    const Bad bad[] = {{"operation not in the table", unknown, 2},
                       {"marker", marker, 4},
                       {"data for a pointer without form", filled, 4},
                       {"end byte", end, 4},
                       {"bytes after the end", longer, 4},
                       {"message cut short", shorter, 4}};
    for (const Bad &c : bad) {
        ParmStruct t{};
        Answer r = DecodeInto(c.bytes, &t);
        EXPECT_EQ(r.ok, 0) << c.name;
        EXPECT_EQ(r.result, c.result) << c.name;
    }
}

class HostBuffer {
public:
    explicit HostBuffer(uint32_t size) : bytes(size, 0xEE) {}
    int Decode(const Bytes &msg, ParmStruct *p, MsgFailure *f) {
        p->ptr[0] = bytes.data();
        MemorySource src(msg);
        uint32_t op;
        return DecodeCommand(&src, &op, p, uint32_t(bytes.size()), f);
    }
    bool Inside(const void *ptr) const {
        auto *q = static_cast<const uint8_t *>(ptr);
        return q >= bytes.data() && q < bytes.data() + bytes.size();
    }
    std::vector<uint8_t> bytes;
};

TEST(MessageDecode, HostLaysInputsOutAndGivesEachOutputItsOwnRoom) {
    // Two outputs of one operation: rooms that do not overlap.
    ParmStruct t{};
    Bytes msg;
    ASSERT_TRUE(EncodeMessage(CmdGetAnsiOEMChars, &t, kMsgIn, 0, &msg));
    HostBuffer hb(kHostBufferSize);
    ParmStruct p{};
    p.us[0] = 0;
    MsgFailure f;
    ASSERT_EQ(hb.Decode(msg, &p, &f), 1);
    ASSERT_TRUE(hb.Inside(p.ptr[0]) && hb.Inside(p.ptr[1]));
    auto *a = static_cast<uint8_t *>(p.ptr[0]);
    auto *b = static_cast<uint8_t *>(p.ptr[1]);
    EXPECT_GE(b - a, 256);
    EXPECT_EQ(p.us[0], 0);  // does not travel in: the host's own value is kept

    // Texts and lists in, an output room behind them; the in-and-out record
    // of a file transfer is copied into its room.
    char query[] = "title=x";
    uint16_t fields[] = {1, 3};
    ParmStruct c{};
    c.ptr[0] = query;
    c.ptr[1] = fields;
    ASSERT_TRUE(EncodeMessage(CmdShow, &c, kMsgIn, 0, &msg));
    ParmStruct q{};
    ASSERT_EQ(hb.Decode(msg, &q, &f), 1);
    ASSERT_NE(q.ptr[1], nullptr);
    EXPECT_EQ(std::memcmp(q.ptr[1], fields, 4), 0);
    EXPECT_TRUE(hb.Inside(q.ptr[0]));
    EXPECT_GT(static_cast<uint8_t *>(q.ptr[0]), static_cast<uint8_t *>(q.ptr[1]));
    EXPECT_EQ(static_cast<char *>(q.ptr[0])[0], 0);

    uint8_t record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    char name[] = "f.txt";
    ParmStruct ft{};
    ft.ptr[0] = name;
    ft.ptr[1] = name;
    ft.ptr[2] = record;
    ft.ul[2] = 12;
    ASSERT_TRUE(EncodeMessage(CmdFileToHost, &ft, kMsgIn, 0, &msg));
    ParmStruct r{};
    ASSERT_EQ(hb.Decode(msg, &r, &f), 1);
    EXPECT_EQ(std::memcmp(r.ptr[2], record, 12), 0);
    EXPECT_STREQ(static_cast<char *>(r.ptr[1]), "f.txt");
    EXPECT_EQ(r.ul[2], 12u);
}

TEST(MessageDecode, HostRefusesWhatDoesNotFitItsBuffer) {
    std::vector<uint8_t> data(65504, 'd');
    ParmStruct c{};
    c.ptr[0] = data.data();
    c.ul[0] = 65504;
    Bytes msg;
    ASSERT_TRUE(EncodeMessage(CmdSendBlocks, &c, kMsgIn, 0, &msg));
    HostBuffer small(4096);
    ParmStruct p{};
    MsgFailure f;
    EXPECT_EQ(small.Decode(msg, &p, &f), 0);
    EXPECT_EQ(f, MsgFailure::NoRoom);
    EXPECT_EQ(p.us[0], XM_ConnectErr);
    for (size_t i = 0; i < small.bytes.size(); ++i) ASSERT_NE(small.bytes[i], 'd') << i;

    // A 32-bit list whose count claims more values than any buffer holds.
    Bytes huge = B({CmdGetDocNrs, 0, 'B', 0xFF, 0xFF, 0xFF, 0x7F});
    HostBuffer hb(kHostBufferSize);
    EXPECT_EQ(hb.Decode(huge, &p, &f), 0);
    EXPECT_EQ(f, MsgFailure::NoRoom);

    // An entry list range whose answer cannot fit the answer room.
    ParmStruct d{};
    d.ul[1] = 0;
    d.ul[2] = 0x7FFFFFFF;
    ASSERT_TRUE(EncodeMessage(CmdDisplay1, &d, kMsgIn, 0, &msg));
    EXPECT_EQ(hb.Decode(msg, &p, &f), 0);
    EXPECT_EQ(f, MsgFailure::NoRoom);
}

// Whole exchanges over the line: the test process is the terminal, a forked
// child the host, which answers CmdGetAnsiOEMChars with the two tables of the
// CmdSetAnsiOEMChars before it, and every command with its opcode as result.
class MessageExchange : public LinePair, public ::testing::WithParamInterface<int> {
protected:
    pid_t StartHost(int commands) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        close(line_);
        ComExit(kPortHandle);
        ComUseDescriptors(peer_, peer_);
        ComInit("host");
        SetStationType(kStationHost);
        SetXMITVersion(GetParam());
        std::vector<uint8_t> buf(kHostBufferSize);
        uint8_t tables[512] = {};
        int status = 0;
        for (int i = 0; i < commands; ++i) {
            ParmStruct p{};
            p.ptr[0] = buf.data();
            uint32_t op = 0;
            if (!ReceiveCmdParams(kPortHandle, &op, &p)) {
                status = 10 + i;
                break;
            }
            if (op == CmdSetAnsiOEMChars) {
                std::memcpy(tables, p.ptr[0], 256);
                std::memcpy(tables + 256, p.ptr[1], 256);
            } else if (op == CmdGetAnsiOEMChars) {
                std::memcpy(p.ptr[0], tables, 256);
                std::memcpy(p.ptr[1], tables + 256, 256);
                p.ul[0] = p.ul[1] = 256;
            }
            if (!SendReturnParams(kPortHandle, op, &p, uint16_t(op))) {
                status = 50 + i;
                break;
            }
        }
        _exit(status);
    }
    static int Wait(pid_t pid) {
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

TEST_P(MessageExchange, EveryByteValueTravelsBothWaysInEachVersion) {
    // No time-out is under test here: line seconds long enough that a slow
    // start of the forked host never looks like a lost answer.
    SetLineSecond(100);
    SetXMITVersion(GetParam());
    const pid_t host = StartHost(3);
    uint8_t toOem[256], toAnsi[256];
    for (int i = 0; i < 256; ++i) {
        toOem[i] = uint8_t(i);
        toAnsi[i] = uint8_t(255 - i);
    }
    ParmStruct p{};
    p.ptr[0] = toOem;
    p.ptr[1] = toAnsi;
    p.ul[0] = p.ul[1] = 256;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdSetAnsiOEMChars, &p), 1);
    uint32_t op = 0;
    int result = -1;
    uint16_t hostResult = 0;
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &result, &hostResult), 1);
    EXPECT_EQ(op, uint32_t(CmdSetAnsiOEMChars));
    EXPECT_EQ(hostResult, CmdSetAnsiOEMChars);

    uint8_t gotOem[256] = {}, gotAnsi[256] = {};
    ParmStruct g{};
    g.ptr[0] = gotOem;
    g.ptr[1] = gotAnsi;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdGetAnsiOEMChars, &g), 1);
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &g, &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::memcmp(gotOem, toOem, 256), 0);
    EXPECT_EQ(std::memcmp(gotAnsi, toAnsi, 256), 0);
    EXPECT_EQ(g.ul[0], 256u);

    // A query with every byte value from 1 to 255.
    char query[256];
    for (int i = 0; i < 255; ++i) query[i] = char(i + 1);
    query[255] = 0;
    ParmStruct f{};
    f.ptr[0] = query;
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdFind, &f), 1);
    ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &f, &result, &hostResult), 1);
    EXPECT_EQ(hostResult, CmdFind);
    EXPECT_EQ(Wait(host), 0);
}

TEST_P(MessageExchange, SilentHostFailsTheReceive) {
    SetXMITVersion(GetParam());
    SetMinMaxTimeout(1, 2);
    ParmStruct p{};
    p.us[0] = 0;
    uint32_t op;
    int result = 0;
    EXPECT_EQ(ReceiveReturnParams(kPortHandle, &op, &p, &result), 0);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(p.us[0], XM_ConnectErr);
}

INSTANTIATE_TEST_SUITE_P(Versions, MessageExchange, ::testing::Values(256, 257, 258));

}  // namespace
}  // namespace rt
