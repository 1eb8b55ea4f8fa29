// errortexts.h - names and texts of service results, function result codes
// and retrieval operations.
//
// One constant table of texts backs four lookups that copy a text for a
// number into a caller's buffer; numbers outside the tables get a fallback
// text carrying the number in decimal. The longest text any lookup writes
// is 50 characters (tables) or 32 characters (fallback with five digits), so
// a destination of kErrorTextSize bytes always suffices.
#ifndef RT_SERVICE_ERRORTEXTS_H
#define RT_SERVICE_ERRORTEXTS_H

#include <cstddef>
#include <cstdint>

namespace rt {

// Room a destination needs for any text of the four lookups.
constexpr size_t kErrorTextSize = 68;

// Name of a service result ("RT No Error" ... "User Canceld"); 8 and above
// give "Unbekannter Fehler: %hu".
char *RTErrorStrCpy(char *dest, uint16_t serviceResult);

// German text of a function result code; 119 and above give
// "Unbekannter Fehler: %hu".
char *RTFctStrLCpy(char *dest, uint16_t code);

// Name of a function result code ("Okay", "RT_MemShort", ...); 119 and
// above give "Unbekannter RT_... Fehler: %hu".
char *RTFctStrSCpy(char *dest, uint16_t code);

// Name of a retrieval operation ("IllCmd" ... "CmdSetAutoOperator"); 90 and
// above give "Unbekanntes Cmd...: %hu".
char *RTCmdStrCpy(char *dest, uint16_t operation);

}  // namespace rt

#endif  // RT_SERVICE_ERRORTEXTS_H
