// link.cc - link layer settings and the block protocol of versions 257 and
// 258: escaping, blocks with length, sum and end mark, answers and attempts.
//
// A block is filled one character at a time and sent when its data reach
// 2037 characters or a message ends, so an escape (three characters) may
// begin at the end of one block and go on in the next; the receiver takes
// the two halves from the next block. A received block is checked whole
// (start and end mark, length, sum, end mark '0' or '1') before a byte of it
// is delivered.
#include "host/link.h"

#include <algorithm>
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

// The characters a block receiver must look at one by one: line breaks,
// the block marks, break and cancel.
struct FramingChars {
    uint8_t table[256] = {};
    constexpr FramingChars() {
        for (int c : {'\r', '\n', '!', '"', '%', '&'}) table[c] = 1;
    }
};
constexpr FramingChars kFramingChar;

// How each byte value goes into a version 257/258 block: one character, or
// a backslash and two digits. Rebuilt when the version or the escape set
// changes.
struct EncodeTable {
    uint8_t len[256];
    uint8_t chars[256][3];
    uint16_t sum[256];
    int version = 0;
    uint32_t generation = ~0u;
};
EncodeTable gEncode;
uint32_t gEscapeGeneration = 0;  // counts changes of the escape set

const EncodeTable &Encoding() {
    if (gEncode.version == gLink.version && gEncode.generation == gEscapeGeneration) return gEncode;
    static const char kHex[] = "0123456789abcdef";
    const bool hex = gLink.version == kVersion258;
    for (int c = 0; c < 256; ++c) {
        uint8_t *ch = gEncode.chars[c];
        if (gLink.escape[c]) {
            ch[0] = '\\';
            ch[1] = uint8_t(hex ? kHex[c >> 4] : '0' + (c >> 4));
            ch[2] = uint8_t(hex ? kHex[c & 15] : '0' + (c & 15));
            gEncode.len[c] = 3;
        } else {
            ch[0] = uint8_t(c);
            ch[1] = ch[2] = 0;
            gEncode.len[c] = 1;
        }
        gEncode.sum[c] = uint16_t(ch[0] + (gEncode.len[c] == 3 ? ch[1] + ch[2] : 0));
    }
    gEncode.version = gLink.version;
    gEncode.generation = gEscapeGeneration;
    return gEncode;
}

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
    const uint8_t *data = b + kBlockHeader;
    uint32_t actual = 0;
    for (size_t i = 0; i < n; ++i) actual += data[i];
    if (uint16_t(actual) != sum) return false;
    const uint8_t mark = data[n];
    return mark == '0' || mark == '1';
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

// Puts a block on the line character by character as the rules say, CR LF
// after every 62 characters and after the last, asking the cancel function
// every 256 characters. The characters are laid out with their line breaks
// first and handed to the line in runs of up to 256 block characters.
// 0, or the error number: 2 a character not taken within the block timer
// (which every taken character restarts), 3 a CR or LF not taken, 4 cancel.
int PutLines(uint32_t port, const uint8_t *b, size_t total) {
    uint8_t wire[kBlockMaxChars + 2 * (kBlockMaxChars / 62 + 1)];
    size_t cuts[kBlockMaxChars / 256 + 2];  // wire length after every 256 block characters
    size_t n = 0, ncuts = 0;
    for (size_t i = 0; i < total; ++i) {
        wire[n++] = b[i];
        if ((i + 1) % 62 == 0 || i + 1 == total) {
            wire[n++] = '\r';
            wire[n++] = '\n';
        }
        if ((i + 1) % 256 == 0) cuts[ncuts++] = n;
    }
    if (ncuts == 0 || cuts[ncuts - 1] != n) cuts[ncuts++] = n;
    size_t done = 0;
    int64_t deadline = -1;  // the clock is read only once a character is not taken at once
    for (size_t k = 0; k < ncuts; ++k) {
        while (done < cuts[k]) {
            const int32_t put = ComPutBytes(port, wire + done, int32_t(cuts[k] - done));
            if (put > 0) {
                done += size_t(put);
                deadline = -1;
                continue;
            }
            if (wire[done] == '\r' || wire[done] == '\n') return 3;
            if (deadline < 0) deadline = LineNowMs() + Seconds(kBlockTimer);
            if (LineNowMs() >= deadline || ComHungUp()) return 2;
        }
        // After a multiple of 256 block characters (not after the rest).
        if ((k + 1 < ncuts || total % 256 == 0) && IsCanceled()) return 4;
    }
    return 0;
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
            err = PutLines(port, b, total);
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
        // One character as it arrives; the characters that wait are taken
        // from the line's buffer in a run, each as if read on its own.
        auto take = [&](uint8_t c) {
            if (c == '\r' || c == '\n') return;
            if (c == kBlockStart) {
                len = 0;
                gBlock.recv[len++] = c;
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
                    gBlock.recv[len++] = c;
                    restart = true;
                    ended = c == kBlockEnd;
                } else {
                    full = true;  // no end mark within the largest block: bad
                }
            } else if (LineNowMs() >= deadline) {
                // Characters outside a block never extend the wait.
                err = 1;
                giveUp = true;
                answerless = GetStationType() == kStationHost;
            }
        };
        uint32_t count = 0;  // reads so far: the cancel function is asked every 256
        auto askCancel = [&] {
            if (++count % 256 != 0 || !IsCanceled()) return false;
            err = 4;
            giveUp = true;
            return true;
        };
        while (!ended && !full && !giveUp) {
            if (askCancel()) break;  // the question before this read
            const uint8_t *avail = nullptr;
            const int32_t n = ComPeek(port, &avail);
            if (n <= 0) {
                if (restart) {
                    deadline = LineNowMs() + Seconds(kBlockTimer) - Seconds(kRecvCharTimeout);
                    restart = false;
                }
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
            int32_t used = 0;
            for (;;) {
                take(avail[used++]);
                if (ended || full || giveUp || used == n) break;
                if (len > 0) {
                    // Ordinary characters inside a block, up to the next
                    // cancel question: stored as a run.
                    size_t limit = size_t(n - used);
                    limit = std::min(limit, kBlockMaxChars - len);
                    limit = std::min<size_t>(limit, 255 - count % 256);
                    size_t r = 0;
                    while (r < limit && !kFramingChar.table[avail[used + r]]) ++r;
                    if (r > 0) {
                        std::memcpy(gBlock.recv + len, avail + used, r);
                        len += r;
                        used += int32_t(r);
                        count += uint32_t(r);
                        restart = true;
                        if (used == n) break;
                    }
                }
                if (askCancel()) break;
            }
            ComSkip(port, used);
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
    ++gEscapeGeneration;
}

void LinkOpen() { gLink.breakcom = false; }

int QVSendChar(uint32_t port, uint8_t c, int last) { return QVSendBytes(port, &c, 1, last); }

int QVSendBytes(uint32_t port, const uint8_t *data, size_t n, int last) {
    if (GetStationType() > 3) return 0;
    const EncodeTable &enc = Encoding();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = data[i];
        const size_t k = enc.len[c];
        const bool final = last && i + 1 == n;
        if (gBlock.sendN + k < kBlockMaxData) {
            // The byte's characters leave room in the block.
            std::memcpy(gBlock.send + kBlockHeader + gBlock.sendN, enc.chars[c], 3);
            gBlock.sendN += k;
            gBlock.sendSum = uint16_t(gBlock.sendSum + enc.sum[c]);
            if (final && !QVSendBlock(port, true)) return 0;
            continue;
        }
        // The block fills within this byte: one character at a time, the
        // full block going out at once (the rest of an escape starts the
        // next block). The end mark goes with the block the final character
        // completes.
        for (size_t j = 0; j < k; ++j) {
            const uint8_t ch = enc.chars[c][j];
            gBlock.send[kBlockHeader + gBlock.sendN++] = ch;
            gBlock.sendSum = uint16_t(gBlock.sendSum + ch);
            const bool end = final && j + 1 == k;
            if ((gBlock.sendN == kBlockMaxData || end) && !QVSendBlock(port, end)) return 0;
        }
    }
    return 1;
}

void QVStartReceive() {
    gBlock.recvPos = gBlock.recvEnd = 0;
    gBlock.recvLast = false;
}

bool QVMessageEnded() { return gBlock.recvLast && gBlock.recvPos >= gBlock.recvEnd; }

int QVReceiveChar(uint32_t port, uint8_t *c) { return QVReceiveBytes(port, c, 1) == 1 ? 1 : 0; }

namespace {

// The next character of the message's data, receiving the next block when
// the current one is used up. False at the end of the message or when the
// line failed.
bool NextDataChar(uint32_t port, uint8_t *ch) {
    while (gBlock.recvPos >= gBlock.recvEnd) {
        if (gBlock.recvLast || !QVReceiveBlock(port)) return false;
    }
    *ch = gBlock.recv[gBlock.recvPos++];
    return true;
}

}  // namespace

size_t QVReceiveBytes(uint32_t port, uint8_t *out, size_t n) {
    const bool hex = gLink.version == kVersion258;
    auto half = [hex](uint8_t h) { return hex && h >= 'a' && h <= 'f' ? h - 'a' + 10 : h & 15; };
    size_t got = 0;
    while (got < n) {
        if (gBlock.recvPos >= gBlock.recvEnd) {
            if (gBlock.recvLast || !QVReceiveBlock(port)) break;
            continue;
        }
        // A run of the block, up to an escape that goes on in the next block.
        const uint8_t *b = gBlock.recv;
        size_t pos = gBlock.recvPos;
        const size_t end = gBlock.recvEnd;
        while (got < n && pos < end) {
            uint8_t ch = b[pos];
            if (ch == '\\') {
                if (pos + 2 >= end) break;
                ch = uint8_t(half(b[pos + 1]) * 16 + half(b[pos + 2]));
                pos += 3;
            } else {
                ++pos;
            }
            if (out != nullptr) out[got] = ch;
            ++got;
        }
        gBlock.recvPos = pos;
        if (got < n && pos < end) {
            // The escape's halves come with the next block.
            ++gBlock.recvPos;
            uint8_t h = 0, l = 0;
            if (!NextDataChar(port, &h) || !NextDataChar(port, &l)) break;
            if (out != nullptr) out[got] = uint8_t(half(h) * 16 + half(l));
            ++got;
        }
    }
    return got;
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

int LinkSendBytes(uint32_t port, const uint8_t *data, size_t n, int last) {
    if (gLink.version != kVersion256) return QVSendBytes(port, data, n, last);
    return SendChars(port, data, n, last);
}

}  // namespace rt
