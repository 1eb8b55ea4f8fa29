// keys.h - key preparation: from the key or keys of a term as the user wrote
// them to the key range that the index search understands.
#ifndef RT_QUERY_KEYS_H
#define RT_QUERY_KEYS_H

#include <cstdint>

#include "convert/convert.h"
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

// The input conversion of prefix `prefix` (0-based) when it has one: its
// element with FormatInput, while the open database has a conversion
// buffer. Null otherwise.
const ConvertElement *InputConversion(int prefix);

// Works on dt->search.key1/key2 (both zero-terminated) and the range flag:
// removes double quotes, applies the relation (code 0..4) and the truncation
// and wildcard characters (AllStr, SingleStr). Sets *trunc. Returns 0 or
// P_WhatRelation, P_WrongChar, P_ErrInExpr.
//
// With an input conversion `conv` (see InputConversion; null for none), the
// values the user typed are converted into their stored forms first and the
// relation's bytes are added to the converted keys, so that a plug-in sees
// only typed text and never 0x01, 0xFF or a changed last byte:
//   K, K BIS L    K and L converted (a truncation mark in L is appended to
//                 the converted text before the mark; text after it is
//                 dropped; one in K ends K before the conversion);
//   K*            the part before the mark converted, the mark appended;
//   <K, <=K       K converted, then the last byte lowered / left as it is;
//   >K, >=K       K converted, then 0x01 appended / nothing.
// Each value is stripped of blanks first; an empty value is not converted.
// Keys with truncation at the start, on both sides or inside and keys with
// a wildcard are patterns, not values: they are matched against the stored
// forms as typed. A value the plug-in refuses, or whose stored form does
// not fit the key area, gives RT_IndexInputConv.
int ProcessKeys(ClientData *dt, uint32_t relation, uint16_t *trunc, const ConvertElement *conv);

// True when the key as written (len bytes, double quotes aside) holds a
// character of SingleStr. Callers ask this of the term's key rather than of
// the key areas, which may hold a converted value after ProcessKeys.
bool HasWildcard(const char *key, uint32_t len);

}  // namespace rt

#endif  // RT_QUERY_KEYS_H
