// Fuzz target: the LZW coder and the field-record decoder. The first byte
// of the input picks the part:
// - 0: the input is a document: coded with a fresh table and decoded again
//   it must give the same bytes, and the code never exceeds its bound;
// - 1: the input is a code stream, decoded with a table trained on the
//   fuzz database's records into a destination of exactly the size asked
//   for: the decoder reports success, a corrupt code or a short source, and
//   never writes past the destination;
// - 2: the input is a list of fields (number, text) written as field
//   records; walking the records finds each field's first text, and a
//   walk over arbitrary bytes never leaves the list.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/record.h"
#include "fuzz_common.h"
#include "storage/lzw.h"

namespace {

rt::LzwEntry gTrained[rt::kLzwEntries];

void RoundTrip(const uint8_t *data, size_t size) {
    static rt::LzwEntry tab[rt::kLzwEntries];
    rt::ResetLZWTab(tab);
    std::vector<uint8_t> code(rt::MaxLZWCodeLen(size));
    size_t codeLen = 0;
    FUZZ_CHECK(rt::CompressLZW(data, code.data(), size, &codeLen) == 1);
    FUZZ_CHECK(codeLen <= code.size(), codeLen, code.size());
    // The decoder works with the table as the encoder left it, as a reader
    // of the database does with the stored table.
    rt::SetLZWTab(tab);
    std::unique_ptr<uint8_t[]> back(new uint8_t[size + 1]);
    size_t consumed = 0, len = size;
    const int rc = rt::DeCompressLZW(code.data(), codeLen, back.get(), size + 1, &consumed, &len);
    if (size == 0) return;
    FUZZ_CHECK(rc == 1, rc, size);
    FUZZ_CHECK(len >= size, len, size);
    FUZZ_CHECK(std::memcmp(back.get(), data, size) == 0, size);
}

void Decode(const uint8_t *data, size_t size) {
    if (size < 2) return;
    rt::SetLZWTab(gTrained);
    // The wanted length and the destination room come from the input.
    const size_t room = size_t(data[0]) * 16 + 1;
    size_t want = size_t(data[1]) * 16;
    std::unique_ptr<uint8_t[]> dst(new uint8_t[room]);
    size_t consumed = 0;
    const int rc = rt::DeCompressLZW(data + 2, size - 2, dst.get(), room, &consumed, &want);
    FUZZ_CHECK(rc == 1 || rc == rt::kLzwCorrupt || rc == rt::kLzwShort, rc);
    if (rc == 1) {
        FUZZ_CHECK(want <= room, want, room);
        FUZZ_CHECK(consumed <= size - 2, consumed, size);
    }
}

void AppendRecord(std::string *list, uint16_t num, std::string_view text) {
    const uint32_t len = uint32_t(text.size());
    list->append(reinterpret_cast<const char *>(&num), 2);
    list->append(reinterpret_cast<const char *>(&len), 4);
    list->append(text);
    if (len & 1) list->push_back('\0');
}

void FieldRecords(const uint8_t *data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char *>(data), size);
    // Arbitrary bytes: any record found lies inside the list.
    for (uint16_t f = 0; f < 8; ++f) {
        std::string_view content;
        if (rt::FindFieldRecord(raw, f, &content)) {
            FUZZ_CHECK(content.data() >= raw.data() && content.data() + content.size() <= raw.data() + raw.size());
        }
    }
    // The same bytes as fields: a number byte (1 to 8), a length byte, text.
    std::string list;
    std::vector<std::string_view> first(9);
    std::vector<bool> seen(9, false);
    for (size_t i = 0; i + 2 <= size;) {
        const uint16_t num = uint16_t(data[i] % 8 + 1);
        const size_t len = std::min<size_t>(data[i + 1], size - i - 2);
        const std::string_view text = raw.substr(i + 2, len);
        AppendRecord(&list, num, text);
        if (!seen[num]) first[num] = text, seen[num] = true;
        i += 2 + len;
    }
    for (uint16_t f = 1; f <= 8; ++f) {
        std::string_view content;
        const bool found = rt::FindFieldRecord(list, f, &content);
        FUZZ_CHECK(found == seen[f], f);
        if (found) FUZZ_CHECK(content == first[f], f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A table as a database stores it: trained on documents, then frozen.
    rt::ResetLZWTab(gTrained);
    const std::string sample = std::string(rt::fuzz::FuzzRecords()) + rt::fuzz::FuzzRecords();
    std::vector<uint8_t> code(rt::MaxLZWCodeLen(sample.size()));
    size_t len = 0;
    rt::CompressLZW(reinterpret_cast<const uint8_t *>(sample.data()), code.data(), sample.size(), &len);
    rt::FreezeLZWTab();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    switch (data[0] % 3) {
        case 0:
            RoundTrip(data + 1, size - 1);
            break;
        case 1:
            Decode(data + 1, size - 1);
            break;
        default:
            FieldRecords(data + 1, size - 1);
            break;
    }
    return 0;
}
