// plain_schema.cc - what the plain syntax knows of the open database: its
// prefixes with their cut rules and the field names that may name them, and
// the operator words (the English ones and the database's own).
#include <cctype>
#include <cstring>

#include "convert/convert.h"
#include "query/plain.h"
#include "query/query_facts.h"
#include "storage/gdata.h"

namespace rt {

namespace {

std::string Label(const char *s, uint32_t n) {
    std::string v(s ? std::string(s, strnlen(s, n)) : std::string());
    // Field labels are printed before the value ("Title: "): the name is without the colon.
    while (!v.empty() && (v.back() == ' ' || v.back() == ':')) v.pop_back();
    return v;
}

// The operator word and its alternative forms, if they are words (letters).
void AddWords(QfWordId id, std::vector<std::string> *out) {
    auto add = [&](std::string w) {
        while (!w.empty() && w.back() == ' ') w.pop_back();
        while (!w.empty() && w.front() == ' ') w.erase(0, 1);
        if (w.empty() || w.find(' ') != std::string::npos) return;
        for (char &c : w) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return;
            if (c >= 'a') c = char(c - 'a' + 'A');
        }
        for (const auto &x : *out)
            if (x == w) return;
        out->push_back(w);
    };
    add(QfWord(id));
    std::string alt = QfReadAltList(id);
    size_t b = 0;
    while (b <= alt.size()) {
        size_t e = alt.find(',', b);
        if (e == std::string::npos) e = alt.size();
        std::string w = alt.substr(b, e - b);
        if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
        add(w);
        b = e + 1;
    }
}

}  // namespace

void LoadPlainSchema(PlainSchema *s) {
    *s = PlainSchema{};
    AddWords(kQfAnd, &s->andWords);
    AddWords(kQfOr, &s->orWords);
    AddWords(kQfNot, &s->notWords);
    s->trunc = QfWord(kQfAll)[0] ? QfWord(kQfAll)[0] : '*';
    s->single = QfWord(kQfSingle)[0] ? QfWord(kQfSingle)[0] : '?';
    s->toWord = QfWord(kQfTo);
    const GData *g = lpGData;
    if (!g) return;
    DbWordChars(s->wordChar);
    int n = QfPrefixCount();
    for (int i = 0; i < n; ++i) {
        const PrefixDef &d = g->prefixes[i];
        PlainPrefix p;
        p.name = QfPrefixName(i, 0);
        p.label = QfPrefixName(i, 1);
        p.searchable = d.searchable && d.inIndex;
        p.inverse = d.inversePrefix >= 0 && d.inversePrefix < n ? d.inversePrefix : -1;
        p.cut = DbCutRule(i);
        p.keyEnd = char(d.keyEndChar > 0 && d.keyEndChar < 256 ? d.keyEndChar : 0);
        const ConvertElement *el = GetConvertElementForIndex(i);
        p.typed = el && (el->FormatInput || el->FormatSearch);
        s->prefixes.push_back(std::move(p));
    }
    // A record field names the prefix whose name or label is the field's
    // name or label; phrases of that prefix are looked for in that field.
    // Failing that, it names the prefixes whose label holds the field's name
    // as a word ("Size" names "Installed size").
    auto same = [](const std::string &a, const std::string &b) {
        if (a.size() != b.size() || a.empty()) return false;
        for (size_t k = 0; k < a.size(); ++k)
            if (std::toupper(uint8_t(a[k])) != std::toupper(uint8_t(b[k]))) return false;
        return true;
    };
    auto holdsWord = [&](const std::string &label, const std::string &word) {
        size_t i = 0;
        while (i < label.size()) {
            while (i < label.size() && !std::isalnum(uint8_t(label[i]))) ++i;
            size_t b = i;
            while (i < label.size() && (std::isalnum(uint8_t(label[i])) || label[i] == '_')) ++i;
            if (i > b && same(label.substr(b, i - b), word)) return true;
        }
        return false;
    };
    if (g->fieldTable) {
        for (int f = 0; f < g->fieldCount && f < kMaxFields; ++f) {
            const FieldDef &fd = g->fieldTable[f];
            if (!fd.label) continue;
            std::string name = Label(fd.name, fd.nameLen), label = Label(fd.label, fd.labelLen);
            bool named = false;
            for (auto &p : s->prefixes) {
                if (same(p.name, name) || same(p.label, name) || same(p.name, label) || same(p.label, label)) {
                    p.fields.push_back(name);
                    p.fieldNumbers.push_back(f + 1);
                    if (!label.empty()) p.fields.push_back(label);
                    named = true;
                }
            }
            if (named) continue;
            for (auto &p : s->prefixes)
                if (holdsWord(p.label, name)) p.fields.push_back(name);
        }
    }
    s->standard = g->standardPrefix >= 0 && g->standardPrefix < n ? g->standardPrefix : 0;
}

}  // namespace rt
