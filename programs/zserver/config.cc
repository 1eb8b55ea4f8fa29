// config.cc - reading the server's configuration file and its defaults.
#include "config.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/profile.h"

namespace rt::zserver {

namespace {

// Bib-1 use attributes every database understands unless its configuration
// says otherwise: the common bibliographic access points by the prefix
// names catalogues use, and "any" / "server choice" as the standard prefix.
struct UseDefault {
    int use;
    const char *prefix;
};
const UseDefault kUseDefaults[] = {
    {4, "TI"},    // title
    {1003, "AU"}, // author
    {21, "SU"},   // subject heading
    {31, "DA"},   // date of publication
    {1016, ""},   // any: the standard (all-text) prefix
    {1017, ""},   // server choice
    {1035, ""},   // anywhere
};

// CQL indexes of the dc, bath and cql context sets, by the use attribute
// they mean.
struct CqlDefault {
    const char *index;
    const char *meaning;
};
const CqlDefault kCqlDefaults[] = {
    {"cql.serverchoice", "use:1016"}, {"cql.anywhere", "use:1016"}, {"cql.keywords", "use:1016"},
    {"cql.all", "use:1016"},          {"dc.title", "use:4"},        {"dc.creator", "use:1003"},
    {"dc.author", "use:1003"},        {"dc.subject", "use:21"},     {"dc.date", "use:31"},
    {"bath.title", "use:4"},          {"bath.name", "use:1003"},    {"bath.author", "use:1003"},
    {"bath.subject", "use:21"},       {"bath.any", "use:1016"},     {"bath.keytitle", "use:4"},
};

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ParseLimit(const std::string &text, uint32_t low, uint32_t high, uint32_t *out) {
    if (text.empty()) return true;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != 0 || v < low || v > high) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool Config::Load(const std::string &file, std::string *error) {
    file_ = file;
    if (file_.empty()) return true;
    struct stat st {};
    if (stat(file_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot read the configuration file " + file_;
        return false;
    }
    struct LimitKey {
        const char *key;
        uint32_t low, high;
        uint32_t *value;
    };
    // At most 90 named sets: the library keeps 99 search steps, and a few
    // stay free for the sets a sort makes.
    const LimitKey keys[] = {
        {"result_sets", 1, 90, &limits_.resultSets},
        {"present_records", 1, 100000, &limits_.presentRecords},
        {"record_bytes", 1024, 1u << 30, &limits_.recordBytes},
        {"scan_terms", 1, 10000, &limits_.scanTerms},
        {"idle_minutes", 1, 10080, &limits_.idleMinutes},
    };
    for (const LimitKey &k : keys) {
        std::string text = Lookup("server", "", k.key, "");
        if (!ParseLimit(text, k.low, k.high, k.value)) {
            *error = std::string("key ") + k.key + " of section [server] must be a number from " +
                     std::to_string(k.low) + " to " + std::to_string(k.high);
            return false;
        }
    }
    std::string list = Lookup("server", "", "databases", "");
    std::string word;
    for (char c : list + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty()) databases_.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return true;
}

std::string Config::Lookup(const std::string &section, const std::string &db, const std::string &key,
                           const std::string &def) const {
    if (file_.empty()) return def;
    // A marker no real value has tells a missing key from an empty value.
    static const char kMissing[] = "\x01";
    char value[1024];
    if (!db.empty()) {
        std::string s = section + "." + db;
        GetPrivateProfileString(s.c_str(), key.c_str(), kMissing, value, sizeof value, file_.c_str());
        if (std::strcmp(value, kMissing) != 0) return value;
    }
    GetPrivateProfileString(section.c_str(), key.c_str(), kMissing, value, sizeof value, file_.c_str());
    if (std::strcmp(value, kMissing) != 0) return value;
    return def;
}

std::string Config::PrefixForUse(const std::string &db, int use) const {
    std::string def = "-";
    for (const UseDefault &d : kUseDefaults)
        if (d.use == use) def = d.prefix;
    return Lookup("use", db, std::to_string(use), def);
}

std::string Config::CqlIndex(const std::string &db, const std::string &index) const {
    std::string key = Lower(index);
    std::string def = "-";
    for (const CqlDefault &d : kCqlDefaults)
        if (key == d.index) def = d.meaning;
    return Lookup("index", db, key, def);
}

}  // namespace rt::zserver
