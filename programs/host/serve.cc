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
// - The line is outside input: the profile file of CmdGetPPS and CmdWritePPS
//   and the file of CmdGetFileInfo must be plain names in the database
//   folder (no '/'), and CmdWritePPS may not rewrite retrieve.ini, which
//   names the databases and the transfer folders; anything else is
//   answered with RT_IllPara.
// - Every failure writes one line to standard error, never to the line.
#include "serve.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "host/line.h"
#include "host/linetest.h"
#include "host/link.h"
#include "host/message.h"
#include "platform/hooks.h"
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

// Null when the command may run; else why not.
const char *Refusal(uint32_t op, const ParmStruct &p) {
    switch (op) {
        case CmdGetPPS:
            return PlainName(p.ptr[3]) ? nullptr : "profile file outside the database folder";
        case CmdWritePPS:
            if (!PlainName(p.ptr[3])) return "profile file outside the database folder";
            if (p.ptr[3] != nullptr && strcasecmp(static_cast<const char *>(p.ptr[3]), "retrieve.ini") == 0) {
                return "retrieve.ini is not written from the line";
            }
            return nullptr;
        case CmdGetFileInfo:
            return PlainName(p.ptr[0]) ? nullptr : "file outside the database folder";
        default:
            return nullptr;
    }
}

}  // namespace

int Serve() {
    SetStationType(kStationHost);
    ComInit("retrieval-host");
    LinkOpen();
    std::vector<uint8_t> buffer;
    int lineFailures = 0;
    int status = 0;
    for (;;) {
        // Idle between commands: wait for the partner or its hang-up.
        if (!ComWaitInput(-1) && ComHungUp()) break;
        if (ComHungUp()) break;
        if (buffer.size() < HostBufferSize()) buffer.resize(HostBufferSize());
        // A cancel from the partner ends one exchange, not the ones after it.
        gCallbacks.cancelcom = 0;
        ParmStruct p{};
        p.ptr[0] = buffer.data();
        uint32_t op = 0;
        MsgFailure failure = MsgFailure::None;
        if (!ReceiveCmdParams(kPortHandle, &op, &p, uint32_t(buffer.size()), &failure)) {
            if (ComHungUp()) break;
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

        uint32_t result = RT_NoError;
        int newVersion = 0;
        if (op == CmdVersion) {
            const uint32_t v = p.ul[0];
            if (v >= kVersion256 && v <= kVersion258) {
                p.us[0] = Okay;
                newVersion = int(v);
            } else {
                p.us[0] = RT_IllPara;
                result = ReturnError;
            }
        } else if (const char *why = Refusal(op, p); why != nullptr) {
            Log("command refused", op, why);
            p.us[0] = RT_IllPara;
            result = ReturnError;
        } else if (op == CmdDebug) {
            LineTest(kPortHandle, p.ul[0], kStationHost);
            p.us[0] = Okay;
        } else {
            result = RTFunction(RT_SERVICE_RETRIEVAL, uint16_t(op), &p);
        }
        if (!Answer(op, &p, uint16_t(result))) {
            if (ComHungUp()) break;
            continue;
        }
        if (newVersion != 0) SetXMITVersion(newVersion);
        if (op == CmdExit) break;
    }
    ComExit(kPortHandle);
    return status;
}

}  // namespace rt::hostprog
