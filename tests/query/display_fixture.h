// display_fixture.h - a hand-made index file for the index display tests.
//
// Writes an index file with exact control over line length, block size and
// the number of levels (so that windows can be made to cross block and level
// boundaries), and installs a database description and client data that
// point at it, without the rest of a database. Upper levels are built the
// way a sorted index is: one line per block of the level below, carrying the
// block's first key and file position.
#ifndef RT_TESTS_QUERY_DISPLAY_FIXTURE_H
#define RT_TESTS_QUERY_DISPLAY_FIXTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "query/display.h"
#include "query/query_facts.h"
#include "storage/client.h"
#include "storage/coding.h"
#include "storage/gdata.h"

namespace rt::test {

struct HandKey {
    std::string key;
    uint32_t count;
};

struct HandPrefix {
    std::string name;
    std::vector<HandKey> keys;  // sorted
    int file = 0;               // which of the fixture's files holds it
};

class HandIndex {
public:
    HandIndex(uint8_t lineLen, uint8_t blockLines, ByteOrder order = ByteOrder::Little)
        : lineLen_(lineLen), blockLines_(blockLines), order_(order) {
        dir_ = std::filesystem::temp_directory_path() /
               ("rt_display_" + std::to_string(::getpid()) + "_" + std::to_string(++serial_));
        std::filesystem::create_directories(dir_);
    }
    ~HandIndex() {
        Uninstall();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes one file per distinct HandPrefix::file and installs lpGData and
    // lpDt. File 0 is slot 2 (an index file), file 1 slot 4 (a browse file).
    void Install(std::vector<HandPrefix> prefixes) {
        prefixes_ = std::move(prefixes);
        g_ = std::make_unique<GData>();
        dt_ = std::make_unique<ClientData>();
        gDisplay = DisplayState{};
        GData *g = g_.get();
        g->byteOrder = order_ == ByteOrder::Big ? 1 : 0;
        g->prefixCount = static_cast<int32_t>(prefixes_.size());
        g->standardPrefix = 0;
        g->slotCount = 5;
        for (int file = 0; file < 2; ++file) {
            std::vector<int> members;
            for (size_t i = 0; i < prefixes_.size(); ++i)
                if (prefixes_[i].file == file) members.push_back(static_cast<int>(i));
            if (members.empty()) continue;
            const int slot = file == 0 ? 2 : 4;
            const std::string path = (dir_ / ("f" + std::to_string(file) + ".idx")).string();
            WriteFile(path, members);
            FileSlot &s = g->slots[slot];
            s.stream = std::fopen(path.c_str(), "rb");
            s.length = static_cast<uint32_t>(std::filesystem::file_size(path));
            s.kind = file == 0 ? kIndexFile : kBrowseFile;
            s.bufferSize = kIndexBufferBytes;
            for (int i : members) g->prefixes[i].fileSlot = static_cast<uint16_t>(slot);
            // The client's buffer of the file, as the session gives it.
            BufSlot &b = dt_->buf[slot];
            b.handle = GlobalAlloc(0, kIndexBufferBytes);
            b.ptr = static_cast<uint8_t *>(GlobalLock(b.handle));
            b.size = kIndexBufferBytes;
            b.kind = s.kind;
        }
        for (size_t i = 0; i < prefixes_.size(); ++i) {
            PrefixDef &p = g->prefixes[i];
            p.name = prefixes_[i].name.c_str();
            p.nameLen = static_cast<uint32_t>(prefixes_[i].name.size());
            p.label = p.name;
            p.labelLen = p.nameLen;
            p.searchable = 1;
            p.inIndex = prefixes_[i].file == 0 ? 1 : 0;
            p.inversePrefix = -1;
            p.rec = records_[i];
        }
        dt_->displayBufSize = kDisplayBufLimit;
        lpGData = g;
        lpDt = dt_.get();
        std::strcpy(OrStr, "ODER");
        std::strcpy(AndStr, "UND");
        std::strcpy(NotStr, "NICHT");
        std::strcpy(ToStr, "BIS");
        std::strcpy(AllStr, "*");
        std::strcpy(SingleStr, "?");
    }

    void Uninstall() {
        if (g_) {
            for (auto &s : g_->slots)
                if (s.stream) std::fclose(s.stream), s.stream = nullptr;
        }
        if (dt_) {
            for (auto &b : dt_->buf)
                if (b.handle) GlobalFree(b.handle), b = BufSlot{};
        }
        if (lpGData == g_.get()) lpGData = nullptr;
        if (lpDt == dt_.get()) lpDt = nullptr;
    }

    // Cuts the file of slot `slot` to `bytes` bytes (a damaged database).
    void Truncate(int slot, uint32_t bytes) {
        FileSlot &s = g_->slots[slot];
        std::fclose(s.stream);
        const std::string path = (dir_ / (slot == 2 ? "f0.idx" : "f1.idx")).string();
        std::filesystem::resize_file(path, bytes);
        s.stream = std::fopen(path.c_str(), "rb");
        s.length = bytes;
        dt_->search.lines.Forget();
    }

    GData *g() { return g_.get(); }
    ClientData *dt() { return dt_.get(); }
    const std::filesystem::path &dir() const { return dir_; }

private:
    struct Line {
        std::string key;
        uint32_t count;
        uint32_t pos;
    };

    void WriteFile(const std::string &path, const std::vector<int> &members) {
        const uint32_t W = lineLen_, B = blockLines_;
        uint64_t pos = 8 + 40ull * members.size();
        std::vector<std::vector<std::vector<Line>>> levelsOf;  // per member: top .. leaf
        for (int i : members) {
            // Build levels from the leaf up.
            std::vector<std::vector<Line>> up;
            std::vector<Line> leaf;
            for (const auto &k : prefixes_[i].keys) leaf.push_back({k.key, k.count, 0});
            up.push_back(leaf);
            while (up.back().size() > B && up.size() < 4) {
                std::vector<Line> next;
                for (size_t b = 0; b < up.back().size(); b += B) next.push_back({up.back()[b].key, 0, 0});
                up.push_back(next);
            }
            std::vector<std::vector<Line>> levels(up.rbegin(), up.rend());
            PrefixRecord r{};
            std::snprintf(r.name, sizeof r.name, "%s", prefixes_[i].name.c_str());
            r.levels = static_cast<uint8_t>(levels.size());
            r.blockLines = blockLines_;
            r.lineLen = lineLen_;
            r.entrySize = 3;
            for (size_t L = 0; L < levels.size(); ++L) {
                r.lineCount[L] = static_cast<uint32_t>(levels[L].size());
                r.levelPos[L] = static_cast<uint32_t>(pos);
                pos += uint64_t(W) * levels[L].size();
            }
            // Upper lines lead to the blocks of the level below.
            for (size_t L = 0; L + 1 < levels.size(); ++L)
                for (size_t j = 0; j < levels[L].size(); ++j)
                    levels[L][j].pos = static_cast<uint32_t>(r.levelPos[L + 1] + j * B * W);
            for (size_t j = 0; j < levels.back().size(); ++j)
                levels.back()[j].pos = static_cast<uint32_t>(j * 3);
            if (records_.size() < prefixes_.size()) records_.resize(prefixes_.size());
            records_[i] = r;
            levelsOf.push_back(levels);
        }
        std::vector<uint8_t> bytes(pos, 0);
        Store32(bytes.data(), static_cast<uint32_t>(members.size()) | 0x1000000u, order_);
        for (size_t m = 0; m < members.size(); ++m) {
            const PrefixRecord &r = records_[members[m]];
            uint8_t *h = bytes.data() + 8 + 40 * m;
            std::memcpy(h, r.name, 4);
            h[4] = r.levels;
            h[5] = r.blockLines;
            h[6] = r.lineLen;
            h[7] = r.entrySize;
            for (int L = 0; L < 4; ++L) {
                Store32(h + 8 + 4 * L, r.lineCount[L], order_);
                Store32(h + 24 + 4 * L, r.levelPos[L], order_);
            }
            for (size_t L = 0; L < levelsOf[m].size(); ++L) {
                for (size_t j = 0; j < levelsOf[m][L].size(); ++j) {
                    uint8_t *l = bytes.data() + r.levelPos[L] + j * W;
                    const Line &line = levelsOf[m][L][j];
                    std::memcpy(l, line.key.data(), std::min<size_t>(line.key.size(), W - 8));
                    Store24(l + W - 7, line.count, order_);
                    Store32(l + W - 4, line.pos, order_);
                }
            }
        }
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    static inline int serial_ = 0;
    uint8_t lineLen_, blockLines_;
    ByteOrder order_;
    std::filesystem::path dir_;
    std::vector<HandPrefix> prefixes_;
    std::vector<PrefixRecord> records_;
    std::unique_ptr<GData> g_;
    std::unique_ptr<ClientData> dt_;
};

}  // namespace rt::test

#endif  // RT_TESTS_QUERY_DISPLAY_FIXTURE_H
