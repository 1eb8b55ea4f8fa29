// filetrans.cc - file transfer, terminal side: the halves of CmdFileToHost
// and CmdFileFromHost that the online service runs, the folders, and the
// pieces both sides share (see filecommon.h).
//
// Every wait of a transfer is bounded: the link layer's time-outs, the
// per-character time-out of the file blocks and ten bad blocks in a row. A
// received size or block never makes the terminal write more than the host
// announced.
#include "host/filetrans.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/filecommon.h"
#include "host/line.h"
#include "host/link.h"
#include "host/message.h"
#include "platform/file.h"
#include "platform/hooks.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/protocol.h"

namespace rt {

namespace files {

bool Logging(uint32_t bit) {
    return gProtocol.protokoll && (gProtocol.protokollmode & bit);
}

void LogStep(uint32_t bit, const char *label, int step) {
    if (Logging(bit)) ErrorInt(label, step);
}

namespace {

void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

FileRecord ReadRecord(const char *path) {
    FileRecord r;
    if (!GetFileAttribute(path, &r.attribute)) r.attribute = 32;
    if (!QVGetFileTime(path, &r.times)) {
        const uint32_t now = uint32_t(time(nullptr));
        r.times = {now, now};
    }
    return r;
}

void EncodeRecord(const FileRecord &r, uint8_t out[kFileRecordSize]) {
    Put32(out, r.attribute);
    Put32(out + 4, r.times.access);
    Put32(out + 8, r.times.modification);
}

FileRecord DecodeRecord(const uint8_t in[kFileRecordSize]) {
    FileRecord r;
    r.attribute = Get32(in);
    r.times.access = Get32(in + 4);
    r.times.modification = Get32(in + 8);
    return r;
}

bool JoinPath(const char *folder, const char *name, char *out, size_t size) {
    const int n = std::snprintf(out, size, "%s%s", folder, name);
    return n > 0 && size_t(n) < size;
}

bool Destination::Open(const std::string &finalPath, uint16_t flags) {
    path = finalPath;
    if ((flags & kCopyAppend) && !(flags & kCopyNew) && FileExists(path.c_str())) {
        temp.clear();
        return OpenFileX(path.c_str(), AppendMode, &f) != 0;
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%x.part", unsigned(getpid()));
    temp = path + suffix;
    if (temp.size() >= kMaxPath) return false;
    return OpenFileX(temp.c_str(), NewMode, &f) != 0;
}

bool Destination::Write(const uint8_t *data, size_t n) {
    return n == 0 || QVWriteFile(data, n, f) != 0;
}

bool Destination::Finish(bool complete) {
    const bool closed = CloseFileX(f) != 0;
    f = nullptr;
    if (temp.empty()) return closed;
    if (!complete || !closed) {
        QVDeleteFile(temp.c_str());
        return false;
    }
    return RenameFile(temp.c_str(), path.c_str()) != 0;
}

void Destination::Apply(const FileRecord &r, bool times, bool attribute) const {
    if (times) QVSetFileTime(path.c_str(), &r.times);
    if (attribute) SetFileAttribute(path.c_str(), r.attribute);
}

void SendShort(uint32_t port, uint8_t c) {
    const uint8_t text[3] = {c, '\r', '\n'};
    ComWrite(port, text, 3);
}

}  // namespace files

namespace {

using namespace files;

constexpr uint32_t kBlockCharSeconds = 10;  // each character of a file block

// The terminal's folders, found once per connection; empty: not yet found.
struct TerminalFolders {
    char source[kMaxPath] = {};
    char destination[kMaxPath] = {};
};
TerminalFolders gFolders;

// Reads `n` characters of a file block, each within the line time-out.
bool ReadChars(uint32_t port, uint8_t *out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int c = ComGetC(port);
        if (c < 0) return false;
        out[i] = uint8_t(c);
    }
    return true;
}

bool ParseDigits5(const uint8_t *p, uint32_t *value) {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + uint32_t(p[i] - '0');
    }
    if (v > 65535) return false;
    *value = v;
    return true;
}

// The host's final answer to CmdFileFromHost ends its data phase; the
// transfer does not depend on it and a host may send none. It is read and
// dropped when it begins to arrive within a moment; otherwise the next
// answer received drops it when it comes late (ExpectLateAnswer).
constexpr int64_t kFinalAnswerGraceMs = 1000;  // in line milliseconds

void DropFinalAnswer(uint32_t port) {
    // Line breaks after the last block and other leftovers are dropped;
    // only the start of a block counts as the answer coming.
    const int64_t deadline = LineNowMs() + kFinalAnswerGraceMs * LineSecond() / 1000;
    bool coming = false;
    while (!coming && !ComHungUp()) {
        const int64_t left = deadline - LineNowMs();
        if (left <= 0 || !ComWaitInput(left)) break;
        const uint8_t *waiting = nullptr;
        const int32_t n = ComPeek(port, &waiting);
        int32_t skip = 0;
        while (skip < n && waiting[skip] != kBlockStart) ++skip;
        ComSkip(port, skip);
        coming = skip < n;
    }
    if (!coming) {
        ExpectLateAnswer(CmdFileFromHost);
        return;
    }
    ParmStruct scratch{};
    uint8_t record[kFileRecordSize];
    scratch.ptr[2] = record;
    uint32_t op = 0;
    int result = 0;
    ReceiveReturnParams(port, &op, &scratch, &result);
}

// Terminal, versions 256 and 257: asks for each file block and writes it.
// Returns the service result; *code the function code.
uint32_t ReceiveFileBlocks(uint32_t port, Destination *dest, uint32_t size, uint16_t *code, bool *canceled) {
    const uint32_t previousHS = ComSetHS(port, 0);
    const uint32_t previousTO = ComSetTO(port, kBlockCharSeconds);
    std::vector<uint8_t> data(kTransferUnit);
    uint8_t request = '!';
    int bad = 0;
    uint32_t got = 0;
    uint32_t result = 0;
    for (;;) {
        ReportFileTrans(size, got);
        SendShort(port, request);
        uint8_t head[10];
        uint32_t length = 0, sum = 0;
        bool good = ReadChars(port, head, 5) && ParseDigits5(head, &length) && length <= kTransferUnit;
        if (good && length == 0) break;  // the end block
        good = good && ReadChars(port, head + 5, 5) && ParseDigits5(head + 5, &sum) &&
               ReadChars(port, data.data(), length) && CheckSum(data.data(), length) == sum &&
               uint64_t(got) + length <= size;
        if (good) {
            if (!dest->Write(data.data(), length)) {
                *code = COPY_WriteError;
                result = 3;
                break;
            }
            got += length;
            request = '!';
            bad = 0;
        } else {
            ComDrain(port);
            request = '$';
            if (++bad >= kBadBlocks) {
                *code = COPY_ReceivedData;
                result = 4;
                break;
            }
        }
        if (IsCanceled() || gCallbacks.cancelcom) {
            *code = COPY_ReceivedData;
            *canceled = true;
            result = 7;
            break;
        }
    }
    if (result == 0 && got != size) {
        *code = COPY_ReceivedData;
        result = 4;
    }
    ComSetTO(port, previousTO);
    ComSetHS(port, previousHS);
    return result;
}

// Terminal, version 258: the file as one block stream of `size` bytes.
uint32_t ReceiveFileStream(uint32_t port, Destination *dest, uint32_t size, uint16_t *code, bool *canceled) {
    const uint32_t previousHS = ComSetHS(port, 0);
    const uint32_t previousTO = ComSetTO(port, kStreamTimeout);
    std::vector<uint8_t> data(kTransferUnit);
    QVStartReceive();
    uint32_t got = 0;
    uint32_t result = 0;
    bool writing = true;
    while (got < size) {
        const size_t want = size - got < kTransferUnit ? size - got : kTransferUnit;
        const size_t n = QVReceiveBytes(port, data.data(), want);
        if (n == 0 || (n < kTransferUnit && got + n < size)) {
            *code = XM_ConnectErr;
            result = 4;
            break;
        }
        got += uint32_t(n);
        ReportFileTrans(size, got);
        // After a write failure the rest of the stream is still read, so the
        // line stays in step with the host.
        if (writing && !dest->Write(data.data(), n)) {
            writing = false;
            *code = XM_ConnectErr;
            result = 4;
        }
        if (IsCanceled() || gCallbacks.cancelcom) {
            SendShort(port, kCancel);
            ComDrain(port);
            *code = COPY_ReceivedData;
            *canceled = true;
            result = 7;
            break;
        }
    }
    if (result != 7 && !QVMessageEnded()) QVDrainMessage(port, 64);
    ComSetTO(port, previousTO);
    ComSetHS(port, previousHS);
    return result;
}

const char *TerminalFolder(char *cache, const char *section, const char *dbName) {
    if (cache[0] == '\0') GetINIPath(kIniFile, section, "PATH", dbName, cache, kMaxPath);
    return cache;
}

}  // namespace

void GetINIPath(const char *iniFile, const char *section, const char *key, const char *dbName, char *out,
                size_t size) {
    if (out == nullptr || size == 0) return;
    auto absolute = [](const char *dir, char *result) {
        char probe[kMaxPath] = "x.x";
        if (FullFileName(probe, dir) == nullptr) std::snprintf(probe, sizeof probe, "/x.x");
        char *slash = std::strrchr(probe, '/');
        if (slash != nullptr) *slash = '\0';
        if (probe[0] == '\0') std::snprintf(probe, sizeof probe, "/");
        std::snprintf(result, kMaxPath, "%s", probe);
    };
    char value[kMaxPath];
    char general[kMaxPath];
    GetPrivateProfileString(section, key, ".", value, sizeof value, iniFile);
    absolute(value, general);
    char folder[kMaxSlashPath];
    if (dbName != nullptr && dbName[0] != '\0') {
        GetPrivateProfileString(section, dbName, general, value, sizeof value, iniFile);
        char own[kMaxPath];
        absolute(value, own);
        std::snprintf(folder, sizeof folder, "%s", own);
    } else {
        std::snprintf(folder, sizeof folder, "%s", general);
    }
    AppendBackSlash(folder, sizeof folder);
    std::snprintf(out, size, "%s", folder);
}

bool IsPlainFileName(const char *name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) return false;
    if (std::strlen(name) >= kMaxPathPart) return false;
    // A drive prefix ("C:name") would be taken off by the path conversion.
    return !(name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')));
}

void ForgetTransferFolders() {
    gFolders = TerminalFolders{};
}

uint32_t OnlineCmdFileToHost(ParmStruct *block, uint32_t port, const char *dbName) {
    const char *name = static_cast<const char *>(block->ptr[0]);
    const char *target = static_cast<const char *>(block->ptr[1]);
    const uint16_t flags = block->us[1];
    if (!IsPlainFileName(name)) {
        block->us[0] = COPY_NoSource;
        return 3;
    }
    if (!IsPlainFileName(target)) {
        block->us[0] = COPY_NoDestination;
        return 3;
    }
    char path[kMaxPath];
    if (!JoinPath(TerminalFolder(gFolders.source, "SOURCE", dbName), name, path, sizeof path)) {
        block->us[0] = COPY_NoSource;
        return 3;
    }
    // The times first: taking the length may read the file's last block,
    // which would make the access time that of the transfer.
    uint8_t record[kFileRecordSize];
    EncodeRecord(ReadRecord(path), record);
    const int64_t length = FileLength(path);
    if (length <= 0 || length > int64_t(0xFFFFFFFFu)) {
        block->us[0] = COPY_NoSource;
        return 3;
    }
    const uint32_t size = uint32_t(length);
    FILE *f = nullptr;
    if (!OpenFileX(path, ReadMode, &f)) {
        block->us[0] = COPY_NoSource;
        return 3;
    }
    LogStep(PROT_FILETRANS1, "OnlineCmdFileToHost", 1);

    // The caller's name travels, not the local path.
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(name);
    b.ptr[1] = const_cast<char *>(target);
    b.us[1] = flags;
    if (flags & (kCopyAttribute | kCopyTimes)) {
        b.ptr[2] = record;
        b.ul[2] = kFileRecordSize;
    }
    b.ul[3] = size;
    uint32_t result = 0;
    uint16_t code = 0;
    uint32_t op = 0;
    int received = 0;
    if (!SendCmdParams(port, CmdFileToHost, &b)) {
        code = XM_ConnectErr;
        result = 3;
    } else {
        ResetPS(&b);
        uint8_t answerRecord[kFileRecordSize];
        b.ptr[2] = answerRecord;
        if (!ReceiveReturnParams(port, &op, &b, &received) || b.us[0] != 0) {
            code = b.us[0];
            result = 3;
        }
    }
    std::vector<uint8_t> data(kTransferUnit);
    uint32_t sent = 0;
    if (result == 0) ReportFileTrans(size, 0);
    while (result == 0 && sent < size) {
        const uint32_t n = size - sent < kTransferUnit ? size - sent : kTransferUnit;
        ResetPS(&b);
        if (sent + n == size) b.us[1] = 1;
        if (!QVReadFile(data.data(), n, f)) {
            code = COPY_ReadError;
            result = 3;
            break;
        }
        b.ptr[0] = data.data();
        b.ul[0] = n;
        if (!SendCmdParams(port, CmdSendBlocks, &b)) {
            code = XM_ConnectErr;
            result = 3;
            break;
        }
        ResetPS(&b);
        // Each answer is examined: a host that failed on a piece says so in
        // us[0] (its final answer), and the transfer stops there instead of
        // sending pieces that nobody writes.
        if (!ReceiveReturnParams(port, &op, &b, &received) || b.us[0] != 0) {
            code = b.us[0] != 0 ? b.us[0] : uint16_t(XM_ConnectErr);
            result = 3;
            break;
        }
        sent += n;
        ReportFileTrans(size, sent);
    }
    CloseFileX(f);
    LogStep(PROT_FILETRANS1, "OnlineCmdFileToHost", 2);
    block->us[0] = code;
    return result;
}

uint32_t OnlineCmdFileFromHost(ParmStruct *block, uint32_t port, const char *dbName) {
    const char *name = static_cast<const char *>(block->ptr[0]);
    const char *target = static_cast<const char *>(block->ptr[1]);
    const uint16_t flags = block->us[1];
    if (!IsPlainFileName(name)) {
        block->us[0] = COPY_NoSource;
        return 3;
    }
    char path[kMaxPath];
    if (!IsPlainFileName(target) ||
        !JoinPath(TerminalFolder(gFolders.destination, "DESTINATION", dbName), target, path, sizeof path)) {
        block->us[0] = COPY_NoDestination;
        return 3;
    }
    LogStep(PROT_FILETRANS2, "OnlineCmdFileFromHost", 1);
    uint8_t record[kFileRecordSize] = {};
    ParmStruct b{};
    b.ptr[0] = const_cast<char *>(name);
    b.ptr[2] = record;
    b.ul[2] = 0;
    b.us[1] = flags;  // all eight 16-bit fields travel: the caller's flags too
    if (!SendCmdParams(port, CmdFileFromHost, &b)) {
        block->us[0] = XM_ConnectErr;
        return 4;
    }
    ResetPS(&b);
    b.ptr[2] = record;
    uint32_t op = 0;
    int received = 0;
    if (!ReceiveReturnParams(port, &op, &b, &received)) {
        block->us[0] = b.us[0];
        return uint32_t(received == 0 ? 4 : received);
    }
    if (b.us[0] != 0) {
        block->us[0] = b.us[0];
        return 3;
    }
    const uint32_t size = b.ul[3];
    const bool haveRecord = b.ptr[2] != nullptr && b.ul[2] >= kFileRecordSize;
    const FileRecord info = haveRecord ? DecodeRecord(record) : FileRecord{};
    block->ul[3] = size;

    const bool v258 = GetXMITVersion() == kVersion258;
    Destination dest;
    uint16_t code = 0;
    uint32_t result = 0;
    bool canceled = false;
    bool opened = dest.Open(path, flags);
    if (!opened) {
        code = COPY_NoDestination;
        result = 3;
        if (!v258) {
            SendShort(port, kCancel);
        } else {
            // The host streams the file anyway; it is read and dropped so
            // that its final answer is the next message on the line.
            QVStartReceive();
            QVReceiveBytes(port, nullptr, size);
            if (!QVMessageEnded()) QVDrainMessage(port, 64);
        }
    } else if (v258) {
        result = ReceiveFileStream(port, &dest, size, &code, &canceled);
    } else {
        ComDrain(port);
        result = ReceiveFileBlocks(port, &dest, size, &code, &canceled);
    }
    if (opened) {
        const bool complete = result == 0;
        if (!dest.Finish(complete) && complete) {
            code = COPY_WriteError;
            result = 3;
        }
        if (result == 0) dest.Apply(info, flags & kCopyTimes, flags & kCopyAttribute);
    }
    if (!v258) {
        ComDrain(port);
        // The end of the transfer for the host ('&' when cancelled).
        if (opened) SendShort(port, canceled ? kCancel : kBlockEnd);
    }
    DropFinalAnswer(port);
    if (canceled) gCallbacks.cancelcom = 1;
    LogStep(PROT_FILETRANS2, "OnlineCmdFileFromHost", 2);
    block->us[0] = code;
    return result;
}

}  // namespace rt
