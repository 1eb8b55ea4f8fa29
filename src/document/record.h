// record.h - reading document records: loading a record from the document
// file, undoing the document coding and the LZW compression, finding the
// fields in it, and building the field list of a document.
//
// Record layouts by record version (numbers in the database's byte order):
//  1: `length` bytes; at offset fieldArea a 16-bit count n and n directory
//     entries of 6 bytes (text offset, text length, unused); entry i-1 is
//     field i.
//  2: items of a field number byte (1..255), the text and a zero byte; a
//     number 0 or the end of the area ends them.
//  3: a 16-bit directory size H, directory items (number byte, 32-bit
//     length) ended by number 0, then the data: per item, a length below 2
//     is an empty field of that many bytes, otherwise a zero-terminated text.
//     Only the data is coded and compressed.
//
// Every length, offset and directory entry is checked against the record,
// the file and the document buffer before use: a record that does not fit
// is refused with RT_ReadDoc, a record that does not decode to its length
// with RT_DeCompressDoc.
//
// Field list (what the unformatted output hands out): records of a 16-bit
// field number, a 32-bit length L, L bytes (the text, for versions 2 and 3 a
// carriage return, then a zero byte) and a zero padding byte when L is odd;
// a field number 0 ends it. Numbers in the machine's order.
//
// State: the record loaded for formatting lies in the client's buffer of the
// document file slot; RecordState in record.cc notes which document it is
// and how long. The field list cache is in lpGData (fieldList...), released
// by FreeFieldList when the database is closed.
#ifndef RT_DOCUMENT_RECORD_H
#define RT_DOCUMENT_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/client.h"
#include "storage/gdata.h"

namespace rt {

// Undoes the document coding of the open database over n bytes in place:
// docCode 1 inverts every byte, 2 maps each byte through the decoding table.
void UndoDocCode(uint8_t *p, size_t n);

// Loads the record of document d (versions 1 and 2) into the client's
// document buffer for formatting, and notes its field area in
// lpGData->loadedFieldArea. Returns 0, RT_RdSeekDoc, RT_ReadDoc, RT_MemShort,
// RT_DeCompressDoc or a code of the reference lookup.
int LoadDocForFormat(ClientData *dt, uint32_t d);

// The document loaded by the last successful LoadDocForFormat, or
// 0xFFFFFFFF when none is loaded.
uint32_t LoadedDocNr();

// The number of fields of the loaded record: its directory's count
// (version 1) or the database's field count (version 2).
uint32_t LoadedFieldCount();

// Field f (1-based) of the loaded record: false when the record has none.
// For version 2 the text is given without the carriage return that the
// formatted output appends.
bool LoadedField(uint32_t f, std::string_view *text);

// Builds the field list of the document with the normalised reference ref
// in the field list cache. Returns 0, RT_DBVersion, RT_RdSeekDoc,
// RT_ReadDoc, RT_MemShort, RT_DeCompressDoc or RT_FieldOutputConv.
int LoadFieldList(const DocRef &ref);

// The bytes of the field list cache (lpGData->fieldList, fieldListSize).
// Empty when there is none.
std::string_view FieldListBytes();

// Releases the field list cache (database close).
void FreeFieldList();

// Walks a field list: the first record with field number f, its content
// (the L bytes) in *content. False when there is none.
bool FindFieldRecord(std::string_view list, uint16_t f, std::string_view *content);

}  // namespace rt

#endif  // RT_DOCUMENT_RECORD_H
