// serve.h - the command loop of retrieval-host.
#ifndef RT_HOSTPROG_SERVE_H
#define RT_HOSTPROG_SERVE_H

namespace rt::hostprog {

// Serves one connection on standard input and output; returns the exit
// status: 0 after CmdExit or a hang-up, 1 when the connection was given up.
int Serve();

}  // namespace rt::hostprog

#endif  // RT_HOSTPROG_SERVE_H
