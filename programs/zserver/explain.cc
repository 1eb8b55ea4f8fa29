// explain.cc - the SRU explain record (ZeeRex): where the server listens,
// the database, its indexes (prefixes) with their labels, the CQL indexes
// that stand for them, the record schemas and the limits.
#include <cctype>

#include "query.h"
#include "records.h"
#include "session.h"

namespace rt::zserver {

// Builds the ZeeRex record by string concatenation. Values from the database and the listener pass
// through XmlEscape, while the fixed identifiers are written as they are.
std::string Session::Explain(const std::string &host, const std::string &port) {
    const DbInfo &db = lib_.info();
    const Limits &limits = config_.limits();
    std::string x;
    x += "<explain xmlns=\"http://explain.z3950.org/dtd/2.0/\">\n";
    x += "  <serverInfo protocol=\"SRU\">\n";
    x += "    <host>" + XmlEscape(host) + "</host>\n";
    x += "    <port>" + XmlEscape(port) + "</port>\n";
    x += "    <database>" + XmlEscape(db.name) + "</database>\n";
    x += "  </serverInfo>\n";
    x += "  <databaseInfo>\n";
    // A database without a DBNAME title is titled by its name.
    x += "    <title>" + XmlEscape(db.title.empty() ? db.name : db.title) + "</title>\n";
    x += "  </databaseInfo>\n";
    x += "  <indexInfo>\n";
    x += "    <set identifier=\"info:srw/cql-context-set/1/dc-v1.1\" name=\"dc\"/>\n";
    x += "    <set identifier=\"info:srw/cql-context-set/1/cql-v1.2\" name=\"cql\"/>\n";
    x += "    <set identifier=\"http://zing.z3950.org/cql/bath/2.0/\" name=\"bath\"/>\n";
    // Each prefix of the database is an index of its own name; the context
    // set indexes that the configuration maps to it are listed with it.
    static const char *const kCqlIndexes[] = {"cql.serverChoice", "cql.anywhere", "dc.title", "dc.creator",
                                              "dc.subject", "dc.date", "bath.title", "bath.name",
                                              "bath.subject", "bath.any"};
    // No cut is given (nullptr) because only prefix lookups are made here, not terms.
    QueryContext ctx{config_, db, nullptr};
    for (const PrefixInfo &p : db.prefixes) {
        x += "    <index search=\"true\" scan=\"true\" sort=\"false\">\n";
        x += "      <title>" + XmlEscape(p.label) + "</title>\n";
        x += "      <map><name>" + XmlEscape(p.name) + "</name></map>\n";
        // Each listed CQL index is resolved as a search would resolve it and shown under this
        // prefix only when it lands on this prefix; indexes that fail are skipped. With the
        // defaults, for example, dc.title means use:4, and it appears under whichever prefix use 4
        // maps to.
        for (const char *index : kCqlIndexes) {
            std::string meaning = config_.CqlIndex(db.name, index), prefix;
            Diag d = meaning.rfind("use:", 0) == 0 ? PrefixForUse(ctx, std::atoi(meaning.c_str() + 4), &prefix)
                                                   : PrefixByName(db, meaning, &prefix);
            if (d || prefix != p.name) continue;
            std::string s(index);
            // Every name in kCqlIndexes has a dot, so the split always yields a set and a name,
            // e.g. "bath" and "any".
            size_t dot = s.find('.');
            x += "      <map><name set=\"" + s.substr(0, dot) + "\">" + s.substr(dot + 1) + "</name></map>\n";
        }
        x += "    </index>\n";
    }
    x += "  </indexInfo>\n";
    x += "  <schemaInfo>\n";
    x += "    <schema identifier=\"" + std::string(kRecordNamespace) +
         "\" name=\"xml\" retrieve=\"true\" sort=\"false\"><title>Fields with names and labels</title></schema>\n";
    x += "    <schema identifier=\"" + std::string(kDublinCoreSchema) +
         "\" name=\"dc\" retrieve=\"true\" sort=\"false\"><title>Dublin Core</title></schema>\n";
    x += "  </schemaInfo>\n";
    x += "  <configInfo>\n";
    x += "    <default type=\"numberOfRecords\">10</default>\n";
    x += "    <setting type=\"maximumRecords\">" + std::to_string(limits.presentRecords) + "</setting>\n";
    x += "    <setting type=\"maximumTerms\">" + std::to_string(limits.scanTerms) + "</setting>\n";
    x += "    <setting type=\"resultSets\">" + std::to_string(limits.resultSets) + "</setting>\n";
    x += "    <setting type=\"recordBytes\">" + std::to_string(limits.recordBytes) + "</setting>\n";
    // The sort fields are 1-based field numbers from the database's SORTn keys; a number outside
    // the field list is left out.
    for (size_t n = 1; n <= db.sortFields.size(); ++n) {
        int field = db.sortFields[n - 1];
        if (field >= 1 && static_cast<size_t>(field) <= db.fields.size())
            x += "    <supports type=\"sort\">" + XmlEscape(db.fields[field - 1].name) + "</supports>\n";
    }
    x += "  </configInfo>\n";
    x += "</explain>\n";
    return x;
}

}  // namespace rt::zserver
