// Queries against an independent model: random small databases and random
// queries; the expected documents of each query are computed straight from
// the records, and CmdFind's hit count and stored hit set must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/spillfile.h"
#include "query_db.h"

namespace rt::qtest {
namespace {

using DocSet = std::set<uint32_t>;

struct Doc {
    std::vector<std::string> ti;  // words
    std::string au;
};

// A random query: a tree with its text and its meaning.
struct Q {
    std::string text;
    std::function<DocSet()> eval;
    std::vector<std::pair<std::string, std::function<DocSet()>>> parts;  // for failure reports
    Q(std::string t, std::function<DocSet()> e,
      std::vector<std::pair<std::string, std::function<DocSet()>>> p = {})
        : text(std::move(t)), eval(std::move(e)), parts(std::move(p)) {}
};

class Model {
public:
    // `rare` words make a large vocabulary of long words, each in a handful
    // of documents, beside the common authors. `common` adds three words
    // found in about half of the documents, asked for in a quarter of the
    // terms: a rare word ANDed with one of them (or a range of them) is
    // looked up in its long access lists.
    Model(std::mt19937 &rng, int docs, bool rare = false, bool common = false) : rng_(rng) {
        // No two of these letters form a pair that the folding collation
        // writes for one character (AE, OE, UE, SS): the wildcard scan
        // compares keys folded back into single characters.
        static const char letters[] = "ABDIORT";
        int vocab = rare ? Pick(300, 600) : Pick(6, 14);
        std::set<std::string> words;
        while (int(words.size()) < vocab) {
            std::string w;
            int len = rare ? Pick(4, 7) : Pick(1, 5);
            for (int i = 0; i < len; ++i) w += letters[Pick(0, 6)];
            words.insert(w);
        }
        vocab_.assign(words.begin(), words.end());
        authors_ = {"MEIER", "MAIER", "SCHULZE", "BERG", "BERGER"};
        for (int d = 0; d < docs; ++d) {
            Doc doc;
            int n = Pick(0, 4);
            for (int i = 0; i < n; ++i) doc.ti.push_back(vocab_[Pick(0, int(vocab_.size()) - 1)]);
            if (Pick(0, 5)) doc.au = authors_[Pick(0, int(authors_.size()) - 1)];
            if (common)
                for (const char *w : {"TOTAR", "TOTBO", "TOTDI"})
                    if (Pick(0, 1)) doc.ti.push_back(w);
            docs_.push_back(doc);
        }
        if (common) common_ = {"TOTAR", "TOTBO", "TOTDI"};
    }

    std::string Records() const {
        std::string r;
        for (const Doc &d : docs_) {
            std::string ti;
            for (const auto &w : d.ti) ti += (ti.empty() ? "" : " ") + w;
            // Every record needs at least one field.
            r += "TI: " + (ti.empty() ? std::string("-") : ti) + "\n";
            if (!d.au.empty()) r += "AU: " + d.au + "\n";
            r += "\n";
        }
        return r;
    }

    DocSet Where(const std::function<bool(const std::string &)> &key, bool author) const {
        DocSet s;
        for (uint32_t i = 0; i < docs_.size(); ++i) {
            const Doc &d = docs_[i];
            if (author) {
                if (!d.au.empty() && key(d.au)) s.insert(i);
            } else {
                for (const auto &w : d.ti)
                    if (key(w)) {
                        s.insert(i);
                        break;
                    }
            }
        }
        return s;
    }

    DocSet All() const {
        DocSet s;
        for (uint32_t i = 0; i < docs_.size(); ++i) s.insert(i);
        return s;
    }

    std::string Word() {
        if (Pick(0, 9) == 0) return "ZOT";  // not in the index
        if (!common_.empty() && Pick(0, 3) == 0) return common_[Pick(0, 2)];
        return vocab_[Pick(0, int(vocab_.size()) - 1)];
    }

    // A random term with its meaning.
    Q Term() {
        std::string w = Word();
        std::string pfx = Pick(0, 1) ? "TI=" : "";
        auto starts = [](const std::string &k, const std::string &p) { return k.compare(0, p.size(), p) == 0; };
        auto ends = [](const std::string &k, const std::string &s) {
            return k.size() >= s.size() && k.compare(k.size() - s.size(), s.size(), s) == 0;
        };
        switch (Pick(0, 13)) {
            case 0: {
                std::string p = w.substr(0, Pick(1, int(w.size())));
                return {pfx + p + "*", [=, this] { return Where([=](auto &k) { return starts(k, p); }, false); }};
            }
            case 1: {
                std::string s = w.substr(w.size() - Pick(1, int(w.size())));
                return {pfx + "*" + s, [=, this] { return Where([=](auto &k) { return ends(k, s); }, false); }};
            }
            case 2: {
                size_t a = Pick(0, int(w.size()) - 1);
                std::string m = w.substr(a, Pick(1, int(w.size() - a)));
                return {pfx + "*" + m + "*",
                        [=, this] { return Where([=](auto &k) { return k.find(m) != std::string::npos; }, false); }};
            }
            case 3: {
                std::string p = w.substr(0, Pick(1, int(w.size())));
                std::string s = Word();
                s = s.substr(s.size() - Pick(1, int(s.size())));
                return {pfx + p + "*" + s,
                        [=, this] { return Where([=](auto &k) { return starts(k, p) && ends(k, s); }, false); }};
            }
            case 4: {
                std::string pat = w;
                pat[Pick(0, int(w.size()) - 1)] = '?';
                if (Pick(0, 1)) pat[Pick(0, int(w.size()) - 1)] = '?';
                return {pfx + pat, [=, this] {
                            return Where(
                                [=](auto &k) {
                                    if (k.size() != pat.size()) return false;
                                    for (size_t i = 0; i < k.size(); ++i)
                                        if (pat[i] != '?' && pat[i] != k[i]) return false;
                                    return true;
                                },
                                false);
                        }};
            }
            case 5: {
                std::string v = Word();
                std::string lo = std::min(w, v), hi = std::max(w, v);
                if (Pick(0, 3) == 0) std::swap(lo, hi);
                return {"TI=" + lo + " BIS " + hi,
                        [=, this] { return Where([=](auto &k) { return lo <= k && k <= hi; }, false); }};
            }
            case 6: {
                static const char *rel[4] = {"<", "<=", ">", ">="};
                int r = Pick(0, 3);
                return {std::string("TI") + rel[r] + w, [=, this] {
                            return Where(
                                [=](auto &k) {
                                    switch (r) {
                                        case 0: return k < w;
                                        case 1: return k <= w;
                                        case 2: return k > w;
                                        default: return k >= w;
                                    }
                                },
                                false);
                        }};
            }
            case 7: {
                std::string a = authors_[Pick(0, int(authors_.size()) - 1)];
                if (Pick(0, 1)) {
                    std::string p = a.substr(0, Pick(1, 4));
                    return {"AU=" + p + "*", [=, this] { return Where([=](auto &k) { return starts(k, p); }, true); }};
                }
                return {"AU=" + a, [=, this] { return Where([=](auto &k) { return k == a; }, true); }};
            }
            case 8:
                if (steps_ > 0) {
                    uint32_t s = uint32_t(Pick(1, steps_));
                    return {"S" + std::to_string(s), [=, this] { return stepSets_[s]; }};
                }
                [[fallthrough]];
            case 9: {
                std::string v = Word();
                return {"TI=(" + w + " , " + v + ")",
                        [=, this] { return Where([=](auto &k) { return k == w || k == v; }, false); }};
            }
            case 10:
                if (Pick(0, 3) == 0) return {"TI=*", [=, this] { return Where([](auto &) { return true; }, false); }};
                [[fallthrough]];
            default:
                return {pfx + w, [=, this] { return Where([=](auto &k) { return k == w; }, false); }};
        }
    }

    Q Expr(int depth) {
        if (depth == 0 || Pick(0, 2) == 0) return Term();
        Q a = Expr(depth - 1), b = Expr(depth - 1);
        std::vector<std::pair<std::string, std::function<DocSet()>>> parts = a.parts;
        parts.insert(parts.end(), b.parts.begin(), b.parts.end());
        parts.emplace_back(a.text, a.eval);
        parts.emplace_back(b.text, b.eval);
        auto wrap = [](const Q &q) { return q.text.find(' ') != std::string::npos ? "(" + q.text + ")" : q.text; };
        int op = Pick(0, 2);
        static const char *words[3] = {" UND ", " ODER ", " NICHT "};
        std::string text = wrap(a) + words[op] + wrap(b);
        auto ea = a.eval, eb = b.eval;
        return {text,
                [=] {
                    DocSet x = ea(), y = eb(), r;
                    if (op == 0)
                        std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::inserter(r, r.end()));
                    else if (op == 1)
                        std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::inserter(r, r.end()));
                    else
                        std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::inserter(r, r.end()));
                    return r;
                },
                parts};
    }

    void AddStep(const DocSet &s) { stepSets_[uint32_t(++steps_)] = s; }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::mt19937 &rng_;
    std::vector<std::string> vocab_;
    std::vector<std::string> authors_;
    std::vector<std::string> common_;
    std::vector<Doc> docs_;
    std::map<uint32_t, DocSet> stepSets_;
    int steps_ = 0;
};

// Builds the model's database and checks 30 random queries against the
// records, each step's set too.
void CheckRandomQueries(uint32_t seed, int docs, bool rare, bool common = false) {
    std::mt19937 rng(seed);
    Model model(rng, docs, rare, common);
    QueryDb db;
    build::BuildDesc desc = StandardDesc(model.Records());
    if (rare) desc.blockLines = 16;  // room for the many keys in four levels
    ASSERT_TRUE(db.Open(desc)) << "seed " << seed;
    for (int i = 0; i < 30; ++i) {
        Q q = model.Expr(3);
        DocSet want = q.eval();
        FindResult r = QueryDb::Find(q.text);
        SCOPED_TRACE("seed " + std::to_string(seed) + " query: " + q.text);
        ASSERT_EQ(r.code, 0);
        if (r.hits != want.size() || QueryDb::StepSet(r.step) != want) {
            for (const auto &[text, eval] : q.parts) {
                FindResult p = QueryDb::Find(text);
                size_t w = eval().size();
                if (p.hits != w) ADD_FAILURE() << "part " << text << ": " << p.hits << " hits, want " << w;
            }
            FAIL() << "hits " << r.hits << ", want " << want.size();
        }
        model.AddStep(want);
    }
}

// Small databases (every set a bit set) and databases of a few thousand
// documents whose words are rare (sets of few documents held as lists,
// combined with the bit sets of common keys).
TEST(QueryModel, RandomQueriesAgreeWithTheRecords) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        const bool rare = seed > 24;
        CheckRandomQueries(seed, rare ? 2000 + int(seed * 97 % 2000) : 20 + int(seed * 7 % 90), rare);
    }
}

// Rare words with words in half of the documents: the AND of a rare word's
// list with a common word or a range of them is taken list by list.
TEST(QueryModel, RareAndCommonWordsAgreeWithTheRecords) {
    for (uint32_t seed = 40; seed <= 45; ++seed) CheckRandomQueries(seed, 3000 + int(seed * 131 % 2000), true, true);
}

// The same with a result store that moves into its temporary file at its
// second page: every step is written to and read back from the file.
TEST(QueryModel, ResultStoreInItsFileAgreesWithTheRecords) {
    SetResultStoreSpillBytes(4096);
    for (uint32_t seed : {3u, 11u, 26u}) CheckRandomQueries(seed, seed > 24 ? 3000 : 60, seed > 24);
    SetResultStoreSpillBytes(kSpillBytes);
}

}  // namespace
}  // namespace rt::qtest
