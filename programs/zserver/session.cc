// session.cc - a client's database, its named result sets, search, present
// and sort.
#include "session.h"

#include <yaz/diagbib1.h>
#include <yaz/log.h>
#include <yaz/proto.h>
#include <yaz/oid_db.h>

#include <cctype>
#include <cstdlib>

#include "platform/profile.h"
#include "query.h"

namespace rt::zserver {

namespace {

// Each byte is cast to unsigned char before toupper, since a negative char value is not a valid
// argument; names are then compared without regard to ASCII case.
std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<std::string> Session::ServedDatabases(const Config &config) {
    // A database list in the configuration wins outright; only without one are the keys of section
    // PATH read, and INIPATH in any case is never taken as a database.
    if (!config.databases().empty()) return config.databases();
    std::vector<std::string> names;
    for (const std::string &key : GetProfileKeys("PATH", "retrieve.ini", 16384))
        if (Upper(key) != "INIPATH") names.push_back(key);
    return names;
}

Diag Session::UseDatabase(int count, char **names) {
    if (count != 1 || names == nullptr || names[0] == nullptr)
        return MakeDiag(count > 1 ? YAZ_BIB1_TOO_MANY_DATABASES_SPECIFIED : YAZ_BIB1_DATABASE_UNAVAILABLE,
                        "one database per request");
    // Only a database served by name is opened: a name is never taken as a
    // path, so a client reaches no other file.
    std::string wanted = names[0];
    // The list is read on the first request and kept for the process; an empty result is read
    // again on the next call.
    if (served_.empty()) served_ = ServedDatabases(config_);
    for (const std::string &served : served_) {
        // Names match in any case, but the served spelling is what gets opened, so the later
        // info().name comparison is against that spelling.
        if (Upper(served) != Upper(wanted)) continue;
        // Naming the database already open keeps every result set.
        if (lib_.IsOpen() && lib_.info().name == served) return Diag{};
        // Switching databases discards all sets and remembered dropped names, because their steps
        // belong to the old database; this happens before Open, so a failed open also leaves no
        // sets.
        sets_.clear();
        dropped_.clear();
        return lib_.Open(served);
    }
    return MakeDiag(YAZ_BIB1_DATABASE_DOES_NOT_EXIST, wanted);
}

Diag Session::Missing(const std::string &name) const {
    // A name dropped for the limit answers a different diagnostic from a name the session never
    // had.
    if (dropped_.count(name))
        return MakeDiag(YAZ_BIB1_RESULT_SET_NO_LONGER_EXISTS_UNILATERALLY_DELETED_BY_,
                        name + ": at most " + std::to_string(config_.limits().resultSets) + " result sets are kept");
    return MakeDiag(YAZ_BIB1_SPECIFIED_RESULT_SET_DOES_NOT_EXIST, name);
}

const ResultSet *Session::Find(const std::string &name) const {
    auto it = sets_.find(name);
    return it == sets_.end() ? nullptr : &it->second;
}

Diag Session::NewStep(unsigned *step) const {
    // Returns the lowest step from 1 to 99 that no stored set holds. A set about to be replaced
    // still holds its step here, so the new search gets another step and its query may still name
    // the old set.
    for (unsigned s = 1; s <= 99; ++s) {
        bool used = false;
        for (const auto &entry : sets_) used = used || entry.second.step == s;
        if (!used) {
            *step = s;
            return Diag{};
        }
    }
    return MakeDiag(YAZ_BIB1_TOO_MANY_RESULT_SETS_CREATED, "no free search step");
}

Diag Session::Place(const std::string &name, bool replace) {
    // Only checks; the existing set stays until Store overwrites it.
    if (sets_.count(name) && !replace) return MakeDiag(YAZ_BIB1_RESULT_SET_EXISTS_AND_REPLACE_INDICATOR_OFF, name);
    return Diag{};
}

void Session::Store(const std::string &name, ResultSet set) {
    // Every store takes a new stamp, so a replaced or sorted set counts as the newest.
    set.created = ++created_;
    sets_[name] = set;
    dropped_.erase(name);
    // The oldest is found by stamp, not by map order, which is by name: with a limit of 2 and sets
    // b(1) and a(2), storing c(3) drops b.
    while (sets_.size() > config_.limits().resultSets) {
        auto oldest = sets_.begin();
        for (auto it = sets_.begin(); it != sets_.end(); ++it)
            if (it->second.created < oldest->second.created) oldest = it;
        // Remembered names are bounded too; an older one then answers 30.
        if (dropped_.size() >= 1000) dropped_.clear();
        dropped_[oldest->first] = true;
        sets_.erase(oldest);
    }
}

Diag Session::Search(const std::string &name, bool replace, const Z_Query *query, uint32_t *hits) {
    if (Diag d = Place(name, replace)) return d;
    QueryContext ctx{config_, lib_.info(), [this](const std::string &set, unsigned *step) {
                         const ResultSet *rs = Find(set);
                         if (rs == nullptr) return Missing(set);
                         // A sorted set is searched as its documents: the
                         // order does not matter to a query.
                         *step = rs->step;
                         return Diag{};
                     },
                     [this](const std::string &prefix, const std::string &plain, std::string *query) {
                         return lib_.Cut(prefix, plain, query);
                     }};
    std::string native;
    SortKey sortKey;
    Diag d;
    if (query->which == Z_Query_type_1 || query->which == Z_Query_type_101) {
        d = RpnToQuery(ctx, query->u.type_1, &native);
    } else if (query->which == Z_Query_type_104 && query->u.type_104->which == Z_External_CQL) {
        d = CqlToQuery(ctx, query->u.type_104->u.cql, &native, &sortKey);
    } else {
        d = MakeDiag(YAZ_BIB1_QUERY_TYPE_UNSUPP, "");
    }
    if (d) return d;
    yaz_log(YLOG_DEBUG, "engine query: %s", native.c_str());
    unsigned step = 0;
    if (Diag s = NewStep(&step)) return s;
    // The engine writes the hits into the fresh step; the session has no record of it until Store.
    d = lib_.Find(native, step, hits);
    if (d) {
        // The set that was to be replaced is gone either way.
        sets_.erase(name);
        return d;
    }
    ResultSet rs;
    rs.step = step;
    rs.hits = *hits;
    Store(name, rs);
    // A CQL sortBy sorts the new set in place, under its own name.
    if (!sortKey.field.empty()) return Sort(name, name, sortKey);
    return Diag{};
}

Diag Session::CheckPresent(const std::string &name, uint32_t start, uint32_t count) {
    const ResultSet *rs = Find(name);
    if (rs == nullptr) return Missing(name);
    // The comparison is arranged so nothing can wrap: start is at most hits here, and count is at
    // least 1. With 10 hits and start 8, count 3 passes (2 > 2 is false) and count 4 fails.
    if (count > 0 && (start < 1 || start > rs->hits || count - 1 > rs->hits - start))
        return MakeDiag(YAZ_BIB1_PRESENT_REQUEST_OUT_OF_RANGE,
                        "the set has " + std::to_string(rs->hits) + " records");
    // Records beyond the limit are refused when they are fetched, not here:
    // YAZ's frontend also asks here for the records it sends with a search
    // answer, and it cannot take a refusal there.
    uint32_t limit = config_.limits().presentRecords;
    // With a limit of 100, start 5 and count 150, fetchEnd_ becomes 105, so records 5 to 104 are
    // fetched and 105 is refused. A present within the limit resets it to no bound.
    fetchEnd_ = count > limit ? start + limit : UINT32_MAX;
    return Diag{};
}

Diag Session::Fetch(const std::string &name, uint32_t number, RecordForm form, ElementSet set, std::string *record,
                    bool *last) {
    const ResultSet *rs = Find(name);
    if (rs == nullptr) return Missing(name);
    if (number < 1 || number > rs->hits)
        return MakeDiag(YAZ_BIB1_PRESENT_REQUEST_OUT_OF_RANGE, "the set has " + std::to_string(rs->hits) + " records");
    if (number >= fetchEnd_)
        return MakeDiag(YAZ_BIB1_TOO_MANY_RECORDS_RETRIEVED,
                        "at most " + std::to_string(config_.limits().presentRecords) + " records per present");
    // The library's sort order is set again before every record, since sets read in turn may have
    // different orders.
    if (Diag d = lib_.SetSort(rs->sortNumber)) return d;
    // This is a zero-based position in the step's order. With 10 hits, record 1 is position 0
    // ascending and position 9 descending.
    uint32_t position = rs->descending ? rs->hits - number : number - 1;
    *last = number == rs->hits;
    return RenderRecord(lib_, config_, form, set, rs->step, position, number, config_.limits().recordBytes, record);
}

bool Session::Delete(const std::string &name) { return sets_.erase(name) > 0; }

void Session::DeleteAll() { sets_.clear(); }

Diag Session::Sort(const std::string &input, const std::string &output, const SortKey &key) {
    const ResultSet *in = Find(input);
    if (in == nullptr) return Missing(input);
    const DbInfo &db = lib_.info();
    // The key names a sort file by its number, or the field it sorts by
    // (name or label, any case).
    uint32_t number = 0;
    std::string want = Upper(key.field);
    // The loop stops after the first n that matches.
    for (size_t n = 1; n <= db.sortFields.size() && number == 0; ++n) {
        int field = db.sortFields[n - 1];
        if (want == std::to_string(n)) number = static_cast<uint32_t>(n);
        // Field numbers index db.fields from 1; a sort file whose field is out of range can be
        // named only by its number.
        if (field >= 1 && static_cast<size_t>(field) <= db.fields.size()) {
            const FieldInfo &fi = db.fields[field - 1];
            std::string label = Upper(fi.label);
            while (!label.empty() && label.back() == ':') label.pop_back();
            // Labels lose trailing colons before comparing, so "Title:" matches a key of title.
            if (want == Upper(fi.name) || want == label) number = static_cast<uint32_t>(n);
        }
    }
    if (number == 0) return MakeDiag(YAZ_BIB1_CANNOT_SORT_ACCORDING_TO_SEQUENCE, key.field);
    // Output may equal input, as Search does for CQL, so replacing is always allowed.
    if (Diag d = Place(output, true)) return d;
    // The sorted set copies the input's step and hits and runs no new search; the step stays in
    // use while either name holds it.
    ResultSet rs = *in;
    rs.sortNumber = number;
    rs.descending = key.descending;
    Store(output, rs);
    return Diag{};
}

}  // namespace rt::zserver
