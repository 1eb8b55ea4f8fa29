// show.h - showing documents: the whole formatted text (GetDoc, Show), the
// formatted text cut to a window of characters (ShowFormated), the field
// records cut to a window of bytes (ShowUnformated), and StripEOL.
//
// The show buffer MyBuf (handle ghMyBuf, size DocBufSize, declared here)
// receives the formatted text of Show. The session allocates it when a
// database is opened and releases it when the database is closed; Show grows
// it to the measured size of a document that does not fit, so every text
// Show writes fits by construction. The measured size of the last measuring
// pass is kept in ShowModuleState (show.cc).
#ifndef RT_DOCUMENT_SHOW_H
#define RT_DOCUMENT_SHOW_H

#include <cstddef>
#include <cstdint>

#include "storage/client.h"

namespace rt {

// The document buffer: documents are read and formatted into it. Allocated
// by InitRetrieval (DocBufSize bytes), released by TerminateRetrieval.
extern char *MyBuf;
extern uint16_t ghMyBuf;
extern uint32_t DocBufSize;
// Number of lines of the document last prepared in MyBuf.
extern uint32_t ShowLineCount;

// The six-word record handed to Show, ShowFormated and ShowUnformated.
struct ShowState {
    uint32_t code;        // result code (out)
    uint32_t position;    // position in the step's hit list, from 0
    uint32_t step;        // search step, 0 for all documents
    uint32_t docNr;       // the document, or 0xFFFFFFFF: from step and position; receives the one shown
    const void *fieldList;  // null or a field list request
    char *output;         // the buffer that receives the text
};

// Allocates and locks MyBuf of `size` bytes (releasing one held before).
// Returns 0, RT_MemShort or RT_LockErr; on failure DocBufSize is 0.
int AllocShowBuffer(uint32_t size);
// Releases MyBuf; DocBufSize becomes 0.
void FreeShowBuffer();

// Formats document d. With a null output it loads the record and measures
// the text (MeasuredShowSize); with an output of outSize bytes it writes the
// text of the record loaded by the measuring call, ended by two zero bytes,
// and stores the number of line ends in *lines. A text that does not fit
// gives RT_BufShort (never a write past outSize). Returns 0 or a code:
// RT_DBVersion (record version not 1 or 2), RT_RangeErr (d not a document
// of the database), reading and conversion failures.
int GetDoc(ClientData *dt, uint32_t d, char *output, size_t outSize, const void *request, uint32_t *lines);
// The measured size of the last measuring call of GetDoc.
uint32_t MeasuredShowSize();

// Formats the document of the state into MyBuf and copies it with its zero
// byte into the state's output unless that is MyBuf. The output must hold
// the whole text (at most MyBuf's size after the call). Returns the code,
// also stored in the state.
int Show(ClientData *dt, ShowState *state);

// The formatted text from the document's field list, of which the
// characters numbered first..last (from 1) are written, each followed by a
// zero byte, into the state's output of `size` bytes. *written receives the
// length of the text written, *total the length of the whole text plus its
// final zero byte.
int ShowFormated(ClientData *dt, ShowState *state, uint32_t first, uint32_t last, uint32_t size,
                 uint32_t *written, uint32_t *total);

// Bytes first..last (from 0, either order) of the field records named by
// the request and the end mark, at most `size` of them, into the state's
// output. *written receives the bytes written, *total the stream's length.
// Nothing is read or written beyond `size`.
int ShowUnformated(ClientData *dt, ShowState *state, uint32_t first, uint32_t last, uint32_t size,
                   uint32_t *written, uint32_t *total);

// Cuts the text at *text after its last character that is not a blank (a
// text of blanks only stays) and moves *text past the text's zero byte.
void StripEOL(char **text);

}  // namespace rt

#endif  // RT_DOCUMENT_SHOW_H
