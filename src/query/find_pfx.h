// find_pfx.h - finding a prefix by its short name.
#ifndef RT_QUERY_FIND_PFX_H
#define RT_QUERY_FIND_PFX_H

namespace rt {

// The 0-based index of the first prefix whose first name equals `name`
// (ASCII letters folded), or -1 for a null name or no such prefix.
int FindPfxByAbbrev(const char *name);

}  // namespace rt

#endif  // RT_QUERY_FIND_PFX_H
