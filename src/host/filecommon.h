// filecommon.h - what the terminal and host halves of the file transfer
// share: the file information record, the destination file being written,
// folder names, the short protocol answers and the protocol-log steps.
#ifndef RT_HOST_FILECOMMON_H
#define RT_HOST_FILECOMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/filetrans.h"
#include "platform/file.h"

namespace rt::files {

constexpr const char *kIniFile = "retrieve.ini";
constexpr uint32_t kStreamTimeout = 30;  // line time-out of a data phase
constexpr int kBadBlocks = 10;           // bad file blocks in a row that end a transfer

bool Logging(uint32_t bit);
void LogStep(uint32_t bit, const char *label, int step);

// The file information record, in the byte order of the messages (least
// significant byte first): attribute, access time, modification time.
struct FileRecord {
    uint32_t attribute = 32;
    FileTimes times{};
};
// Attribute and times of a file (32 and the current time when unknown).
FileRecord ReadRecord(const char *path);
void EncodeRecord(const FileRecord &r, uint8_t out[kFileRecordSize]);
FileRecord DecodeRecord(const uint8_t in[kFileRecordSize]);

// folder + name into out; false when it does not fit.
bool JoinPath(const char *folder, const char *name, char *out, size_t size);

// A destination being written: a new file under a temporary name in its
// folder (renamed at the end), or an existing file appended in place.
struct Destination {
    FILE *f = nullptr;
    std::string path;
    std::string temp;  // empty when appending

    // Opens for the flags (kCopyAppend appends to an existing file).
    bool Open(const std::string &finalPath, uint16_t flags);
    bool Write(const uint8_t *data, size_t n);
    // Closes; a complete new file takes its final name, an incomplete one
    // is removed. False when the close or the rename failed.
    bool Finish(bool complete);
    // Times and attribute as the flags ask.
    void Apply(const FileRecord &r, bool times, bool attribute) const;
};

// One protocol character followed by CR and LF.
void SendShort(uint32_t port, uint8_t c);

}  // namespace rt::files

#endif  // RT_HOST_FILECOMMON_H
