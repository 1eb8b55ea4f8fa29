// keys.h - key preparation: from the key or keys of a term as the user wrote
// them to the key range that the index search understands.
#ifndef RT_QUERY_KEYS_H
#define RT_QUERY_KEYS_H

#include <cstdint>

#include "storage/client.h"

namespace rt {

// Truncation kinds reported by ProcessKeys.
enum : uint16_t { TruncNone = 0, TruncRight = 1, TruncLeft = 2, TruncBoth = 3, TruncInner = 4 };

// Two key bytes with a fixed meaning in key ranges.
constexpr char kSmallestKey = '\x01';
constexpr char kRangeEnd = '\xFF';

// Longest key that the key areas take after the relation rules have added
// their bytes; longer keys are refused with P_ErrInExpr.
constexpr uint32_t kMaxKeyLen = 246;

// Works on dt->search.key1/key2 (both zero-terminated) and the range flag:
// removes double quotes, applies the relation (code 0..4) and the truncation
// and wildcard characters (AllStr, SingleStr). Sets *trunc. Returns 0 or
// P_WhatRelation, P_WrongChar, P_ErrInExpr.
int ProcessKeys(ClientData *dt, uint32_t relation, uint16_t *trunc);

}  // namespace rt

#endif  // RT_QUERY_KEYS_H
