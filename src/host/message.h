// message.h - remote call messages: a parameter block as a byte sequence.
//
// The terminal sends an operation number with the fields of its block that
// the operation needs (a command); the host runs the operation and sends
// back the fields it returns (an answer). One table says, for every
// remotely callable operation, which of the 24 fields travel which way and
// in what form. The bytes of a message travel through the link layer of the
// version in force (link.h); this layer sees nothing below it.
//
// Message layout: opcode (16-bit); for ptr[0] to ptr[7] a marker 'A' (no
// data) or 'B' and the data in the field's form; all eight us values; all
// eight ul values; the result (16-bit); 'C'. Integers are least significant
// byte first.
//
// Every receiver is bounded: the host lays a command into a receive buffer
// of fixed size and gives each output its own room; the terminal writes an
// answer into the caller's buffers only as much as the local operation would
// write into them. A count that does not fit ends the message as a failure;
// the rest of the message is read and dropped so the line stays in step.
#ifndef RT_HOST_MESSAGE_H
#define RT_HOST_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "retrieval/retrieval.h"

namespace rt {

// Flag bits of a field in the message table.
constexpr uint32_t kMsgIn = 0x1;        // travels with the command
constexpr uint32_t kMsgOut = 0x2;       // travels with the answer
constexpr uint32_t kMsgText = 0x100;    // zero-terminated text
constexpr uint32_t kMsgList16 = 0x200;  // 16-bit count, then that many 16-bit values
constexpr uint32_t kMsgTextList = 0x400;  // entries: text, zero byte, 32-bit value; empty text ends
constexpr uint32_t kMsgBytes = 0x800;   // byte buffer; its length is ul[i]
constexpr uint32_t kMsgList32 = 0x1000; // 32-bit count, then that many 32-bit values
constexpr uint32_t kMsgNoFill = 0x2000; // must not arrive filled
constexpr uint32_t kMsgForms = kMsgText | kMsgList16 | kMsgTextList | kMsgBytes | kMsgList32;

// The longest byte buffer a message carries.
constexpr uint32_t kMsgMaxBytes = 65504;

// One row of the message table.
struct MessageRow {
    uint32_t opcode;
    uint32_t ptr[8];
    uint32_t us[8];
    uint32_t ul[8];
};

// The rows in table order (without the end row); *count receives their number.
const MessageRow *MessageTable(size_t *count);
// The row of an operation, or null when it cannot be called remotely.
const MessageRow *FindMessageRow(uint32_t opcode);

// The most bytes the operation writes through pointer field `field` (0 to
// 7), judged from the block as its caller filled it, the terminating bytes
// included: what the local operation writes into a caller's buffer. Both
// sides bound what they receive by it.
uint64_t OutputLimit(uint32_t opcode, int field, const ParmStruct *block);

// Receive buffer of the host: room for the inputs of any command (eight
// texts or buffers of the largest size) plus the answer room. Outputs whose
// size depends on the block (entry lists of a range) get room from the rest.
constexpr uint32_t kHostInputRoom = 8 * (65536 + 8);
constexpr uint32_t kHostAnswerRoom = 4u << 20;
constexpr uint32_t kHostBufferSize = kHostInputRoom + kHostAnswerRoom;
// The receive buffer the host needs now: kHostBufferSize, or more while an
// open database's documents need larger output rooms.
uint32_t HostBufferSize();

// Why a receive failed; the host uses it to choose its answer.
enum class MsgFailure {
    None,
    Line,       // the link layer failed: no message, or not all of it
    Format,     // a marker, form or end byte that does not belong there
    NoRoom,     // a count or length that does not fit the buffer it goes to
    UnknownOp,  // the operation is not in the message table
    NoMem,      // no memory for the message
};

// The bytes of a message for `opcode` with the fields of `direction`
// (kMsgIn: command, kMsgOut: answer) and the result value. False when the
// operation is not in the table or a field cannot be sent (a buffer over
// 65,504 bytes, a text over 65,535 characters, a pointer without a form).
bool EncodeMessage(uint32_t opcode, const ParmStruct *block, uint32_t direction, uint16_t result,
                   std::vector<uint8_t> *out);

// Terminal side. Sends the command message; 1 when the link layer took all of it.
int SendCmdParams(uint32_t port, uint32_t opcode, const ParmStruct *block);
// Receives an answer into the caller's block and buffers; 1 or 0. *result
// becomes 0 when received, 4 on a line or format failure, 3 when memory ran
// short (us[0] is then XM_NoMem), 2 when the answer names an operation not in
// the table. *hostResult (when given) receives the result value the host
// sent: the service result of the operation on the host.
int ReceiveReturnParams(uint32_t port, uint32_t *opcode, ParmStruct *block, int *result,
                        uint16_t *hostResult = nullptr);

// Terminal side: an answer to `opcode` may still arrive late (the host's
// final answer of a file transfer, which the terminal does not wait for).
// The next ReceiveReturnParams reads and drops one such message when it
// comes before the answer it waits for.
void ExpectLateAnswer(uint32_t opcode);

// Host side. The caller puts a receive buffer of `bufferSize` bytes into
// ptr[0]; the command's texts, lists and buffers are laid out in it, and
// every output field gets its own room there, large enough for what the
// operation writes. 1 when a whole command arrived; *failure says why not.
int ReceiveCmdParams(uint32_t port, uint32_t *opcode, ParmStruct *block, uint32_t bufferSize = kHostBufferSize,
                     MsgFailure *failure = nullptr);
// Sends the answer message with the given result value; 1 or 0.
int SendReturnParams(uint32_t port, uint32_t opcode, const ParmStruct *block, uint16_t result);

// A source of message bytes: the link layer of the version in force, or
// bytes in memory (tests). Get returns false when no byte is left.
class MessageSource {
public:
    virtual ~MessageSource() = default;
    virtual bool Get(uint8_t *c) = 0;
    // The next n bytes into dst (null: dropped); false when fewer are left.
    virtual bool GetN(uint8_t *dst, uint64_t n);
    // Reads and drops the rest of the message; true when its end was reached.
    virtual bool Drain() = 0;
    // True when the message's bytes are all used (its end arrived).
    virtual bool AtEnd() = 0;
};

// The decoders behind the receive functions, over any source. Results as
// above; `bufferSize` bytes at block->ptr[0] for the host. An answer whose
// operation is neither `expected` (the command sent) nor `alsoExpected` is a
// format failure before any field is written; kAnyOpcode takes any
// operation of the table.
constexpr uint32_t kAnyOpcode = 0xFFFFFFFFu;
int DecodeAnswer(MessageSource *source, uint32_t *opcode, ParmStruct *block, int *result, uint16_t *hostResult,
                 MsgFailure *failure, uint32_t expected = kAnyOpcode,
                 uint32_t alsoExpected = kAnyOpcode);
int DecodeCommand(MessageSource *source, uint32_t *opcode, ParmStruct *block, uint32_t bufferSize,
                  MsgFailure *failure);

// Bytes in memory as a message source.
class MemorySource : public MessageSource {
public:
    explicit MemorySource(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    bool Get(uint8_t *c) override;
    bool Drain() override;
    bool AtEnd() override { return pos_ >= bytes_.size(); }

private:
    const std::vector<uint8_t> &bytes_;
    size_t pos_ = 0;
};

}  // namespace rt

#endif  // RT_HOST_MESSAGE_H
