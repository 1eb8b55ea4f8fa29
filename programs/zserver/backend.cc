// backend.cc - YAZ's generic frontend server calls these handlers; each
// turns the protocol request into calls of the session and its answer into
// the frontend's structures. A handler reports a failure as a Bib-1
// diagnostic in the request's errcode and errstring (the frontend sends it
// as an SRU diagnostic over SRU).
#include "backend.h"

#include <yaz/diagbib1.h>
#include <yaz/odr.h>
#include <yaz/oid_db.h>

#include <cctype>
#include <cstring>

#include "query.h"
#include "session.h"

namespace rt::zserver {

namespace {

// Process-wide for the frontend's whole life: set by main, read by each
// connection's process.
const Config *gConfig = nullptr;
// Host and port are handed to Session::Explain for the explain record.
std::string gHost, gPort;

// Copies s with its terminator into memory owned by the ODR stream, so the frontend can keep the
// pointer until the stream is reset.
char *OdrString(ODR odr, const std::string &s) {
    char *p = static_cast<char *>(odr_malloc(odr, s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Errors reach the frontend only through errcode and errstring, never through the return value,
// which is always 0. An empty addinfo leaves errstring null.
template <typename R>
int Fail(R *rr, ODR odr, const Diag &d) {
    rr->errcode = d.code;
    rr->errstring = d.addinfo.empty() ? nullptr : OdrString(odr, d.addinfo);
    return 0;
}

// Lower-cases byte by byte; the cast to unsigned char keeps bytes above 0x7F valid for tolower.
std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Record syntax and element set (or SRU schema) of a fetch.
Diag RecordChoice(const bend_fetch_rr *rr, RecordForm *form, ElementSet *set) {
    // The element name stays empty when there is no composition or the composed request has no
    // elementSpec, and an empty name later selects the full set.
    std::string element;
    // A simple composition is accepted only as a generic element set name.
    if (rr->comp && rr->comp->which == Z_RecordComp_simple) {
        if (rr->comp->u.simple->which != Z_ElementSetNames_generic)
            return MakeDiag(YAZ_BIB1_ELEMENT_SET_NAMES_UNSUPP, "");
        element = rr->comp->u.simple->u.generic;
    } else if (rr->comp) {
        // A composed record request (SRU sends one with the schema): only
        // its element set name counts.
        const auto *composed = rr->comp->u.complex->generic;
        // Only a composed request's element set name is read; any other kind of element spec is
        // refused.
        if (composed && composed->elementSpec) {
            if (composed->elementSpec->which != Z_ElementSpec_elementSetName)
                return MakeDiag(YAZ_BIB1_PRESENT_COMP_SPEC_PARAMETER_UNSUPP, "");
            element = composed->elementSpec->u.elementSetName;
        }
    }
    const Odr_oid *syntax = rr->request_format;
    // A missing syntax is not an error: it counts as SUTRS unless a schema changes the form below.
    bool xml = syntax && oid_oidcmp(syntax, yaz_oid_recsyn_xml) == 0;
    if (syntax && !xml && oid_oidcmp(syntax, yaz_oid_recsyn_sutrs) != 0) {
        char text[OID_STR_MAX];
        return MakeDiag(YAZ_BIB1_RECORD_SYNTAX_UNSUPP, oid_oid_to_dotstring(syntax, text));
    }
    *form = xml ? RecordForm::Xml : RecordForm::Sutrs;
    // A schema always yields an XML form: "dc" or the Dublin Core namespace picks Dublin Core;
    // "xml" or the record namespace turns SUTRS into XML; any other schema is refused.
    std::string schema = rr->schema ? Lower(rr->schema) : "";
    if (!schema.empty()) {
        if (schema == "dc" || schema == kDublinCoreSchema)
            *form = RecordForm::DublinCore;
        else if (schema != "xml" && schema != kRecordNamespace)
            return MakeDiag(YAZ_BIB1_SPECIFIED_ELEMENT_SET_NAME_NOT_VALID_FOR_SPECIFIED_, rr->schema);
        if (*form == RecordForm::Sutrs) *form = RecordForm::Xml;
    }
    // SRU passes its record schema as the element set name too.
    std::string e = Lower(element);
    // "xml" and the record namespace mean the full set only for XML forms. For example, element
    // "xml" with form SUTRS fails every branch and gets the element set diagnostic, while with
    // schema "xml" it gives Full.
    if (e.empty() || e == "f" || (*form != RecordForm::Sutrs && (e == "xml" || e == kRecordNamespace))) {
        *set = ElementSet::Full;
    } else if (e == "b") {
        *set = ElementSet::Brief;
    } else if ((e == "dc" || e == kDublinCoreSchema) && *form != RecordForm::Sutrs) {
        *form = RecordForm::DublinCore;
        *set = ElementSet::Full;
    } else {
        return MakeDiag(YAZ_BIB1_SPECIFIED_ELEMENT_SET_NAME_NOT_VALID_FOR_SPECIFIED_, element);
    }
    return Diag{};
}

// The sort key of a SRU request: the first key of sortKeys ("path,schema,
// ascending ...").
SortKey SruSortKey(const char *keys) {
    // Only the text before the first space counts. For example, "title,,0 author" gives
    // "title,,0": the field is "title", and the character after the second comma is "0", so the
    // key is descending.
    SortKey key;
    std::string first(keys);
    first = first.substr(0, first.find(' '));
    size_t c1 = first.find(',');
    key.field = first.substr(0, c1);
    if (c1 != std::string::npos) {
        size_t c2 = first.find(',', c1 + 1);
        // Without a second comma, or with anything but "0" after it, descending keeps SortKey's
        // default.
        if (c2 != std::string::npos) key.descending = first.substr(c2 + 1, 1) == "0";
    }
    return key;
}

int Search(void *handle, bend_search_rr *rr) {
    Session *s = static_cast<Session *>(handle);
    // The database is chosen before the query is run, so the search uses the requested base.
    if (Diag d = s->UseDatabase(rr->num_bases, rr->basenames)) return Fail(rr, rr->stream, d);
    uint32_t hits = 0;
    // A request without a set name searches into the set "default"; Present and Fetch use the same
    // fallback.
    std::string name = rr->setname ? rr->setname : "default";
    if (Diag d = s->Search(name, rr->replace_set != 0, rr->query, &hits)) return Fail(rr, rr->stream, d);
    rr->hits = hits;
    // An SRU sortKeys parameter sorts the new set in place under its own name, after the hit count
    // is already set.
    if (rr->srw_sortKeys && *rr->srw_sortKeys) {
        if (Diag d = s->Sort(name, name, SruSortKey(rr->srw_sortKeys))) return Fail(rr, rr->stream, d);
    }
    return 0;
}

int Present(void *handle, bend_present_rr *rr) {
    Session *s = static_cast<Session *>(handle);
    std::string name = rr->setname ? rr->setname : "default";
    // Zero or negative start and number values are clamped to 0 before the session checks them.
    uint32_t start = rr->start > 0 ? static_cast<uint32_t>(rr->start) : 0;
    uint32_t count = rr->number > 0 ? static_cast<uint32_t>(rr->number) : 0;
    // Present only validates the range against the set; the records themselves come through later
    // Fetch calls.
    if (Diag d = s->CheckPresent(name, start, count)) return Fail(rr, rr->stream, d);
    return 0;
}

int Fetch(void *handle, bend_fetch_rr *rr) {
    Session *s = static_cast<Session *>(handle);
    RecordForm form = RecordForm::Sutrs;
    ElementSet set = ElementSet::Full;
    // last_in_set is reset first, so every failure reports 0.
    rr->last_in_set = 0;
    if (Diag d = RecordChoice(rr, &form, &set)) return Fail(rr, rr->stream, d);
    std::string record;
    bool last = false;
    std::string name = rr->setname ? rr->setname : "default";
    uint32_t number = rr->number > 0 ? static_cast<uint32_t>(rr->number) : 0;
    if (Diag d = s->Fetch(name, number, form, set, &record, &last)) {
        // A record that cannot be sent is a diagnostic in its place; the
        // other records of the present still go. Too many records is a
        // diagnostic for the whole present.
        rr->surrogate_flag = d.code == YAZ_BIB1_TOO_MANY_RECORDS_RETRIEVED ? 0 : 1;
        return Fail(rr, rr->stream, d);
    }
    // The database name is reported only while the library has one open.
    if (s->library().IsOpen()) rr->basename = OdrString(rr->stream, s->library().info().name);
    rr->record = OdrString(rr->stream, record);
    rr->len = static_cast<int>(record.size());
    rr->last_in_set = last ? 1 : 0;
    // Both XML and Dublin Core leave with the XML syntax OID; the schema set below tells them
    // apart.
    rr->output_format = odr_oiddup(rr->stream, form == RecordForm::Sutrs ? yaz_oid_recsyn_sutrs : yaz_oid_recsyn_xml);
    if (form != RecordForm::Sutrs)
        rr->schema = OdrString(rr->stream, form == RecordForm::DublinCore ? kDublinCoreSchema : kRecordNamespace);
    return 0;
}

int Scan(void *handle, bend_scan_rr *rr) {
    Session *s = static_cast<Session *>(handle);
    rr->status = BEND_SCAN_SUCCESS;
    if (Diag d = s->UseDatabase(rr->num_bases, rr->basenames)) return Fail(rr, rr->stream, d);
    // An absent attribute set is taken as Bib-1; any other set is refused.
    if (rr->attributeset && oid_oidcmp(rr->attributeset, yaz_oid_attset_bib_1) != 0)
        return Fail(rr, rr->stream, MakeDiag(YAZ_BIB1_UNSUPP_ATTRIBUTE_SET, ""));
    QueryContext ctx{s->config(), s->library().info(), nullptr};
    std::string prefix, term;
    // An SRU scan clause is used before an RPN term; a request with neither is a malformed scan.
    Diag d = rr->scanClause ? CqlScanTerm(ctx, rr->scanClause, &prefix, &term)
             : rr->term     ? RpnScanTerm(ctx, rr->term, &prefix, &term)
                            : MakeDiag(YAZ_BIB1_SCAN_MALFORMED_SCAN, "no scan term");
    if (d) return Fail(rr, rr->stream, d);
    uint32_t wanted = rr->num_entries > 0 ? static_cast<uint32_t>(rr->num_entries) : 0;
    // The step size plus one gives the stride. For example, a missing step or 0 gives 1, and a
    // step of 2 gives 3.
    uint32_t stride = rr->step_size && *rr->step_size > 0 ? static_cast<uint32_t>(*rr->step_size) + 1 : 1;
    // The requested term position goes in and comes back adjusted by the session, then is returned
    // to the client.
    int position = rr->term_position;
    std::vector<ScanTerm> terms;
    if (Diag e = s->Scan(prefix, term, wanted, stride, &position, &terms)) return Fail(rr, rr->stream, e);
    // The frontend provides room for the entries asked for.
    size_t n = terms.size() < wanted ? terms.size() : wanted;
    for (size_t i = 0; i < n; ++i) {
        rr->entries[i].term = OdrString(rr->stream, terms[i].term);
        rr->entries[i].display_term = nullptr;
        rr->entries[i].occurrences = terms[i].documents;
        rr->entries[i].errcode = 0;
        rr->entries[i].errstring = nullptr;
    }
    // Fewer terms than asked is a partial scan. For example, 20 wanted and 12 found gives 12
    // entries and BEND_SCAN_PARTIAL.
    if (n < wanted) rr->status = BEND_SCAN_PARTIAL;
    rr->num_entries = static_cast<int>(n);
    rr->term_position = position;
    return 0;
}

int Sort(void *handle, bend_sort_rr *rr) {
    Session *s = static_cast<Session *>(handle);
    // Failure is set first, so each early return below reports a failed sort.
    rr->sort_status = Z_SortResponse_failure;
    // Exactly one input set and one sort key are accepted.
    if (rr->num_input_setnames != 1 || rr->input_setnames == nullptr || rr->input_setnames[0] == nullptr)
        return Fail(rr, rr->stream, MakeDiag(YAZ_BIB1_SORT_TOO_MANY_INPUT_RESULTS, "one input set"));
    if (rr->sort_sequence == nullptr || rr->sort_sequence->num_specs != 1)
        return Fail(rr, rr->stream, MakeDiag(YAZ_BIB1_TOO_MANY_SORT_KEYS, "one sort key"));
    const Z_SortKeySpec *sortKey = rr->sort_sequence->specs[0];
    SortKey key;
    // A missing relation means ascending; only ascending and descending pass.
    int relation = sortKey->sortRelation ? static_cast<int>(*sortKey->sortRelation) : Z_SortKeySpec_ascending;
    if (relation != Z_SortKeySpec_ascending && relation != Z_SortKeySpec_descending)
        return Fail(rr, rr->stream, MakeDiag(YAZ_BIB1_ILLEGAL_SORT_RELATION, std::to_string(relation)));
    key.descending = relation == Z_SortKeySpec_descending;
    // Only generic sort elements are handled; database-specific ones are refused.
    if (sortKey->sortElement->which != Z_SortElement_generic)
        return Fail(rr, rr->stream, MakeDiag(YAZ_BIB1_DATABASE_SPECIFIC_SORT_UNSUPP, ""));
    const Z_SortKey *k = sortKey->sortElement->u.generic;
    if (k->which == Z_SortKey_sortField) {
        key.field = k->u.sortField;
    } else if (k->which == Z_SortKey_sortAttributes && k->u.sortAttributes->list &&
               k->u.sortAttributes->list->num_attributes > 0) {
        // A use attribute: a string names the field; a number goes through
        // the configuration's section sort.
        const Z_AttributeElement *e = k->u.sortAttributes->list->attributes[0];
        // Only a use attribute (type 1) can name the sort field.
        if (*e->attributeType != 1)
            return Fail(rr, rr->stream, MakeDiag(YAZ_BIB1_UNSUPP_ATTRIBUTE_TYPE, std::to_string(*e->attributeType)));
        if (e->which == Z_AttributeValue_numeric) {
            std::string use = std::to_string(*e->value.numeric);
            std::string db = s->library().IsOpen() ? s->library().info().name : "";
            // A numeric use value is looked up in the configuration's "sort" section for the open
            // database, or for an empty name when none is open.
            key.field = s->config().Lookup("sort", db, use, use);
        } else if (e->value.complex->num_list > 0 && e->value.complex->list[0]->which == Z_StringOrNumeric_string) {
            key.field = e->value.complex->list[0]->u.string;
        }
    } else {
        return Fail(rr, rr->stream, MakeDiag(YAZ_BIB1_CANNOT_SORT_ACCORDING_TO_SEQUENCE, "sort element"));
    }
    // Without an output set name the input set is sorted in place.
    const char *output = rr->output_setname ? rr->output_setname : rr->input_setnames[0];
    if (Diag d = s->Sort(rr->input_setnames[0], output, key)) return Fail(rr, rr->stream, d);
    rr->sort_status = Z_SortResponse_success;
    return 0;
}

int Delete(void *handle, bend_delete_rr *rr) {
    Session *s = static_cast<Session *>(handle);
    // Starts as success; each set that fails overwrites it, so one missing set makes the whole
    // response report resultSetDidNotExist.
    rr->delete_status = Z_DeleteStatus_success;
    if (rr->function == Z_DeleteResultSetRequest_all) {
        s->DeleteAll();
        return 0;
    }
    for (int i = 0; i < rr->num_setnames; ++i) {
        // A null set name counts as a set that does not exist.
        int status = rr->setnames[i] && s->Delete(rr->setnames[i]) ? Z_DeleteStatus_success
                                                                    : Z_DeleteStatus_resultSetDidNotExist;
        // Per-set statuses are written only when the frontend supplied the array.
        if (rr->statuses) rr->statuses[i] = status;
        if (status != Z_DeleteStatus_success) rr->delete_status = status;
    }
    return 0;
}

int Explain(void *handle, bend_explain_rr *rr) {
    Session *s = static_cast<Session *>(handle);
    // Without a database in the path (YAZ's "Default"), a server of one
    // database explains that one; otherwise the record stays empty.
    std::string wanted = rr->database ? rr->database : "";
    std::vector<std::string> served = Session::ServedDatabases(s->config());
    // With exactly one served database, an empty name or YAZ's "Default" means that database.
    if (served.size() == 1 && (wanted.empty() || wanted == "Default")) wanted = served[0];
    char *name = wanted.data();
    // A database that cannot be used leaves the explain buffer empty without a diagnostic.
    if (wanted.empty() || s->UseDatabase(1, &name)) return 0;
    rr->explain_buf = OdrString(rr->stream, s->Explain(gHost, gPort));
    return 0;
}

}  // namespace

void SetServerConfig(const Config *config, const std::string &host, const std::string &port) {
    gConfig = config;
    gHost = host;
    gPort = port;
}

bend_initresult *BackendInit(bend_initrequest *q) {
    // The result lives in the init request's ODR memory, not on the heap.
    bend_initresult *r = static_cast<bend_initresult *>(odr_malloc(q->stream, sizeof(bend_initresult)));
    r->errcode = 0;
    r->errstring = nullptr;
    // One Session per connection, deleted by BackendClose. SetServerConfig must have run first, or
    // gConfig is null here.
    r->handle = new Session(*gConfig);
    q->bend_search = Search;
    q->bend_present = Present;
    q->bend_fetch = Fetch;
    q->bend_scan = Scan;
    // The same handler serves both Z39.50 and SRU scans, which is why Scan accepts either a CQL
    // clause or an RPN term.
    q->bend_srw_scan = Scan;
    q->bend_sort = Sort;
    q->bend_delete = Delete;
    q->bend_explain = Explain;
    // The frontend is told to hand queries over in UTF-8 and to treat records as the same set;
    // named result sets are supported.
    q->query_charset = const_cast<char *>("UTF-8");
    q->records_in_same_charset = 1;
    q->named_result_sets = 1;
    q->implementation_name = const_cast<char *>("retrieval-zserver");
    q->implementation_version = const_cast<char *>(RT_VERSION);
    return r;
}

void BackendClose(void *handle) { delete static_cast<Session *>(handle); }

}  // namespace rt::zserver
