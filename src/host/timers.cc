// timers.cc - the sixteen second timers and keyboard polling.
//
// The timers measure with the line's monotonic clock in line seconds, so a
// change of the wall clock cannot stretch or cut a wait, and tests can run
// them with short seconds.
#include "host/timers.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/line.h"

namespace rt {

namespace {

// Timer slots and the pending key, process-wide; nothing resets them but
// the functions below.
struct TimerSlot {
    bool inUse = false;
    int64_t startMs = 0;
    uint16_t seconds = 0;
};
TimerSlot gTimers[kTimerCount];
int gPendingKey = -1;
int gKeyFd = 0;

}  // namespace

void StartTimer(uint16_t seconds, uint16_t *handle) {
    if (handle == nullptr) return;
    *handle = kTimerCount;
    for (uint16_t i = 0; i < kTimerCount; ++i) {
        if (gTimers[i].inUse) continue;
        gTimers[i] = {true, LineNowMs(), seconds};
        *handle = i;
        return;
    }
}

void StopTimer(uint16_t handle) {
    if (handle < kTimerCount) gTimers[handle].inUse = false;
}

int TimeOver(uint16_t handle) {
    if (handle >= kTimerCount || !gTimers[handle].inUse) return 1;
    TimerSlot &t = gTimers[handle];
    if (LineNowMs() - t.startMs >= int64_t(t.seconds) * LineSecond()) {
        t.inUse = false;
        return 1;
    }
    return 0;
}

void SetKeyboardDescriptor(int fd) {
    gKeyFd = fd < 0 ? 0 : fd;
    gPendingKey = -1;
}

int kbhit() {
    if (gPendingKey != -1) return 1;
    if (ComReadsFrom(gKeyFd)) return 0;
    termios saved{};
    const bool tty = tcgetattr(gKeyFd, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(gKeyFd, TCSANOW, &raw);
    }
    const int flags = fcntl(gKeyFd, F_GETFL);
    if (flags != -1) fcntl(gKeyFd, F_SETFL, flags | O_NONBLOCK);
    unsigned char c = 0;
    if (read(gKeyFd, &c, 1) == 1) gPendingKey = c;
    if (tty) tcsetattr(gKeyFd, TCSANOW, &saved);
    return gPendingKey != -1 ? 1 : 0;
}

int getch() {
    // Waits for a key; between polls the process sleeps on the descriptor.
    while (!kbhit()) {
        if (ComReadsFrom(gKeyFd)) return -1;
        pollfd p{gKeyFd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) continue;
        // Readable but no byte: end of input, no key will come.
        if (!kbhit()) return -1;
    }
    const int key = gPendingKey;
    gPendingKey = -1;
    return key;
}

int KeyPressed() { return kbhit() != 0 ? 1 : 0; }

uint16_t GetKey() { return uint16_t(getch()); }

int ESCPressed() {
    if (!KeyPressed()) return 0;
    return getch() == 27 ? 1 : 0;
}

int WaitNSecForESC(uint32_t seconds) {
    const int64_t end = LineNowMs() + int64_t(seconds) * LineSecond();
    int r = ESCPressed();
    while (r == 0 && LineNowMs() < end) {
        pollfd p{ComReadsFrom(gKeyFd) ? -1 : gKeyFd, POLLIN, 0};
        const int64_t left = end - LineNowMs();
        poll(&p, 1, int(left > 50 ? 50 : (left < 0 ? 0 : left)));
        r = ESCPressed();
    }
    return r;
}

void DelKeyBuffer() {
    for (int i = 0; i < 4096 && KeyPressed(); ++i) getch();
}

}  // namespace rt
