// query_db.h - test databases for the query tests: built in-process from
// inline records into a fresh current directory and opened through
// RTFunction, with helpers to run searches and read a step's hit set.
#ifndef RT_TESTS_QUERY_QUERY_DB_H
#define RT_TESTS_QUERY_QUERY_DB_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "build.h"
#include "query/steps.h"
#include "retrieval/retrieval.h"
#include "storage/bufslot.h"
#include "storage/client.h"
#include "storage/gdata.h"
#include "storage/tmpstore.h"
#include "support/handdb.h"

namespace rt::qtest {

// Answer of one search through RTFunction.
struct FindResult {
    uint32_t service = 0;
    uint16_t code = 0;
    uint32_t step = 0;
    uint32_t hits = 0;
};

// The standard test database: fields TI (title words) and AU (author), the
// prefixes TI (words of TI, with the inverse prefix IT), AU (whole author)
// and KW (comma items of KW). TI is the standard prefix.
inline build::BuildDesc StandardDesc(const std::string &records) {
    build::BuildDesc d;
    d.name = "qdb";
    d.outputDir = ".";
    d.inlineRecords = records;
    d.bitSetThreshold = 4;
    d.summaries = true;
    d.lineLen = 32;
    d.blockLines = 4;
    for (auto [src, label] : {std::pair<const char *, const char *>{"TI", "Titel"}, std::pair<const char *, const char *>{"AU", "Autor"}, std::pair<const char *, const char *>{"KW", "Stichwort"}}) {
        build::FieldSpec f;
        f.source = f.name = src;
        f.label = label;
        d.fields.push_back(f);
    }
    build::PrefixSpec ti;
    ti.name = "TI";
    ti.label = "TITEL";
    ti.sources = {"TI"};
    ti.cut = build::KeyCut::Words;
    ti.inverse = "IT";
    build::PrefixSpec au;
    au.name = "AU";
    au.label = "AUTOR";
    au.sources = {"AU"};
    build::PrefixSpec kw;
    kw.name = "KW";
    kw.label = "STICHWORT";
    kw.sources = {"KW"};
    kw.cut = build::KeyCut::Items;
    d.prefixes = {ti, au, kw};
    return d;
}

class QueryDb {
public:
    ~QueryDb() { Close(); }

    // Builds and opens the database; false (with a test failure) on error.
    bool Open(const build::BuildDesc &desc) {
        build::BuildReport report;
        std::string error;
        if (!build::BuildDatabase(desc, &report, &error, nullptr)) {
            ADD_FAILURE() << "build failed: " << error;
            return false;
        }
        ParmStruct ps{};
        ps.ptr[0] = const_cast<char *>(desc.name.c_str());
        ps.us[0] = 1;
        uint32_t svc = RTFunction(3, CmdInit, &ps);
        if (svc != 0 || ps.us[0] != 0) {
            ADD_FAILURE() << "CmdInit failed: " << svc << " / " << ps.us[0];
            return false;
        }
        open_ = true;
        return true;
    }

    void Close() {
        if (!open_) return;
        ParmStruct ps{};
        RTFunction(3, CmdExit, &ps);
        open_ = false;
    }

    static FindResult Call(uint16_t op, const std::string &query, const char *prefix = nullptr,
                           uint32_t step = 0) {
        std::string q = query;
        std::string p = prefix ? prefix : "";
        ParmStruct ps{};
        ps.ptr[0] = q.data();
        if (prefix) ps.ptr[1] = p.data();
        ps.ul[2] = step;
        FindResult r;
        r.service = RTFunction(3, op, &ps);
        r.code = ps.us[0];
        r.step = ps.ul[0];
        r.hits = ps.ul[1];
        return r;
    }
    static FindResult Find(const std::string &q) { return Call(CmdFind, q); }

    // The documents of a step (read from the result store).
    static std::set<uint32_t> StepSet(uint32_t step) {
        std::set<uint32_t> out;
        int32_t e = GetFindEntryNo(lpDt, step);
        if (e < 0) {
            ADD_FAILURE() << "no step " << step;
            return out;
        }
        int32_t set = kSetNoResult;
        int rc = LoadAcc(lpDt, gFindList.entries[e].block, &set);
        if (rc) {
            ADD_FAILURE() << "LoadAcc " << rc;
            return out;
        }
        uint32_t n = lpGData->docCount;
        if (set == kSetAllDocs) {
            for (uint32_t d = 0; d < n; ++d) out.insert(d);
        } else if (set >= 0) {
            const uint8_t *b = BufPtr(lpDt, set);
            for (uint32_t d = 0; d < n; ++d)
                if (b[d / 8] & (0x80 >> (d % 8))) out.insert(d);
            ReleaseBuf(lpDt, set);
            // The record in the file holds the same set, whatever form the
            // set took in memory.
            if (LoadAccToTmp(lpDt, gFindList.entries[e].block) != 0) {
                ADD_FAILURE() << "LoadAccToTmp";
            } else {
                const uint8_t *f = lpDt->buf[lpDt->tmpBufSlot].ptr;
                std::set<uint32_t> stored;
                for (uint32_t d = 0; d < n; ++d)
                    if (f[d / 8] & (0x80 >> (d % 8))) stored.insert(d);
                EXPECT_EQ(stored, out) << "record of step " << step;
            }
            lpGData->loadedStep = 0xFFFFFFFFu;
        }
        return out;
    }

    // The stored query text of a step.
    static std::string StepText(uint32_t step) {
        int32_t e = GetFindEntryNo(lpDt, step);
        if (e < 0) return "<none>";
        uint8_t rec[kQueryRecordSize];
        if (LoadQuery(lpDt, gFindList.entries[e].block, rec)) return "<error>";
        return std::string(reinterpret_cast<char *>(rec) + kQueryTextOffset);
    }

    handdb::ScopedDir dir;

private:
    bool open_ = false;
};

}  // namespace rt::qtest

#endif  // RT_TESTS_QUERY_QUERY_DB_H
