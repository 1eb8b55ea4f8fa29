// desc_writer.cc - a BuildDesc written back as a build description file,
// which ReadBuildDesc reads into the same BuildDesc: what a user adjusts
// after a build with a derived description.
#include <cstdio>
#include <string>

#include "build.h"
#include "outfile.h"

namespace rt::build {

namespace {

// One item of a comma-separated value: quoted when it holds a comma or
// blanks at its ends. A single quote cannot be carried.
bool Item(const std::string &s, std::string *out) {
    // Refuses a single quote because a quoted item has no way to carry one, and a line end because
    // it would split the key=value line. On refusal nothing is appended and false is returned.
    if (s.find('\'') != std::string::npos || s.find('\n') != std::string::npos) return false;
    // Quoting is needed only for a comma or for blanks at either end. For example "a, b" becomes
    // 'a, b' and " x" becomes ' x', while an empty string is written bare.
    bool quote = s.find(',') != std::string::npos || (!s.empty() && (s.front() == ' ' || s.back() == ' '));
    *out += quote ? "'" + s + "'" : s;
    return true;
}

// Any value other than Whole or Words is written as "items".
const char *Cut(KeyCut c) { return c == KeyCut::Whole ? "whole" : c == KeyCut::Words ? "words" : "items"; }

}  // namespace

// The whole text is built in a local string, so *out is changed only on success. On failure *out
// keeps its old content, and *error is set only when it is non-null.
bool FormatBuildDesc(const BuildDesc &d, std::string *out, std::string *error) {
    std::string s;
    bool ok = true;
    // Item is called before `ok` is tested, so every item is still written after an earlier one
    // fails. `ok` only records that some item failed.
    auto item = [&](const std::string &v) { ok = Item(v, &s) && ok; };
    auto line = [&](const char *key, const std::string &v) { s += std::string(key) + "=" + v + "\n"; };
    auto num = [](long v) { return std::to_string(v); };
    auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };

    s += "[DATABASE]\n";
    line("Name", d.name);
    // Output is left out when empty. Every path written here goes through AbsPath, so the
    // description no longer depends on the working directory.
    if (!d.outputDir.empty()) line("Output", AbsPath(d.outputDir));
    s += "Input=";
    for (size_t i = 0; i < d.inputs.size(); ++i) {
        if (i) s += ", ";
        item(AbsPath(d.inputs[i]));
    }
    s += "\n";
    line("InputFormat", d.inputFormat == InputFormat::JsonLines ? "jsonl" : "tagged");
    line("CharSet", d.charSet == CharSet::Oem ? "OEM" : d.charSet == CharSet::Utf8 ? "UTF-8" : "ANSI");
    // A zero replacement character gives an empty value.
    line("Replacement", d.replacement ? std::string(1, char(d.replacement)) : "");
    line("UnknownFields", d.ignoreUnknownFields ? "ignore" : "error");
    if (d.allowEmpty) line("AllowEmpty", "yes");
    // These four text keys are written only when non-empty, always in this order.
    for (auto [k, v] : {std::pair<const char *, const std::string *>{"DbName", &d.dbName}, {"DbShort", &d.dbShort},
                        {"DbSet", &d.dbSet}, {"DocHeader", &d.docHeader}})
        if (!v->empty()) line(k, *v);
    line("StdPrefix", num(d.stdPrefix));
    if (d.englishOperators) line("Operators", "english");
    // An autoOperator outside 1..3 writes no BetweenWords line.
    if (d.autoOperator > 0 && d.autoOperator <= 3)
        line("BetweenWords", std::string(d.autoOperator == 1 ? "or" : d.autoOperator == 2 ? "and" : "not"));
    // The budget is written only when it differs from the default. Whole mebibytes are written as
    // M, anything else as whole kibibytes, dropping the remainder. For example 3145728 gives "3M",
    // and 1572864 gives 1536K.
    if (d.memoryBudget != kDefaultMemoryBudget)
        line("MemoryBudget", d.memoryBudget % (1 << 20) == 0 ? num(long(d.memoryBudget >> 20)) + "M"
                                                              : num(long(d.memoryBudget >> 10)) + "K");

    s += "\n[STORAGE]\n";
    line("RecordVersion", num(d.recordVersion));
    line("Compression", d.lzw ? "lzw" : "none");
    line("DocCode", num(d.docCode));
    line("ByteOrder", d.order == ByteOrder::Big ? "big" : "little");
    line("LineLength", num(d.lineLen));
    line("BlockLines", num(d.blockLines));
    // Every accFormat other than 0x100 is written as 0x103.
    line("AccessFormat", d.accFormat == 0x100 ? "0x100" : "0x103");
    line("BitSetThreshold", num(d.bitSetThreshold));
    line("Summaries", yes(d.summaries));
    line("Collation", d.collation == CollationKind::Folding ? "folding"
                      : d.collation == CollationKind::Fold  ? "fold"
                                                            : "builtin");
    line("CollationPlace", d.collationPlace == CollationPlace::Header ? "header" : "ini");
    line("FieldLen", num(d.fieldLen));
    line("FieldTexts", yes(d.fieldTexts));
    line("LongNames", yes(d.longNames));
    line("Paths", d.relativePaths ? "relative" : "absolute");

    // Field texts and plugin lines are gathered during the loops, so [FIELDTEXTS] follows [FIELDS]
    // and [FORMAT] follows [PREFIXES].
    std::string texts, format;
    s += "\n[FIELDS]\n; source, name, label, showLabel, linesBefore, margin, linesAfterLabel, lineWidth\n";
    for (size_t i = 0; i < d.fields.size(); ++i) {
        const FieldSpec &f = d.fields[i];
        // Keys number the vector from 1, so fields[0] is F1.
        std::string key = "F" + num(long(i) + 1);
        s += key + "=";
        item(f.source);
        s += ", ";
        item(f.name);
        // The label is always quoted by hand rather than through Item, so a quote inside it is
        // checked on the next line.
        s += ", '" + f.label + "'";
        ok = ok && f.label.find('\'') == std::string::npos;
        for (int v : {f.showLabel, f.linesBefore, f.margin, f.linesAfterLabel, f.lineWidth}) s += ", " + num(v);
        s += "\n";
        if (!f.text.empty()) texts += key + "=" + f.text + "\n";
        if (!f.plugin.path.empty())
            format += key + "=" + f.plugin.path + (f.plugin.parameter.empty() ? "" : ", " + f.plugin.parameter) + "\n";
    }
    if (!texts.empty()) s += "\n[FIELDTEXTS]\n" + texts;

    s += "\n[PREFIXES]\n; name, label, flags, sources, options\n";
    for (size_t i = 0; i < d.prefixes.size(); ++i) {
        const PrefixSpec &p = d.prefixes[i];
        std::string key = "P" + num(long(i) + 1);
        s += key + "=" + p.name + ", ";
        item(p.label);
        // The flags are S for searchable and F for full text; "-" stands for neither, so the
        // column is never empty.
        std::string flags = std::string(p.searchable ? "S" : "") + (p.fullText ? "F" : "");
        s += ", " + (flags.empty() ? std::string("-") : flags) + ", ";
        for (size_t k = 0; k < p.sources.size(); ++k) {
            // Sources are joined with '+', so a source holding '+' could not be split back; that
            // is checked below.
            if (k) s += "+";
            item(p.sources[k]);
            ok = ok && p.sources[k].find('+') == std::string::npos;
        }
        s += std::string(", cut=") + Cut(p.cut);
        if (p.cut == KeyCut::Items)
            s += p.separator == ',' ? ", sep=\",\"" : std::string(", sep=") + p.separator;
        if (p.maxKeyLen) s += ", maxlen=" + num(p.maxKeyLen);
        if (p.cutLongKeys) s += ", cutlong=yes";
        if (!p.inverse.empty()) s += ", inverse=" + p.inverse;
        if (p.keyEndChar) s += ", keyend=" + num(p.keyEndChar);
        // A negative number means none, and no option is written for it.
        if (p.number >= 0) s += ", number=" + num(p.number);
        s += "\n";
        if (!p.plugin.path.empty())
            format += key + "=" + p.plugin.path + (p.plugin.parameter.empty() ? "" : ", " + p.plugin.parameter) + "\n";
    }
    // [FORMAT] holds the plugin lines of the fields first, then those of the prefixes, each under
    // its own F or P key.
    if (!format.empty()) s += "\n[FORMAT]\n" + format;
    if (!d.sorts.empty()) {
        s += "\n[SORT]\n";
        for (size_t i = 0; i < d.sorts.size(); ++i) {
            s += "S" + num(long(i) + 1) + "=";
            item(d.sorts[i].field);
            s += ", ";
            item(d.sorts[i].name);
            s += d.sorts[i].numeric ? ", numeric\n" : ", text\n";
        }
    }
    // [SELECT] appears only when an entry is set.
    if (!d.selectEntry.empty()) s += "\n[SELECT]\nEntry=" + d.selectEntry + "\n";
    if (!d.pool.empty()) {
        s += "\n[POOL]\n";
        for (size_t i = 0; i < d.pool.size(); ++i) {
            s += "DB" + num(long(i) + 1) + "=";
            item(d.pool[i].name);
            for (const auto &in : d.pool[i].inputs) {
                s += ", ";
                item(AbsPath(in));
            }
            s += "\n";
        }
    }
    // This test runs only after the whole text is built, so one message covers any number of
    // failed items.
    if (!ok) {
        if (error) *error = "a name holds a character a build description cannot carry (a single quote, '+' or a line end)";
        return false;
    }
    *out = std::move(s);
    return true;
}

}  // namespace rt::build
