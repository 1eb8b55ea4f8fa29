// Fuzz target: the block protocol receiver. The line is one end of a socket
// pair; the input is what the partner sends on the other end, after which
// the partner stops sending. The first byte picks the protocol version
// (256, 257 or 258) and the station type. Line seconds are 1 ms, so every
// time-out runs at once. What must hold: the receiver always returns (no
// wait outlives the input), hands out no more bytes than the partner sent,
// and for version 256 a block's data survive the conversion there and back.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "host/line.h"
#include "host/link.h"
#include "platform/hooks.h"

namespace {

void ConversionRoundTrip(const uint8_t *data, size_t size) {
    const uint32_t len = rt::convertlen(uint32_t(size), data);
    if (len == 0) return;
    std::vector<uint8_t> converted(2 * size + 2);
    uint32_t out = 0;
    rt::hostconvert(uint32_t(size), data, converted.data(), &out);
    FUZZ_CHECK(out == len, long(out), long(len));
    FUZZ_CHECK(out <= 2 * size, long(out), long(size));
    uint32_t back = out;
    FUZZ_CHECK(rt::deconvert(&back, converted.data()));
    FUZZ_CHECK(back == size, long(back), long(size));
    FUZZ_CHECK(std::memcmp(converted.data(), data, size) == 0, long(size));
}

// Seeds: what the real sender puts on the line for a short and a long
// message in each version, captured by a partner that answers every block
// as good. Written when RT_FUZZ_WRITE_SEEDS names a folder.
void WriteSeeds(const char *folder) {
    rt::SetLineSecond(200);
    static const std::string shortMsg = "CmdFind TI=haus\x01\x02\\\"!#$%&";
    static std::string longMsg;
    for (int i = 0; i < 5000; ++i) longMsg += char(i * 7 % 256);
    int n = 0;
    for (int version : {rt::kVersion256, rt::kVersion257, rt::kVersion258}) {
        for (const std::string *msg : {&shortMsg, static_cast<const std::string *>(&longMsg)}) {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
            const pid_t child = fork();
            if (child == 0) {
                close(sv[0]);
                std::string seen;
                uint8_t c;
                while (read(sv[1], &c, 1) == 1) {
                    seen.push_back(char(c));
                    if (c == rt::kBlockEnd && write(sv[1], &rt::kAnswerGood, 1) != 1) break;
                }
                const std::string path = std::string(folder) + "/v" + std::to_string(version) + "-" +
                                         std::to_string(msg->size());
                std::ofstream(path, std::ios::binary) << char(version - rt::kVersion256) << seen;
                _exit(0);
            }
            close(sv[1]);
            rt::ComUseDescriptors(sv[0], sv[0]);
            rt::ComInit("line");
            rt::SetXMITVersion(version);
            rt::LinkReset();
            rt::gLink.mode = 0;
            rt::gLink.breakcom = false;
            for (size_t i = 0; i < msg->size(); ++i)
                rt::LinkSendByte(rt::kPortHandle, uint8_t((*msg)[i]), i + 1 == msg->size());
            rt::ComExit(rt::kPortHandle);
            close(sv[0]);
            waitpid(child, nullptr, 0);
            ++n;
        }
    }
    std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *seeds = std::getenv("RT_FUZZ_WRITE_SEEDS")) WriteSeeds(seeds);
    // A partner that stops sending is a hang-up, which the line reports as
    // SIGHUP, as a terminal would; here it only ends one input.
    signal(SIGHUP, SIG_IGN);
    rt::SetLineSecond(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 32768) return 0;
    const uint8_t choice = data[0];
    const uint8_t *bytes = data + 1;
    const size_t n = size - 1;
    ConversionRoundTrip(bytes, n);

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    // The partner's bytes are all there before the receiver starts; the
    // receiver's answers need room without a reader.
    int room = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = write(sv[1], bytes + done, n - done);
        if (w <= 0) break;
        done += size_t(w);
    }
    shutdown(sv[1], SHUT_WR);

    rt::ComUseDescriptors(sv[0], sv[0]);
    rt::ComInit("line");
    rt::SetStationType(choice & 4 ? rt::kStationHost : rt::kStationTerminal);
    const int version = rt::kVersion256 + choice % 3;
    rt::SetXMITVersion(version);
    rt::LinkReset();
    rt::gLink.mode = 0;
    rt::gLink.breakcom = false;
    rt::gCallbacks.cancelcom = 0;

    size_t received = 0;
    if (version == rt::kVersion256) {
        for (int blocks = 0; blocks < 64; ++blocks) {
            uint8_t *block = nullptr;
            uint32_t length = 0;
            int more = 0;
            const int ok = rt::ReceiveDatas(rt::kPortHandle, &block, &length, &more);
            if (block != nullptr) std::free(block);
            if (ok != 1) break;
            received += length;
            FUZZ_CHECK(received <= n, long(received), long(n));
            if (!more) break;
        }
    } else {
        rt::QVStartReceive();
        for (size_t i = 0; i <= n; ++i) {
            uint8_t c = 0;
            if (rt::QVReceiveChar(rt::kPortHandle, &c) != 1) break;
            ++received;
            FUZZ_CHECK(received <= n, long(received), long(n));
            if (rt::QVMessageEnded()) break;
        }
    }

    rt::ComExit(rt::kPortHandle);
    rt::ComUseDescriptors(0, 1);
    rt::SetStationType(rt::kStationTerminal);
    close(sv[0]);
    close(sv[1]);
    return 0;
}
