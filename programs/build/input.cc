// input.cc - tagged text and JSON Lines record readers.
#include "input.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace rt::build {

namespace {

// Parses builder record files, in the blank-line-separated tagged format or in JSON Lines, and
// hands each record to a callback. ReadRecordFile reads the file in pieces, cuts each piece after
// its last complete record with RecordBoundary, passes that text to ReadTaggedRecords or
// ReadJsonLines along with the lines and bytes already consumed, and keeps the unfinished tail for
// the next piece. Both readers count fields per record with FieldCount and check the byte limits
// of ReadLimits as they go, so an oversized record is refused without being held whole. A callback
// returning false stops reading with an empty error.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string Where(const std::string &source, size_t line) {
    return source + ":" + std::to_string(line);
}

// The document size is added to the message only when the limits carry one.
std::string TooLong(const std::string &source, size_t line, const ReadLimits &limits) {
    std::string msg = Where(source, line) + ": the record is longer than " + std::to_string(limits.maxRecordBytes) +
                      " bytes of input";
    if (limits.largestDocument != 0)
        msg += "; a document holds at most " + std::to_string(limits.largestDocument) + " bytes";
    return msg;
}

// Counts the fields of the record being read against the limits.
class FieldCount {
public:
    // Keeps a reference to the limits, so the ReadLimits passed in must outlive the counter.
    explicit FieldCount(const ReadLimits &limits) : limits(limits) {}

    // Called at the start of each record, so neither count carries over from one record to the
    // next.
    void Clear() {
        fields = 0;
        names.clear();
    }
    // False with a message when one more field passes a limit.
    bool Add(const std::string &name, const std::string &source, size_t line, std::string *error) {
        // Every field line counts toward maxFields, repeated names included.
        if (++fields > limits.maxFields) {
            *error = Where(source, line) + ": the record has more than " + std::to_string(limits.maxFields) +
                     " fields";
            return false;
        }
        // Distinct names are tracked only when maxNames is set; with the default SIZE_MAX, which
        // RecordLimitsFor leaves in place, the set stays empty.
        if (limits.maxNames == SIZE_MAX) return true;
        names.insert(name);
        if (names.size() <= limits.maxNames) return true;
        *error = Where(source, line) + ": the record has more than " + std::to_string(limits.maxNames) +
                 " different fields (field " + std::to_string(names.size()) + " is \"" + name + "\")";
        return false;
    }

private:
    const ReadLimits &limits;
    size_t fields = 0;
    std::unordered_set<std::string> names;
};

}  // namespace

ReadLimits RecordLimitsFor(size_t largestDocument) {
    ReadLimits limits;
    limits.maxRecordBytes = 6 * largestDocument + (64u << 10);
    limits.maxFields = kMaxRecordFields;
    limits.largestDocument = largestDocument;
    return limits;
}

bool ReadTaggedRecords(std::string_view text, const std::string &source, const RecordFn &fn,
                       std::string *error, size_t lineBase, size_t offsetBase, const ReadLimits &limits) {
    RawRecord rec;
    size_t pos = 0, lineNo = lineBase, recordStart = 0;
    bool open = false;
    FieldCount count(limits);
    // Ends the open record, if any; its offset is the byte just past the blank line or text end
    // that closed it, e.g. 6 for the first record of "A: 1\n\nB: 2"; min clamps pos, which runs
    // one past the end after a final line without a newline.
    auto flush = [&]() -> bool {
        if (!open) return true;
        open = false;
        rec.offset = offsetBase + std::min(pos, text.size());
        if (!fn(rec)) {
            error->clear();
            return false;
        }
        // Fields and counts are reset only after fn accepted the record; rec is reused across
        // records.
        rec.fields.clear();
        count.Clear();
        return true;
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        // Before each further line of an open record is taken, the span from the record's first
        // line to this line's end is checked, so a record is refused at the first line that takes
        // it past maxRecordBytes; the message names the record's first line.
        if (open && end - recordStart > limits.maxRecordBytes) {
            *error = TooLong(source, rec.line, limits);
            return false;
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line of only blanks and tabs ends the record; this test comes before the continuation
        // test, so an indented blank-only line separates records rather than continuing a value.
        if (TrimBlanks(line).empty()) {
            if (!flush()) return false;
            continue;
        }
        // A continuation joins the last field's value with a carriage return, drops only the
        // line's first blank or tab and trims trailing blanks: "  more" appends "\r more".
        if (line.front() == ' ' || line.front() == '\t') {
            // rec.fields is empty both at the start of the text and right after a flush, so an
            // indented line following a blank line is also refused.
            if (rec.fields.empty()) {
                *error = Where(source, lineNo) + ": continuation line before any field";
                return false;
            }
            std::string &v = rec.fields.back().second;
            v.push_back('\r');
            std::string_view rest = line.substr(1);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
            v.append(rest);
            continue;
        }
        size_t colon = line.find(':');
        // A colon in the first column means an empty name and is refused like a missing colon.
        if (colon == std::string_view::npos || colon == 0) {
            *error = Where(source, lineNo) + ": expected \"Name: value\"";
            return false;
        }
        // The first field line opens a record; recordStart is that line's offset in text, and a
        // first line that alone passes the limit is refused here.
        if (!open) {
            open = true;
            rec.line = lineNo;
            recordStart = pos - line.size() - 1;
            if (end - recordStart > limits.maxRecordBytes) {
                *error = TooLong(source, lineNo, limits);
                return false;
            }
        }
        // Name and value are trimmed of surrounding blanks, and the field is counted before it is
        // stored, so a record never holds more fields than the limits allow.
        std::string name(TrimBlanks(line.substr(0, colon)));
        if (!count.Add(name, source, lineNo, error)) return false;
        rec.fields.emplace_back(std::move(name), std::string(TrimBlanks(line.substr(colon + 1))));
    }
    // Text that does not end with a blank line still delivers its last record.
    return flush();
}

namespace {

// A small JSON reader for one line holding a flat object.
struct JsonLine {
    // The line being read; i is the read position in it and err the first failure message.
    std::string_view s;
    size_t i = 0;
    std::string err;

    void Ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    }
    // Only the first message is kept, so a later Fail cannot hide the original cause; columns are
    // 1-based.
    bool Fail(const char *what) {
        if (err.empty()) err = std::string(what) + " at column " + std::to_string(i + 1);
        return false;
    }
    // Encodes a code point in one to four UTF-8 bytes by range: U+00E9 gives 0xC0|3 = 0xC3 and
    // 0x80|0x29 = 0xA9.
    static void PutUtf8(std::string &out, uint32_t u) {
        if (u < 0x80) {
            out.push_back(char(u));
        } else if (u < 0x800) {
            out.push_back(char(0xC0 | (u >> 6)));
            out.push_back(char(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(char(0xE0 | (u >> 12)));
            out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(char(0x80 | (u & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (u >> 18)));
            out.push_back(char(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(char(0x80 | (u & 0x3F)));
        }
    }
    bool Hex4(uint32_t *u) {
        if (s.size() - i < 4) return Fail("truncated \\u escape");
        *u = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            *u <<= 4;
            if (c >= '0' && c <= '9') *u |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') *u |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') *u |= uint32_t(c - 'A' + 10);
            else return Fail("bad \\u escape");
        }
        return true;
    }
    // Reads a quoted string starting at i, appends the decoded text to out and leaves i past the
    // closing quote; a backslash at the very end of the line falls through to the
    // unterminated-string error.
    bool String(std::string &out) {
        if (i >= s.size() || s[i] != '"') return Fail("expected a string");
        ++i;
        while (i < s.size()) {
            char c = s[i++];
            if (c == '"') return true;
            if (uint8_t(c) < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i >= s.size()) break;
            char e = s[i++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\r'); break;  // a line end inside a value
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                uint32_t u = 0;
                if (!Hex4(&u)) return false;
                if (u >= 0xD800 && u < 0xDC00) {
                    uint32_t lo = 0;
                    if (s.substr(i, 2) != "\\u") return Fail("lone surrogate");
                    i += 2;
                    if (!Hex4(&lo)) return false;
                    if (lo < 0xDC00 || lo >= 0xE000) return Fail("lone surrogate");
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                } else if (u >= 0xDC00 && u < 0xE000) {
                    return Fail("lone surrogate");
                }
                PutUtf8(out, u);
                break;
            }
            default: return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }
    // A value: string, number, true, false or null (null: *skip set).
    bool Value(std::string &out, bool *skip) {
        *skip = false;
        if (i >= s.size()) return Fail("expected a value");
        char c = s[i];
        if (c == '"') return String(out);
        // A number is taken as its raw text, copying each digit and + - . e E in the run without
        // further checks, so 1e3 is stored as "1e3".
        if (c == '-' || (c >= '0' && c <= '9')) {
            size_t b = i;
            while (i < s.size() && (std::string_view("+-.eE").find(s[i]) != std::string_view::npos ||
                                    (s[i] >= '0' && s[i] <= '9')))
                ++i;
            out.assign(s.substr(b, i - b));
            return true;
        }
        // true and false are stored as their words and null sets *skip; objects and arrays fall to
        // the error below.
        for (std::string_view w : {"true", "false", "null"}) {
            if (s.substr(i, w.size()) == w) {
                i += w.size();
                if (w == "null") *skip = true;
                else out.assign(w);
                return true;
            }
        }
        return Fail("values must be strings or numbers");
    }
};

}  // namespace

bool ReadJsonLines(std::string_view text, const std::string &source, const RecordFn &fn,
                   std::string *error, size_t lineBase, size_t offsetBase, const ReadLimits &limits) {
    size_t pos = 0, lineNo = lineBase;
    RawRecord rec;
    FieldCount count(limits);
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        // The length check runs before parsing, while lineNo still names the previous line, hence
        // the + 1.
        if (end - pos > limits.maxRecordBytes) {
            *error = TooLong(source, lineNo + 1, limits);
            return false;
        }
        JsonLine j;
        j.s = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        j.Ws();
        // A line holding only blanks, tabs and carriage returns yields no record.
        if (j.i >= j.s.size()) continue;
        rec.fields.clear();
        count.Clear();
        rec.line = lineNo;
        // The offset is the byte after this line's newline, clamped to the text's end for a final
        // line without one.
        rec.offset = offsetBase + std::min(pos, text.size());
        bool ok = true;
        if (j.s[j.i] != '{') ok = j.Fail("expected an object");
        else ++j.i;
        j.Ws();
        // An empty object {} still yields a record, with no fields, for fn.
        if (ok && j.i < j.s.size() && j.s[j.i] == '}') {
            ++j.i;
        } else {
            while (ok) {
                j.Ws();
                std::string name, value;
                bool skip = false;
                ok = j.String(name);
                j.Ws();
                if (ok && (j.i >= j.s.size() || j.s[j.i] != ':')) ok = j.Fail("expected ':'");
                if (!ok) break;
                ++j.i;
                j.Ws();
                if (!j.Value(value, &skip)) {
                    ok = false;
                    break;
                }
                // A null member counts against the limits even though it is not stored; members
                // with repeated names are all kept, in input order.
                if (!count.Add(name, source, lineNo, error)) return false;
                if (!skip) rec.fields.emplace_back(std::move(name), std::move(value));
                j.Ws();
                if (j.i < j.s.size() && j.s[j.i] == ',') {
                    ++j.i;
                    continue;
                }
                if (j.i < j.s.size() && j.s[j.i] == '}') {
                    ++j.i;
                    break;
                }
                ok = j.Fail("expected ',' or '}'");
            }
        }
        // Anything but blanks after the closing brace is refused.
        if (ok) {
            j.Ws();
            if (j.i != j.s.size()) ok = j.Fail("text after the object");
        }
        if (!ok) {
            *error = Where(source, lineNo) + ": " + j.err;
            return false;
        }
        if (!fn(rec)) {
            error->clear();
            return false;
        }
    }
    return true;
}


// For JSON Lines, and for tagged text without a newline, the boundary is just after the last
// newline, or 0. Tagged text is walked backward line by line from the last newline until a line
// holds only blanks: in "A: 1\n\nB: 2\n" the line "B: 2" is not blank but the empty line after
// offset 4 is, so 6 is returned. Text after the last newline is never examined, as it may be a
// partial line.
size_t RecordBoundary(std::string_view text, bool jsonLines) {
    size_t end = text.rfind('\n');
    if (jsonLines || end == std::string_view::npos) return end == std::string_view::npos ? 0 : end + 1;
    // The last line made only of blanks ends a record.
    while (end != std::string_view::npos) {
        size_t start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        size_t from = start == std::string_view::npos ? 0 : start + 1;
        if (TrimBlanks(text.substr(from, end - from)).empty()) return end + 1;
        end = start;
    }
    return 0;
}

bool ReadRecordFile(const std::string &path, bool jsonLines, size_t piece, const RecordFn &fn,
                    std::string *error, const ReadLimits &limits) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open input \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // Closes the file on every return path.
    struct Closer {
        std::FILE *f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    std::string buf;
    // A piece of zero is raised to one byte.
    piece = std::max<size_t>(1, piece);
    size_t lineBase = 0, base = 0;
    bool eof = false;
    for (;;) {
        // Tops the buffer up to piece bytes behind the unconsumed tail of the last round; fread
        // returning 0 is end of file unless ferror reports an error.
        while (!eof && buf.size() < piece) {
            const size_t have = buf.size();
            buf.resize(piece);
            const size_t n = std::fread(&buf[have], 1, piece - have, f);
            buf.resize(have + n);
            if (n == 0) {
                if (std::ferror(f)) {
                    *error = "cannot read input \"" + path + "\"";
                    return false;
                }
                eof = true;
            }
        }
        // At end of file everything left is handed on, including a last record with no closing
        // blank line.
        const size_t cut = eof ? buf.size() : RecordBoundary(buf, jsonLines);
        if (cut == 0 && !eof) {
            // One record longer than a piece: the piece grows, but never
            // past the longest record taken; a longer one is refused here,
            // before more of it is read.
            if (buf.size() > limits.maxRecordBytes) {
                // The message names the first non-blank line: newlines before the first other
                // character are added to lineBase.
                const size_t blank = buf.find_first_not_of(" \t\r\n");
                const size_t skipped = size_t(std::count(buf.begin(), buf.begin() + long(std::min(blank, buf.size())), '\n'));
                *error = TooLong(path, lineBase + skipped + 1, limits);
                return false;
            }
            // The piece doubles without overflowing and is capped at maxRecordBytes + 1, so the
            // next round reads just past the limit and the check above refuses the record; with a
            // limit of 1000 and a piece of 600 it becomes 1001.
            piece = std::min(piece <= SIZE_MAX / 2 ? piece * 2 : SIZE_MAX, limits.maxRecordBytes + 1);
            continue;
        }
        const std::string_view text = std::string_view(buf).substr(0, cut);
        bool ok = jsonLines ? ReadJsonLines(text, path, fn, error, lineBase, base, limits)
                            : ReadTaggedRecords(text, path, fn, error, lineBase, base, limits);
        if (!ok) return false;
        // lineBase and base advance by what was consumed, so line numbers and offsets of later
        // pieces count from the file's start.
        lineBase += size_t(std::count(text.begin(), text.end(), '\n'));
        base += cut;
        buf.erase(0, cut);
        if (eof && buf.empty()) return true;
    }
}

}  // namespace rt::build
