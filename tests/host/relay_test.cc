// A fault-injecting relay between this process (the terminal) and the
// built retrieval-host: it corrupts, drops or answers the terminal's blocks
// itself, or keeps the host's answer back and sends '&' or '%' instead.
// Retries carry a command through up to the ninth bad block; the tenth
// gives the exchange up; afterwards the connection still serves.
//
// Time-outs: a case whose subject is a time-out runs that wait at its
// smallest setting (a line second of 10 ms on the terminal, 20 ms on the
// host, whose give-up after a lost answer takes ten of its waits). Every
// other wait gets a line second of 100 ms, so that a process the machine
// holds back for a moment (sanitizers, a busy machine) does not look like
// a silent partner and turn a retry into one attempt too many.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "host/message.h"
#include "host_process.h"
#include "retrieval/retrieval.h"
#include "support/fixture_db.h"

namespace rt {
namespace {

using test::HostProcess;

enum class Fault { None, Corrupt, Drop, AnswerAgain, Silence, Cancel, Break };

// Forwards both ways; the first `count` blocks from the terminal suffer
// `toHost`, and the first answer message from the host (everything it sends
// until the relay is told to stop) suffers `toTerminal`.
class Relay {
public:
    Relay(int terminal, int host, Fault toHost, int count, Fault toTerminal)
        : t_(terminal), h_(host), toHost_(toHost), count_(count), toTerminal_(toTerminal) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
    }
    // From now on every byte passes unchanged. What the host sent before
    // (a give-up '&' after a lost answer) is still handled as before: the
    // relay takes everything waiting from the host first.
    void Heal() {
        healRequested_ = true;
        while (!healed_ && !finished_) usleep(1000);
    }
    int blocks() const { return blocks_; }

private:
    static void Put(int fd, const std::string &s) {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t w = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return;
            done += size_t(w);
        }
    }
    void FromTerminal(char c) {
        if (!inBlock_ && c != '!') {
            Put(h_, std::string(1, c));
            return;
        }
        inBlock_ = true;
        block_ += c;
        if (c != '"') return;
        inBlock_ = false;
        std::string b;
        b.swap(block_);
        const bool hit = !healed_ && blocks_ < count_;
        ++blocks_;
        if (!hit || toHost_ == Fault::None) {
            Put(h_, b);
        } else if (toHost_ == Fault::Corrupt) {
            b[b.size() / 2] ^= 0x01;
            Put(h_, b);
        } else if (toHost_ == Fault::AnswerAgain) {
            Put(t_, "$\r\n");
        }  // Drop: nothing goes on
    }
    // The host's answers to blocks pass; its first block and all after it
    // are kept back, and '&' or '%' goes to the terminal in their place.
    void FromHost(const char *data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (healed_ || toTerminal_ == Fault::None || (!holding_ && data[i] != '!')) {
                Put(t_, std::string(1, data[i]));
                continue;
            }
            if (holding_) continue;
            holding_ = true;
            if (toTerminal_ == Fault::Cancel) Put(t_, "&\r\n");
            if (toTerminal_ == Fault::Break) Put(t_, "%\r\n");
        }
    }
    void Run() {
        Forward();
        finished_ = true;
    }
    void Forward() {
        char buf[4096];
        while (!stop_) {
            if (healRequested_ && !healed_) {
                for (;;) {
                    pollfd p{h_, POLLIN, 0};
                    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
                    const ssize_t r = read(h_, buf, sizeof buf);
                    if (r <= 0) break;
                    FromHost(buf, size_t(r));
                }
                healed_ = true;
            }
            pollfd p[2] = {{t_, POLLIN, 0}, {h_, POLLIN, 0}};
            if (poll(p, 2, 5) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const ssize_t r = read(t_, buf, sizeof buf);
                if (r <= 0) return;
                for (ssize_t i = 0; i < r; ++i) FromTerminal(buf[i]);
            }
            if (p[1].revents & POLLIN) {
                const ssize_t r = read(h_, buf, sizeof buf);
                if (r <= 0) return;
                FromHost(buf, size_t(r));
            }
            if ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR)) return;
        }
    }

    int t_, h_;
    Fault toHost_;
    int count_;
    Fault toTerminal_;
    std::atomic<bool> stop_{false}, healed_{false}, healRequested_{false}, finished_{false};
    std::atomic<int> blocks_{0};
    bool inBlock_ = false, holding_ = false;
    std::string block_;
    std::thread thread_;
};

struct Case {
    const char *name;
    int version;
    Fault toHost;
    int count;
    Fault toTerminal;
    bool sent;      // SendCmdParams succeeds
    bool answered;  // ReceiveReturnParams succeeds
    bool cancel;    // cancelcom set on the terminal
    bool brk;       // breakcom set on the terminal
    const char *hostLog;  // the host's line on standard error after a failed exchange
};

// Line seconds of one case: the wait the case is about at its smallest
// setting, every other one long enough not to be hit.
struct CaseSeconds {
    uint32_t host, send, receive;
};
CaseSeconds SecondsOf(const Case &c) {
    if (c.toHost == Fault::Corrupt || c.toHost == Fault::AnswerAgain) return {100, 100, 100};
    if (c.toHost == Fault::Drop) return {20, 10, 100};   // the wait for the block's answer
    return {20, 100, 10};                                 // the wait for the answer message
}

// Waits until the host's standard error holds `text`, at most ms.
bool WaitForHostLog(HostProcess &host, const char *text, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (host.Stderr().find(text) != std::string::npos) return true;
        usleep(10 * 1000);
    }
    return false;
}

class RelayTest : public ::testing::TestWithParam<Case> {};

TEST_P(RelayTest, RetriesCarryTheCommandUntilTheTenthBadBlock) {
    const Case &c = GetParam();
    auto db = test::MakeFixtureDb("TI: Alpha\n\nTI: Beta\n\n");
    ASSERT_TRUE(db->ok()) << db->error;
    HostProcess host;
    const CaseSeconds seconds = SecondsOf(c);
    ASSERT_TRUE(host.Start(db->dir, seconds.host, true, 200));
    SetXMITVersion(c.version);
    gLink.breakcom = false;
    const auto started = std::chrono::steady_clock::now();
    {
        Relay relay(host.relayFromTerminal(), host.relayToHost(), Fault::None, 0, Fault::None);
        if (c.version != kVersion256) {
            // Both sides switch first, through a relay that passes everything.
            SetXMITVersion(kVersion256);
            ParmStruct v{};
            v.ul[0] = uint32_t(c.version);
            ASSERT_EQ(SendCmdParams(kPortHandle, CmdVersion, &v), 1);
            uint32_t op;
            int result;
            ASSERT_EQ(ReceiveReturnParams(kPortHandle, &op, &v, &result), 1);
            SetXMITVersion(c.version);
        }
    }
    SetLineSecond(seconds.send);
    Relay relay(host.relayFromTerminal(), host.relayToHost(), c.toHost, c.count, c.toTerminal);
    ParmStruct p{};
    p.ul[0] = 0;
    gCallbacks.cancelcom = 0;
    const int sent = SendCmdParams(kPortHandle, CmdGetAutoOperator, &p);
    EXPECT_EQ(sent, c.sent ? 1 : 0);
    if (sent) {
        SetLineSecond(seconds.receive);
        uint32_t op = 0;
        int result = -1;
        const int answered = ReceiveReturnParams(kPortHandle, &op, &p, &result);
        EXPECT_EQ(answered, c.answered ? 1 : 0);
        EXPECT_EQ(result, c.answered ? 0 : 4);
        EXPECT_EQ(p.us[0], c.answered ? 0 : XM_ConnectErr);
    }
    EXPECT_EQ(gCallbacks.cancelcom != 0, c.cancel);
    EXPECT_EQ(gLink.breakcom, c.brk);
    if (c.toHost != Fault::None) {
        EXPECT_EQ(relay.blocks(), c.sent ? c.count + 1 : c.count);
    }

    // The connection still serves once the line is good again: CmdExit
    // goes through and the host ends normally. After a failed exchange the
    // host first gives its side up (version 256 sends a lost answer ten
    // times, each waiting MaxTimeout) and says so on standard error.
    if (c.hostLog != nullptr) {
        EXPECT_TRUE(WaitForHostLog(host, c.hostLog, 30000)) << host.Stderr();
    }
    relay.Heal();
    SetLineSecond(200);
    ComDrain(kPortHandle);
    gCallbacks.cancelcom = 0;
    ParmStruct q{};
    ASSERT_EQ(SendCmdParams(kPortHandle, CmdExit, &q), 1);
    uint32_t op;
    int result;
    EXPECT_EQ(ReceiveReturnParams(kPortHandle, &op, &q, &result), 1);
    EXPECT_EQ(host.Wait(), 0) << host.Stderr();
    // Nothing hangs: every failure ends within its time-outs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

const Case kCases[] = {
    {"corrupt9_258", 258, Fault::Corrupt, 9, Fault::None, true, true, false, false, nullptr},
    {"corrupt10_258", 258, Fault::Corrupt, 10, Fault::None, false, false, true, false, "command not received"},
    {"corrupt9_257", 257, Fault::Corrupt, 9, Fault::None, true, true, false, false, nullptr},
    {"corrupt10_257", 257, Fault::Corrupt, 10, Fault::None, false, false, true, false, "command not received"},
    {"corrupt9_256", 256, Fault::Corrupt, 9, Fault::None, true, true, false, false, nullptr},
    // Version 256 answers the tenth bad block with '$' as every other: no cancel.
    {"corrupt10_256", 256, Fault::Corrupt, 10, Fault::None, false, false, false, false, "command not received"},
    {"again9_258", 258, Fault::AnswerAgain, 9, Fault::None, true, true, false, false, nullptr},
    {"again10_258", 258, Fault::AnswerAgain, 10, Fault::None, false, false, false, false, "command not received"},
    {"again9_256", 256, Fault::AnswerAgain, 9, Fault::None, true, true, false, false, nullptr},
    // The terminal gives up after its tenth attempt without '&': the host,
    // which saw none of the blocks, has nothing to report.
    {"again10_256", 256, Fault::AnswerAgain, 10, Fault::None, false, false, false, false, nullptr},
    {"drop_258", 258, Fault::Drop, 1, Fault::None, false, false, false, false, "command not received"},
    {"silence_258", 258, Fault::None, 0, Fault::Silence, true, false, false, false, "answer not sent"},
    {"silence_256", 256, Fault::None, 0, Fault::Silence, true, false, false, false, "answer not sent"},
    {"cancel_258", 258, Fault::None, 0, Fault::Cancel, true, false, true, false, "answer not sent"},
    {"break_258", 258, Fault::None, 0, Fault::Break, true, false, true, true, "answer not sent"},
    {"cancel_256", 256, Fault::None, 0, Fault::Cancel, true, false, true, false, "answer not sent"},
    {"break_256", 256, Fault::None, 0, Fault::Break, true, false, true, true, "answer not sent"},
};

INSTANTIATE_TEST_SUITE_P(Faults, RelayTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rt
