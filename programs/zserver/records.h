// records.h - a document as a protocol record: SUTRS (the formatted text),
// XML (each field an element with its name and label) and Dublin Core
// (oai_dc, the elements mapped to fields by the configuration); element
// set F (all fields) or B (the title field).
#ifndef RT_ZSERVER_RECORDS_H
#define RT_ZSERVER_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "diag.h"
#include "library.h"

namespace rt::zserver {

enum class RecordForm { Sutrs, Xml, DublinCore };
enum class ElementSet { Full, Brief };

// The namespace of the XML records and the schema names SRU clients use.
extern const char kRecordNamespace[];
extern const char kDublinCoreSchema[];

// The fields of a Dublin Core element: the configuration's field names
// (key ELEMENT of section dc), else the field named like the element;
// "title" falls back to field 1.
std::vector<uint16_t> DublinCoreFields(const Config &config, const DbInfo &db, const std::string &element);

// The record of the document at `position` of `step`; `number` is its
// position in the result set (from 1), written into XML records. A record
// larger than `maxBytes` gives diagnostic 17.
Diag RenderRecord(Library &lib, const Config &config, RecordForm form, ElementSet set, uint32_t step,
                  uint32_t position, uint32_t number, uint32_t maxBytes, std::string *out);

// Text escaped for XML character data and attribute values; characters XML
// does not allow become U+FFFD.
std::string XmlEscape(const std::string &text);

}  // namespace rt::zserver

#endif
