// line.cc - the character line on descriptors 0 and 1.
//
// Reads go through a small input buffer and single-character writes through
// a small output buffer, so that the block layers above, which work one
// character at a time, do not cost one system call per character. The
// output buffer is flushed before every wait for input and by ComWrite, so
// the order of the bytes on the line is what the callers wrote.
#include "host/line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/protocol.h"

namespace rt {

ComSettings gComSettings;

namespace {

constexpr size_t kInSize = 8192;
constexpr size_t kOutSize = 4096;

// The line, one per process. ComInit opens it, ComExit (or the exit handler)
// closes it; the buffers are emptied at both.
struct LineState {
    bool active = false;
    bool hungUp = false;
    int64_t readDeadline = -1;  // LineNowMs after which reads end; -1: none
    bool atexitDone = false;
    int in = 0;
    int out = 1;
    int nextIn = 0;   // descriptors the next ComInit takes
    int nextOut = 1;
    bool savedIn = false, savedOut = false;
    termios attrIn{}, attrOut{};
    int flagsIn = -1, flagsOut = -1;
    uint32_t timeoutSec = 0;
    uint32_t handshake = 0;
    uint32_t secondMs = 1000;
    bool secret = false;  // written bytes are traced as '*'
    bool wrote = false;   // bytes went out since the last read
    int station = kStationTerminal;
    uint8_t inBuf[kInSize];
    size_t inPos = 0, inLen = 0;
    uint8_t outBuf[kOutSize];
    size_t outLen = 0;
};
LineState gLine;

void Trace(const char *name, const uint8_t *bytes, size_t n, bool secret = false) {
    if (!(gProtocol.protokollmode & PROT_SERIAL) || !gProtocol.protokoll) return;
    for (size_t at = 0; at < n; at += 16) {
        char hex[16 * 3 + 1] = {};
        char text[17] = {};
        const size_t k = n - at < 16 ? n - at : 16;
        for (size_t i = 0; i < k; ++i) {
            const uint8_t b = bytes[at + i];
            if (secret) {
                std::memcpy(hex + 3 * i, "** ", 4);
                text[i] = '*';
                continue;
            }
            std::snprintf(hex + 3 * i, 4, "%02x ", b);
            text[i] = (b >= 32 && b < 127) ? char(b) : '.';
        }
        ErrorFmt(PROT_SERIAL, "%s : %s %s\n", name, hex, text);
    }
}

// Raw mode for one descriptor; the previous attributes go to *saved when the
// descriptor is a terminal (pipes and sockets have none and stay as they are).
bool MakeRaw(int fd, termios *saved, int *flags) {
    bool isTty = false;
    if (tcgetattr(fd, saved) == 0) {
        isTty = true;
        termios t = *saved;
        t.c_lflag &= ~tcflag_t(ISIG | ICANON | ECHO | IEXTEN);
        t.c_iflag &= ~tcflag_t(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
        t.c_oflag &= ~tcflag_t(OPOST);
        t.c_cflag &= ~tcflag_t(PARENB | CSIZE);
        t.c_cflag |= CS8;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSAFLUSH, &t);
    }
    *flags = fcntl(fd, F_GETFL);
    if (*flags == -1) {
        std::perror("fcntl get");
    } else if (fcntl(fd, F_SETFL, *flags | O_NONBLOCK) == -1) {
        std::perror("fcntl set");
    }
    return isTty;
}

void ExitHandler() { ComExit(kPortHandle); }

int WaitMs() {
    const uint64_t ms = uint64_t(gLine.timeoutSec) * gLine.secondMs;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

// Waits for the descriptor to be ready for `events` for at most ms (negative:
// no limit). True when ready.
bool WaitFd(int fd, short events, int64_t ms) {
    const int64_t deadline = ms < 0 ? -1 : LineNowMs() + ms;
    for (;;) {
        pollfd p{fd, events, 0};
        int wait = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - LineNowMs();
            wait = left <= 0 ? 0 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : int(left));
        }
        const int r = poll(&p, 1, wait);
        if (r > 0) return true;  // also on hang-up or error: the read or write tells
        if (r == 0) return false;
        if (errno != EINTR) return false;
        if (deadline >= 0 && LineNowMs() >= deadline) return false;
    }
}

bool FlushOut(int64_t ms) {
    size_t done = 0;
    const int64_t deadline = LineNowMs() + ms;
    while (done < gLine.outLen) {
        const ssize_t w = write(gLine.out, gLine.outBuf + done, gLine.outLen - done);
        if (w > 0) {
            Trace("ComWrite", gLine.outBuf + done, size_t(w), gLine.secret);
            done += size_t(w);
            gLine.wrote = true;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        const int64_t left = deadline - LineNowMs();
        if (left <= 0 || !WaitFd(gLine.out, POLLOUT, left)) break;
    }
    std::memmove(gLine.outBuf, gLine.outBuf + done, gLine.outLen - done);
    gLine.outLen -= done;
    return gLine.outLen == 0;
}

// True when the terminal on fd was hung up (its far end closed, the
// carrier dropped).
bool DeadlinePassed() { return gLine.readDeadline >= 0 && LineNowMs() >= gLine.readDeadline; }

// A wait of ms (negative: no limit) cut at the read deadline.
int64_t UntilDeadline(int64_t ms) {
    if (gLine.readDeadline < 0) return ms;
    int64_t left = gLine.readDeadline - LineNowMs();
    if (left < 0) left = 0;
    return ms < 0 || ms > left ? left : ms;
}

bool TerminalHungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// Fills the input buffer, waiting at most ms. True when bytes are there.
bool Fill(int64_t ms) {
    // What was written goes out before anything is read: a reader may be
    // waiting for the partner's answer to it.
    if (gLine.outLen > 0 && gLine.active && !gLine.hungUp) FlushOut(WaitMs());
    if (gLine.inPos < gLine.inLen) return true;
    if (!gLine.active || gLine.hungUp || DeadlinePassed()) return false;
    ms = UntilDeadline(ms);
    gLine.inPos = gLine.inLen = 0;
    // Right after a write the partner's answer is not there yet: wait for
    // it first rather than try a read that finds nothing.
    if (gLine.wrote) {
        gLine.wrote = false;
        if (!WaitFd(gLine.in, POLLIN, ms)) return false;
    }
    for (int round = 0; round < 2; ++round) {
        const ssize_t r = read(gLine.in, gLine.inBuf, kInSize);
        if (r > 0) {
            gLine.inLen = size_t(r);
            Trace("ComRead", gLine.inBuf, gLine.inLen);
            return true;
        }
        // A terminal in raw mode (no minimum count, no read time) answers a
        // read with 0 when nothing waits: there only a hang-up ends the input.
        const bool idleTerminal = r == 0 && gLine.savedIn && !TerminalHungUp(gLine.in);
        if (!idleTerminal && (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))) {
            // End of input (or a line that is gone, as a pty after its
            // partner closed): the partner hung up.
            gLine.hungUp = true;
            raise(SIGHUP);
            return false;
        }
        if (round == 1 || !WaitFd(gLine.in, POLLIN, ms)) return false;
    }
    return false;
}

}  // namespace

void SetLineSecond(uint32_t ms) { gLine.secondMs = ms == 0 ? 1 : (ms > 1000 ? 1000 : ms); }
uint32_t LineSecond() { return gLine.secondMs; }

int64_t LineNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ComUseDescriptors(int in, int out) {
    gLine.nextIn = in;
    gLine.nextOut = out;
}

uint32_t ComInit(const char *) {
    ErrorFmt(PROT_SERIAL, "Opening Comport\n");
    if (!gLine.active) {
        if (!gLine.atexitDone) {
            std::atexit(ExitHandler);
            gLine.atexitDone = true;
        }
        gLine.in = gLine.nextIn;
        gLine.out = gLine.nextOut;
        gLine.savedIn = MakeRaw(gLine.in, &gLine.attrIn, &gLine.flagsIn);
        if (gLine.out != gLine.in) {
            gLine.savedOut = MakeRaw(gLine.out, &gLine.attrOut, &gLine.flagsOut);
        } else {
            gLine.savedOut = false;
            gLine.flagsOut = -1;
        }
        gLine.timeoutSec = 0;
        gLine.handshake = 0;
        gLine.inPos = gLine.inLen = gLine.outLen = 0;
        gLine.hungUp = false;
        gLine.readDeadline = -1;
        gLine.wrote = false;
        gLine.active = true;
    }
    return kPortHandle;
}

void ComExit(uint32_t) {
    ErrorFmt(PROT_SERIAL, "Closing Comport\n");
    if (!gLine.active) return;
    if (!gLine.hungUp) FlushOut(int64_t(gLine.secondMs));
    // The write side first: when both descriptors are the same terminal, its
    // settings were saved after the read side was made raw, and the read
    // side's saved settings (the original ones) must be put back last.
    if (gLine.savedOut) tcsetattr(gLine.out, TCSAFLUSH, &gLine.attrOut);
    if (gLine.savedIn) tcsetattr(gLine.in, TCSAFLUSH, &gLine.attrIn);
    if (gLine.flagsOut != -1) fcntl(gLine.out, F_SETFL, gLine.flagsOut);
    if (gLine.flagsIn != -1) fcntl(gLine.in, F_SETFL, gLine.flagsIn);
    gLine.inPos = gLine.inLen = gLine.outLen = 0;
    gLine.active = false;
}

int ComIsActive() { return gLine.active ? 1 : 0; }

int ComIsChar(uint32_t) { return Fill(0) ? 1 : 0; }

bool ComHungUp() { return gLine.hungUp || DeadlinePassed(); }

void ComSetReadDeadline(int64_t atMs) { gLine.readDeadline = atMs < 0 ? -1 : atMs; }

bool ComReadDeadlinePassed() { return DeadlinePassed(); }

bool ComWaitInput(int64_t ms) { return Fill(ms); }

int ComGetC(uint32_t) {
    if (!Fill(WaitMs())) return -1;
    return gLine.inBuf[gLine.inPos++];
}

int ComPutC(uint32_t, int c) {
    if (!gLine.active || gLine.hungUp) return -1;
    if (gLine.outLen == kOutSize && !FlushOut(WaitMs()) && gLine.outLen == kOutSize) return -1;
    gLine.outBuf[gLine.outLen++] = uint8_t(c);
    return c & 0xFF;
}

int32_t ComPutBytes(uint32_t, const uint8_t *bytes, int32_t n) {
    if (!gLine.active || gLine.hungUp || bytes == nullptr || n <= 0) return 0;
    int32_t done = 0;
    while (done < n) {
        if (gLine.outLen == kOutSize && !FlushOut(WaitMs()) && gLine.outLen == kOutSize) break;
        size_t k = kOutSize - gLine.outLen;
        if (k > size_t(n - done)) k = size_t(n - done);
        std::memcpy(gLine.outBuf + gLine.outLen, bytes + done, k);
        gLine.outLen += k;
        done += int32_t(k);
    }
    return done;
}

int32_t ComPeek(uint32_t, const uint8_t **data) {
    if (!Fill(WaitMs())) return 0;
    *data = gLine.inBuf + gLine.inPos;
    return int32_t(gLine.inLen - gLine.inPos);
}

void ComSkip(uint32_t, int32_t n) {
    if (n <= 0) return;
    const size_t k = size_t(n) < gLine.inLen - gLine.inPos ? size_t(n) : gLine.inLen - gLine.inPos;
    gLine.inPos += k;
}

int ComFlush(uint32_t) {
    if (!gLine.active || gLine.hungUp) return 0;
    return FlushOut(WaitMs()) ? 1 : 0;
}

int32_t ComRead(uint32_t, uint8_t *buffer, int32_t length) {
    if (length <= 0 || buffer == nullptr || !Fill(WaitMs())) return 0;
    size_t n = gLine.inLen - gLine.inPos;
    if (n > size_t(length)) n = size_t(length);
    std::memcpy(buffer, gLine.inBuf + gLine.inPos, n);
    gLine.inPos += n;
    return int32_t(n);
}

int32_t ComWrite(uint32_t, const uint8_t *buffer, int32_t length) {
    if (!gLine.active || gLine.hungUp || length <= 0 || buffer == nullptr) return 0;
    const int64_t ms = WaitMs();
    if (gLine.outLen > 0 && !FlushOut(ms)) return 0;
    int32_t done = 0;
    const int64_t deadline = LineNowMs() + ms;
    while (done < length) {
        const ssize_t w = write(gLine.out, buffer + done, size_t(length - done));
        if (w > 0) {
            Trace("ComWrite", buffer + done, size_t(w), gLine.secret);
            done += int32_t(w);
            gLine.wrote = true;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        const int64_t left = deadline - LineNowMs();
        if (left <= 0 || !WaitFd(gLine.out, POLLOUT, left)) break;
    }
    return done;
}

uint32_t ComSetTO(uint32_t, uint32_t seconds) {
    const uint32_t previous = gLine.timeoutSec;
    gLine.timeoutSec = seconds;
    return previous;
}

uint32_t ComSetHS(uint32_t, uint32_t flag) {
    const uint32_t previous = gLine.handshake;
    gLine.handshake = flag;
    return previous;
}

int32_t ComPutS(const char *text, uint32_t port) {
    if (text == nullptr) return 0;
    return ComWrite(port, reinterpret_cast<const uint8_t *>(text), int32_t(std::strlen(text)));
}

void ComSetSecret(bool on) { gLine.secret = on; }

bool ComReadsFrom(int fd) { return gLine.active && gLine.in == fd; }

void ComDrain(uint32_t) {
    gLine.inPos = gLine.inLen = 0;
    // Bounded: a partner that never stops sending cannot keep us here.
    for (int i = 0; i < 64 && Fill(0); ++i) gLine.inPos = gLine.inLen = 0;
}

void SetComParameter(int port, long baud, int bits, char parity, int stopbits, int irq, unsigned long mode,
                     uint32_t, uint32_t buffersize, const char *inScript, const char *outScript) {
    ComSettings &s = gComSettings;
    s.port = port;
    s.baud = baud;
    s.bits = bits;
    s.parity = parity;
    s.stopbits = stopbits;
    s.irq = irq;
    s.mode = mode;
    s.blocksize = 78;
    s.buffersize = buffersize;
    if (inScript != nullptr) std::snprintf(s.inScript, sizeof s.inScript, "%s", inScript);
    if (outScript != nullptr) std::snprintf(s.outScript, sizeof s.outScript, "%s", outScript);
}

int InitModem(int, long, int, char, int, int, unsigned long) { return 1; }

int SetStationType(int type) {
    gLine.station = type;
    return type;
}

int GetStationType() { return gLine.station; }

}  // namespace rt
