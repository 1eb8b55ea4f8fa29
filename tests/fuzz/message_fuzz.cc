// Fuzz target: the remote call message receivers of both sides. The first
// byte picks the side.
// - Host side (commands): the rest is a command message, laid into a
//   receive buffer of fixed size. What must hold: every pointer the
//   decoder hands out lies inside the buffer; a command that decodes is
//   encoded again, decodes again, and encodes to the same bytes (the
//   message form is canonical after one pass).
// - Terminal side (answers): the second byte picks an operation of the
//   message table; the caller's block gets, for each pointer field, a
//   buffer of exactly the size the local operation may write (an input
//   text for input fields), and the rest is the answer. What must hold:
//   nothing is written outside those buffers (the sanitizer watches), and
//   the result is one of the documented ones.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "host/message.h"

namespace {

constexpr uint32_t kRoom = 1u << 20;
std::vector<uint8_t> *gBuffer = nullptr;
std::vector<uint8_t> *gBuffer2 = nullptr;

bool Inside(const void *p, const std::vector<uint8_t> &buf) {
    auto *q = static_cast<const uint8_t *>(p);
    return q >= buf.data() && q < buf.data() + buf.size();
}

bool Decode(const std::vector<uint8_t> &msg, std::vector<uint8_t> *buf, uint32_t *op, ParmStruct *block) {
    *block = ParmStruct{};
    block->ptr[0] = buf->data();
    rt::MemorySource src(msg);
    rt::MsgFailure failure = rt::MsgFailure::None;
    const int ok = rt::DecodeCommand(&src, op, block, uint32_t(buf->size()), &failure);
    if (ok != 1) return false;
    for (int i = 0; i < 8; ++i) {
        if (block->ptr[i] != nullptr) FUZZ_CHECK(Inside(block->ptr[i], *buf), i);
    }
    return true;
}

void Host(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> msg(data, data + size);
    uint32_t op = 0;
    ParmStruct block;
    if (!Decode(msg, gBuffer, &op, &block)) return;
    std::vector<uint8_t> once, twice;
    if (!rt::EncodeMessage(op, &block, rt::kMsgIn, 0, &once)) return;
    uint32_t op2 = 0;
    ParmStruct block2;
    FUZZ_CHECK(Decode(once, gBuffer2, &op2, &block2), long(op));
    FUZZ_CHECK(op2 == op, long(op2), long(op));
    FUZZ_CHECK(rt::EncodeMessage(op2, &block2, rt::kMsgIn, 0, &twice), long(op));
    FUZZ_CHECK(once == twice, long(once.size()), long(twice.size()));
}

void Terminal(const uint8_t *data, size_t size) {
    if (size < 1) return;
    size_t rows = 0;
    const rt::MessageRow *table = rt::MessageTable(&rows);
    const rt::MessageRow &row = table[data[0] % rows];
    ParmStruct block{};
    // Small numbers in the block, so that output bounds stay small.
    for (int i = 0; i < 8; ++i) block.ul[i] = uint32_t(i * 3 % 7);
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    static char text[] = "TI=haus";
    for (int i = 0; i < 8; ++i) {
        if ((row.ptr[i] & (rt::kMsgIn | rt::kMsgOut)) == 0) continue;
        if ((row.ptr[i] & rt::kMsgOut) == 0) {
            block.ptr[i] = text;
            continue;
        }
        const uint64_t limit = rt::OutputLimit(row.opcode, i, &block);
        if (limit > (1u << 22)) return;
        buffers.emplace_back(new uint8_t[size_t(limit) + (limit == 0)]);
        block.ptr[i] = buffers.back().get();
    }
    // The answer is read as the answer to this row's command: an answer
    // naming another operation must be refused before any field is written.
    std::vector<uint8_t> msg(data + 1, data + size);
    rt::MemorySource src(msg);
    uint32_t op = 0;
    int result = -1;
    uint16_t hostResult = 0;
    rt::MsgFailure failure = rt::MsgFailure::None;
    const int ok = rt::DecodeAnswer(&src, &op, &block, &result, &hostResult, &failure, row.opcode);
    FUZZ_CHECK(ok == 0 || ok == 1, ok);
    FUZZ_CHECK(ok == 0 || op == row.opcode, op);
    FUZZ_CHECK(result == 0 || result == 2 || result == 3 || result == 4, result);
}

// Seeds: the command and the answer message of every operation in the
// table, with small sample fields. Written when RT_FUZZ_WRITE_SEEDS names a
// folder.
void WriteSeeds(const char *folder) {
    size_t rows = 0;
    const rt::MessageRow *table = rt::MessageTable(&rows);
    static char text[] = "TI=haus";
    static uint16_t list16[] = {2, 1, 2};
    static uint32_t list32[] = {2, 5, 6};
    static char textList[] = "alpha\0\1\0\0\0beta\0\2\0\0\0\0\0\0\0\0";
    static char bytes[16] = "0123456789";
    for (size_t r = 0; r < rows; ++r) {
        const rt::MessageRow &row = table[r];
        for (uint32_t direction : {rt::kMsgIn, rt::kMsgOut}) {
            ParmStruct block{};
            for (int i = 0; i < 8; ++i) {
                block.us[i] = uint16_t(i);
                block.ul[i] = uint32_t(i);
                const uint32_t f = row.ptr[i];
                if ((f & direction) == 0) continue;
                if (f & rt::kMsgText) block.ptr[i] = text;
                if (f & rt::kMsgList16) block.ptr[i] = list16;
                if (f & rt::kMsgList32) block.ptr[i] = list32;
                if (f & rt::kMsgTextList) block.ptr[i] = textList;
                if (f & rt::kMsgBytes) {
                    block.ptr[i] = bytes;
                    block.ul[i] = 10;
                }
            }
            std::vector<uint8_t> msg;
            if (!rt::EncodeMessage(row.opcode, &block, direction, 0, &msg)) continue;
            const std::string head = direction == rt::kMsgIn ? std::string(1, '\0') : std::string{'\1', char(r)};
            const std::string name = std::string(folder) + "/" + (direction == rt::kMsgIn ? "cmd-" : "answer-") +
                                     std::to_string(row.opcode);
            std::ofstream(name, std::ios::binary) << head << std::string(msg.begin(), msg.end());
        }
    }
    std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *seeds = std::getenv("RT_FUZZ_WRITE_SEEDS")) WriteSeeds(seeds);
    gBuffer = new std::vector<uint8_t>(kRoom);
    gBuffer2 = new std::vector<uint8_t>(kRoom);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 200000) return 0;
    if (data[0] & 1) {
        Terminal(data + 1, size - 1);
    } else {
        Host(data + 1, size - 1);
    }
    return 0;
}
