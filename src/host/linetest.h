// linetest.h - the line test: one station sends letters in lines, the other
// counts what arrives; progress and outcome go to the protocol log only.
#ifndef RT_HOST_LINETEST_H
#define RT_HOST_LINETEST_H

#include <cstdint>

namespace rt {

// Runs the test on this station with the handshake flag 0 and a time-out of
// 10 line seconds (both restored afterwards); always returns 0.
// `mode` as the operation's ul[0] gives it: on the host 0 receives and 1
// sends; the terminal runs the mirror image (0 sends, 1 receives), so that
// one side always sends what the other receives. Any other value: up to 50
// rounds of both, the host receiving first and the terminal sending first.
int LineTest(uint32_t port, uint32_t mode, int station);

}  // namespace rt

#endif  // RT_HOST_LINETEST_H
