// service.h - the service entry's internal interface.
//
// RTFunction (public header) routes service 3 to the retrieval dispatcher and
// service 4 to the online dispatcher of the host-communication layer. That
// layer sits above this one, so it installs its dispatcher here instead of
// being called by name; until it does, service 4 answers like an unknown
// service (1).
#ifndef RT_SERVICE_SERVICE_H
#define RT_SERVICE_SERVICE_H

#include <cstdint>

#include "retrieval/retrieval.h"

namespace rt {

using OnlineDispatcher = uint32_t (*)(uint32_t operation, ParmStruct *block);

// Installs the dispatcher of service 4 (null removes it).
void SetOnlineDispatcher(OnlineDispatcher dispatcher);

// Makes the next RTFunction call a first call again (it then reads the
// protocol file name from retrieve.ini once more). For tests that need a
// fresh process state; the library itself never resets it.
void ResetServiceState();

// Mode bits of the protocol log that RTFunction tests.
constexpr uint32_t kLogCallLines = 0x40;
constexpr uint32_t kLogCallBlocks = 0x80;

}  // namespace rt

#endif  // RT_SERVICE_SERVICE_H
