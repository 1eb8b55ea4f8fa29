// linetest.cc - the line test of CmdDebug, both halves.
//
// The sender writes the letters 'A' to 'Z' over and over, CR and LF after
// every 64 letters, and ends with '@', CR, LF. The receiver counts letters,
// CR and LF until '@'. Every read and write waits at most the test's
// time-out, so the test always ends: a receiver that never sees a first
// character gives up after one time-out too.
#include "host/linetest.h"

#include "host/line.h"
#include "platform/protocol.h"

namespace rt {

namespace {

constexpr uint32_t kTestTimeout = 10;
constexpr uint32_t kSendLetters = 100000;
constexpr uint32_t kBothLetters = 2000;
constexpr int kRounds = 50;

// Receives until '@'; true when it arrived.
bool Receive(uint32_t port) {
    ErrorThisTime("Empfang Begin ");
    uint32_t chars = 0, cr = 0, lf = 0;
    bool failed = false, first = true;
    for (;;) {
        const int c = ComGetC(port);
        if (c < 0) {
            ErrorBool("Abbruch 2     ", 1);
            failed = true;
            break;
        }
        if (first) {
            ErrorThisTime("1. Zeichen um ");
            first = false;
        }
        if (c == '@') {
            ErrorBool("Abbruch 1     ", 1);
            break;
        }
        if (c == '\r') ++cr;
        else if (c == '\n') ++lf;
        else ++chars;
    }
    ErrorThisTime("Empfang Ende  ");
    ErrorDWord("Anzahl Zeichen", chars);
    ErrorDWord("Anzahl CR     ", cr);
    ErrorDWord("Anzahl LF     ", lf);
    ErrorBool("Res", failed ? 1 : 0);
    ErrorBool("weiter", failed ? 0 : 1);
    return !failed;
}

// Sends up to `letters` letters and the end mark; true when all went out.
bool Send(uint32_t port, uint32_t letters) {
    ErrorThisTime("Senden Begin  ");
    bool failed = false;
    uint32_t sent = 0;
    while (!failed && sent < letters) {
        if (ComPutC(port, 'A' + int(sent % 26)) < 0) {
            ErrorBool("Abbruch 4     ", 1);
            failed = true;
            break;
        }
        ++sent;
        if (sent % 64 == 0) {
            if (ComPutC(port, '\r') < 0) {
                ErrorBool("Abbruch 2     ", 1);
                failed = true;
            } else if (ComPutC(port, '\n') < 0) {
                ErrorBool("Abbruch 1     ", 1);
                failed = true;
            }
        }
    }
    if (!failed && sent >= letters) ErrorBool("Abbruch 3     ", 1);
    if (!failed) failed = ComPutC(port, '@') < 0 || ComPutC(port, '\r') < 0 || ComPutC(port, '\n') < 0;
    if (!failed) failed = ComFlush(port) == 0;
    ErrorThisTime("Senden Ende   ");
    ErrorDWord("Anzahl Zeichen", sent);
    ErrorBool("Res", failed ? 1 : 0);
    ErrorBool("weiter", failed ? 0 : 1);
    return !failed;
}

}  // namespace

int LineTest(uint32_t port, uint32_t mode, int station) {
    const uint32_t hs = ComSetHS(port, 0);
    const uint32_t to = ComSetTO(port, kTestTimeout);
    const bool host = station == kStationHost;
    if (mode == 0 || mode == 1) {
        const bool receive = (mode == 0) == host;
        if (receive) Receive(port);
        else Send(port, kSendLetters);
    } else {
        ErrorThisTime(host ? "Beides Begin " : "Beides Beginn");
        for (int round = 1; round <= kRounds; ++round) {
            ErrorInt("von", round);
            const bool ok = host ? Receive(port) && Send(port, kBothLetters)
                                 : Send(port, kBothLetters) && Receive(port);
            if (!ok) break;
        }
        ErrorThisTime("Beides Ende  ");
    }
    ComSetTO(port, to);
    ComSetHS(port, hs);
    return 0;
}

}  // namespace rt
