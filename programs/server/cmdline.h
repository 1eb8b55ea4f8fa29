// cmdline.h - reading and splitting the server's one command line.
//
// Kept apart from main() so that the rules can be exercised in process: a
// line is read whole or not at all, and it is split into words at blanks.
#ifndef RT_SERVER_CMDLINE_H
#define RT_SERVER_CMDLINE_H

#include <cstddef>
#include <cstdio>

namespace rt::server {

// Longest command line in characters, line end not counted.
constexpr size_t kMaxLineChars = 255;
// The word table holds at most this many words and a closing null entry.
constexpr int kMaxWords = 98;

enum class LineRead {
    Line,     // a line, its line end removed and blanks stripped at both ends
    Empty,    // end of input before any character, or an empty line
    TooLong,  // more than kMaxLineChars characters before the line end
};

// Reads one line from `in` into `line` (kMaxLineChars + 1 bytes). A line
// longer than the limit is never given back in part: the result is TooLong.
// A carriage return before the line feed is not counted.
LineRead ReadCommandLine(std::FILE *in, char *line);

// Splits `line` in place at blanks; runs of blanks count as one separator
// and tabs are part of a word. Fills words[0..n-1] and words[n] = nullptr
// (`words` holds kMaxWords + 1 entries) and returns n, or -1 when the line
// has more than kMaxWords words.
int SplitWords(char *line, char **words);

}  // namespace rt::server

#endif  // RT_SERVER_CMDLINE_H
