// link256.cc - the block protocol of version 256: two-character conversion,
// framed blocks with a five-digit sum and length, and the send buffer that
// gathers the bytes of a message into blocks.
//
// Both directions carry messages as framed blocks: the bytes of a message
// are converted as they are collected behind a type byte ('A': more blocks
// follow, 'B': the last one) and each full buffer goes out with SendDatas.
// The conversion is the same both ways, so that every byte value arrives:
// none of the characters the receiver drops (NUL, BEL, BS, LF, CR) or takes
// as cancel or break ('&', '%') ever stands in converted data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/line.h"
#include "host/link.h"
#include "platform/hooks.h"
#include "platform/protocol.h"

namespace rt {

namespace {

constexpr uint32_t kConvertLimit = 65520;

// The send buffer of version 256: converted characters behind the type byte.
// Emptied after each block and by LinkReset.
struct SendBuffer {
    std::vector<uint8_t> data;
};
SendBuffer gSend;

int64_t Seconds(uint32_t s) { return int64_t(s) * LineSecond(); }

bool Logging(uint32_t bit) { return gProtocol.protokoll && (gProtocol.protokollmode & bit); }

// One byte in one or two characters; returns the count.
constexpr int ConvertByteRule(uint8_t c, uint8_t *out);

// The conversion of every byte value, and what deconvert does with every
// character: a prefix adds its amount to the character after it.
struct ConvertTables {
    uint8_t len[256] = {};
    uint8_t chars[256][2] = {};
    uint8_t prefix[256] = {};  // 1 for the prefix characters
    uint8_t add[256] = {};     // amount a prefix adds (modulo 256)
    uint8_t plain[256] = {};   // a character without prefix ('~' is the blank)
    constexpr ConvertTables() {
        for (int c = 0; c < 256; ++c) {
            len[c] = uint8_t(ConvertByteRule(uint8_t(c), chars[c]));
            plain[c] = c == '~' ? ' ' : uint8_t(c);
        }
        const struct {
            char p;
            int add;
        } kPrefixes[] = {{'\'', -64}, {'(', 32}, {')', 64}, {'*', 96}, {'+', 128}, {',', -96}};
        for (const auto &x : kPrefixes) {
            prefix[uint8_t(x.p)] = 1;
            add[uint8_t(x.p)] = uint8_t(x.add & 0xFF);
        }
    }
};

constexpr int ConvertByteRule(uint8_t c, uint8_t *out) {
    if (c == ' ') {
        out[0] = '~';
        return 1;
    }
    if (c >= 0x2D && c <= 0x7D) {  // no two-character form
        out[0] = c;
        return 1;
    }
    if (c < 64) {
        out[0] = '\'';
        out[1] = uint8_t(c + 64);
    } else if (c < 128) {
        out[0] = '(';
        out[1] = uint8_t(c - 32);
    } else if (c <= 190) {
        out[0] = ')';
        out[1] = uint8_t(c - 64);
    } else if (c == 191) {
        out[0] = '*';
        out[1] = uint8_t(c - 96);
    } else if (c <= 254) {
        out[0] = '+';
        out[1] = uint8_t(c - 128);
    } else {
        out[0] = ',';
        out[1] = uint8_t(c - 160);
    }
    return 2;
}

constexpr ConvertTables kConvert;

int ConvertByte(uint8_t c, uint8_t *out) {
    out[0] = kConvert.chars[c][0];
    out[1] = kConvert.chars[c][1];
    return kConvert.len[c];
}

void SendCancel(uint32_t port) {
    const uint8_t text[3] = {kCancel, '\r', '\n'};
    ComWrite(port, text, 3);
}

// n characters of a block, each within `seconds`: CR, LF, NUL, BEL and BS
// are dropped (they do not extend the wait); '%' and '&' are failures that
// set the flags. The characters are taken from the line's buffer in runs;
// the caller's cancel function is asked after every 256. True when all
// arrived; else *status is 1 (time-out), -1 (cancel or break from the
// partner) or -2 (the caller's cancel).
bool BlockChars(uint32_t port, uint32_t seconds, uint8_t *out, uint32_t n, int *status) {
    int64_t deadline = -1;
    auto expired = [&] {
        if (deadline < 0) deadline = LineNowMs() + Seconds(seconds) - Seconds(1);
        return LineNowMs() >= deadline;
    };
    const uint32_t previous = ComSetTO(port, 1);
    uint32_t got = 0;
    int st = 0;
    while (got < n && st == 0) {
        const uint8_t *avail = nullptr;
        const int32_t k = ComPeek(port, &avail);
        if (k <= 0) {
            if (ComHungUp() || expired()) st = 1;
            continue;
        }
        int32_t used = 0;
        while (used < k && got < n && st == 0) {
            const uint8_t c = avail[used++];
            if (c == 0 || c == 7 || c == 8 || c == 10 || c == 13) {
                if (expired()) st = 1;
                continue;
            }
            if (c == kBreak || c == kCancel) {
                gCallbacks.cancelcom = 1;
                if (c == kBreak) gLink.breakcom = true;
                st = -1;
                break;
            }
            out[got++] = c;
            deadline = -1;
            if (got % 256 == 0 && IsCanceled()) st = -2;
        }
        ComSkip(port, used);
    }
    ComSetTO(port, previous);
    *status = st;
    return st == 0;
}

// n characters with SendData as one run: the line-break mode's CR LF go in
// at their places. 1 when the line took all of them.
int SendDataRun(uint32_t port, const uint8_t *data, uint32_t n) {
    uint8_t run[3 * 256];
    while (n > 0) {
        const uint32_t k = n < 256 ? n : 256;
        int32_t len = 0;
        for (uint32_t i = 0; i < k; ++i) {
            run[len++] = data[i];
            if (gLink.blockmode && ++gLink.blockcount >= gLink.blocksize) {
                gLink.blockcount = 0;
                run[len++] = '\r';
                run[len++] = '\n';
            }
        }
        if (ComPutBytes(port, run, len) != len) return 0;
        data += k;
        n -= k;
    }
    return 1;
}

// One character of a block: 1 for a character, 0 for a time-out, -1 for a
// cancel or break from the partner.
int BlockChar(uint32_t port, uint32_t seconds, uint8_t *out) {
    int status = 0;
    if (BlockChars(port, seconds, out, 1, &status)) return 1;
    return status == 1 ? 0 : -1;
}

// On the host, answers that wait on the line before an answer's block is
// sent belong to no block of this send: the '$' the terminal sends while it
// waits for a slow answer, line breaks. They are dropped so that they are
// not taken for the answer to the block; a cancel or break stays for the
// answer wait to see. (The terminal sends a block only as a command, when
// no answer of the host can be waiting.)
void DropStaleAnswers(uint32_t port) {
    if (GetStationType() != kStationHost || !ComIsChar(port)) return;
    const uint8_t *waiting = nullptr;
    const int32_t n = ComPeek(port, &waiting);
    int32_t k = 0;
    while (k < n && (waiting[k] == kAnswerAgain || waiting[k] == kAnswerGood || waiting[k] == '\r' ||
                     waiting[k] == '\n')) {
        ++k;
    }
    ComSkip(port, k);
}

bool ReadNumber(uint32_t port, uint32_t *value, int *status) {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t c = 0;
        const int r = BlockChar(port, gLink.minTimeout, &c);
        if (r <= 0) {
            *status = r == 0 ? 1 : r;
            return false;
        }
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

void LinkResetBlocks() { gSend.data.clear(); }

bool IsXChar(uint8_t c) { return !(c == ' ' || (c >= 0x2D && c <= 0x7D)); }

uint32_t convertlen(uint32_t length, const uint8_t *data) {
    if (length == 0 || data == nullptr) return 0;
    uint64_t n = length;
    for (uint32_t i = 0; i < length; ++i) n += (IsXChar(data[i]) && data[i] != ' ') ? 1 : 0;
    return n >= kConvertLimit ? 0 : uint32_t(n);
}

void hostconvert(uint32_t length, const uint8_t *data, uint8_t *converted, uint32_t *outLength) {
    *outLength = 0;
    if (convertlen(length, data) == 0) return;
    uint32_t k = 0;
    for (uint32_t i = 0; i < length; ++i) k += uint32_t(ConvertByte(data[i], converted + k));
    *outLength = k;
}

bool deconvert(uint32_t *length, uint8_t *data) {
    const uint32_t n = *length;
    uint32_t out = 0;
    for (uint32_t i = 0; i < n;) {
        const uint8_t c = data[i];
        const uint32_t isPrefix = kConvert.prefix[c];
        if (isPrefix && i + 1 >= n) return false;  // a prefix character as the last byte
        const uint8_t next = i + 1 < n ? data[i + 1] : 0;
        data[out++] = isPrefix ? uint8_t(next + kConvert.add[c]) : kConvert.plain[c];
        i += 1 + isPrefix;
    }
    *length = out;
    return true;
}

uint16_t CheckSum(const uint8_t *data, uint32_t length) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = uint16_t(sum + data[i]);
    return sum;
}

int SendData(uint32_t port, uint8_t c) {
    if (ComPutC(port, c) < 0) return 0;
    if (gLink.blockmode && ++gLink.blockcount >= gLink.blocksize) {
        gLink.blockcount = 0;
        if (ComPutC(port, '\r') < 0 || ComPutC(port, '\n') < 0) return 0;
    }
    return 1;
}

int ReceiveData(uint32_t port, uint8_t *c) {
    const int r = BlockChar(port, gLink.thistimeout, c);
    return r == 1 ? 1 : 0;
}

int SendChar(uint32_t port, uint8_t c, int last) { return SendChars(port, &c, 1, last); }

int SendChars(uint32_t port, const uint8_t *data, size_t n, int last) {
    if (GetStationType() > 3) return 0;
    const size_t size = gComSettings.buffersize < 16 ? 16 : (gComSettings.buffersize > 60000 ? 60000 : gComSettings.buffersize);
    std::vector<uint8_t> &buf = gSend.data;
    if (buf.empty()) buf.push_back('A');
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = data[i];
        const size_t k = kConvert.len[c];
        if (buf.size() + k > size) {
            buf[0] = 'A';
            const int ok = SendDatas(port, buf.data(), uint32_t(buf.size()), 0);
            buf.assign(1, 'A');
            if (!ok) return 0;
        }
        buf.push_back(kConvert.chars[c][0]);
        if (k == 2) buf.push_back(kConvert.chars[c][1]);
    }
    if (!last) return 1;
    buf[0] = 'B';
    const int ok = SendDatas(port, buf.data(), uint32_t(buf.size()), 0);
    buf.clear();
    return ok;
}

int SendDatas(uint32_t port, const uint8_t *data, uint32_t length, int convert) {
    if (length == 0 || data == nullptr) return 0;
    std::vector<uint8_t> converted;
    if (convert) {
        if (convertlen(length, data) == 0) return 0;
        converted.resize(size_t(length) * 2);
        uint32_t n = 0;
        hostconvert(length, data, converted.data(), &n);
        converted.resize(n);
        data = converted.data();
        length = n;
    }
    if (length >= 65536) return 0;
    const uint16_t sum = CheckSum(data, length);
    char numbers[12];
    std::snprintf(numbers, sizeof numbers, "%05hu%05hu", sum, uint16_t(length));
    if (Logging(PROT_BLOCKS)) ErrorDWord(convert ? "SendDatas konvertiert" : "SendDatas unkonvertiert", length);
    const bool whole = gComSettings.mode == 5;
    int result = 0, attempt = 0;
    bool partnerStop = false;
    DropStaleAnswers(port);
    for (attempt = 1; attempt <= kAttempts && result == 0 && !gCallbacks.cancelcom; ++attempt) {
        if (Logging(PROT_BLOCKS)) ErrorInt("SendDatas, Versuch", attempt);
        bool ok = true;
        if (gLink.mustanswer) {
            ok = ComPutC(port, kAnswerGood) >= 0;
            gLink.mustanswer = false;
        }
        ok = ok && SendData(port, kBlockStart);
        if (whole) {
            ok = ok && ComWrite(port, reinterpret_cast<const uint8_t *>(numbers), 5) == 5 &&
                 ComWrite(port, reinterpret_cast<const uint8_t *>(numbers + 5), 5) == 5 &&
                 ComWrite(port, data, int32_t(length)) == int32_t(length);
        } else {
            ok = ok && SendDataRun(port, reinterpret_cast<const uint8_t *>(numbers), 10);
            for (uint32_t at = 0; at < length && ok; at += 256) {
                const uint32_t k = length - at < 256 ? length - at : 256;
                ok = SendDataRun(port, data + at, k) != 0;
                if (ok && k == 256 && IsCanceled()) {
                    SendCancel(port);
                    ComDrain(port);
                    ok = false;
                }
            }
        }
        ok = ok && SendData(port, kBlockEnd);
        if (!ok) {
            if (ComHungUp()) break;
            continue;
        }
        // The answer, within MaxTimeout; no answer in time repeats.
        const int64_t deadline = LineNowMs() + Seconds(gLink.maxTimeout);
        const uint32_t previous = ComSetTO(port, 1);
        for (;;) {
            const int c = ComGetC(port);
            if (c == kAnswerGood) {
                result = 1;
                break;
            }
            if (c == kAnswerAgain) break;
            if (c == kCancel || c == kBreak) {
                gCallbacks.cancelcom = 1;
                if (c == kBreak) gLink.breakcom = true;
                partnerStop = true;
                break;
            }
            if (ComHungUp() || LineNowMs() >= deadline) break;
        }
        ComSetTO(port, previous);
        if (partnerStop || ComHungUp()) break;
    }
    // Ten attempts without '#' end the send; no '&' follows (the partner
    // would take it for the answer to its next exchange).
    if (Logging(PROT_BLOCKS)) ErrorInt("SendDatas", result);
    return result;
}

int ReceiveDatas(uint32_t port, uint8_t **data, uint32_t *length, int *more) {
    *data = nullptr;
    *length = 0;
    *more = 0;
    if (GetStationType() > 3) return 0;
    const bool host = GetStationType() == kStationHost;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (Logging(PROT_BLOCKPROT)) ErrorInt("ReceiveDatas, Versuch", attempt);
        // Wait for '!' within MaxTimeout; other characters do not extend the wait.
        const int64_t deadline = LineNowMs() + Seconds(gLink.maxTimeout);
        const uint32_t previous = ComSetTO(port, 1);
        bool started = false, stop = false, userCancel = false;
        for (uint32_t count = 1; !started && !stop; ++count) {
            const int c = ComGetC(port);
            if (c == kBlockStart) started = true;
            else if (c == kBreak || c == kCancel) {
                gCallbacks.cancelcom = 1;
                if (c == kBreak) gLink.breakcom = true;
                stop = true;
            } else if (ComHungUp() || LineNowMs() >= deadline) stop = true;
            if (count % 256 == 0 && IsCanceled()) stop = userCancel = true;
        }
        ComSetTO(port, previous);
        if (!started) {
            // A cancel, a break or a hang-up ends the receive; so does
            // silence on the host (it waits for its next command). The
            // terminal answers silence with '$' and waits again, up to ten
            // times: a slow answer may still come.
            if (gCallbacks.cancelcom || userCancel || ComHungUp() || host) break;
            ComPutC(port, kAnswerAgain);
            ComFlush(port);
            continue;
        }

        int status = 0;
        uint32_t sum = 0, n = 0;
        bool good = ReadNumber(port, &sum, &status) && ReadNumber(port, &n, &status) && sum < 65536 && n > 0 &&
                    n < 65536;
        std::vector<uint8_t> buf;
        if (good) {
            buf.resize(n);
            good = BlockChars(port, gLink.minTimeout, buf.data(), n, &status);
        }
        uint8_t end = 0;
        if (good) {
            const int r = BlockChar(port, gLink.minTimeout, &end);
            if (r <= 0) status = r == 0 ? 1 : r;
            good = r == 1 && end == kBlockEnd;
        }
        good = good && CheckSum(buf.data(), n) == sum;
        uint32_t len = n;
        good = good && deconvert(&len, buf.data()) && len > 0;
        if (good) {
            if (gLink.answerMode == 1) {
                ComPutC(port, kAnswerGood);
                ComFlush(port);
            } else {
                gLink.mustanswer = true;
            }
            uint8_t *out = static_cast<uint8_t *>(std::malloc(len));
            if (out == nullptr) return 0;
            std::memcpy(out, buf.data(), len);
            *data = out;
            *length = len;
            *more = out[0] == 'A' ? 1 : 0;
            if (Logging(PROT_BLOCKPROT)) ErrorDWord("ReceiveDatas", len);
            return 1;
        }
        if (status == -1 || ComHungUp()) break;  // the partner cancelled or hung up
        if (status == -2) {
            SendCancel(port);
            ComDrain(port);
            gCallbacks.cancelcom = 1;
            break;
        }
        // Every bad attempt is answered '$' (the tenth too: the sender
        // gives up after its tenth attempt as well); a plain time-out inside
        // a block is not answered on the host.
        if (!(host && status == 1)) {
            ComPutC(port, kAnswerAgain);
            ComFlush(port);
        }
    }
    if (Logging(PROT_BLOCKPROT)) ErrorInt("ReceiveDatas", 0);
    return 0;
}

}  // namespace rt
