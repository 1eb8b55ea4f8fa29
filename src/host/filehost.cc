// filehost.cc - file transfer, host side: ReceiveFile and SendFile, which
// the retrieval dispatcher runs for CmdFileToHost and CmdFileFromHost.
//
// The host takes and gives files only in the folders its retrieve.ini names;
// its block loop ends after 30 seconds without a request or after more
// requests than the file's blocks and their repeats need; it never writes
// more than the terminal announced, in no more pieces than that needs.
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/filecommon.h"
#include "host/filetrans.h"
#include "host/line.h"
#include "host/link.h"
#include "host/message.h"
#include "platform/file.h"
#include "platform/hooks.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/protocol.h"
#include "service/dbcmds.h"

namespace rt {

namespace {

using namespace files;

constexpr uint32_t kHostSilence = 30;  // seconds without a request end the block loop

// Host, versions 256 and 257: answers the terminal's requests with file
// blocks until it ends the transfer. Returns the function code.
uint16_t SendFileBlocks(uint32_t port, FILE *f, uint32_t size) {
    const uint32_t previousHS = ComSetHS(port, 0);
    const uint32_t previousTO = ComSetTO(port, kStreamTimeout);
    std::vector<uint8_t> block(10 + kTransferUnit);
    size_t blockLen = 0;
    int repeats = 0;
    uint32_t sent = 0;
    uint16_t code = COPY_SendedData;
    auto errorBlock = [&] {
        std::memcpy(block.data(), "0000100000A", 11);
        blockLen = 11;
    };
    int64_t deadline = LineNowMs() + int64_t(kHostSilence) * LineSecond();
    // Every block may be asked for once and repeated ten times, the end
    // block too; a partner that asks for more is not served for ever.
    const uint64_t maxRequests = (uint64_t(size) / kTransferUnit + 2) * (kBadBlocks + 2);
    uint64_t requests = 0;
    for (;;) {
        uint8_t c = 0;
        if (!ReceiveData(port, &c)) {
            if (gCallbacks.cancelcom || ComHungUp() || LineNowMs() >= deadline) break;
            continue;
        }
        deadline = LineNowMs() + int64_t(kHostSilence) * LineSecond();
        if (Logging(PROT_FILETRANS2)) {
            ErrorInt("canceclcom", gCallbacks.cancelcom);
            ErrorByte("ch", c);
        }
        if (c == kBlockEnd) break;
        if ((c == kBlockStart || c == kAnswerAgain) && ++requests > maxRequests) break;
        if (c == kBlockStart) {
            const uint32_t n = size - sent < kTransferUnit ? size - sent : kTransferUnit;
            if (n > 0 && !QVReadFile(block.data() + 10, n, f)) {
                code = COPY_ReadError;
                errorBlock();
            } else {
                char head[11];
                std::snprintf(head, sizeof head, "%05hu%05hu", uint16_t(n), CheckSum(block.data() + 10, n));
                std::memcpy(block.data(), head, 10);
                blockLen = 10 + n;
                sent += n;
            }
            repeats = 0;
        } else if (c == kAnswerAgain) {
            if (++repeats > kBadBlocks) errorBlock();
        } else {
            continue;
        }
        if (blockLen > 0) ComWrite(port, block.data(), int32_t(blockLen));
    }
    ComSetTO(port, previousTO);
    ComSetHS(port, previousHS);
    return code;
}

// Host, version 258: the file's bytes as one block stream, the last byte
// ending the message.
uint16_t SendFileStream(uint32_t port, FILE *f, uint32_t size) {
    std::vector<uint8_t> data(kTransferUnit);
    uint32_t sent = 0;
    while (sent < size) {
        const uint32_t n = size - sent < kTransferUnit ? size - sent : kTransferUnit;
        if (!QVReadFile(data.data(), n, f)) {
            SendShort(port, kCancel);
            return COPY_ReadError;
        }
        if (!QVSendBytes(port, data.data(), n, sent + n == size)) return COPY_SendedData;
        sent += n;
    }
    return COPY_SendedData;
}

// The host's folder of a section, only when retrieve.ini names one (the key
// of the database or PATH): without it a terminal could write into the
// database folder, replacing the database's own files and settings.
bool HostFolder(const char *section, char *out) {
    char value[kMaxPath] = {};
    GetPrivateProfileString(section, "PATH", "", value, sizeof value, kIniFile);
    if (value[0] == '\0' && gDbCmd.RTDBName[0] != '\0') {
        GetPrivateProfileString(section, gDbCmd.RTDBName, "", value, sizeof value, kIniFile);
    }
    if (value[0] == '\0') return false;
    GetINIPath(kIniFile, section, "PATH", gDbCmd.RTDBName, out, kMaxPath);
    return true;
}

}  // namespace

uint32_t ReceiveFile(ParmStruct *block) {
    const uint32_t port = kPortHandle;
    if (GetStationType() != kStationHost) return 2;
    LogStep(PROT_FILETRANS1, "OnlineCmdFileToHost", 1);
    const char *name = static_cast<const char *>(block->ptr[1]);
    const uint16_t flags = block->us[1];
    char folder[kMaxPath];
    char path[kMaxPath];
    Destination dest;
    if (!HostFolder("DESTINATION", folder) || !IsPlainFileName(name) ||
        !JoinPath(folder, name, path, sizeof path) || !dest.Open(path, flags)) {
        block->us[0] = COPY_NoDestination;
        return 3;
    }
    const bool haveRecord = block->ptr[2] != nullptr && block->ul[2] >= kFileRecordSize;
    const FileRecord info =
        haveRecord ? DecodeRecord(static_cast<const uint8_t *>(block->ptr[2])) : FileRecord{};
    const bool setTimes = haveRecord && (flags & kCopyTimes);
    const bool setAttribute = haveRecord && (flags & kCopyAttribute);
    const uint32_t announced = block->ul[3];

    ResetPS(block);
    if (!SendReturnParams(port, CmdFileToHost, block, 0)) {
        dest.Finish(false);
        block->us[0] = COPY_SendedData;
        return 3;
    }
    LogStep(PROT_FILETRANS1, "OnlineCmdFileToHost", 2);
    // The data messages are laid out in a buffer of this function, large
    // enough for the largest piece a message can carry.
    std::vector<uint8_t> buffer(kMsgMaxBytes + 1024);
    uint16_t pieces = 0;
    uint64_t written = 0;
    // The announced size needs so many pieces; more (empty ones) would keep
    // the host in this loop for ever.
    const uint64_t maxPieces = uint64_t(announced) / kTransferUnit + 1;
    for (;;) {
        ResetPS(block);
        block->ptr[0] = buffer.data();
        uint32_t op = 0;
        const int ok = ReceiveCmdParams(port, &op, block, uint32_t(buffer.size()));
        const uint32_t n = block->ul[0];
        if (!ok || op != CmdSendBlocks || block->us[0] != 0 || n > kTransferUnit ||
            (n > 0 && block->ptr[0] == nullptr) || written + n > announced || pieces >= maxPieces) {
            dest.Finish(false);
            ResetPS(block);
            block->us[0] = COPY_ReceivedData;
            block->us[1] = pieces;
            return 3;
        }
        const bool last = block->us[1] == 1;
        if (!dest.Write(static_cast<const uint8_t *>(block->ptr[0]), n)) {
            dest.Finish(false);
            ResetPS(block);
            block->us[0] = COPY_WriteError;
            block->us[1] = pieces;
            return 3;
        }
        ++pieces;
        written += n;
        ResetPS(block);
        if (last) break;
        if (!SendReturnParams(port, CmdSendBlocks, block, 0)) {
            dest.Finish(false);
            block->us[0] = COPY_SendedData;
            return 3;
        }
    }
    if (!dest.Finish(true)) {
        block->us[0] = COPY_WriteError;
        return 3;
    }
    dest.Apply(info, setTimes, setAttribute);
    LogStep(PROT_FILETRANS1, "OnlineCmdFileToHost", 3);
    block->us[0] = 0;
    return 0;
}

uint32_t SendFile(ParmStruct *block) {
    const uint32_t port = kPortHandle;
    if (GetStationType() != kStationHost) return 2;
    if (!ComIsActive()) {
        block->us[0] = COPY_SendedData;
        return 2;
    }
    LogStep(PROT_FILETRANS1, "SendFile", 1);
    const char *name = static_cast<const char *>(block->ptr[0]);
    char folder[kMaxPath];
    char path[kMaxPath];
    if (!HostFolder("SOURCE", folder) || !IsPlainFileName(name) ||
        !JoinPath(folder, name, path, sizeof path)) {
        block->us[0] = COPY_NoSource;
        return 3;
    }
    // The times first: taking the length may read the file's last block.
    uint8_t record[kFileRecordSize];
    EncodeRecord(ReadRecord(path), record);
    const int64_t length = FileLength(path);
    FILE *f = nullptr;
    if (length <= 0 || length > int64_t(0xFFFFFFFFu) || !OpenFileX(path, ReadMode, &f)) {
        block->us[0] = COPY_NoSource;
        return 3;
    }
    const uint32_t size = uint32_t(length);
    if (Logging(PROT_FILETRANS2)) {
        ErrorStr("In SendFile", name);
        ErrorStr("Source", path);
        ErrorDWord("File-Length", size);
    }
    ResetPS(block);
    block->ptr[2] = record;
    block->ul[2] = kFileRecordSize;
    block->ul[3] = size;
    const int answered = SendReturnParams(port, CmdFileFromHost, block, 0);
    ResetPS(block);
    if (!answered) {
        CloseFileX(f);
        block->us[0] = COPY_SendedData;
        return 3;
    }
    LogStep(PROT_FILETRANS1, "SendFile", 2);
    const uint16_t code =
        GetXMITVersion() == kVersion258 ? SendFileStream(port, f, size) : SendFileBlocks(port, f, size);
    CloseFileX(f);
    LogStep(PROT_FILETRANS1, "SendFile", 3);
    // The data phase ends so even after a complete transfer; the terminal
    // reads this final answer and drops it.
    block->us[0] = code;
    return 3;
}

}  // namespace rt
