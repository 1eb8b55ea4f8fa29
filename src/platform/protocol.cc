// protocol.cc - the protocol log (see protocol.h).
#include "platform/protocol.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/options.h"

namespace rt {

ProtocolState gProtocol;

namespace {

constexpr size_t kStrLine = 256;  // ErrorStr: 255 characters
constexpr size_t kFmtText = 528;  // ErrorFmt: 527 characters

bool OpenStream() {
    // Opens PROTOCOL on first use and reuses the same stream afterwards; it stays open until
    // ShutdownProtokoll.
    if (gProtocol.stream == nullptr) gProtocol.stream = std::fopen(kProtocolFile, "a");
    return gProtocol.stream != nullptr;
}

}  // namespace

void InitProtokoll(const char *name) {
    // Zero-filling first keeps pfname terminated when strncpy cuts a name longer than 255 bytes.
    std::memset(gProtocol.pfname, 0, sizeof gProtocol.pfname);
    if (name) std::strncpy(gProtocol.pfname, name, sizeof gProtocol.pfname - 1);
    SetProtokollMode(OptionLogMode());
}

void SetProtokollMode(uint32_t mode) {
    gProtocol.protokollmode = mode;
    bool named = gProtocol.pfname[0] != 0;
    // Deleting happens before the existence test below, so a mode of 0x3 with a name set removes
    // the file and then writes the "Start-Protokoll" line.
    if ((mode & PROT_DELETE) && named) std::remove(gProtocol.pfname);
    gProtocol.protokoll = false;
    if ((mode & PROT_ON) && named) {
        gProtocol.protokoll = true;
        if (!FileExists(gProtocol.pfname) && OpenStream()) ErrorThisTime("Start-Protokoll");
    }
}

void ErrorStr(const char *label, const char *text) {
    if (!gProtocol.protokoll) return;
    if (!OpenStream()) {
        // Turning the log off makes every later call return at the first test instead of retrying
        // the open.
        gProtocol.protokoll = false;
        return;
    }
    char line[kStrLine];
    // snprintf cuts the line to 255 characters; a null label or text prints as empty.
    std::snprintf(line, sizeof line, "%s: %s", label ? label : "", text ? text : "");
    // A failed write or flush also switches the log off for the rest of the process.
    if (!WriteLine(line, gProtocol.stream) || std::fflush(gProtocol.stream) != 0) gProtocol.protokoll = false;
}

void ErrorInt(const char *label, int value) {
    char t[16];
    std::snprintf(t, sizeof t, "%i", value);
    ErrorStr(label, t);
}

void ErrorWord(const char *label, uint16_t value) {
    char t[8];
    std::snprintf(t, sizeof t, "%hu", value);
    ErrorStr(label, t);
}

void ErrorDWord(const char *label, uint32_t value) {
    char t[16];
    std::snprintf(t, sizeof t, "%lu", static_cast<unsigned long>(value));
    ErrorStr(label, t);
}

void ErrorByte(const char *label, unsigned value) {
    char t[4];
    // Only the low byte is printed, so 0x1A7 gives "a7", which fits the four-byte buffer.
    std::snprintf(t, sizeof t, "%02hx", static_cast<unsigned short>(value & 0xff));
    ErrorStr(label, t);
}

void ErrorBool(const char *label, int value) {
    ErrorStr(label, value ? "TRUE" : "FALSE");
}

void ErrorTime(const char *label, time_t t) {
    static const char *const kDays[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                         "Donnerstag", "Freitag", "Samstag"};
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr) return;
    char text[64];
    // The weekday is copied without a terminator; strftime appends the date after it and
    // terminates the text.
    size_t n = std::strlen(kDays[tm.tm_wday % 7]);
    std::memcpy(text, kDays[tm.tm_wday % 7], n);
    // If the date does not fit, the text is cut back to the weekday alone.
    if (std::strftime(text + n, sizeof text - n, " %d.%m.%Y; %H:%M:%S.00", &tm) == 0) text[n] = 0;
    ErrorStr(label, text);
}

void ErrorThisTime(const char *label) {
    ErrorTime(label, std::time(nullptr));
}

void ErrorFmt(uint32_t mask, const char *fmt, ...) {
    if (!gProtocol.protokoll || fmt == nullptr) return;
    // A mask of 0 always passes; mask PROT_BLOCKS with mode 0x1 writes nothing.
    if (mask != 0 && (gProtocol.protokollmode & mask) == 0) return;
    // Unlike ErrorStr, a failed open here leaves the log on.
    if (!OpenStream()) return;
    char text[kFmtText];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fputs(text, gProtocol.stream);
    std::fflush(gProtocol.stream);
}

void ProtokollPS(const char *title, const ParmStruct *block) {
    ErrorFmt(0, "%s\n", title ? title : "");
    if (block == nullptr) return;
    ErrorFmt(0, "PTR\t\tWORD\t\tDWORd\n");
    // One row for each of the block's eight field indexes, 0 to 7.
    for (int i = 0; i < 8; ++i)
        ErrorFmt(0, "%08lx\t%04hx\t\t%08lx\n",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block->ptr[i])),
                 static_cast<unsigned short>(block->us[i]), static_cast<unsigned long>(block->ul[i]));
    ErrorFmt(0, "\n");
}

int OpenProtocolFile(const char *, const char *, FILE **out) {
    bool open = OpenStream();
    if (out) *out = gProtocol.stream;
    return open;
}

void CloseProtocolFile() {
    if (gProtocol.stream) std::fflush(gProtocol.stream);
}

void ShutdownProtokoll() {
    if (gProtocol.stream) std::fclose(gProtocol.stream);
    // After the reset the log is off and has no name, so nothing is written until a mode is set
    // again.
    gProtocol = ProtocolState{};
}

}  // namespace rt
