// script.cc - the connection script interpreter (see script.h).
//
// The script file is read whole into memory (it is small) and read again
// from the start for every jump, so a jump sees the file as it is then and
// the line numbers after a jump count from the top again. Every wait is
// measured in line seconds, polls the line once per line second at most,
// asks the caller's cancel function and ends when the partner hangs up. A
// run executes at most kMaxLinesRun lines, so a jump loop without a wait
// cannot hold the caller for ever.
#include "host/script.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/line.h"
#include "host/link.h"
#include "host/timers.h"
#include "platform/file.h"
#include "platform/hooks.h"

namespace rt {

ScriptState gScript;

namespace {

constexpr size_t kMaxScriptFile = 1 << 20;  // larger files count as unreadable
constexpr uint32_t kMaxLinesRun = 100000;
constexpr size_t kReceivedMax = 255;   // received text of a '$' wait
constexpr size_t kConvertedMax = 256;  // converted text of one line or variable

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

const char *SkipBlanks(const char *p) {
    while (*p != '\0' && IsBlank(*p)) ++p;
    return p;
}

// Seconds of a wait: "%hu" of the first token, 1 when missing or unreadable,
// held between 1 and `max`.
uint32_t ReadSeconds(const char *token, uint32_t max) {
    unsigned short v = 0;
    if (std::sscanf(token, "%hu", &v) != 1) v = 1;
    if (v < 1) v = 1;
    if (v > max) v = uint16_t(max);
    return v;
}

// The lines of a script file, or false when it cannot be read.
bool LoadScript(const char *fileName, std::vector<std::string> *lines) {
    FILE *f = nullptr;
    if (fileName == nullptr || !OpenFileX(fileName, ReadMode, &f)) return false;
    const uint64_t size = StreamLength(f);
    if (size > kMaxScriptFile) {
        CloseFileX(f);
        return false;
    }
    std::string text(size, '\0');
    const int ok = size == 0 || QVReadFile(text.data(), size, f);
    CloseFileX(f);
    if (!ok) return false;
    lines->clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines->push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// The line without blanks at both ends.
std::string Strip(const std::string &line) {
    size_t b = 0, e = line.size();
    while (b < e && IsBlank(line[b])) ++b;
    while (e > b && IsBlank(line[e - 1])) --e;
    return line.substr(b, e - b);
}

// Sends a converted text with SendData; with `secret` the traffic trace
// masks it. 1 when every character went out.
int SendText(uint32_t port, const char *text, size_t n, bool secret) {
    if (secret) {
        ComFlush(port);
        ComSetSecret(true);
    }
    int ok = 1;
    for (size_t i = 0; i < n && ok; ++i) ok = SendData(port, uint8_t(text[i]));
    // Out at once: the script's next line may wait without reading.
    ComFlush(port);
    if (secret) ComSetSecret(false);
    return ok;
}

void EchoReceived(int c) {
    if (!gScript.condebug) return;
    if (c > 32 && c < 127) {
        std::fprintf(stderr, "%c  ", c);
    } else {
        std::fprintf(stderr, "%02x ", unsigned(c));
    }
}

// One character of a wait, or -1 when none came within a line second. The
// line time-out is 1 second while the wait runs.
int WaitChar(uint32_t port) {
    const int c = ComGetC(port);
    if (c >= 0) EchoReceived(c);
    return c;
}

// '>': the rest of the line, converted, character by character.
int AnalyzeOutputCmd(const char *args, uint32_t port) {
    char text[kConvertedMax];
    if (!ConvertCString(text, args, sizeof text)) return 0;
    return SendText(port, text, std::strlen(text), false);
}

// '<': wait until the text arrived. A mismatching character starts the
// match again at the first character of the text and is not compared again.
int AnalyzeInputCmd(const char *args, uint32_t port) {
    const uint32_t seconds = ReadSeconds(args, 600);
    char text[kConvertedMax];
    if (!ConvertCString(text, NextToken(args), sizeof text) || text[0] == '\0') return 1;
    const size_t n = std::strlen(text);
    const uint32_t previous = ComSetTO(port, 1);
    const int64_t deadline = LineNowMs() + int64_t(seconds) * LineSecond();
    if (gScript.condebug) std::fputc('\n', stderr);
    size_t matched = 0;
    int ok = 0;
    for (;;) {
        const int c = WaitChar(port);
        if (c >= 0) {
            if (uint8_t(text[matched]) == c) {
                if (++matched == n) {
                    ok = 1;
                    break;
                }
            } else {
                matched = 0;
            }
        }
        if (IsCanceled() || gCallbacks.cancelcom) break;
        if (ComHungUp() || LineNowMs() >= deadline) break;
    }
    if (gScript.condebug) std::fputc('\n', stderr);
    ComSetTO(port, previous);
    return ok;
}

// Parses the alternatives of a '$' line. False when the list is malformed:
// no alternative, a token that does not start with a double quote where an
// alternative is due, a missing closing quote, an empty or overlong text, or
// an escape error.
bool ParseAlternatives(const char *p, std::vector<std::string> *alts) {
    alts->clear();
    for (;;) {
        if (*p != '"') return false;
        const char *close = std::strchr(p + 1, '"');
        if (close == nullptr || close == p + 1) return false;
        const std::string raw(p + 1, size_t(close - p - 1));
        char text[kConvertedMax];
        if (!ConvertCString(text, raw.c_str(), sizeof text) || text[0] == '\0') return false;
        // Longer alternatives do not fit the table: refused, not cut, so a
        // wait never ends on a part of what the script asked for.
        if (std::strlen(text) > kAlternativeMax) return false;
        if (int(alts->size()) < kScriptAlternatives) alts->push_back(text);
        // The rest of the alternative's token is skipped.
        p = close + 1;
        while (*p != '\0' && !IsBlank(*p)) ++p;
        p = SkipBlanks(p);
        if (p[0] != '|' || !(p[1] == '\0' || IsBlank(p[1]))) return true;
        p = SkipBlanks(p + 1);
        if (*p == '\0') return true;  // a '|' at the end of the line
    }
}

// '$': wait until the received text contains one of the alternatives;
// returns its number (1 to 8), 0 on time-out, cancel or a malformed list.
int AnalyzeInputCmdX(const char *args, uint32_t port) {
    const uint32_t seconds = ReadSeconds(args, 600);
    std::vector<std::string> alts;
    if (!ParseAlternatives(NextToken(args), &alts)) return 0;
    const uint32_t previous = ComSetTO(port, 1);
    const int64_t deadline = LineNowMs() + int64_t(seconds) * LineSecond();
    if (gScript.condebug) std::fputc('\n', stderr);
    std::string received;
    int found = 0;
    while (found == 0) {
        const int c = WaitChar(port);
        if (c >= 0) {
            if (received.size() == kReceivedMax) received.erase(0, 1);
            received.push_back(char(c));
            for (size_t i = 0; i < alts.size() && found == 0; ++i) {
                if (received.find(alts[i]) != std::string::npos) found = int(i) + 1;
            }
            if (found != 0) break;
        }
        if (IsCanceled() || gCallbacks.cancelcom) break;
        if (ComHungUp() || LineNowMs() >= deadline) break;
    }
    if (gScript.condebug) std::fputc('\n', stderr);
    ComSetTO(port, previous);
    return found;
}

// Variable n of the list (1-based) into *out; false when the list has fewer.
bool FindVariable(const char *vars, size_t size, unsigned n, std::string *out) {
    size_t at = 0;
    for (unsigned i = 1; at < size; ++i) {
        const void *zero = std::memchr(vars + at, '\0', size - at);
        const size_t len = zero ? size_t(static_cast<const char *>(zero) - (vars + at)) : size - at;
        if (len == 0) return false;  // the empty text ends the list
        if (i == n) {
            out->assign(vars + at, len);
            return true;
        }
        at += len + 1;
    }
    return false;
}

// '=': send variable n (default 1). No variables or n = 0 fail; a list with
// fewer variables sends nothing and succeeds.
int AnalyzeVarCmd(const char *args, uint32_t port, const char *vars, size_t varsSize) {
    if (vars == nullptr) return 0;
    unsigned short n = 1;
    if (*args != '\0' && std::sscanf(args, "%hu", &n) != 1) n = 1;
    if (n == 0) return 0;
    std::string value;
    if (!FindVariable(vars, varsSize, n, &value)) return 1;
    char text[kConvertedMax];
    const int converted = ConvertCString(text, value.c_str(), sizeof text);
    // The plain value is not kept longer than needed.
    std::fill(value.begin(), value.end(), '\0');
    if (!converted) return 0;
    const int ok = SendText(port, text, std::strlen(text), true);
    std::memset(text, 0, sizeof text);
    return ok;
}

// '!': show the text through the caller's output function.
int AnalyzePrintCmd(const char *args) {
    if (*args != '\0' && gCallbacks.CallWriteString != nullptr) gCallbacks.CallWriteString(args);
    return 1;
}

// 'W': wait, asking the cancel function meanwhile.
int AnalyzePauseCmd(const char *args) {
    const int64_t end = LineNowMs() + int64_t(ReadSeconds(args, 600)) * LineSecond();
    const int64_t slice = LineSecond() < 100 ? LineSecond() : 100;
    for (;;) {
        if (IsCanceled() || gCallbacks.cancelcom) return 0;
        const int64_t left = end - LineNowMs();
        if (left <= 0) return 1;
        const timespec ts{0, long(left < slice ? left : slice) * 1000000L};
        nanosleep(&ts, nullptr);
    }
}

// 'X': hang up ('%', CR, LF), then wait the time or until ESC.
int AnalyzeExitCmd(const char *args, uint32_t port) {
    const uint8_t text[3] = {kBreak, '\r', '\n'};
    ComWrite(port, text, 3);
    WaitNSecForESC(ReadSeconds(args, 600));
    return 1;
}

// '.': settings by digit.
int AnalyzePointCmd(const char *args) {
    const char digit = *args;
    if (digit == '\0') return 1;
    const char *value = NextToken(args);
    unsigned long v = 0;
    const bool number = std::sscanf(value, "%lu", &v) == 1;
    auto held = [&](unsigned long lo, unsigned long hi) {
        unsigned long x = number ? v : lo;
        return x < lo ? lo : (x > hi ? hi : x);
    };
    switch (digit) {
        case '0':
            if (number && v <= 1) gScript.condebug = v == 1;
            break;
        case '1':
            QVSetTimeout(uint32_t(held(1, 600)));
            break;
        case '2':
            gScript.TIMEOUTS = uint32_t(held(1, 6000) * 18 / 10);
            break;
        case '3':
            gScript.TIMEOUTL = uint32_t(held(1, 6000) * 18 / 10);
            break;
        case '4':
            if (number && v > 0) SetMinMaxTimeout(uint32_t(v > 0xFFFFFFFFul ? 0xFFFFFFFFul : v), 0);
            break;
        case '5':
            if (number && v > 0) SetMinMaxTimeout(0, uint32_t(v > 0xFFFFFFFFul ? 0xFFFFFFFFul : v));
            break;
        default:
            break;
    }
    return 1;
}

// Index (0-based) of the line ": label", or -1.
long FindLabel(const std::vector<std::string> &lines, const std::string &label) {
    const std::string want = ": " + label;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Strip(lines[i]) == want) return long(i);
    }
    return -1;
}

// The first token of `args` (a label).
std::string FirstToken(const char *args) {
    const char *e = args;
    while (*e != '\0' && !IsBlank(*e)) ++e;
    return std::string(args, size_t(e - args));
}

}  // namespace

int ConvertCString(char *target, const char *source, size_t size) {
    if (target == nullptr || size == 0) return 0;
    size_t n = 0;
    for (const char *p = source ? source : ""; *p != '\0'; ++p) {
        char c = *p;
        if (c == '^' || c == '\\') {
            const char next = p[1];
            if (next == c) {
                ++p;
            } else if (next >= 'A' && next <= 'Z') {
                c = char(c == '^' ? next - 64 : next - 38);
                ++p;
            } else {
                target[0] = '\0';
                return 0;
            }
        }
        if (n + 1 >= size) {
            target[0] = '\0';
            return 0;
        }
        target[n++] = c;
    }
    target[n] = '\0';
    return 1;
}

const char *NextToken(const char *text) {
    if (text == nullptr) return "";
    const char *p = text;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    return SkipBlanks(p);
}

uint16_t AnalyzeScript(const char *fileName, uint32_t port, const char *variables, size_t variablesSize) {
    gScript.paused = false;
    if (gCallbacks.cancelcom) return kScriptCanceled;
    std::vector<std::string> lines;
    if (!LoadScript(fileName, &lines)) {
        gScript.SingleLine = false;
        return kScriptNoFile;
    }
    if (!gScript.SingleLine) gScript.SingleLineNr = 0;
    if (variables == nullptr) variablesSize = 0;

    uint16_t result = 0;
    int lastAlternative = 0;  // of the last '$' of this run; 0: none
    size_t index = 0;         // next line (0-based)
    uint32_t executed = 0;
    while (index < lines.size()) {
        const uint16_t number = uint16_t(index + 1 > 65532 ? 65532 : index + 1);
        const std::string &raw = lines[index++];
        if (++executed > kMaxLinesRun) {
            result = number;
            break;
        }
        if (raw.size() > kScriptLineMax + 1 || (raw.size() == kScriptLineMax + 1 && raw.back() != '\r')) {
            // Longer lines are refused: a cut line could send half a command.
            result = number;
            break;
        }
        if (gScript.SingleLine && number < gScript.SingleLineNr) continue;
        const std::string line = Strip(raw);
        if (line.empty()) continue;
        const char *args = SkipBlanks(line.c_str() + 1);
        bool jump = false;
        std::string label;
        int ok = 1;
        switch (line[0]) {
            case '>':
                ok = AnalyzeOutputCmd(args, port);
                break;
            case '<':
                ok = AnalyzeInputCmd(args, port);
                break;
            case '$':
                lastAlternative = AnalyzeInputCmdX(args, port);
                ok = lastAlternative != 0;
                break;
            case '?': {
                if (lastAlternative == 0) break;
                const char *p = args;
                for (int i = 1; i < lastAlternative && *p != '\0'; ++i) p = NextToken(p);
                label = FirstToken(p);
                jump = !label.empty();
                break;
            }
            case '@':
                label = FirstToken(args);
                jump = true;
                break;
            case ':':
            case ';':
                break;
            case '=':
                ok = AnalyzeVarCmd(args, port, variables, variablesSize);
                break;
            case '!':
                if (gScript.SingleLine) {
                    std::snprintf(gScript.ScriptLine, sizeof gScript.ScriptLine, "%s", args);
                    gScript.SingleLineNr = number;
                    gScript.paused = true;
                } else {
                    AnalyzePrintCmd(args);
                }
                break;
            case 'W':
                ok = AnalyzePauseCmd(args);
                break;
            case 'X':
                ok = AnalyzeExitCmd(args, port);
                break;
            case '.':
                ok = AnalyzePointCmd(args);
                break;
            default:
                ok = 0;
                break;
        }
        if (!ok || gScript.paused) {
            result = number;
            break;
        }
        if (jump) {
            // The file is read again from the start: the line count starts
            // again, so the numbers after the jump are right.
            if (!LoadScript(fileName, &lines)) {
                result = kScriptNoFile;
                break;
            }
            const long jumpTo = FindLabel(lines, label);
            if (jumpTo < 0) {
                result = number;
                break;
            }
            index = size_t(jumpTo) + 1;
            if (gScript.SingleLine) gScript.SingleLineNr = 0;
        }
        if (IsCanceled()) {
            result = number;
            break;
        }
    }
    if (!gScript.paused && result != 0) gScript.SingleLine = false;
    return result;
}

}  // namespace rt
