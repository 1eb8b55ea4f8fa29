// doc_fixture.h - test databases for the document tests: built in-process
// with the builder library into a temporary folder and opened with just
// what the document reader needs (database description from the INI file,
// the database files and the document file header, a client with its
// document buffer and bit set buffer, the show buffer).
#ifndef RT_TESTS_DOCUMENT_DOC_FIXTURE_H
#define RT_TESTS_DOCUMENT_DOC_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "build.h"
#include "support/fixture_db.h"
#include "convert/convert.h"
#include "document/address.h"
#include "document/record.h"
#include "document/show.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/client.h"
#include "storage/config.h"
#include "storage/dbfiles.h"
#include "storage/gdata.h"

namespace rt::testdoc {

// A description with three fields (TI, AU, TX) and one prefix over TI.
inline build::BuildDesc SmallDesc(int version, bool lzw, int docCode) {
    build::BuildDesc d;
    d.name = "docdb";
    d.recordVersion = version;
    d.lzw = lzw;
    d.docCode = docCode;
    build::FieldSpec ti;
    ti.source = ti.name = "TI";
    ti.label = "TI: ";
    ti.margin = 4;
    ti.lineWidth = 40;
    build::FieldSpec au = ti;
    au.source = au.name = "AU";
    au.label = "AU: ";
    build::FieldSpec tx = ti;
    tx.source = tx.name = "TX";
    tx.label = "TX: ";
    d.fields = {ti, au, tx};
    build::PrefixSpec p;
    p.name = "TI";
    p.label = "Title";
    p.sources = {"TI"};
    p.cut = build::KeyCut::Words;
    d.prefixes = {p};
    return d;
}

// The database built last; its folder is removed when it is closed.
inline std::unique_ptr<test::FixtureDb> &CurrentDb() {
    static std::unique_ptr<test::FixtureDb> db;
    return db;
}

// The string pool and field table block of the open test database.
inline char *&TestPool() {
    static char *pool = nullptr;
    return pool;
}

// Closes what OpenForTest opened; the database's folder goes too unless
// keepFiles is set (to damage a file and open the database again).
inline void CloseForTest(bool keepFiles = false) {
    if (lpGData) {
        FreeFieldList();
        SetSortNr(0);
        CloseFiles();
        FreeDocInfos();
        FreeConvertState(&lpGData->convert);
        delete[] TestPool();
        TestPool() = nullptr;
        delete lpGData;
        lpGData = nullptr;
    }
    if (lpDt) {
        for (BufSlot &b : lpDt->buf) delete[] b.ptr;
        delete lpDt;
        lpDt = nullptr;
    }
    FreeShowBuffer();
    if (!keepFiles) CurrentDb().reset();
}

// Opens the database of the INI file for the document functions.
inline int OpenForTest(const std::string &ini) {
    CloseForTest(true);
    lpGData = new GData{};
    GData *g = lpGData;
    char *pool = new char[kStringPoolSize + kMaxFields * sizeof(FieldDef)]();
    TestPool() = pool;
    g->poolNext = pool;
    g->poolFree = uint16_t(kStringPoolSize);
    g->fieldTable = reinterpret_cast<FieldDef *>(pool + kStringPoolSize);
    g->fieldListDoc = kNoDoc;
    int code = ScanIniFile(ini.c_str());
    if (code == 0) code = InitFiles();
    if (code == 0) code = LoadDocInfos(g->dbIndex);
    if (code != 0) return code;
    std::snprintf(g->iniPath, sizeof g->iniPath, "%s", ini.c_str());
    g->slots[g->docSlot].bufferSize = g->docBufferSize;
    SetRefBufferSize(64);
    ResetDocAddressing(true);
    lpDt = new ClientData{};
    gFindList = FindList{};
    lpDt->buf[g->docSlot] = BufSlot{0, new uint8_t[g->docBufferSize](), g->docBufferSize, kDocFile};
    lpDt->tmpBufSlot = 5;
    lpDt->buf[5] = BufSlot{0, new uint8_t[g->bitSetBytes](), g->bitSetBytes, 0};
    return AllocShowBuffer(g->docBufferSize);
}

// Builds the description and opens the result; fails the test on error.
inline bool BuildAndOpen(build::BuildDesc desc, const std::string &records) {
    CloseForTest();
    desc.inlineRecords = records;
    auto db = test::MakeFixtureDbFrom(desc);
    if (!db->ok()) {
        ADD_FAILURE() << "build failed: " << db->error;
        return false;
    }
    const std::string ini = db->iniPath;
    const int code = OpenForTest(ini);
    CurrentDb() = std::move(db);
    EXPECT_EQ(code, 0);
    return code == 0;
}

// A field list request of the given entries.
inline std::vector<uint8_t> Request(std::vector<uint16_t> entries) {
    std::vector<uint8_t> r(2 + 2 * entries.size());
    uint16_t n = uint16_t(entries.size());
    std::memcpy(r.data(), &n, 2);
    if (!entries.empty()) std::memcpy(r.data() + 2, entries.data(), 2 * entries.size());
    return r;
}

// The field records of a field list as (number, content) pairs.
inline std::vector<std::pair<uint16_t, std::string>> Records(const std::string &stream) {
    std::vector<std::pair<uint16_t, std::string>> out;
    size_t pos = 0;
    while (pos + 2 <= stream.size()) {
        uint16_t f;
        std::memcpy(&f, stream.data() + pos, 2);
        if (f == 0) break;
        uint32_t L;
        std::memcpy(&L, stream.data() + pos + 2, 4);
        out.emplace_back(f, stream.substr(pos + 6, L));
        pos += 6 + L + (L & 1);
    }
    return out;
}

}  // namespace rt::testdoc

#endif  // RT_TESTS_DOCUMENT_DOC_FIXTURE_H
