// records.cc - documents as SUTRS, XML and Dublin Core records.
#include "records.h"


#include <cctype>

namespace rt::zserver {

// The default namespace of every XML record RenderRecord writes; each field becomes a `field`
// element within it.
const char kRecordNamespace[] = "http://www.example.org/retrieval/record";
const char kDublinCoreSchema[] = "info:srw/schema/1/dc-v1.1";

namespace {

// The fifteen oai_dc elements, in the order RenderRecord writes them; each is mapped to fields by
// DublinCoreFields.
const char *const kDublinCoreElements[] = {"title",  "creator", "subject", "description", "publisher",
                                           "contributor", "date", "type", "format", "identifier",
                                           "source", "language", "relation", "coverage", "rights"};

// Used only for case-blind comparison of field names; bytes go through unsigned char so values
// above 0x7F never reach tolower as negatives.
std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Commas and blanks both separate, and runs of them give no empty words; the appended comma
// flushes the last word, so "Title, Sub,,F3" gives Title, Sub and F3.
std::vector<std::string> SplitList(const std::string &list) {
    std::vector<std::string> out;
    std::string word;
    for (char c : list + ",") {
        if (c == ',' || c == ' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// Returns the field's number from 1, or 0 for none; a name match wins over the numeric form, so
// with five fields "f3" gives 3 and "F9" gives 0.
uint16_t FieldByName(const DbInfo &db, const std::string &name) {
    for (size_t i = 0; i < db.fields.size(); ++i)
        if (Lower(db.fields[i].name) == Lower(name)) return static_cast<uint16_t>(i + 1);
    // A field number ("F3" or "3") names a field too.
    std::string digits = name.size() > 1 && (name[0] == 'F' || name[0] == 'f') ? name.substr(1) : name;
    // At most five digits keeps stoul far from overflow; "F" alone keeps its letter and so matches
    // no number.
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 6) {
        unsigned long n = std::stoul(digits);
        if (n >= 1 && n <= db.fields.size()) return static_cast<uint16_t>(n);
    }
    return 0;
}

}  // namespace

// Apostrophes stay as they are, so attribute values must be quoted with double quotes, as
// RenderRecord does; bytes of 0x80 and above pass unchanged, leaving UTF-8 sequences whole.
std::string XmlEscape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += "\xEF\xBF\xBD";
                else
                    out += static_cast<char>(c);
        }
    }
    return out;
}

// A configured list of names that match no field gives an empty result, with no fallback; names in
// the list that match nothing are dropped one by one.
std::vector<uint16_t> DublinCoreFields(const Config &config, const DbInfo &db, const std::string &element) {
    std::vector<uint16_t> fields;
    std::string list = config.Lookup("dc", db.name, element, "");
    for (const std::string &name : SplitList(list))
        if (uint16_t f = FieldByName(db, name)) fields.push_back(f);
    if (list.empty()) {
        if (uint16_t f = FieldByName(db, element)) fields.push_back(f);
        // Field 1 stands in only when there is no configured list and no field called title.
        if (fields.empty() && element == "title" && !db.fields.empty()) fields.push_back(1);
    }
    return fields;
}

Diag RenderRecord(Library &lib, const Config &config, RecordForm form, ElementSet set, uint32_t step,
                  uint32_t position, uint32_t number, uint32_t maxBytes, std::string *out) {
    const DbInfo &db = lib.info();
    // Element set B: the title field alone, as a field list.
    std::vector<uint16_t> list;
    // The list is a count followed by field numbers: title mapped to fields 1 and 4 gives {2, 1,
    // 4}; with no title field it is {0}, still passed as a list rather than null.
    if (set == ElementSet::Brief) {
        std::vector<uint16_t> title = DublinCoreFields(config, db, "title");
        list.push_back(static_cast<uint16_t>(title.size()));
        list.insert(list.end(), title.begin(), title.end());
    }
    const uint16_t *fields = list.empty() ? nullptr : list.data();
    uint32_t document = 0;
    // The library applies maxBytes to the formatted text itself, so SUTRS needs no later check.
    if (form == RecordForm::Sutrs) return lib.Formatted(step, position, fields, maxBytes, out, &document);

    std::vector<FieldValue> values;
    // Markup and escaping make the record longer than the fields the library measured, so the
    // finished text is checked again below.
    if (Diag d = lib.Fields(step, position, fields, maxBytes, &values, &document)) return d;
    std::string xml;
    if (form == RecordForm::Xml) {
        xml = "<record xmlns=\"" + std::string(kRecordNamespace) + "\" database=\"" + XmlEscape(db.name) +
              "\" number=\"" + std::to_string(number) + "\" document=\"" + std::to_string(document) + "\">\n";
        for (const FieldValue &v : values) {
            // A field number outside the description gives empty name and label attributes instead
            // of an out-of-range index.
            const FieldInfo *fi = v.first >= 1 && v.first <= db.fields.size() ? &db.fields[v.first - 1] : nullptr;
            xml += "  <field number=\"" + std::to_string(v.first) + "\" name=\"" + XmlEscape(fi ? fi->name : "") +
                   "\" label=\"" + XmlEscape(fi ? fi->label : "") + "\">" + XmlEscape(v.second) + "</field>\n";
        }
        xml += "</record>\n";
    } else {
        xml = "<oai_dc:dc xmlns:oai_dc=\"http://www.openarchives.org/OAI/2.0/oai_dc/\" "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
        for (const char *element : kDublinCoreElements) {
            // Brief Dublin Core writes dc:title alone, matching the field list fetched for it.
            if (set == ElementSet::Brief && std::string(element) != "title") continue;
            // A field mapped to two elements is written under both, and a field that occurs twice
            // in the document gives two elements.
            for (uint16_t f : DublinCoreFields(config, db, element))
                for (const FieldValue &v : values)
                    if (v.first == f)
                        xml += std::string("  <dc:") + element + ">" + XmlEscape(v.second) + "</dc:" + element + ">\n";
        }
        xml += "</oai_dc:dc>\n";
    }
    // Measured after markup; on failure *out is left untouched.
    if (xml.size() > maxBytes) return RecordTooLarge(xml.size(), maxBytes);
    *out = std::move(xml);
    return Diag{};
}

}  // namespace rt::zserver
