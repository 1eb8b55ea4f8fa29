// protocol.h - the protocol log: trace lines of the library in the file
// PROTOCOL of the working directory.
//
// A process-wide mode word decides what is traced (bit 0x1 turns the log on;
// the other bits are tested by the modules that trace). The log file is
// opened in append mode on the first write, flushed after every write and
// kept open until the process ends. The log never reports errors: a failed
// open or write in ErrorStr only turns the log off.
#ifndef RT_PLATFORM_PROTOCOL_H
#define RT_PLATFORM_PROTOCOL_H

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "retrieval/retrieval.h"

namespace rt {

// Mode bits of protokollmode.
enum : uint32_t {
    PROT_ON = 0x1,          // log on
    PROT_DELETE = 0x2,      // delete the configured protocol file when the mode is set
    PROT_BLOCKS = 0x4,      // block send and receive trace
    PROT_BLOCKPROT = 0x8,   // block protocol trace
    PROT_SENDPARMS = 0x10,  // sending of command parameters
    PROT_RECVPARMS = 0x20,  // receiving of return parameters
    PROT_RTFUNC = 0x40,     // begin lines of every RTFunction call
    PROT_PARMDUMP = 0x80,   // parameter block dumps around every RTFunction call
    PROT_FILETRANS1 = 0x10000,
    PROT_FILETRANS2 = 0x20000,
    PROT_SERIAL = 0x80000,  // serial line trace
};

// The log's state, process-wide: set by InitProtokoll / SetProtokollMode,
// the stream opened on the first write and closed only by ShutdownProtokoll
// (or the end of the process).
struct ProtocolState {
    char pfname[256] = {0};      // configured protocol file name
    uint32_t protokollmode = 0;  // mode word
    bool protokoll = false;      // log on
    FILE *stream = nullptr;      // PROTOCOL, append mode
};
extern ProtocolState gProtocol;

// The name of the file the log is written to, in the working directory.
constexpr const char *kProtocolFile = "PROTOCOL";

// Stores `name` as the configured name, reads key LDEBUG of section OPTION of
// retrieve.ini (hexadecimal, default "0") and sets it as the mode.
void InitProtokoll(const char *name);
// Sets the mode word: bit 2 deletes the configured file, bit 1 turns the log
// on (with a "Start-Protokoll" time line when the configured file does not
// exist); otherwise the log is off.
void SetProtokollMode(uint32_t mode);

// "label: text" as one line, when the log is on (at most 255 characters;
// longer lines are cut).
void ErrorStr(const char *label, const char *text);
void ErrorInt(const char *label, int value);         // "%i"
void ErrorWord(const char *label, uint16_t value);   // "%hu"
void ErrorDWord(const char *label, uint32_t value);  // "%lu"
void ErrorByte(const char *label, unsigned value);   // "%02hx" of the low byte
void ErrorBool(const char *label, int value);        // "TRUE" / "FALSE"
// German weekday of the local time, then " %d.%m.%Y; %H:%M:%S.00".
void ErrorTime(const char *label, time_t t);
void ErrorThisTime(const char *label);

// Formats with printf rules and writes the text as it is (no line feed
// added) when the log is on and mask is 0 or shares a bit with the mode. At
// most 527 characters; longer texts are cut.
void ErrorFmt(uint32_t mask, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Dumps a parameter block: the title, the header "PTR\t\tWORD\t\tDWORd", one
// row per field index, an empty line.
void ProtokollPS(const char *title, const ParmStruct *block);

// Opens the log stream if needed (name and mode are not used: the log is
// always PROTOCOL in append mode) and hands it out; 1 when it is open.
int OpenProtocolFile(const char *name, const char *mode, FILE **out);
// Flushes the log stream and leaves it open.
void CloseProtocolFile();

// Closes the stream and resets the state to its start (log off, mode 0, no
// name); the next write opens PROTOCOL anew. For the end of a process and
// for tests.
void ShutdownProtokoll();

}  // namespace rt

#endif  // RT_PLATFORM_PROTOCOL_H
