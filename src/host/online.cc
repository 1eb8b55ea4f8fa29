// online.cc - the online service dispatcher (see online.h).
//
// Connecting reads the HOST settings, opens the line, runs the connection
// script, calls the host's CmdInit, offers the newest protocol version and
// sends the terminal's character tables. Disconnecting sends CmdExit, runs
// the disconnection script and closes the line (the descriptors stay, so a
// later connection in the same process has a line again).
#include "host/online.h"

#include <cstdio>
#include <cstring>

#include "host/filetrans.h"
#include "host/line.h"
#include "host/linetest.h"
#include "host/link.h"
#include "host/message.h"
#include "host/script.h"
#include "host/timers.h"
#include "platform/hooks.h"
#include "platform/profile.h"
#include "service/charset.h"
#include "service/errortexts.h"

namespace rt {

namespace {

constexpr const char *kIniFile = "retrieve.ini";
constexpr uint32_t kMaxVariables = 4096;  // bytes of a script variable list without a size

// Connection state, process-wide. Connecting sets it up, disconnecting (or
// a break from the host) takes it down; the stored version lives as long as
// the process.
struct OnlineState {
    bool settingsRead = false;
    bool connected = false;
    uint32_t port = kPortHandle;
    bool lineUp = false;
    int storedVersion = -1;  // -1: no connection made yet
    char RTDBName[10] = {};
};
OnlineState gOnline;

// The script names given to the line settings; set by SetOnlineScripts.
struct ScriptNames {
    char in[256] = "rtinit.scr";
    char out[256] = "rtexit.scr";
};
ScriptNames gScriptNames;

bool IsOneOf(uint32_t op, std::initializer_list<uint32_t> list) {
    for (uint32_t x : list) {
        if (x == op) return true;
    }
    return false;
}

template <typename T>
T ReadSetting(const char *key, const char *def, const char *fmt, T fallback) {
    char text[255] = {};
    GetPrivateProfileString("HOST", key, def, text, sizeof text, kIniFile);
    T v{};
    if (std::sscanf(text, fmt, &v) != 1) v = fallback;
    return v;
}

void ReadHostSettings() {
    const int port = ReadSetting<int>("COM", "1", "%d", -1);
    const long baud = ReadSetting<long>("BAUD", "9600", "%ld", 9600);
    const int bits = ReadSetting<int>("BITS", "8", "%d", 8);
    char parity[255] = {};
    GetPrivateProfileString("HOST", "PARITY", "N", parity, sizeof parity, kIniFile);
    const int stopbits = ReadSetting<int>("STOPBITS", "1", "%d", 0);
    const int irq = ReadSetting<int>("IRQ", "0", "%d", 0);
    const unsigned long mode = ReadSetting<unsigned long>("MODE", "0", "%lu", 0);
    SetComParameter(port, baud, bits, parity[0], stopbits, irq, mode, 78, 1024, gScriptNames.in,
                    gScriptNames.out);
}

// The six operator words of section LOGICAL, each with its zero byte, and
// one more zero byte. Returns the length.
uint32_t BuildOperatorWords(char *out, size_t size) {
    static const char *const kKeys[6][2] = {{"ORSTR", "OR"}, {"ANDSTR", "AND"}, {"NOTSTR", "NOT"},
                                            {"TOSTR", "TO"}, {"ALLSTR", "$"},   {"SINGLESTR", "?"}};
    size_t at = 0;
    for (const auto &k : kKeys) {
        char word[17] = {};
        GetPrivateProfileString("LOGICAL", k[0], k[1], word, sizeof word, kIniFile);
        const size_t n = std::strlen(word);
        if (at + n + 2 > size) break;
        std::memcpy(out + at, word, n + 1);
        at += n + 1;
    }
    out[at++] = '\0';
    return uint32_t(at);
}

void Forget() {
    gOnline.connected = false;
    gOnline.settingsRead = false;
    ForgetTransferFolders();
}

// Disconnects with a cleared copy of the caller's block.
void DisconnectWithCopy(const ParmStruct *block) {
    ParmStruct copy = *block;
    ResetPS(&copy);
    OnlineCmdExit(&copy);
}

// The size of a variable list: the caller's ul[3] when given, else up to
// its empty text (at most kMaxVariables bytes).
size_t VariablesSize(const ParmStruct *block) {
    if (block->ptr[3] == nullptr) return 0;
    if (block->ul[3] > 0) return block->ul[3];
    const char *v = static_cast<const char *>(block->ptr[3]);
    size_t at = 0;
    while (at < kMaxVariables) {
        const size_t n = strnlen(v + at, kMaxVariables - at);
        at += n + 1;
        if (n == 0) break;
    }
    return at > kMaxVariables ? kMaxVariables : at;
}

uint32_t Connect(uint32_t op, ParmStruct *block) {
    ParmStruct caller = *block;
    if (op == CmdInit || op == CmdXInit) {
        block->ptr[3] = nullptr;
        block->ul[3] = 0;
    }
    if (!gOnline.settingsRead) {
        ReadHostSettings();
        gOnline.settingsRead = true;
        block->us[7] = 0;
    }
    char words[6 * 17 + 1];
    block->ul[2] = BuildOperatorWords(words, sizeof words);
    block->ptr[2] = words;
    const bool stepWise = op == CmdXInit || op == CmdXInitPSW;
    if (stepWise) {
        gScript.SingleLine = true;
        gScript.SingleLineNr = block->us[7];
    }
    const uint32_t result = OnlineCmdInit(block);
    if (result == 0 && block->us[0] == 0) gOnline.connected = true;
    gScript.SingleLine = false;
    block->ptr[2] = caller.ptr[2];
    block->ptr[3] = caller.ptr[3];
    block->ul[2] = caller.ul[2];
    block->ul[3] = caller.ul[3];
    if (op == CmdInit || op == CmdInitPSW) {
        block->us[7] = caller.us[7];
    } else if (result != 6) {
        block->us[7] = 0;  // the script ended: a next step-wise call starts at its top
    }
    return result;
}

void SendCharacterTables() {
    static uint8_t toOem[256], toAnsi[256];
    for (int c = 0; c < 256; ++c) {
        char in[2] = {char(c), 0}, out[2] = {};
        AnsiToOem(in, out);
        toOem[c] = uint8_t(out[0]);
        OemToAnsi(in, out);
        toAnsi[c] = uint8_t(out[0]);
    }
    ParmStruct b{};
    b.ptr[0] = toOem;
    b.ptr[1] = toAnsi;
    b.ul[0] = b.ul[1] = 256;
    OnlineCmdUnknown(CmdSetAnsiOEMChars, &b);
}

}  // namespace

uint32_t OnlineCmdInit(ParmStruct *block) {
    const ParmStruct copy = *block;
    if (gOnline.storedVersion >= 0) {
        SetXMITVersion(gOnline.storedVersion);
    } else {
        gOnline.storedVersion = GetXMITVersion();
    }
    gCallbacks.cancelcom = 0;
    gOnline.RTDBName[0] = '\0';
    if (block->ptr[0] != nullptr) {
        std::snprintf(gOnline.RTDBName, sizeof gOnline.RTDBName, "%s",
                      static_cast<const char *>(block->ptr[0]));
    }
    uint32_t result = 0;
    // A step-wise continuation finds the line open from the call before.
    const bool continuing = gScript.SingleLine && gScript.SingleLineNr != 0 && ComIsActive();
    if (!continuing) {
        LinkOpen();
        gOnline.port = ComInit("line");
        LinkReset();
        const ComSettings &s = gComSettings;
        if (gOnline.port == 0 || !InitModem(s.port, s.baud, s.bits, s.parity, s.stopbits, s.irq, s.mode)) {
            result = 4;
        }
    }
    if (result == 0) {
        const uint16_t sr = AnalyzeScript(gComSettings.inScript, gOnline.port,
                                          static_cast<const char *>(block->ptr[3]), VariablesSize(block));
        gOnline.lineUp = ComIsActive() != 0;
        if (gCallbacks.cancelcom) {
            result = 7;
        } else if (sr != 0) {
            block->us[0] = sr;
            if (gScript.paused) {
                result = 6;
                block->us[7] = gScript.SingleLineNr;
                block->ptr[7] = gScript.ScriptLine;
            } else {
                result = 5;
            }
        } else {
            SetBlockSize(gOnline.port, 0);
            SetBlockSize(gOnline.port, gComSettings.blocksize);
            SetAnswerMode(1);
            const uint32_t savedVersion = block->ul[6];
            block->ul[6] = kLibraryVersion;
            result = OnlineCmdUnknown(CmdInit, block);
            block->ul[6] = savedVersion;
            if (result == 0 && block->us[0] != 0) result = 3;
        }
    }
    if (result != 0 && result != 6) {
        // The call-backs and the cancel flag are set aside while the
        // connection is taken down, so the caller sees why it failed.
        const CallbackHooks saved = gCallbacks;
        DisconnectWithCopy(&copy);
        gCallbacks = saved;
        return result;
    }
    if (result == 6) return result;

    ParmStruct v{};
    v.ul[0] = uint32_t(GetNewXMITVersion());
    if (OnlineCmdUnknown(CmdVersion, &v) == 0 && v.us[0] == 0) SetXMITVersion(GetNewXMITVersion());
    SendCharacterTables();
    return 0;
}

uint32_t OnlineCmdExit(ParmStruct *block) {
    gCallbacks.CallIsCanceled = nullptr;
    if (ComIsActive()) {
        gCallbacks.cancelcom = 0;
        gLink.breakcom = false;
        ResetPS(block);
        // The short time-outs hold for the CmdExit message too: a partner
        // that never answers (a failed connection script) costs seconds,
        // not ten times the long time-out.
        SetMinMaxTimeout(1, 1);
        if (SendCmdParams(gOnline.port, CmdExit, block)) {
            uint32_t op = 0;
            int result = 0;
            ReceiveReturnParams(gOnline.port, &op, block, &result);
        }
    }
    const int32_t cancel = gCallbacks.cancelcom;
    gCallbacks.cancelcom = 0;
    AnalyzeScript(gComSettings.outScript, gOnline.port, nullptr, 0);
    gCallbacks.cancelcom = cancel;
    SetBlockSize(gOnline.port, 0);
    ComExit(gOnline.port);
    gCallbacks.CallWriteString = nullptr;
    gCallbacks.CallFileTrans = nullptr;
    gLink.breakcom = true;
    gScript.SingleLine = false;
    gScript.SingleLineNr = 0;
    gScript.ScriptLine[0] = '\0';
    ForgetTransferFolders();
    ResetPS(block);
    gOnline.RTDBName[0] = '\0';
    return 0;
}

uint32_t OnlineCmdUnknown(uint32_t opcode, ParmStruct *block) {
    gCallbacks.cancelcom = 0;
    if (!SendCmdParams(gOnline.port, opcode, block)) {
        block->us[0] = XM_ConnectErr;
        return 4;
    }
    if (opcode == CmdDebug) {
        // The terminal half of the line test, the mirror image of the host's
        // (handshake flag 0 and 10 seconds' time-out while it runs).
        LineTest(gOnline.port, block->ul[0], kStationTerminal);
    }
    uint32_t op = 0;
    int result = 4;
    uint16_t hostResult = 0;
    ReceiveReturnParams(gOnline.port, &op, block, &result, &hostResult);
    // An operation the host cannot run answers 2 there; passed on, so it
    // does not look like a success here.
    if (result == 0 && hostResult == IllFunc) return IllFunc;
    return uint32_t(result);
}

void SetOnlineScripts(const char *inScript, const char *outScript) {
    if (inScript != nullptr) std::snprintf(gScriptNames.in, sizeof gScriptNames.in, "%s", inScript);
    if (outScript != nullptr) std::snprintf(gScriptNames.out, sizeof gScriptNames.out, "%s", outScript);
    gOnline.settingsRead = false;
}

int ExistConnect() {
    return gOnline.lineUp ? 1 : 0;
}

void ResetOnlineState() {
    gOnline = OnlineState{};
    gScript.SingleLine = false;
    gScript.SingleLineNr = 0;
}

uint32_t OnlineFkt(uint32_t opcode, ParmStruct *block) {
    if (block == nullptr) return IllFunc;
    const uint32_t op = opcode % 256;
    const ParmStruct copy = *block;
    if (!gOnline.connected && !IsOneOf(op, {1, 2, 39, 40, 41, 42, 43, 56, 57, 63})) return IllFunc;
    gCallbacks.cancelcom = 0;
    uint32_t result = 0;
    switch (op) {
        case CmdInit:
        case CmdXInit:
        case CmdInitPSW:
        case CmdXInitPSW:
            result = Connect(op, block);
            break;
        case CmdExit:
            DisconnectWithCopy(&copy);
            block->us[0] = 0;
            Forget();
            break;
        case CmdFileToHost:
            result = OnlineCmdFileToHost(block, gOnline.port, gOnline.RTDBName);
            break;
        case CmdFileFromHost:
            result = OnlineCmdFileFromHost(block, gOnline.port, gOnline.RTDBName);
            break;
        case CmdSetCancelFct:
        case CmdSetWriteFct:
        case CmdStdCancelFct:
        case CmdSetFileFct:
            if (op == CmdSetCancelFct)
                gCallbacks.CallIsCanceled = reinterpret_cast<RTCancelFunction>(block->ptr[0]);
            if (op == CmdSetWriteFct)
                gCallbacks.CallWriteString = reinterpret_cast<RTWriteStringFunction>(block->ptr[0]);
            if (op == CmdSetFileFct)
                gCallbacks.CallFileTrans = reinterpret_cast<RTFileTransFunction>(block->ptr[0]);
            if (op == CmdStdCancelFct && block->us[1] == 0) gCallbacks.CallIsCanceled = nullptr;
            if (op == CmdStdCancelFct && block->us[1] == 1) gCallbacks.CallIsCanceled = ESCPressed;
            block->us[0] = 0;
            gCallbacks.cancelcom = 0;
            gLink.breakcom = false;
            break;
        case CmdGetErrorStr4:
            if (block->ptr[0] == nullptr) {
                block->us[0] = RT_IllPara;
            } else {
                RTCmdStrCpy(static_cast<char *>(block->ptr[0]), block->us[0]);
                block->us[0] = 0;
            }
            break;
        case CmdVersion:
            // The host switches after its answer; so does the terminal, or the
            // two would no longer understand each other.
            result = OnlineCmdUnknown(op, block);
            if (result == 0 && block->us[0] == 0) SetXMITVersion(int(block->ul[0]));
            break;
        default:
            result = OnlineCmdUnknown(op, block);
            break;
    }
    if (gLink.breakcom && !IsOneOf(op, {1, 2, 39, 40, 42, 43, 56, 57, 63})) {
        // The host broke the connection ('%'): it is taken down here too.
        DisconnectWithCopy(&copy);
        gCallbacks.cancelcom = 0;
        gLink.breakcom = false;
        Forget();
        if (result == 0) result = 4;
    } else if (gCallbacks.cancelcom) {
        result = 7;
    }
    if (result == 0 && block->us[0] != 0) result = 3;
    return result;
}

}  // namespace rt
