// script.h - connection scripts: the small command language that gets a
// terminal through whatever lies between it and the host (a modem to dial,
// a login dialogue, a host program to start) before the block protocol runs.
//
// A script is a text file of lines of at most 127 characters; the first
// character of a line selects the command:
//   > text          send the text (escapes converted)
//   < secs text     wait until the text arrived
//   $ secs "a" | "b" ...  wait for one of up to 8 texts; '?' branches on it
//   ? l1 l2 ...     jump to the label of the alternative found last
//   @ label         jump to ": label"
//   : label         a label          ; text   a comment
//   = n             send variable n (a user name, a password)
//   ! text          show the text, or pause there in step-wise execution
//   W secs          wait             X secs   hang up ('%' CR LF) and wait
//   . digit value   settings (echo, time-outs)
// Escapes: ^A..^Z control characters, ^^ a caret, \A..\Z the characters 27
// to 52, \\ a backslash; anything else after ^ or \ is an error.
//
// AnalyzeScript returns 0 when the script ran to its end, else the number of
// the line where it stopped; 65534 when the file cannot be read, 65533 when
// a cancel was pending at the start.
//
// Variables are secrets: they are never written to the protocol log or to
// standard error, and the traffic trace shows their bytes as '*'.
#ifndef RT_HOST_SCRIPT_H
#define RT_HOST_SCRIPT_H

#include <cstddef>
#include <cstdint>

namespace rt {

constexpr size_t kScriptLineMax = 127;  // characters of one script line
constexpr int kScriptAlternatives = 8;  // alternatives of one '$' line
constexpr size_t kAlternativeMax = 31;  // characters of one alternative
constexpr uint16_t kScriptNoFile = 65534;
constexpr uint16_t kScriptCanceled = 65533;

// Interpreter state, process-wide, kept between calls. SingleLine and
// SingleLineNr are set by the online service around a step-wise run; a
// pause leaves them on (the next call continues after line SingleLineNr),
// any other end of a run switches step-wise execution off. ScriptLine holds
// the text of the '!' line of the last pause. condebug and the time-outs
// stay as the '.' command left them.
struct ScriptState {
    bool SingleLine = false;
    uint16_t SingleLineNr = 0;
    char ScriptLine[kScriptLineMax + 1] = {};
    bool condebug = false;
    uint32_t TIMEOUTS = 0;
    uint32_t TIMEOUTL = 0;
    bool paused = false;  // the last run ended at a '!' line in step-wise execution
};
extern ScriptState gScript;

// Runs the script `fileName` on the open line. `variables` is a list of
// zero-terminated texts ended by an empty text (null: none), read within
// `variablesSize` bytes.
uint16_t AnalyzeScript(const char *fileName, uint32_t port, const char *variables, size_t variablesSize);

// Converts the escapes of `source` into `target` (`size` bytes). 1 on
// success; 0 on an escape error or a text that does not fit, and target is
// then empty.
int ConvertCString(char *target, const char *source, size_t size);

// The start of the token after the current one (skipping the current token
// and the white space behind it).
const char *NextToken(const char *text);

}  // namespace rt

#endif  // RT_HOST_SCRIPT_H
