// utf8_edge.cc - UTF-8 texts in and out of the server (see utf8_edge.h).
#include "utf8_edge.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "html.h"

namespace rt::server {
namespace {

// Any nonzero set is named "Windows-1252" and set 0 "code page 850"; the name is used only in the
// refusal message built by Describe.
const char *SetName(uint16_t set) { return set != 0 ? "Windows-1252" : "code page 850"; }

// Builds the refusal text from the converter's result: a malformed text reports the 1-based byte
// position (an error at offset 0 reads "byte 1"), a too-short buffer gets a fixed sentence, and
// any other code is taken as a character the target set lacks.
std::string Describe(const char *text, int rc, size_t at, uint32_t character, uint16_t set) {
    char line[160];
    if (rc == RT_UTF8_Malformed) {
        std::snprintf(line, sizeof line, "the text is not valid UTF-8 (byte %zu)", at + 1);
        return line;
    }
    if (rc == RT_UTF8_BufShort) return "the text is too long";
    // The character itself, as it came, so that the reader sees which one.
    size_t length = 1;
    // The UTF-8 lead byte gives the sequence length, so the whole character is quoted. For
    // example, a lead of 0xC3 gives 2 bytes, 0xE2 gives 3, 0xF0 gives 4, and anything below 0xC0
    // gives 1.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    const std::string shown(text + at, length);
    std::snprintf(line, sizeof line, "the character \"%s\" (U+%04X) is not in the database's character set (%s)",
                  character < 0x20 ? "?" : shown.c_str(), character, SetName(set));
    return line;
}

}  // namespace

// An empty or absent "charset" returns without touching flags, so the code-page path stays in
// force; the two accepted spellings are compared without regard to case.
void ReadCharsetSetting(const char *file, CommandFlags &flags) {
    char value[kSettingSize];
    ReadSetting(file, "charset", "", value, kSettingSize);
    if (value[0] == '\0') return;
    if (strcasecmp(value, "utf-8") == 0 || strcasecmp(value, "utf8") == 0) {
        flags.utf8 = true;
        return;
    }
    Complain("charset=%s: unknown character set (utf-8 or none)\n", value);
    std::fflush(stdout);
    std::exit(1);
}

uint32_t OpenDatabase(const char *name, ParmStruct *block, CommandFlags &flags, const char *heading) {
    // Before the database is open its set is unknown, so the name itself is converted as set 1;
    // textSet stays 1 if the library is not switched later.
    flags.textSet = 1;
    const std::string converted = ToLibraryText(name, flags, heading);
    *block = ParmStruct{};
    // The block points into converted's buffer, so converted must stay alive until CallLibrary
    // returns.
    block->ptr[0] = const_cast<char *>(converted.c_str());
    block->us[0] = flags.utf8 ? uint16_t(1) : flags.charSet;
    uint32_t result = CallLibrary(CmdInit, "CmdInit", block, flags);
    // Without UTF-8 mode, or when CmdInit fails, nothing more is done and its result is returned
    // as is.
    if (result != 0 || !flags.utf8) return result;
    // Folds the set reported after CmdInit to three values: RT_CHARSET_UTF8 is kept, any other
    // nonzero value becomes 1, and 0 stays 0. For example, a reported 5 becomes 1.
    const uint16_t dbSet = block->us[1] == RT_CHARSET_UTF8 ? RT_CHARSET_UTF8 : block->us[1] != 0 ? 1 : 0;
    *block = ParmStruct{};
    block->us[0] = 0;  // no conversion: texts in the database's own set
    result = CallLibrary(CmdEnableDBChars, "CmdEnableDBChars", block, flags);
    // textSet moves to the database's set only when CmdEnableDBChars succeeds; on failure it keeps
    // the 1 set above.
    if (result == 0) flags.textSet = dbSet;
    return result;
}

std::string ToLibraryText(const char *text, const CommandFlags &flags, const char *heading) {
    if (!flags.utf8) return text;
    // One byte of the set per character: never longer than the UTF-8 text.
    std::vector<char> out(std::strlen(text) + 1);
    size_t at = 0;
    uint32_t character = 0;
    const int rc = RTUtf8ToCharSet(flags.textSet, text, out.data(), out.size(), &at, &character);
    // RefuseText never returns, so the converted text is returned only when the conversion
    // succeeded.
    if (rc != RT_UTF8_Ok) RefuseText(heading, Describe(text, rc, at, character, flags.textSet), flags);
    return out.data();
}

std::string FromLibraryText(const char *text, const CommandFlags &flags) {
    if (!flags.utf8) return text;
    const size_t n = std::strlen(text);
    // A byte of a single-byte set becomes at most three UTF-8 bytes, hence 3n bytes plus the
    // terminator. For example, a 10-byte text gets a 31-byte buffer.
    std::vector<char> out(3 * n + 1);
    RTCharSetToUtf8(flags.textSet, text, n, out.data(), out.size());
    return out.data();
}

void AppendRecordText(std::string &out, const char *text, size_t n, const CommandFlags &flags) {
    // Code-page path: bytes pass unconverted, each through WEB_tagent when HTML output is on.
    if (!flags.utf8) {
        for (size_t i = 0; i < n; ++i) {
            const char c = text[i];
            if (c == '\r') continue;
            if (flags.html) {
                out += WEB_tagent(static_cast<unsigned char>(c));
            } else {
                out += c;
            }
        }
        return;
    }
    out.reserve(out.size() + n * 2);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Carriage returns are dropped on both paths, so CR LF line ends leave as LF alone.
        if (c == '\r') continue;
        if (flags.html) {
            // Only these four characters are escaped; every other byte, including non-ASCII, is
            // left to the conversion below.
            switch (c) {
                case '&':
                    out += "&amp;";
                    continue;
                case '<':
                    out += "&lt;";
                    continue;
                case '>':
                    out += "&gt;";
                    continue;
                case '"':
                    out += "&quot;";
                    continue;
                default:
                    break;
            }
        }
        // A UTF-8 database's text leaves as it is.
        if (c < 0x80 || flags.textSet == RT_CHARSET_UTF8) {
            out += static_cast<char>(c);
            continue;
        }
        // Each non-ASCII byte is converted on its own into at most three UTF-8 bytes, and piece
        // keeps the fourth byte for the terminator.
        char piece[4];
        RTCharSetToUtf8(flags.textSet, text + i, 1, piece, sizeof piece);
        out += piece;
    }
}

// Writes the refusal reply line by line, then issues CmdExit so the library closes the database,
// ignoring its result, before the process ends with status 1.
void RefuseText(const char *heading, const std::string &what, const CommandFlags &flags) {
    if (heading != nullptr) WriteLine(heading);
    WriteLine("-1");
    WriteLine("-1");
    WriteLine("-1");
    WriteLine(("UTF-8: " + what).c_str());
    ParmStruct exitBlock{};
    CallLibrary(CmdExit, "CmdExit", &exitBlock, flags);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace rt::server
