// selection.h - the selection list (Auswahl) and its marks (Markiert), and
// the entry texts of a database's selection files.
//
// A database with a section SELECT in its INI file has two extra files: the
// selection reference file holds one 8-byte record per document of the pool
// (position of the entry text, 32 bits; its length, 16 bits; 16 unused
// bits; all in the database's byte order), the selection document file the
// texts. On top of them the library keeps two document bit sets of the open
// database's size: the selection list, usually the hits of one search step,
// and the marks, the entries of the list the user has ticked.
//
// Entries are numbered from 0: entry k is the document of the (k+1)-th set
// bit of the selection list, counted from document 0 upward. An entry is
// marked when the bit of its document is set in the marks.
//
// Without a selection (no section SELECT, or the sets could not be set up)
// every operation with a result code answers RT_NoSelect, the counts are 0
// and nothing else happens.
#ifndef RT_QUERY_SELECTION_H
#define RT_QUERY_SELECTION_H

#include <cstdint>

namespace rt {

// Longest entry text handed out where the caller passes no buffer size.
constexpr uint32_t kMaxEntryText = 256;

// Allocates the selection list and the marks (both empty) and sets the
// entry count to 0. 0, RT_MemShort, RT_LockErr (nothing kept) or
// RT_NoSelect when the open database has no selection. Called when a
// database with a selection is opened.
int InitSelect();

// Releases both sets. Harmless when there are none. Called when the
// database is closed.
void TermSelect();

// True while the open database has a selection with both sets.
bool HasSelection();

// The selection list becomes the hits of search step `step` (0: every
// document of the database); the entry count becomes the step's hit count.
// The marks are left alone. 0, RT_NoSelect, RT_InvOrderNo (no such step),
// RT_EmptyOrder (the step has no hits; nothing changes), or the code of
// reading the step's hit set from the temporary result store.
int InitAuswahl(uint32_t step);

// The marks become a copy of the selection list (every entry marked).
void CopyAuswahlNachMarkiert();
// The selection list becomes a copy of the marks; the entry count stays.
void CopyMarkiertNachAuswahl();
// Clears every mark.
void ClrMarkiert();

// Number of set bits of the selection list / of the marks.
uint32_t CountAuswahl();
uint32_t CountMarkiert();
// The entry count set by the last InitAuswahl (0 before the first).
uint32_t EntryCount();

// 1 when entry k is marked, else 0 (also for k not below the entry count).
int IstMarkiert(uint32_t k);
// Marks / unmarks entry k; k not below the entry count does nothing.
void SetMark(uint32_t k);
void ClrMark(uint32_t k);

// *doc receives the document of entry k of the selection list. 0,
// RT_NoSelect, RT_WrongDoc (k not below the entry count, or the list holds
// fewer documents), RT_IllPara (null doc).
int GetAbsSelPos(uint32_t k, uint32_t *doc);

// *doc receives the document of the (k+1)-th marked entry. 0, RT_NoSelect,
// RT_WrongDoc (k not below the number of marks), RT_IllPara (null doc).
int GetAbsMarkPos(uint32_t k, uint32_t *doc);

// Writes the text of entry k, zero-terminated, into dest of destSize bytes;
// a longer stored text is cut to destSize - 1 bytes. dest first becomes the
// empty text. 0, RT_NoSelect (no selection or its files are not open),
// RT_BufShort (null dest or destSize 0), RT_RangeErr (k not below
// CountAuswahl), RT_RdSeekRef, RT_ReadRef, RT_RdSeekDoc, RT_ReadDoc.
int LoadEntry(uint32_t k, char *dest, uint32_t destSize);

}  // namespace rt

#endif  // RT_QUERY_SELECTION_H
