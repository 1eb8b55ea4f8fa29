// selection_db.h - the test database of the selection tests: 20 documents
// with titles (one without, one with a non-ASCII character), a selection of
// the titles and a sort file, opened through RTFunction; and search steps
// made directly in the find list.
#ifndef RT_TESTS_QUERY_SELECTION_DB_H
#define RT_TESTS_QUERY_SELECTION_DB_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/client.h"
#include "storage/gdata.h"
#include "storage/tmpstore.h"
#include "support/fixture_db.h"

namespace rt::seltest {

using test::FixtureDb;

constexpr uint32_t kDocs = 20;
constexpr uint32_t kUntitled = 5;  // the document without a title: an empty entry

constexpr uint32_t kUmlaut = 3;    // the document whose title holds a-umlaut

// The title of document d in the database's character set (ANSI), and as
// the records give it (UTF-8).
inline std::string Title(uint32_t d) {
    return d == kUmlaut ? "K\xE4se " + std::to_string(d) : "Title " + std::to_string(d);
}
inline std::string TitleUtf8(uint32_t d) {
    return d == kUmlaut ? "K\xC3\xA4se " + std::to_string(d) : Title(d);
}

inline std::string Records() {
    std::string r;
    for (uint32_t d = 0; d < kDocs; ++d) {
        if (d == kUntitled) r += "AU: Nobody\n\n";
        else r += "TI: " + TitleUtf8(d) + "\nAU: Author " + std::to_string(d) + "\n\n";
    }
    return r;
}

// A built database opened through RTFunction, closed again at the end.
class OpenDb {
public:
    // patch runs on the database folder before the database is opened.
    // tweak changes the description before the build.
    explicit OpenDb(bool withSelect, const std::function<void(FixtureDb &)> &patch = nullptr,
                    uint16_t callerCharSet = 1, const std::function<void(build::BuildDesc &)> &tweak = nullptr) {
        db_ = test::MakeFixtureDb(Records(), {"TI=TI:words", "AU=AU"}, [&](build::BuildDesc &d) {
            if (withSelect) d.selectEntry = "{TI}";
            d.sorts = {{"AU", "Autor", false}};
            d.recordVersion = 2;  // the formatted show reads versions 1 and 2
            if (tweak) tweak(d);
        });
        if (!db_->ok()) {
            ADD_FAILURE() << db_->error;
            return;
        }
        if (patch) patch(*db_);
        here_ = std::make_unique<test::ScopedChdir>(db_->dir);
        ParmStruct ps{};
        ps.ptr[0] = const_cast<char *>("t");
        ps.us[0] = callerCharSet;
        open_ = RTFunction(3, CmdInit, &ps) == 0 && ps.us[0] == 0;
        EXPECT_TRUE(open_) << "CmdInit: " << ps.us[0];
    }
    ~OpenDb() {
        ParmStruct ps{};
        RTFunction(3, CmdExit, &ps);
    }
    bool ok() const { return open_; }
    FixtureDb &db() { return *db_; }

private:
    std::unique_ptr<FixtureDb> db_;
    std::unique_ptr<test::ScopedChdir> here_;
    bool open_ = false;
};

// Appends a search step holding `docs` to the find list of the open
// database, stored in the temporary result store as a search would.
inline uint32_t MakeStep(const std::vector<uint32_t> &docs) {
    ClientData *dt = lpDt;
    int32_t slot = -1;
    EXPECT_EQ(InitBuf(dt, lpGData->bitSetBytes, &slot), 0);
    for (uint32_t d : docs) dt->buf[slot].ptr[d / 8] |= uint8_t(0x80 >> (d % 8));
    int32_t block = -1;
    EXPECT_EQ(StoreAccQuery(dt, slot, nullptr, &block), 0);
    ReleaseBuf(dt, slot);
    const int32_t e = gFindList.next;
    gFindList.entries[e] = FindEntry{block, uint32_t(docs.size())};
    gFindList.current = e;
    gFindList.next = (e + 1) % kFindEntries;
    gFindList.count++;
    return ++gFindList.lastStep;
}

}  // namespace rt::seltest

#endif  // RT_TESTS_QUERY_SELECTION_DB_H
