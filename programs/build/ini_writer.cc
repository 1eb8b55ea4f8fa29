// ini_writer.cc - the database INI file of each member and the folder's
// retrieve.ini, which keeps what it held but the PATH keys of the databases
// built here.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "builder.h"
#include "platform/profile.h"

namespace rt::build {

// Writes the INI file that describes one built database member, and the folder's retrieve.ini that
// points at the members' INI files. WriteIni builds the whole INI text in memory, section by
// section, from the description d_, the prefixes and the character tables, then writes it with a
// single call, so a line refused by the length check throws before anything is written. FileRef
// names a file bare when relativePaths is set and by its absolute output path otherwise.
// WriteRetrieveIni reads m.iniPath, which WriteIni sets, so each member's WriteIni must run first.
std::string Builder::FileRef(const std::string &file) const {
    if (d_.relativePaths) return file;
    return AbsPath(OutPath(file));
}

namespace {

// A text of a field or prefix line: quoted when it holds separators or
// blanks at either end.
std::string IniText(const std::string &s) {
    // Empty text, text holding a comma, semicolon or apostrophe, and text with a blank at either
    // end are wrapped in apostrophes: "Title, main" becomes 'Title, main'.
    bool plain = !s.empty() && s.find_first_of(",;'") == std::string::npos && s.front() != ' ' && s.back() != ' ';
    return plain ? s : "'" + s + "'";
}

}  // namespace

void Builder::WriteIni(Member &m, int dbNumber) {
    OutFile &f = Open(m.name + ".ini");
    // The path kept in the member and its report is always absolute, whatever relativePaths says;
    // FileRef only governs the file names written inside the INI.
    m.iniPath = AbsPath(OutPath(m.name + ".ini"));
    m.report.iniPath = m.iniPath;
    std::string s;
    auto line = [&](const std::string &k, const std::string &v) {
        std::string l = k + "=" + v;
        // Keys beginning with C or U, such as the Ct and Ut table lines below, are exempt from the
        // 255-character check; any other overlong line throws while the text is still only in
        // memory.
        if (l.size() > 255 && k[0] != 'C' && k[0] != 'U')
            Throw("INI line " + Quote(k) + " is longer than the 255 characters a reader takes");
        s += l + "\n";
    };
    s += "; Database " + m.name + ", written by retrieval-build.\n";
    s += "[KAVEL]\n";
    line("DOCFILE", FileRef(docFile_));
    line("REFFILE", FileRef(refFile_));
    s += "[MISC]\n";
    line("FIELDLEN", std::to_string(d_.fieldLen));
    line("IDXCNT", "1");
    line("STD", std::to_string(d_.stdPrefix));
    line("EMPTYFLD", "0");
    line("DOCCODE", std::to_string(std::min(d_.docCode, 1)));
    line("DBNR", std::to_string(dbNumber));
    line("DBCHARS", std::to_string(int(d_.charSet)));
    if (!d_.dbSet.empty()) line("DBSET", d_.dbSet);
    line("DBNAME", d_.dbName.empty() ? m.name : d_.dbName);
    if (!d_.dbShort.empty()) line("DBKURZ", d_.dbShort);
    if (!d_.docHeader.empty()) line("DOCHEADER", d_.docHeader);
    // AUTOOP is written only for values 1 to 3; zero, negative or larger values leave the key out.
    if (d_.autoOperator > 0 && d_.autoOperator <= 3) line("AUTOOP", std::to_string(d_.autoOperator));
    s += "[FIELDS]\n";
    for (size_t i = 0; i < d_.fields.size(); ++i) {
        const FieldSpec &fs = d_.fields[i];
        line("F" + std::to_string(i + 1), IniText(fs.name) + "," + IniText(fs.label) + "," +
                                              std::to_string(fs.showLabel) + "," + std::to_string(fs.linesBefore) +
                                              "," + std::to_string(fs.margin) + "," +
                                              std::to_string(fs.linesAfterLabel) + "," + std::to_string(fs.lineWidth));
    }
    s += "[INDEX]\n";
    line("IDXFILE", FileRef(m.name + ".idx"));
    line("ACCFILE", FileRef(m.name + ".acc"));
    for (auto &p : prefixes_) {
        std::string v = IniText(p.def.name) + "," + IniText(p.def.label) + "," + (p.def.searchable ? "S" : "N") +
                        "," + (p.def.fullText ? "F" : "N");
        // With no inverse the slot stays empty instead of being dropped, so a keyEndChar after it
        // keeps its position; with one it holds that prefix's number, not its index in prefixes_.
        v += "," + (p.inverse >= 0 ? std::to_string(prefixes_[size_t(p.inverse)].number) : std::string());
        if (p.def.keyEndChar) v += "," + std::to_string(p.def.keyEndChar);
        line("P" + std::to_string(p.number), v);
    }
    for (size_t i = 0; i < d_.sorts.size(); ++i)
        line("SORT" + std::to_string(i + 1), std::to_string(i + 1) + "," + FileRef(m.name + ".so" + std::to_string(i + 1)));
    if (!d_.selectEntry.empty()) {
        s += "[SELECT]\n";
        line("DOCFILE", FileRef(selDocFile_));
        line("REFFILE", FileRef(selRefFile_));
    }
    // The [FORMAT] section appears only when at least one field or prefix names a plugin path; its
    // keys reuse the F and P numbering above.
    bool anyPlugin = false;
    for (auto &fs : d_.fields) anyPlugin |= !fs.plugin.path.empty();
    for (auto &p : prefixes_) anyPlugin |= !p.def.plugin.path.empty();
    if (anyPlugin) {
        s += "[FORMAT]\n";
        for (size_t i = 0; i < d_.fields.size(); ++i) {
            const auto &pl = d_.fields[i].plugin;
            if (!pl.path.empty()) line("F" + std::to_string(i + 1), pl.path + (pl.parameter.empty() ? "" : "," + pl.parameter));
        }
        for (auto &p : prefixes_) {
            const auto &pl = p.def.plugin;
            if (!pl.path.empty()) line("P" + std::to_string(p.number), pl.path + (pl.parameter.empty() ? "" : "," + pl.parameter));
        }
    }
    // What a reader cannot derive of how keys were cut (storage/keycut.h).
    std::string cuts;
    // Rules are compared as text against the default for the prefix's full-text setting, and only
    // differing ones get a line, so a build with default rules writes no key-cut section.
    for (auto &p : prefixes_) {
        CutRule r{p.def.cut, p.def.separator};
        if (CutRuleText(r) != CutRuleText(DefaultCutRule(p.def.fullText)))
            cuts += "P" + std::to_string(p.number) + "=" + CutRuleText(r) + "\n";
    }
    bool derived[256];
    MakeWordChars(capsTab_, cmpTab_, derived);
    // The word-character table is written only when it differs from what MakeWordChars derives
    // from the caps and comparison tables.
    if (!std::equal(derived, derived + 256, wordChar_)) cuts += "WORDCHARS=" + WordCharsText(wordChar_) + "\n";
    if (!cuts.empty()) s += std::string("[") + kKeyCutSection + "]\n" + cuts;
    s += "[TABLES]\n";
    // Left out for the OEM character set, capsTab_ goes into eight lines of 32 comma-separated
    // values keyed by their first code: Ut0, Ut32, up to Ut224.
    if (d_.charSet != CharSet::Oem) {
        for (int start = 0; start < 256; start += 32) {
            std::string v;
            for (int c = start; c < start + 32; ++c) v += (c > start ? "," : "") + std::to_string(capsTab_[c]);
            line("Ut" + std::to_string(start), v);
        }
    }
    if (d_.collationPlace == CollationPlace::Ini) {
        // cmpTab_ holds two values per character, so each Ct line covers 16 characters as comma
        // pairs separated by semicolons: Ct16 carries cmpTab_[32],cmpTab_[33] through
        // cmpTab_[62],cmpTab_[63].
        for (int start = 0; start < 256; start += 16) {
            std::string v;
            for (int c = start; c < start + 16; ++c)
                v += (c > start ? ";" : "") + std::to_string(cmpTab_[2 * c]) + "," + std::to_string(cmpTab_[2 * c + 1]);
            line("Ct" + std::to_string(start), v);
        }
    }
    f.Write(s);
}

// A retrieve.ini already in the folder keeps everything but the PATH keys
// of the databases built here; its new form is made on the temporary copy.
void Builder::WriteRetrieveIni(const std::vector<Member> &members) {
    const std::string existing = OutPath("retrieve.ini");
    std::string old;
    bool had = false;
    // The existing file is read whole, in binary, before Open, so its text can be carried into the
    // new version.
    if (std::FILE *in = std::fopen(existing.c_str(), "rb")) {
        had = true;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) old.append(buf, n);
        std::fclose(in);
    }
    OutFile &f = Open("retrieve.ini");
    // With relative paths the folder is found as the current directory.
    auto iniRef = [&](const Member &m) { return d_.relativePaths ? m.name + ".ini" : m.iniPath; };
    // With no earlier file a new one is written: INIPATH names the output folder ('.' with
    // relative paths) and each member gets a key from its name to its INI file.
    if (!had) {
        f.Write("; Where the databases of this folder are found.\n[PATH]\nINIPATH=" +
                (d_.relativePaths ? std::string(".") : AbsPath(d_.outputDir)) + "\n");
        for (auto &m : members) f.Write(m.name + "=" + iniRef(m) + "\n");
        if (d_.englishOperators)
            f.Write("; The operator words of the query language.\n[LOGICAL]\nORSTR=OR\nANDSTR=AND\nNOTSTR=NOT\nTOSTR=TO\n");
        return;
    }
    // The old text is copied unchanged and the copy closed before the profile calls edit the
    // temporary file by its path; only each member's PATH key is set or replaced.
    f.Write(old);
    f.Close();
    for (auto &m : members)
        if (WritePrivateProfileString("PATH", m.name.c_str(), iniRef(m).c_str(), f.tmpPath().c_str()) != 0)
            Throw("cannot update " + Quote(existing));
    // Operator words the folder's file already names are kept.
    if (d_.englishOperators && old.find("[LOGICAL]") == std::string::npos) {
        // The test above is a plain text search, so any occurrence of [LOGICAL] in the old file
        // keeps these four keys from being added.
        for (auto [k, v] : {std::pair<const char *, const char *>{"ORSTR", "OR"}, {"ANDSTR", "AND"}, {"NOTSTR", "NOT"},
                            {"TOSTR", "TO"}})
            if (WritePrivateProfileString("LOGICAL", k, v, f.tmpPath().c_str()) != 0)
                Throw("cannot update " + Quote(existing));
    }
}

}  // namespace rt::build
