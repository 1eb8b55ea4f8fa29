// doc_adapters.h - the document adapters between the dispatcher and the
// document engine: showing a document into a caller's buffer or into the
// document buffer MyBuf for line-by-line access, the windowed forms, and
// positions to document numbers.
//
// Each adapter takes the caller's parameter block (or plain arguments),
// builds the show state the engine expects, runs it on the client data lpDt
// and copies the results back. The number of lines of the text prepared in
// MyBuf is kept in ShowLineCount (storage/client.h).
#ifndef RT_SERVICE_DOC_ADAPTERS_H
#define RT_SERVICE_DOC_ADAPTERS_H

#include <cstdint>

#include "document/show.h"
#include "retrieval/retrieval.h"

namespace rt {

// Show on the client data.
int Show1(ShowState *state);

// ptr[0] output, ptr[1] field list, ul[0] step, ul[1] position (or, with
// ul[7] not 0, the document number of step 0). Writes us[0] and ul[2].
// Returns the engine's code. The output must hold the whole text; callers
// inside the library use MyBuf or a buffer of PreparedTextSize() bytes.
int TsrShow(ParmStruct *block);

// As TsrShow into MyBuf; counts the lines of the text into ShowLineCount
// and us[1].
int ShowPrep0(ParmStruct *block);

// Copies lines first..last (from 1, either order, limited to the prepared
// lines) of the text prepared in MyBuf, with their line ends, into output,
// ended by a zero byte. RT_BufShort without a prepared text. The output
// must hold PreparedTextSize() bytes.
int ShowPrep1(char *output, uint32_t first, uint32_t last);

// Counts the carriage returns of the text in MyBuf into ShowLineCount.
uint32_t CountShowLines();

// Bytes of the text prepared in MyBuf with its zero byte (0 without one):
// enough for any copy of its lines.
uint32_t PreparedTextSize();

// The document at position pos of step (0: all documents).
int TSRGetDocNo(uint32_t step, uint32_t pos, uint32_t *doc);

// ptr[1] field list, ptr[3] output of ul[3] bytes, ul[0] step (0 or
// 0xFFFFFFFF: ul[1] is a document number), ul[1] position, ul[4] and ul[5]
// the window. On success ul[2] document, ul[3] bytes written, ul[6] total.
int TSRShowUnformated(ParmStruct *block);
int TSRShowFormated(ParmStruct *block);

}  // namespace rt

#endif  // RT_SERVICE_DOC_ADAPTERS_H
