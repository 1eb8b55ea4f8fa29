// serve.cc - the command loop of retrieval-host: receive a command message,
// run it with the retrieval service, send the answer; until CmdExit, a
// hang-up or a partner that only sends what is no message.
//
// Decisions a careful server makes where the protocol leaves them open:
// - One connection per process: the loop ends with the connection.
// - A command that arrived whole but does not fit (a count or length beyond
//   the receive buffer) or is malformed after its operation number is
//   answered with a code: RT_BufShort for what does not fit, XM_ConnectErr
//   for the rest; the output fields then carry nothing.
// - A message naming an operation outside the message table cannot be
//   answered (an answer names its operation): the connection is given up
//   with '%'.
// - Line failures (the link layer gave up a block) are answered by the link
//   layer itself; after ten in a row without a good command the connection
//   is given up.
// - CmdVersion is answered here: 256, 257 and 258 are taken (the answer goes
//   out in the old version, then the host switches), any other value gets
//   RT_IllPara and no switch. CmdDebug runs the line test of the host.
// - The line is outside input: profile reads and writes reach only the
//   profile files kept for terminals (profiles.h), never a database's files;
//   the file of CmdGetFileInfo must be a plain name in the database folder
//   (no '/'); anything else is answered with RT_IllPara.
// - A connection holds the process only while it is used: after the idle
//   time-out without a whole command the connection is given up with '%'.
//   A command must begin to arrive within the idle time-out after the last
//   one, and arrive whole within one more idle time-out, so a partner that
//   sends nothing, or only pieces and noise, cannot keep the process.
// - A '%' from the terminal (it gave the connection up) ends the session.
// - Every failure writes one line to standard error, never to the line.
#include "serve.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/line.h"
#include "host/linetest.h"
#include "host/link.h"
#include "host/message.h"
#include "platform/hooks.h"
#include "profiles.h"
#include "retrieval/retrieval.h"

namespace rt::hostprog {

namespace {

constexpr int kMaxLineFailures = 10;

void Log(const char *what, uint32_t opcode, const char *detail) {
    std::fprintf(stderr, "retrieval-host: %s (operation %u): %s\n", what, unsigned(opcode), detail);
    std::fflush(stderr);
}

const char *FailureText(MsgFailure f) {
    switch (f) {
        case MsgFailure::Line: return "the line failed or the partner gave up";
        case MsgFailure::Format: return "malformed message";
        case MsgFailure::NoRoom: return "a count or length does not fit the receive buffer";
        case MsgFailure::UnknownOp: return "operation cannot be called remotely";
        case MsgFailure::NoMem: return "no memory for the message";
        default: return "";
    }
}

// Sends an answer and notes a failure.
bool Answer(uint32_t opcode, const ParmStruct *block, uint16_t result) {
    if (SendReturnParams(kPortHandle, opcode, block, result)) return true;
    if (!ComHungUp()) Log("answer not sent", opcode, "the partner did not take it");
    return false;
}

// Gives the connection up: '%' tells the partner.
void Break() {
    const uint8_t text[3] = {kBreak, '\r', '\n'};
    ComWrite(kPortHandle, text, 3);
}

// A file name from the line that stays in the database folder.
bool PlainName(const void *field) {
    const char *name = static_cast<const char *>(field);
    if (name == nullptr) return true;  // the operation refuses a missing name itself
    return std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Null when the command may run; else why not. A profile operation gets the
// file it may use in *profile, which then replaces the name from the line.
const char *Refusal(uint32_t op, const ParmStruct &p, std::string *profile) {
    if (op == CmdGetFileInfo) return PlainName(p.ptr[0]) ? nullptr : "file outside the database folder";
    return ProfileRefusal(op, p, profile);
}

}  // namespace

int Serve(uint32_t idleSeconds) {
    SetStationType(kStationHost);
    ComInit("retrieval-host");
    LinkOpen();
    std::vector<uint8_t> buffer;
    int lineFailures = 0;
    int status = 0;
    const int64_t idleMs = int64_t(idleSeconds) * LineSecond();
    int64_t idleEnd = LineNowMs() + idleMs;  // the next command must begin before it
    auto idleOver = [&] {
        ComSetReadDeadline(-1);
        char detail[64];
        std::snprintf(detail, sizeof detail, "no whole command for %u seconds", unsigned(idleSeconds));
        Log("connection given up", 0, detail);
        Break();
        status = 1;
    };
    for (;;) {
        // Idle between commands: wait for the partner, its hang-up or the
        // end of the idle time.
        ComSetReadDeadline(idleEnd);
        const bool input = ComWaitInput(-1);
        if (!input && ComReadDeadlinePassed()) {
            idleOver();
            break;
        }
        if (ComHungUp()) break;
        // The command has one more idle time to arrive whole.
        ComSetReadDeadline(LineNowMs() + idleMs);
        if (buffer.size() < HostBufferSize()) buffer.resize(HostBufferSize());
        // A cancel from the partner ends one exchange, not the ones after it.
        gCallbacks.cancelcom = 0;
        ParmStruct p{};
        p.ptr[0] = buffer.data();
        uint32_t op = 0;
        MsgFailure failure = MsgFailure::None;
        const bool received = ReceiveCmdParams(kPortHandle, &op, &p, uint32_t(buffer.size()), &failure) != 0;
        const bool overdue = ComReadDeadlinePassed();
        ComSetReadDeadline(-1);
        if (!received) {
            if (overdue || (LineNowMs() >= idleEnd && !ComHungUp())) {
                idleOver();
                break;
            }
            if (ComHungUp()) break;
            if (gLink.breakcom) {
                Log("connection ended", op, "the terminal gave it up ('%')");
                break;
            }
            if (failure == MsgFailure::Line) {
                Log("command not received", op, FailureText(failure));
                if (++lineFailures >= kMaxLineFailures) {
                    Log("connection given up", op, "ten receives in a row failed");
                    Break();
                    status = 1;
                    break;
                }
                continue;
            }
            Log("command refused", op, FailureText(failure));
            if (failure == MsgFailure::UnknownOp) {
                Break();
                status = 1;
                break;
            }
            ParmStruct answer{};
            answer.us[0] = failure == MsgFailure::NoRoom ? RT_BufShort : XM_ConnectErr;
            Answer(op, &answer, ReturnError);
            continue;
        }
        lineFailures = 0;
        idleEnd = LineNowMs() + idleMs;

        uint32_t result = RT_NoError;
        int newVersion = 0;
        std::string profile;  // the profile file a profile operation may use
        if (op == CmdVersion) {
            const uint32_t v = p.ul[0];
            if (v >= kVersion256 && v <= kVersion258) {
                p.us[0] = Okay;
                newVersion = int(v);
            } else {
                p.us[0] = RT_IllPara;
                result = ReturnError;
            }
        } else if (const char *why = Refusal(op, p, &profile); why != nullptr) {
            Log("command refused", op, why);
            p.us[0] = RT_IllPara;
            result = ReturnError;
        } else if (op == CmdDebug) {
            LineTest(kPortHandle, p.ul[0], kStationHost);
            p.us[0] = Okay;
        } else {
            if (!profile.empty()) p.ptr[3] = profile.data();
            result = RTFunction(RT_SERVICE_RETRIEVAL, uint16_t(op), &p);
        }
        if (!Answer(op, &p, uint16_t(result))) {
            // After CmdExit the session is over whether or not its answer
            // arrived.
            if (ComHungUp() || op == CmdExit) break;
            continue;
        }
        if (newVersion != 0) SetXMITVersion(newVersion);
        if (op == CmdExit) break;
    }
    ComExit(kPortHandle);
    return status;
}

}  // namespace rt::hostprog
