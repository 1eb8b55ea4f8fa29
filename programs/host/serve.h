// serve.h - the command loop of retrieval-host.
#ifndef RT_HOSTPROG_SERVE_H
#define RT_HOSTPROG_SERVE_H

#include <cstdint>

namespace rt::hostprog {

// Idle time-out between commands when none is given, in seconds.
constexpr uint32_t kDefaultIdleSeconds = 600;

// Serves one connection on standard input and output; returns the exit
// status: 0 after CmdExit, a hang-up or a '%' from the terminal, 1 when the
// connection was given up (also after idleSeconds without a whole command).
int Serve(uint32_t idleSeconds = kDefaultIdleSeconds);

}  // namespace rt::hostprog

#endif  // RT_HOSTPROG_SERVE_H
