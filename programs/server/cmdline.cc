// cmdline.cc - reading and splitting the server's command line (see cmdline.h).
#include "cmdline.h"

#include <cstring>

#include "platform/text.h"

namespace rt::server {

LineRead ReadCommandLine(std::FILE *in, char *line) {
    line[0] = '\0';
    // One byte more than the limit is read, so that a line of exactly the
    // limit and a longer one are told apart without a look ahead.
    char buf[kMaxLineChars + 3];
    if (std::fgets(buf, sizeof buf, in) == nullptr) return LineRead::Empty;
    size_t len = std::strlen(buf);
    bool ended = len > 0 && buf[len - 1] == '\n';
    if (ended) --len;
    if (len > 0 && buf[len - 1] == '\r') --len;
    if (len > kMaxLineChars) return LineRead::TooLong;
    // A zero byte inside the line ends it early; what follows it is dropped
    // like the rest of a line after its end.
    std::memcpy(line, buf, len);
    line[len] = '\0';
    StripWS(line);
    return line[0] == '\0' ? LineRead::Empty : LineRead::Line;
}

int SplitWords(char *line, char **words) {
    int wordCount = 0;
    for (char *p = line; *p != '\0';) {
        while (*p == ' ') *p++ = '\0';
        if (*p == '\0') break;
        if (wordCount == kMaxWords) return -1;
        words[wordCount++] = p;
        while (*p != '\0' && *p != ' ') ++p;
    }
    words[wordCount] = nullptr;
    return wordCount;
}

}  // namespace rt::server
