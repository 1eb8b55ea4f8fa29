// link.h - the link layer: carries bytes over the character line in one of
// three protocol versions.
//
// Versions 257 and 258 escape the bytes the line must not see (backslash and
// two digits: '0'+half in 257, lower-case hexadecimal in 258) and send them
// in blocks of at most 2037 data characters with length, sum and end mark,
// each answered '#' (good), '$' (send again) or '&' (given up), up to ten
// attempts. Blocks are filled to the last character, so an escape may
// straddle two blocks. Version 256 sends framed blocks of two-character converted data
// with a five-digit sum and length, answered '#' or '$'.
//
// Both sides speak the same rules: every byte value survives every version;
// the tenth bad block is answered '&' alone (not '$' and '&'), and a sender
// that reads '&' gives up without answering; an '&' from the partner always
// sets cancelcom, a '%' also breakcom. Every wait ends: characters that do
// not belong to a block never extend a wait, and a block that overruns its
// room is bad at once.
#ifndef RT_HOST_LINK_H
#define RT_HOST_LINK_H

#include <cstddef>
#include <cstdint>

namespace rt {

// Protocol characters.
constexpr uint8_t kBlockStart = '!';
constexpr uint8_t kBlockEnd = '"';
constexpr uint8_t kAnswerGood = '#';
constexpr uint8_t kAnswerAgain = '$';
constexpr uint8_t kBreak = '%';
constexpr uint8_t kCancel = '&';

constexpr int kVersion256 = 256;
constexpr int kVersion257 = 257;
constexpr int kVersion258 = 258;

// Sizes of a version 257/258 block.
constexpr size_t kBlockHeader = 9;     // '!', four length digits, four sum digits
constexpr size_t kBlockMaxData = 2037; // data characters
constexpr size_t kBlockMaxChars = 2048;
constexpr int kAttempts = 10;

// Link state, process-wide. The version in force persists until changed;
// the time-outs keep what the scripts or callers set; breakcom is cleared
// when a connection opens and set when one closes or the partner sent '%'.
struct LinkState {
    int version = kVersion256;
    bool breakcom = true;
    uint32_t thistimeout = 3;  // version 256: one character read
    uint32_t minTimeout = 5;   // version 256: between the characters of a block
    uint32_t maxTimeout = 15;  // version 256: before a block and for its answer
    int answerMode = 1;        // 1 answer at once, else hold the answer back
    bool mustanswer = false;
    uint32_t blocksize = 0;    // version 256 line-break mode: CR LF after so many characters
    bool blockmode = false;
    uint32_t blockcount = 0;
    uint8_t escape[256] = {};  // 1: byte is escaped in versions 257/258
    long mode = -1;            // key MODE of section HOST; -1: not read yet
};
extern LinkState gLink;

int SetXMITVersion(int version);  // returns the previous version
int GetXMITVersion();
int GetNewXMITVersion();
void QVSetTimeout(uint32_t seconds);
void SetMinMaxTimeout(uint32_t minSeconds, uint32_t maxSeconds);
void SetAnswerMode(int mode);
int SetBlockSize(uint32_t port, uint32_t size);
int ResetBlock(uint32_t port, int n);
// A byte value is escaped in versions 257/258 when its entry is 1. The bytes
// that carry the framing (CR, LF, '!' to '&', backslash) stay escaped.
void SetConvertTable(const uint8_t table[256]);
// Makes the next block send read key MODE of section HOST again and empties
// the send and receive blocks and the version-256 send buffer.
void LinkReset();
// Clears breakcom: a connection is open.
void LinkOpen();

// Versions 257 and 258.
int QVSendChar(uint32_t port, uint8_t c, int last);
int QVReceiveChar(uint32_t port, uint8_t *c);
// The same for n bytes: as n QVSendChar calls (`last` with the final one),
// and up to n QVReceiveChar calls (out may be null: the bytes are dropped;
// returns how many arrived).
int QVSendBytes(uint32_t port, const uint8_t *data, size_t n, int last);
size_t QVReceiveBytes(uint32_t port, uint8_t *out, size_t n);
// Starts a new message: the rest of an earlier received block is dropped.
void QVStartReceive();
// True when the received message ended (its last block is used up).
bool QVMessageEnded();
// Receives and drops the rest of the current message, at most maxBlocks
// blocks. 1 when its last block arrived.
int QVDrainMessage(uint32_t port, uint32_t maxBlocks);

// Version 256.
bool IsXChar(uint8_t c);
// Converted length of data, or 0 for an empty input or a result of 65520 or more.
uint32_t convertlen(uint32_t length, const uint8_t *data);
// Converts length bytes of data into converted (at least 2 * length bytes);
// *outLength receives the converted length, 0 when convertlen refuses.
void hostconvert(uint32_t length, const uint8_t *data, uint8_t *converted, uint32_t *outLength);
// Undoes hostconvert in place; false when a prefix character is the last byte.
bool deconvert(uint32_t *length, uint8_t *data);
uint16_t CheckSum(const uint8_t *data, uint32_t length);
int SendData(uint32_t port, uint8_t c);
int ReceiveData(uint32_t port, uint8_t *c);
// One byte of a message: collected in the send buffer (type byte 'A' or 'B'
// first) and sent as a framed block when the buffer is full or `last` is set.
int SendChar(uint32_t port, uint8_t c, int last);
// The same for n bytes, `last` with the final one.
int SendChars(uint32_t port, const uint8_t *data, size_t n, int last);
int SendDatas(uint32_t port, const uint8_t *data, uint32_t length, int convert);
// Receives one framed block into *data (malloc'd; free with std::free) of
// *length bytes after deconversion; *more is 1 when its type byte is 'A'.
int ReceiveDatas(uint32_t port, uint8_t **data, uint32_t *length, int *more);

// The version in force: one byte of a message.
int LinkSendByte(uint32_t port, uint8_t c, int last);
// The version in force: n bytes of a message, `last` with the final one.
int LinkSendBytes(uint32_t port, const uint8_t *data, size_t n, int last);

}  // namespace rt

#endif  // RT_HOST_LINK_H
