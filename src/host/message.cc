// message.cc - encoding and decoding of remote call messages, and the four
// message functions of both sides over the link layer.
//
// A message is first encoded into memory and then handed to the link layer
// byte by byte; a received message is decoded straight from the link layer
// (versions 257 and 258) or from its collected blocks (version 256). The
// decoder checks every count against the room it goes to before it writes.
#include "host/message.h"

#include <algorithm>
#include <cstring>

#include "host/link.h"
#include "platform/protocol.h"

namespace rt {

namespace {

// Caps that keep a chattering or hostile partner from holding the receiver:
// no message of this protocol comes near them.
constexpr size_t kMaxMessageBytes = 16u << 20;
constexpr uint32_t kMaxDrainBlocks = 8300;   // 16 MiB of version 257/258 blocks
constexpr uint32_t kMaxBlocks256 = 65536;    // version-256 blocks of one message
constexpr uint64_t kMaxList32 = 1u << 22;    // values of a 32-bit list a sender walks
constexpr size_t kRoomGuard = 8;             // zero bytes after every output room on the host

bool Logging(uint32_t bit) { return gProtocol.protokoll && (gProtocol.protokollmode & bit); }

void Put16(std::vector<uint8_t> *out, uint16_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t Load16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// One pointer field's data in its form; false when it cannot be sent.
bool EncodeField(uint32_t form, const uint8_t *p, uint32_t length, std::vector<uint8_t> *out) {
    switch (form) {
        case kMsgText: {
            const size_t n = strnlen(reinterpret_cast<const char *>(p), 65536);
            if (n > 65535) return false;
            Put16(out, uint16_t(n));
            out->insert(out->end(), p, p + n);
            return true;
        }
        case kMsgBytes:
            if (length > kMsgMaxBytes) return false;
            Put16(out, uint16_t(length));
            out->insert(out->end(), p, p + length);
            return true;
        case kMsgList16: {
            const uint16_t n = Load16(p);
            Put16(out, n);
            for (uint32_t i = 1; i <= n; ++i) Put16(out, Load16(p + 2 * i));
            return true;
        }
        case kMsgList32: {
            const uint32_t n = Load32(p);
            if (n > kMaxList32) return false;
            Put32(out, n);
            for (uint64_t i = 1; i <= n; ++i) Put32(out, Load32(p + 4 * i));
            return true;
        }
        case kMsgTextList: {
            size_t total = 0;
            for (;;) {
                const size_t n = strnlen(reinterpret_cast<const char *>(p), 65536);
                if (n > 65535 || total > kMaxMessageBytes) return false;
                Put16(out, uint16_t(n));
                if (n == 0) return true;
                out->insert(out->end(), p, p + n);
                Put32(out, Load32(p + n + 1));
                p += n + 5;
                total += n + 5;
            }
        }
        default:
            return false;
    }
}

// Reads the fields of a message from a source into a block.
class Decoder {
public:
    Decoder(MessageSource *source, ParmStruct *block, bool host, uint32_t bufferSize,
            uint32_t expected = kAnyOpcode, uint32_t alsoExpected = kAnyOpcode)
        : src_(source), b_(block), host_(host), expected_(expected), also_(alsoExpected) {
        if (host_) {
            buf_ = static_cast<uint8_t *>(block->ptr[0]);
            size_ = buf_ != nullptr ? bufferSize : 0;
        }
    }

    MsgFailure Run(uint32_t *opcode, uint16_t *carried);

private:
    bool U8(uint8_t *c) {
        if (src_->Get(c)) return true;
        fail_ = MsgFailure::Line;
        return false;
    }
    bool U16(uint16_t *v) {
        uint8_t lo, hi;
        if (!U8(&lo) || !U8(&hi)) return false;
        *v = uint16_t(lo | hi << 8);
        return true;
    }
    bool U32(uint32_t *v) {
        uint32_t r = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t c;
            if (!U8(&c)) return false;
            r |= uint32_t(c) << (8 * i);
        }
        *v = r;
        return true;
    }
    bool Read(uint8_t *dst, uint64_t n) {
        if (src_->GetN(dst, n)) return true;
        fail_ = MsgFailure::Line;
        return false;
    }
    bool NoRoom() {
        fail_ = MsgFailure::NoRoom;
        return false;
    }
    // Room for `n` more bytes at the write place of this field.
    bool Fits(uint64_t n) { return used_ + n <= limit_; }
    bool Field(int i, uint32_t flags, bool travels);
    bool PlaceOutputs(const MessageRow &row);

    MessageSource *src_;
    ParmStruct *b_;
    bool host_;
    uint8_t *buf_ = nullptr;  // host receive buffer
    uint64_t size_ = 0;
    uint64_t pos_ = 0;        // next free byte of the host buffer
    uint8_t *dst_ = nullptr;  // where the current field is written (null: dropped)
    uint64_t used_ = 0, limit_ = 0;
    uint32_t expected_ = kAnyOpcode, also_ = kAnyOpcode;
    uint64_t inputLength_[8] = {};  // host: bytes each input field took
    uint32_t opcode_ = 0;
    MsgFailure fail_ = MsgFailure::None;
};

bool Decoder::Field(int i, uint32_t flags, bool travels) {
    const uint32_t form = flags & kMsgForms;
    if (host_) {
        pos_ = (pos_ + 7) & ~uint64_t(7);
        b_->ptr[i] = travels && pos_ < size_ ? buf_ + pos_ : nullptr;
    }
    uint8_t marker;
    if (!U8(&marker)) return false;
    if (marker == 'A') {
        if (travels) b_->ptr[i] = nullptr;
        return true;
    }
    if (marker != 'B' || (flags & kMsgNoFill) || form == 0) {
        fail_ = MsgFailure::Format;
        return false;
    }
    if (travels && host_ && buf_ == nullptr) return NoRoom();
    // Where the data go and how much fits there.
    dst_ = nullptr;
    used_ = 0;
    limit_ = 0;
    if (travels && host_) {
        dst_ = buf_ + pos_;
        limit_ = size_ > pos_ ? size_ - pos_ : 0;
    } else if (travels && b_->ptr[i] != nullptr) {
        dst_ = static_cast<uint8_t *>(b_->ptr[i]);
        limit_ = OutputLimit(opcode_, i, b_);
    }
    uint8_t *const start = dst_;
    switch (form) {
        case kMsgList16: {
            uint16_t n;
            if (!U16(&n)) return false;
            if (dst_ != nullptr && !Fits(2 + 2 * uint64_t(n))) return NoRoom();
            if (dst_ != nullptr) std::memcpy(dst_, &n, 2);
            for (uint32_t k = 1; k <= n; ++k) {
                uint16_t v;
                if (!U16(&v)) return false;
                if (dst_ != nullptr) std::memcpy(dst_ + 2 * k, &v, 2);
            }
            used_ = 2 + 2 * uint64_t(n);
            break;
        }
        case kMsgList32: {
            uint32_t n;
            if (!U32(&n)) return false;
            if (dst_ != nullptr && !Fits(4 + 4 * uint64_t(n))) return NoRoom();
            if (dst_ == nullptr && n > kMaxMessageBytes / 4) return NoRoom();
            if (dst_ != nullptr) std::memcpy(dst_, &n, 4);
            for (uint64_t k = 1; k <= n; ++k) {
                uint32_t v;
                if (!U32(&v)) return false;
                if (dst_ != nullptr) std::memcpy(dst_ + 4 * k, &v, 4);
            }
            used_ = 4 + 4 * uint64_t(n);
            break;
        }
        case kMsgTextList: {
            for (;;) {
                uint16_t n;
                if (!U16(&n)) return false;
                if (n == 0) {
                    if (dst_ != nullptr && !Fits(1)) return NoRoom();
                    if (dst_ != nullptr) dst_[used_] = 0;
                    used_ += 1;
                    break;
                }
                // The entry and the end mark after it must fit.
                if (dst_ != nullptr && !Fits(uint64_t(n) + 5 + 1)) return NoRoom();
                if (!Read(dst_ != nullptr ? dst_ + used_ : nullptr, n)) return false;
                uint32_t v;
                if (!U32(&v)) return false;
                if (dst_ != nullptr) {
                    dst_[used_ + n] = 0;
                    std::memcpy(dst_ + used_ + n + 1, &v, 4);
                }
                used_ += uint64_t(n) + 5;
                if (used_ > kMaxMessageBytes) return NoRoom();
            }
            break;
        }
        default: {  // text, byte buffer, or a field that does not travel
            uint16_t n;
            if (!U16(&n)) return false;
            const bool text = form == kMsgText;
            const uint64_t need = text || host_ ? uint64_t(n) + 1 : n;
            if (dst_ != nullptr && !Fits(need)) return NoRoom();
            if (!Read(dst_, n)) return false;
            // Only a text gets its terminating zero (and the host's receive
            // buffer one after every field); a byte buffer of the terminal
            // gets its n bytes, nothing after them.
            if (dst_ != nullptr && need > n) dst_[n] = 0;
            used_ = need;
            break;
        }
    }
    if (host_ && start != nullptr) {
        inputLength_[i] = used_;
        pos_ += used_;
    }
    return true;
}

// Host: every output field gets its own room after the inputs, as large as
// the operation writes there, followed by zero bytes. An output that also
// came in is copied into its room.
bool Decoder::PlaceOutputs(const MessageRow &row) {
    for (int i = 0; i < 8; ++i) {
        const uint32_t flags = row.ptr[i];
        if (!(flags & kMsgOut)) continue;
        uint64_t need = OutputLimit(row.opcode, i, b_);
        // A byte buffer is sent by its length field, which the operation may
        // leave as the terminal gave it: room for the largest that travels.
        if (flags & kMsgBytes) need = std::max<uint64_t>(need, kMsgMaxBytes + 1);
        need = std::max(need, inputLength_[i]);
        pos_ = (pos_ + 7) & ~uint64_t(7);
        if (pos_ > size_ || size_ - pos_ < need + kRoomGuard) return NoRoom();
        uint8_t *room = buf_ + pos_;
        if ((flags & kMsgIn) && b_->ptr[i] != nullptr) {
            std::memmove(room, b_->ptr[i], inputLength_[i]);
            std::memset(room + inputLength_[i], 0, need + kRoomGuard - inputLength_[i]);
        } else {
            std::memset(room, 0, std::min<uint64_t>(need, 64));
            std::memset(room + need, 0, kRoomGuard);
        }
        b_->ptr[i] = room;
        pos_ += need + kRoomGuard;
    }
    return true;
}

MsgFailure Decoder::Run(uint32_t *opcode, uint16_t *carried) {
    uint16_t op;
    if (!U16(&op)) return fail_;
    opcode_ = op;
    if (opcode != nullptr) *opcode = op;
    const MessageRow *row = FindMessageRow(op);
    if (row == nullptr) return MsgFailure::UnknownOp;
    // An answer is read into the buffers the caller gave for the command it
    // sent; an answer for another operation would be laid out by another
    // row into buffers not made for it.
    if (expected_ != kAnyOpcode && op != expected_ && op != also_) return MsgFailure::Format;
    const uint32_t dir = host_ ? kMsgIn : kMsgOut;
    for (int i = 0; i < 8; ++i) {
        if (!Field(i, row->ptr[i], (row->ptr[i] & dir) != 0)) return fail_;
    }
    for (int i = 0; i < 8; ++i) {
        uint16_t v;
        if (!U16(&v)) return fail_;
        if (row->us[i] & dir) b_->us[i] = v;
    }
    for (int i = 0; i < 8; ++i) {
        uint32_t v;
        if (!U32(&v)) return fail_;
        if (row->ul[i] & dir) b_->ul[i] = v;
    }
    uint16_t result;
    uint8_t last;
    if (!U16(&result) || !U8(&last)) return fail_;
    if (last != 'C' || !src_->AtEnd()) return MsgFailure::Format;
    if (carried != nullptr) *carried = result;
    if (host_ && !PlaceOutputs(*row)) return fail_;
    return MsgFailure::None;
}

// The link layer of the version in force as a message source. Version 256
// collects the framed blocks of the message first ('A': more follow); the
// type byte of each block is not part of the message.
class LinkSource : public MessageSource {
public:
    explicit LinkSource(uint32_t port) : port_(port), v256_(GetXMITVersion() == kVersion256) {
        if (!v256_) QVStartReceive();
    }
    bool Get(uint8_t *c) override {
        if (!v256_) return QVReceiveChar(port_, c) != 0;
        if (!collected_) Collect();
        if (pos_ >= data_.size()) return false;
        *c = data_[pos_++];
        return true;
    }
    bool GetN(uint8_t *dst, uint64_t n) override {
        if (!v256_) return QVReceiveBytes(port_, dst, size_t(n)) == n;
        if (!collected_) Collect();
        if (data_.size() - pos_ < n) return false;
        if (dst != nullptr) std::memcpy(dst, data_.data() + pos_, size_t(n));
        pos_ += size_t(n);
        return true;
    }
    bool Drain() override {
        if (!v256_) return QVDrainMessage(port_, kMaxDrainBlocks) != 0;
        if (!collected_) Collect();
        pos_ = data_.size();
        return complete_;
    }
    bool AtEnd() override {
        if (!v256_) return QVMessageEnded();
        return collected_ && complete_ && pos_ >= data_.size();
    }

private:
    void Collect() {
        collected_ = true;
        for (uint32_t blocks = 0; blocks < kMaxBlocks256; ++blocks) {
            uint8_t *block = nullptr;
            uint32_t length = 0;
            int more = 0;
            if (!ReceiveDatas(port_, &block, &length, &more)) return;
            if (data_.size() + length > kMaxMessageBytes) {
                std::free(block);
                return;
            }
            if (length > 1) data_.insert(data_.end(), block + 1, block + length);
            std::free(block);
            if (!more) {
                complete_ = true;
                return;
            }
        }
    }

    uint32_t port_;
    bool v256_;
    bool collected_ = false, complete_ = false;
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

int SendMessage(uint32_t port, uint32_t opcode, const ParmStruct *block, uint32_t direction, uint16_t result) {
    static std::vector<uint8_t> bytes;
    int err = 0;
    if (!EncodeMessage(opcode, block, direction, result, &bytes)) err = 1;
    if (err == 0 && !LinkSendBytes(port, bytes.data(), bytes.size(), 1)) err = 2;
    if (bytes.capacity() > (1u << 20)) std::vector<uint8_t>().swap(bytes);
    if (Logging(PROT_SENDPARMS)) {
        ErrorInt("SendParamsX", err);
        ErrorInt("SendParamsX", err == 0);
    }
    return err == 0 ? 1 : 0;
}

int ResultOf(MsgFailure f) {
    switch (f) {
        case MsgFailure::None: return 0;
        case MsgFailure::UnknownOp: return 2;
        case MsgFailure::NoMem: return 3;
        default: return 4;
    }
}

// After a failure inside a message whose bytes still come, the rest is read
// and dropped so the next message starts in step.
void DrainAfter(MsgFailure f, MessageSource *source) {
    if (f == MsgFailure::Format || f == MsgFailure::NoRoom || f == MsgFailure::UnknownOp) source->Drain();
}

void LogReceive(MsgFailure f) {
    if (!Logging(PROT_RECVPARMS)) return;
    ErrorInt("ReceiveParamsX", int(f));
    ErrorInt("ReceiveParamsX", f == MsgFailure::None);
}

}  // namespace

bool MemorySource::Get(uint8_t *c) {
    if (pos_ >= bytes_.size()) return false;
    *c = bytes_[pos_++];
    return true;
}
bool MessageSource::GetN(uint8_t *dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t c;
        if (!Get(&c)) return false;
        if (dst != nullptr) dst[i] = c;
    }
    return true;
}

bool MemorySource::Drain() {
    pos_ = bytes_.size();
    return true;
}

bool EncodeMessage(uint32_t opcode, const ParmStruct *block, uint32_t direction, uint16_t result,
                   std::vector<uint8_t> *out) {
    out->clear();
    const MessageRow *row = FindMessageRow(opcode);
    if (row == nullptr || block == nullptr) return false;
    Put16(out, uint16_t(opcode));
    for (int i = 0; i < 8; ++i) {
        const uint32_t flags = row->ptr[i];
        if (!(flags & direction) || block->ptr[i] == nullptr) {
            out->push_back('A');
            continue;
        }
        out->push_back('B');
        if (!EncodeField(flags & kMsgForms, static_cast<const uint8_t *>(block->ptr[i]), block->ul[i], out)) {
            return false;
        }
    }
    for (uint16_t v : block->us) Put16(out, v);
    for (uint32_t v : block->ul) Put32(out, v);
    Put16(out, result);
    out->push_back('C');
    return true;
}

int DecodeAnswer(MessageSource *source, uint32_t *opcode, ParmStruct *block, int *result, uint16_t *hostResult,
                 MsgFailure *failure, uint32_t expected, uint32_t alsoExpected) {
    const uint16_t saved = block->us[0];
    block->us[0] = XM_ConnectErr;
    if (result != nullptr) *result = 4;
    Decoder d(source, block, false, 0, expected, alsoExpected);
    uint32_t op = 0;
    const MsgFailure f = d.Run(&op, hostResult);
    if (opcode != nullptr) *opcode = op;
    if (f == MsgFailure::None && !(FindMessageRow(op)->us[0] & kMsgOut)) block->us[0] = saved;
    if (f == MsgFailure::NoMem) block->us[0] = XM_NoMem;
    if (failure != nullptr) *failure = f;
    if (result != nullptr) *result = ResultOf(f);
    return f == MsgFailure::None ? 1 : 0;
}

int DecodeCommand(MessageSource *source, uint32_t *opcode, ParmStruct *block, uint32_t bufferSize,
                  MsgFailure *failure) {
    const uint16_t saved = block->us[0];
    block->us[0] = XM_ConnectErr;
    Decoder d(source, block, true, bufferSize);
    uint32_t op = 0;
    const MsgFailure f = d.Run(&op, nullptr);
    if (opcode != nullptr) *opcode = op;
    if (f == MsgFailure::None && !(FindMessageRow(op)->us[0] & kMsgIn)) block->us[0] = saved;
    if (failure != nullptr) *failure = f;
    return f == MsgFailure::None ? 1 : 0;
}

// The answers the terminal takes: the operation of the last command sent,
// and while a file's pieces travel (CmdSendBlocks) the file operation too,
// whose final answer ends the transfer in place of a piece's answer.
static uint32_t gAwaitedAnswer = kAnyOpcode;
static uint32_t gAwaitedFileOp = kAnyOpcode;
static uint32_t gLateAnswer = kAnyOpcode;  // an answer that may still come before the awaited one

int SendCmdParams(uint32_t port, uint32_t opcode, const ParmStruct *block) {
    if (opcode != CmdSendBlocks) gAwaitedFileOp = opcode == CmdFileToHost || opcode == CmdFileFromHost ? opcode : kAnyOpcode;
    gAwaitedAnswer = opcode;
    return SendMessage(port, opcode, block, kMsgIn, 0);
}

int SendReturnParams(uint32_t port, uint32_t opcode, const ParmStruct *block, uint16_t result) {
    return SendMessage(port, opcode, block, kMsgOut, result);
}

void ExpectLateAnswer(uint32_t opcode) { gLateAnswer = opcode; }

int ReceiveReturnParams(uint32_t port, uint32_t *opcode, ParmStruct *block, int *result, uint16_t *hostResult) {
    const uint32_t also = gAwaitedAnswer == CmdSendBlocks ? gAwaitedFileOp : gAwaitedAnswer;
    for (;;) {
        LinkSource source(port);
        MsgFailure f = MsgFailure::None;
        uint32_t op = 0;
        const int ok = DecodeAnswer(&source, &op, block, result, hostResult, &f, gAwaitedAnswer, also);
        if (opcode != nullptr) *opcode = op;
        DrainAfter(f, &source);
        LogReceive(f);
        // A late answer of an earlier exchange is dropped (once); the
        // answer waited for comes after it.
        const uint32_t late = gLateAnswer;
        gLateAnswer = kAnyOpcode;
        if (!ok && f == MsgFailure::Format && late != kAnyOpcode && op == late && late != gAwaitedAnswer) continue;
        return ok;
    }
}

int ReceiveCmdParams(uint32_t port, uint32_t *opcode, ParmStruct *block, uint32_t bufferSize, MsgFailure *failure) {
    LinkSource source(port);
    MsgFailure f = MsgFailure::None;
    uint32_t op = 0;
    const int ok = DecodeCommand(&source, &op, block, bufferSize, &f);
    if (opcode != nullptr) *opcode = op;
    DrainAfter(f, &source);
    LogReceive(f);
    if (failure != nullptr) *failure = f;
    return ok;
}

}  // namespace rt
