// line.h - the character line: the bottom layer of host communication.
//
// The line is the process's own standard input (read side) and standard
// output (write side), whatever they are: a tty or pty, a pipe, a socket.
// While the line is open both descriptors are in raw, non-blocking mode; the
// settings found at opening are put back when the line is closed and at
// process exit. Every read and write waits at most the line time-out.
//
// Time: every duration of host communication is counted in "line seconds".
// A line second is 1000 ms unless SetLineSecond makes it shorter, which tests
// and benchmarks do so that time-outs run at their smallest settings.
//
// Also here: the connection settings of the HOST section, the station type,
// and the traffic trace of the protocol log (mode bit 0x80000).
#ifndef RT_HOST_LINE_H
#define RT_HOST_LINE_H

#include <cstdint>

namespace rt {

// Station types: the terminal calls the online service, the host serves it.
constexpr int kStationTerminal = 0;
constexpr int kStationHost = 2;

// The port handle ComInit returns; every call passes it back unchanged.
constexpr uint32_t kPortHandle = 1;

// Opens the line on descriptors 0 and 1 (the name is not used) and returns
// the port handle. Opening an open line changes nothing.
uint32_t ComInit(const char *name);
// Closes the line: the saved terminal settings and descriptor flags are put
// back. The descriptors stay open, so a later ComInit has a line again.
void ComExit(uint32_t port);
int ComIsActive();
// 1 when a character can be read at once.
int ComIsChar(uint32_t port);
// The next character (0 to 255), or -1 when none arrived within the time-out.
int ComGetC(uint32_t port);
// Sends one character; returns it, or -1 when the line did not take it.
int ComPutC(uint32_t port, int c);
// Sends up to n characters as n ComPutC calls would: each is taken into the
// output buffer, which goes out when full (waiting at most the time-out).
// Returns how many were taken; fewer than n when the line did not take one.
int32_t ComPutBytes(uint32_t port, const uint8_t *bytes, int32_t n);
// The characters waiting to be read, without taking them: waits like
// ComGetC, then *data points at them and the count is returned (0 when none
// arrived within the time-out). ComSkip takes the first n of them.
int32_t ComPeek(uint32_t port, const uint8_t **data);
void ComSkip(uint32_t port, int32_t n);
// Sends what single characters left in the output buffer (reads do it
// first anyway); 1 when all went out within the time-out.
int ComFlush(uint32_t port);
// Up to `length` bytes; the number read, 0 on time-out or end of input.
int32_t ComRead(uint32_t port, uint8_t *buffer, int32_t length);
// Up to `length` bytes; the number written, 0 on time-out.
int32_t ComWrite(uint32_t port, const uint8_t *buffer, int32_t length);
// Sets the time-out in line seconds and returns the previous one.
uint32_t ComSetTO(uint32_t port, uint32_t seconds);
// Stores the handshake flag (it has no effect) and returns the previous one.
uint32_t ComSetHS(uint32_t port, uint32_t flag);
// Writes a zero-terminated text with one ComWrite; returns its result.
int32_t ComPutS(const char *text, uint32_t port);

// While on, the traffic trace shows every byte written as '*' (a script
// sends a password); reads are traced as usual.
void ComSetSecret(bool on);

// True while the line is open and reads from descriptor fd.
bool ComReadsFrom(int fd);

// Reads and drops every character waiting on the line (at most a bounded
// amount, so a chattering partner cannot hold the caller).
void ComDrain(uint32_t port);
// True once the partner hung up (end of input on descriptor 0), or once the
// read deadline passed; every later read fails at once.
bool ComHungUp();
// A moment (LineNowMs) after which no read waits any more and the line
// counts as hung up, so that every wait above ends; -1 removes it. Writes
// are not affected. A server sets it to bound what a partner can hold.
void ComSetReadDeadline(int64_t atMs);
// True when the read deadline has passed (not a hang-up of the partner).
bool ComReadDeadlinePassed();
// Waits until a character can be read, the partner hangs up, or `ms`
// milliseconds passed (negative: no limit). True when a character waits.
bool ComWaitInput(int64_t ms);

// Length of one line second in milliseconds (1 to 1000; default 1000).
void SetLineSecond(uint32_t ms);
uint32_t LineSecond();
// Milliseconds of a monotonic clock, for deadlines.
int64_t LineNowMs();

// Connection settings of section HOST, kept for the layers above.
struct ComSettings {
    int port = 1;
    long baud = 9600;
    int bits = 8;
    char parity = 'N';
    int stopbits = 1;
    int irq = 0;
    unsigned long mode = 0;
    uint32_t blocksize = 78;    // line-break mode of version 256; always 78
    uint32_t buffersize = 1024; // version-256 send buffer
    char inScript[256] = "rtini.scr";
    char outScript[256] = "rtexit.scr";
};
extern ComSettings gComSettings;

void SetComParameter(int port, long baud, int bits, char parity, int stopbits, int irq, unsigned long mode,
                     uint32_t blocksize, uint32_t buffersize, const char *inScript, const char *outScript);
// The modem is prepared by the connection script: returns 1, changes nothing.
int InitModem(int port, long baud, int bits, char parity, int stopbits, int irq, unsigned long mode);
// Sets the station type (0 terminal, 2 host) and returns it.
int SetStationType(int type);
int GetStationType();

// Descriptors the next ComInit takes as the line (0 and 1 unless changed).
// Only for tests that drive one side of the line from the same process.
void ComUseDescriptors(int in, int out);

}  // namespace rt

#endif  // RT_HOST_LINE_H
