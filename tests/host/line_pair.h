// line_pair.h - a line whose far end the test holds: the library's line is
// one end of a socket pair, the test reads and writes the other end as the
// partner would. Line seconds are 10 ms, so every time-out is short.
#ifndef RT_TESTS_HOST_LINE_PAIR_H
#define RT_TESTS_HOST_LINE_PAIR_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/line.h"
#include "host/link.h"
#include "platform/hooks.h"

namespace rt {

class LinePair : public ::testing::Test {
protected:
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        line_ = sv[0];
        peer_ = sv[1];
        SetLineSecond(10);
        ComUseDescriptors(line_, line_);
        ComInit("line");
        ResetLinkForTest();
    }
    void TearDown() override {
        ComExit(kPortHandle);
        ComUseDescriptors(0, 1);
        SetLineSecond(1000);
        ResetLinkForTest();
        SetStationType(kStationTerminal);
        if (line_ >= 0) close(line_);
        if (peer_ >= 0) close(peer_);
    }
    static void ResetLinkForTest() {
        SetXMITVersion(kVersion256);
        LinkReset();
        gLink.mode = 0;
        gLink.breakcom = false;
        gLink.answerMode = 1;
        SetBlockSize(kPortHandle, 0);
        gCallbacks.cancelcom = 0;
    }
    // Writes bytes as the partner.
    void PeerWrite(const std::string &bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = write(peer_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(w, 0);
            done += size_t(w);
        }
    }
    // Everything the library sent, read until the line is quiet for quietMs.
    std::string PeerRead(int quietMs = 20) const {
        std::string out;
        char buf[4096];
        for (;;) {
            pollfd p{peer_, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0) break;
            const ssize_t r = read(peer_, buf, sizeof buf);
            if (r <= 0) break;
            out.append(buf, size_t(r));
        }
        return out;
    }
    void ClosePeer() {
        close(peer_);
        peer_ = -1;
    }

    int line_ = -1;
    int peer_ = -1;
};

}  // namespace rt

#endif  // RT_TESTS_HOST_LINE_PAIR_H
