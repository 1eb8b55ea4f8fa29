// LZW dictionary, code packing, encoder and decoder.
#include "storage/lzw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace rt {
namespace {

std::vector<uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

TEST(Lzw, ThreeCodesPackIntoFiveBytes) {
    std::vector<LzwEntry> tab(kLzwEntries);
    ASSERT_EQ(ResetLZWTab(tab.data()), 1);
    FreezeLZWTab();  // no new entries: each character is its own code
    auto src = Bytes("ABC");
    uint8_t out[8];
    size_t n = 0;
    // Single characters are not at their own code numbers; the packing is
    // checked on the codes the table gives them.
    ASSERT_EQ(CompressLZW(src.data(), out, 3, &n), 1);
    ASSERT_EQ(n, 5u);
    uint16_t a = uint16_t((out[0] << 4) | (out[1] >> 4));
    uint16_t b = uint16_t(((out[1] & 15) << 8) | out[2]);
    uint16_t c = uint16_t((out[3] << 4) | (out[4] >> 4));
    EXPECT_EQ(out[4] & 15, 0);
    EXPECT_EQ(tab[a].ch, 'A');
    EXPECT_EQ(tab[b].ch, 'B');
    EXPECT_EQ(tab[c].ch, 'C');
}

TEST(Lzw, PackingOfCodes41To43) {
    // A table in which codes 0x41..0x43 are the single characters A..C.
    std::vector<LzwEntry> tab(kLzwEntries, LzwEntry{0, 0, 0, 0});
    for (int i = 0; i < 3; ++i) tab[0x41 + i] = LzwEntry{0, kLzwNoPrefix, uint8_t('A' + i), 1};
    SetLZWTab(tab.data());
    const uint8_t packed[5] = {0x04, 0x10, 0x42, 0x04, 0x30};
    uint8_t out[8];
    size_t consumed = 0, len = 3;
    ASSERT_EQ(DeCompressLZW(packed, 5, out, sizeof out, &consumed, &len), 1);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "ABC");
}

TEST(Lzw, StringWalksThroughPrefixes) {
    std::vector<LzwEntry> tab(kLzwEntries, LzwEntry{0, 0, 0, 0});
    tab[1] = {0, kLzwNoPrefix, 'A', 1};
    tab[2] = {0, 1, 'B', 1};
    tab[3] = {0, 2, 'C', 1};
    SetLZWTab(tab.data());
    const uint8_t code[2] = {0x00, 0x30};  // code 3 alone
    uint8_t out[8];
    size_t consumed = 0, len = 1;
    ASSERT_EQ(DeCompressLZW(code, 2, out, sizeof out, &consumed, &len), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), len), "ABC");
    // A requested length of 0 produces and consumes nothing.
    len = 0;
    ASSERT_EQ(DeCompressLZW(code, 2, out, sizeof out, &consumed, &len), 1);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(consumed, 0u);
}

TEST(Lzw, DecoderRefusesCorruptDictionariesAndStreams) {
    std::vector<LzwEntry> tab(kLzwEntries, LzwEntry{0, 0, 0, 0});
    // A cycle: 5 -> 6 -> 5.
    tab[5] = {0, 6, 'x', 1};
    tab[6] = {0, 5, 'y', 1};
    // A chain of 1100 entries, longer than the stack.
    tab[100] = {0, kLzwNoPrefix, 'a', 1};
    for (int i = 101; i < 1200; ++i) tab[i] = {0, uint16_t(i - 1), 'a', 1};
    SetLZWTab(tab.data());
    std::vector<uint8_t> out(4096);
    size_t consumed = 0, len = 10;
    const uint8_t cyc[2] = {0x00, 0x50};
    EXPECT_EQ(DeCompressLZW(cyc, 2, out.data(), out.size(), &consumed, &len), kLzwCorrupt);
    len = 10;
    const uint8_t unused[2] = {0x00, 0x70};  // code 7 is not in use
    EXPECT_EQ(DeCompressLZW(unused, 2, out.data(), out.size(), &consumed, &len), kLzwCorrupt);
    len = 10;
    const uint8_t longChain[2] = {0x4A, 0xF0};  // code 1199
    EXPECT_EQ(DeCompressLZW(longChain, 2, out.data(), out.size(), &consumed, &len), kLzwCorrupt);
    len = 10;
    const uint8_t okCode[2] = {0x06, 0x40};  // code 100: "a"
    EXPECT_EQ(DeCompressLZW(okCode, 2, out.data(), out.size(), &consumed, &len), kLzwShort);
    len = 1;
    EXPECT_EQ(DeCompressLZW(okCode, 2, out.data(), 0, &consumed, &len), kLzwShort);
    EXPECT_EQ(DeCompressLZW(okCode, 2, nullptr, 8, &consumed, &len), 0);
}

TEST(Lzw, RoundTripWithTrainedFixedDictionary) {
    std::vector<LzwEntry> tab(kLzwEntries);
    ResetLZWTab(tab.data());
    std::mt19937 rng(7);
    std::string train;
    const char *words[] = {"Package: ", "Version: ", "libc6 ", "Description: ", "amd64 ", "\r"};
    for (int i = 0; i < 20000; ++i) train += words[rng() % 6];
    train += std::string(5000, 'z');  // a long run must not build over-long strings
    std::vector<uint8_t> code(MaxLZWCodeLen(train.size()));
    size_t n = 0;
    ASSERT_EQ(CompressLZW(reinterpret_cast<const uint8_t *>(train.data()), code.data(), train.size(), &n), 1);
    EXPECT_EQ(LZWAddable(), 0u);
    FreezeLZWTab();
    for (const std::string &doc : {std::string("Package: libc6\rVersion: 2.36\r"), std::string(3000, 'z'),
                                  std::string("\xff\x00\x01 odd", 7), std::string("q")}) {
        std::vector<uint8_t> c(MaxLZWCodeLen(doc.size()));
        ASSERT_EQ(CompressLZW(reinterpret_cast<const uint8_t *>(doc.data()), c.data(), doc.size(), &n), 1);
        std::vector<uint8_t> out(doc.size() + 8);
        size_t consumed = 0, len = doc.size();
        ASSERT_EQ(DeCompressLZW(c.data(), n, out.data(), out.size(), &consumed, &len), 1);
        EXPECT_EQ(len, doc.size());
        EXPECT_EQ(consumed, n);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), len), doc);
    }
    // The table survives its file form in both byte orders.
    for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
        std::string path = testing::TempDir() + "/lzw_tab.bin";
        ASSERT_EQ(SaveLZWTab(tab.data(), path.c_str(), 0, o), 1);
        std::vector<LzwEntry> back(kLzwEntries);
        ASSERT_EQ(LoadLZWTab(back.data(), path.c_str(), 0, o), 1);
        EXPECT_EQ(LoadLZWTab(back.data(), path.c_str(), 1, o), 0);  // closer than 24,576 to the end
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// Random code streams against a trained table and a table of random entries:
// decoding ends with a result code and never writes past the destination.
TEST(Lzw, RandomStreamsNeverOverrunTheDestination) {
    std::mt19937 rng(11);
    std::vector<LzwEntry> trained(kLzwEntries), wild(kLzwEntries);
    ResetLZWTab(trained.data());
    std::string text;
    for (int i = 0; i < 5000; ++i) text += char('a' + rng() % 5);
    std::vector<uint8_t> code(MaxLZWCodeLen(text.size()));
    size_t n = 0;
    CompressLZW(reinterpret_cast<const uint8_t *>(text.data()), code.data(), text.size(), &n);
    for (auto &e : wild) e = LzwEntry{0, uint16_t(rng() % 4097), uint8_t(rng()), uint8_t(rng() % 2)};
    for (LzwEntry *tab : {trained.data(), wild.data()}) {
        SetLZWTab(tab);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> src(rng() % 64);
            for (auto &b : src) b = uint8_t(rng());
            std::vector<uint8_t> dst(rng() % 200);
            size_t consumed = 0, len = rng() % 300;
            int rc = DeCompressLZW(src.data(), src.size(), dst.data(), dst.size(), &consumed, &len);
            if (rc == 0) {
                EXPECT_TRUE(src.empty() || dst.empty());  // a null area
                continue;
            }
            EXPECT_TRUE(rc == 1 || rc == kLzwCorrupt || rc == kLzwShort) << rc;
            EXPECT_LE(len, dst.size());
            EXPECT_LE(consumed, src.size());
        }
    }
}

}  // namespace
}  // namespace rt
