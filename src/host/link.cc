// link.cc - link layer settings and the block protocol of versions 257 and
// 258: escaping, blocks with length, sum and end mark, answers and attempts.
//
// A block is sent when its data reach 2037 characters or a message ends; an
// escape (three characters) never straddles two blocks. A received block is
// checked whole (start and end mark, length, sum, end mark '0' or '1', no
// escape cut short) before a byte of it is delivered.
#include "host/link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/line.h"
#include "platform/hooks.h"
#include "platform/profile.h"
#include "platform/protocol.h"

namespace rt {

namespace {

// The 41 byte values that never travel raw in versions 257 and 258.
struct DefaultEscapes {
    uint8_t table[256] = {};
    constexpr DefaultEscapes() {
        for (int b = 0; b < 0x20; ++b) table[b] = 1;
        for (int b = 0x21; b <= 0x26; ++b) table[b] = 1;
        table[0x5C] = 1;
        table[0x7F] = 1;
        table[0xFF] = 1;
    }
};
constexpr DefaultEscapes kDefaultEscapes;

LinkState MakeLinkState() {
    LinkState s;
    std::memcpy(s.escape, kDefaultEscapes.table, 256);
    return s;
}

// The version 257/258 block being filled and the last block received; both
// emptied after use and by LinkReset.
struct BlockState {
    uint8_t send[kBlockMaxChars + 8];
    size_t sendN = 0;  // data characters
    uint16_t sendSum = 0;
    uint8_t recv[kBlockMaxChars + 8];
    size_t recvEnd = 0;  // one past the last data character
    size_t recvPos = 0;  // next data character
    bool recvLast = false;
};
BlockState gBlock;

constexpr uint32_t kSendCharTimeout = 3;  // line time-out while a block is sent
constexpr uint32_t kRecvCharTimeout = 1;  // line time-out while a block is received
constexpr uint32_t kBlockTimer = 15;      // seconds for a block and its answer

int64_t Seconds(uint32_t s) { return int64_t(s) * LineSecond(); }

bool Logging(uint32_t bit) { return gProtocol.protokoll && (gProtocol.protokollmode & bit); }

void LogBlock(const char *versuch, const char *errcode, const char *zeit, const char *erg, int attempt, int err,
              int result) {
    if (!Logging(PROT_BLOCKS)) return;
    ErrorInt(versuch, attempt);
    ErrorInt(errcode, err);
    ErrorThisTime(zeit);
    ErrorInt(erg, result);
}

void SendAnswer(uint32_t port, uint8_t answer) {
    const uint8_t text[3] = {answer, '\r', '\n'};
    ComWrite(port, text, 3);
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex4(const uint8_t *p, uint16_t *value) {
    uint16_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0) return false;
        v = uint16_t(v * 16 + d);
    }
    *value = v;
    return true;
}

// The checks of a received block of `len` characters in gBlock.recv.
bool BlockIsGood(size_t len) {
    const uint8_t *b = gBlock.recv;
    if (len <= 11 || b[0] != kBlockStart || b[len - 1] != kBlockEnd) return false;
    uint16_t n = 0, sum = 0;
    if (!ReadHex4(b + 1, &n) || !ReadHex4(b + 5, &sum)) return false;
    if (size_t(n) != len - 11) return false;
    uint16_t actual = 0;
    for (size_t i = 0; i < n; ++i) actual = uint16_t(actual + b[kBlockHeader + i]);
    if (actual != sum) return false;
    const uint8_t mark = b[kBlockHeader + n];
    if (mark != '0' && mark != '1') return false;
    for (size_t i = 0; i < n; ++i) {
        if (b[kBlockHeader + i] != '\\') continue;
        if (i + 2 >= n) return false;  // an escape cut short
        i += 2;
    }
    return true;
}

long ReadMode() {
    if (gLink.mode < 0) {
        char text[256] = {};
        GetPrivateProfileString("HOST", "MODE", "", text, sizeof text, "retrieve.ini");
        long v = 0;
        if (std::sscanf(text, "%ld", &v) != 1) v = 0;
        gLink.mode = v;
    }
    return gLink.mode;
}

// Sends the block of gBlock.send (data and end mark already in place) with
// up to ten attempts. 1 when the partner answered '#'.
int QVSendBlock(uint32_t port, bool last) {
    uint8_t *b = gBlock.send;
    const size_t n = gBlock.sendN;
    char head[10];
    std::snprintf(head, sizeof head, "!%04hx%04hx", uint16_t(n), gBlock.sendSum);
    std::memcpy(b, head, kBlockHeader);
    b[kBlockHeader + n] = last ? '1' : '0';
    b[kBlockHeader + n + 1] = kBlockEnd;
    const size_t total = n + 11;
    gBlock.sendN = 0;
    gBlock.sendSum = 0;

    const uint32_t previousTO = ComSetTO(port, kSendCharTimeout);
    int result = 0, err = 0, attempt = 0;
    bool answerCancel = false;  // given up: send '&'
    for (attempt = 1; attempt <= kAttempts && err == 0; ++attempt) {
        if (ReadMode() == 5) {
            if (ComWrite(port, b, int32_t(total)) != int32_t(total)) err = 1;
        } else {
            for (size_t i = 0; i < total && err == 0; ++i) {
                // The timer runs from the last accepted character; the clock
                // is read only once a character is not taken at once.
                int64_t deadline = -1;
                while (ComPutC(port, b[i]) < 0) {
                    if (deadline < 0) deadline = LineNowMs() + Seconds(kBlockTimer);
                    if (LineNowMs() >= deadline || ComHungUp()) {
                        err = 2;
                        break;
                    }
                }
                if (err == 0 && ((i + 1) % 62 == 0 || i + 1 == total)) {
                    if (ComPutC(port, '\r') < 0 || ComPutC(port, '\n') < 0) err = 3;
                }
                if (err == 0 && (i + 1) % 256 == 0 && IsCanceled()) err = 4;
            }
        }
        if (err != 0) break;
        // The answer: a fixed time, not stretched by characters that are no answer.
        const int64_t deadline = LineNowMs() + Seconds(kBlockTimer);
        bool again = false;
        for (uint32_t count = 1; err == 0 && !again && result == 0; ++count) {
            if (count % 257 == 0 && IsCanceled()) {
                err = 4;
                break;
            }
            const int c = ComGetC(port);
            if (c == kAnswerGood) {
                result = 1;
            } else if (c == kAnswerAgain) {
                again = true;
            } else if (c == kBreak) {
                gCallbacks.cancelcom = 1;
                gLink.breakcom = true;
                err = 5;
            } else if (c == kCancel) {
                gCallbacks.cancelcom = 1;
                err = 6;
            } else if (c < 0 && (ComHungUp() || LineNowMs() >= deadline)) {
                err = 7;
            } else if (LineNowMs() >= deadline) {
                err = 7;
            }
        }
        if (result == 1) break;
        if (again && attempt == kAttempts) err = 8;
    }
    if (result == 0) {
        if (err == 0) err = 8;
        answerCancel = err != 5 && err != 6 && err != 3 && !ComHungUp();
        if (answerCancel) SendAnswer(port, kCancel);
    }
    ComSetTO(port, previousTO);
    LogBlock("QVSendBlock Versuch   ", "QVSendBlock errcode   ", "QVSendBlock Zeit      ", "QVSendBlock erg       ",
             attempt > kAttempts ? kAttempts : attempt, err, result);
    return result;
}

// Receives one block into gBlock.recv with up to ten attempts. 1 when a good
// block arrived (it was answered '#').
int QVReceiveBlock(uint32_t port) {
    if (GetStationType() > 3) return 0;
    const uint32_t previousTO = ComSetTO(port, kRecvCharTimeout);
    int result = 0, err = 0, attempt = 0;
    bool giveUp = false, answerless = false;
    for (attempt = 1; attempt <= kAttempts && result == 0 && !giveUp; ++attempt) {
        size_t len = 0;
        bool ended = false, full = false;
        int64_t deadline = LineNowMs() + Seconds(kBlockTimer);
        // A stored character restarts the timer; the clock is read again only
        // when a read comes back empty (it waited one line time-out for it).
        bool restart = false;
        for (uint32_t count = 1; !ended && !full && !giveUp; ++count) {
            if (count % 256 == 0 && IsCanceled()) {
                err = 4;
                giveUp = true;
                break;
            }
            const int c = ComGetC(port);
            if (c < 0 && restart) {
                deadline = LineNowMs() + Seconds(kBlockTimer) - Seconds(kRecvCharTimeout);
                restart = false;
            }
            if (c < 0) {
                if (ComHungUp()) {
                    err = 9;
                    giveUp = answerless = true;
                } else if (LineNowMs() >= deadline) {
                    // Silence: no further attempt; the host waits for its next command.
                    err = 1;
                    giveUp = true;
                    answerless = GetStationType() == kStationHost;
                }
                continue;
            }
            if (c == '\r' || c == '\n') continue;
            if (c == kBlockStart) {
                len = 0;
                gBlock.recv[len++] = uint8_t(c);
                deadline = LineNowMs() + Seconds(kBlockTimer);
            } else if (c == kBreak) {
                gCallbacks.cancelcom = 1;
                gLink.breakcom = true;
                err = 5;
                giveUp = answerless = true;
            } else if (c == kCancel) {
                gCallbacks.cancelcom = 1;
                err = 6;
                giveUp = answerless = true;
            } else if (len > 0) {
                if (len < kBlockMaxChars) {
                    gBlock.recv[len++] = uint8_t(c);
                    restart = true;
                    ended = c == kBlockEnd;
                } else {
                    full = true;  // no end mark within the largest block: bad
                }
            } else if (LineNowMs() >= deadline) {
                err = 1;
                giveUp = true;
                answerless = GetStationType() == kStationHost;
            }
        }
        if (giveUp) break;
        if (ended && BlockIsGood(len)) {
            const size_t n = len - 11;
            gBlock.recvPos = kBlockHeader;
            gBlock.recvEnd = kBlockHeader + n;
            gBlock.recvLast = gBlock.recv[kBlockHeader + n] == '1';
            SendAnswer(port, kAnswerGood);
            result = 1;
        } else if (attempt == kAttempts) {
            err = 2;
            giveUp = true;
        } else {
            SendAnswer(port, kAnswerAgain);
        }
    }
    if (giveUp && !answerless) {
        ComDrain(port);
        SendAnswer(port, kCancel);
    }
    ComSetTO(port, previousTO);
    LogBlock("QVReceiveBlock Versuch", "QVReceiveBlock errcode", "QVReceiveBlock Zeit   ", "QVReceiveBlock erg    ",
             attempt > kAttempts ? kAttempts : attempt, err, result);
    return result;
}

}  // namespace

LinkState gLink = MakeLinkState();

int SetXMITVersion(int version) {
    const int previous = gLink.version;
    gLink.version = version;
    return previous;
}
int GetXMITVersion() { return gLink.version; }
int GetNewXMITVersion() { return kVersion258; }

void QVSetTimeout(uint32_t seconds) {
    if (seconds > 0) gLink.thistimeout = seconds;
}

void SetMinMaxTimeout(uint32_t minSeconds, uint32_t maxSeconds) {
    if (minSeconds > 0) gLink.minTimeout = minSeconds;
    if (maxSeconds > 0) gLink.maxTimeout = maxSeconds;
}

void SetAnswerMode(int mode) {
    gLink.answerMode = mode == 1 ? 1 : 0;
    if (gLink.answerMode == 1) gLink.mustanswer = false;
}

int SetBlockSize(uint32_t, uint32_t size) {
    gLink.blocksize = size;
    gLink.blockmode = size > 1;
    gLink.blockcount = 0;
    return 1;
}

int ResetBlock(uint32_t, int n) { return n; }

void SetConvertTable(const uint8_t table[256]) {
    if (table == nullptr) return;
    for (int b = 0; b < 256; ++b) gLink.escape[b] = table[b] == 1 ? 1 : 0;
    for (int b : {0x0A, 0x0D, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x5C}) gLink.escape[b] = 1;
}

void LinkOpen() { gLink.breakcom = false; }

int QVSendChar(uint32_t port, uint8_t c, int last) {
    if (GetStationType() > 3) return 0;
    uint8_t enc[3];
    size_t k = 1;
    enc[0] = c;
    if (gLink.escape[c]) {
        enc[0] = '\\';
        if (gLink.version == kVersion258) {
            static const char kHex[] = "0123456789abcdef";
            enc[1] = uint8_t(kHex[c >> 4]);
            enc[2] = uint8_t(kHex[c & 15]);
        } else {
            enc[1] = uint8_t('0' + (c >> 4));
            enc[2] = uint8_t('0' + (c & 15));
        }
        k = 3;
    }
    if (gBlock.sendN + k > kBlockMaxData && !QVSendBlock(port, false)) return 0;
    for (size_t i = 0; i < k; ++i) {
        gBlock.send[kBlockHeader + gBlock.sendN++] = enc[i];
        gBlock.sendSum = uint16_t(gBlock.sendSum + enc[i]);
    }
    if (last || gBlock.sendN == kBlockMaxData) return QVSendBlock(port, last != 0);
    return 1;
}

void QVStartReceive() {
    gBlock.recvPos = gBlock.recvEnd = 0;
    gBlock.recvLast = false;
}

bool QVMessageEnded() { return gBlock.recvLast && gBlock.recvPos >= gBlock.recvEnd; }

int QVReceiveChar(uint32_t port, uint8_t *c) {
    if (gBlock.recvPos >= gBlock.recvEnd) {
        if (gBlock.recvLast) return 0;  // the message ended: nothing more belongs to it
        if (!QVReceiveBlock(port)) return 0;
        if (gBlock.recvPos >= gBlock.recvEnd) return gBlock.recvLast ? 0 : QVReceiveChar(port, c);
    }
    uint8_t ch = gBlock.recv[gBlock.recvPos++];
    if (ch == '\\') {
        // Complete by the block check.
        auto half = [](uint8_t h) {
            if (gLink.version == kVersion258 && h >= 'a' && h <= 'f') return h - 'a' + 10;
            return h & 15;
        };
        const int hi = half(gBlock.recv[gBlock.recvPos++]);
        const int lo = half(gBlock.recv[gBlock.recvPos++]);
        ch = uint8_t(hi * 16 + lo);
    }
    if (c != nullptr) *c = ch;
    return 1;
}

int QVDrainMessage(uint32_t port, uint32_t maxBlocks) {
    gBlock.recvPos = gBlock.recvEnd;
    for (uint32_t i = 0; !gBlock.recvLast; ++i) {
        if (i >= maxBlocks || !QVReceiveBlock(port)) return 0;
        gBlock.recvPos = gBlock.recvEnd;
    }
    return 1;
}

void LinkResetBlocks();  // link256.cc

void LinkReset() {
    gLink.mode = -1;
    gLink.mustanswer = false;
    gBlock.sendN = 0;
    gBlock.sendSum = 0;
    QVStartReceive();
    LinkResetBlocks();
}

int LinkSendByte(uint32_t port, uint8_t c, int last) {
    if (gLink.version == kVersion256) return SendChar(port, c, last);
    return QVSendChar(port, c, last);
}

}  // namespace rt
