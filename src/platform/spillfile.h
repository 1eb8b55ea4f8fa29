// spillfile.h - a read/write stream that lives in memory until it grows
// large, then moves into a temporary file.
//
// The client's temporary result store is written and read through a stdio
// stream at block offsets. Most requests store a few small steps, and
// creating, writing, unlinking and finally evicting a file in the temporary
// folder cost more than the search itself. A spill stream keeps the bytes in
// memory; when a write would make it longer than its limit, the bytes move
// into a file made by CreateUnnamedTempFile (its name removed at once, so
// nothing is left behind however the process ends) and the stream goes on
// there.
// Bytes never written read as zeros and take no memory, as in a file with
// holes.
#ifndef RT_PLATFORM_SPILLFILE_H
#define RT_PLATFORM_SPILLFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace rt {

// The length a spill stream holds in memory by default.
constexpr size_t kSpillBytes = size_t(8) << 20;

// The limit the client's result store is opened with: kSpillBytes unless
// changed (tests make the store move into its file early).
size_t ResultStoreSpillBytes();
void SetResultStoreSpillBytes(size_t bytes);

// Opens an empty spill stream ("w+b") into *out; `prefix` names the
// temporary file it may spill into (see CreateUnnamedTempFile). Returns 0, or -1
// with *out null.
int OpenSpillFile(const char *prefix, size_t spillBytes, FILE **out);

// ExtendFile for a spill stream: makes it at least `length` bytes long (the
// new bytes zeros, taking no memory) and puts the position at its end.
// Returns 1, 0 on a failure, or -1 when f is not a spill stream.
int ExtendSpillFile(FILE *f, uint64_t length);

}  // namespace rt

#endif  // RT_PLATFORM_SPILLFILE_H
