// calls.h - the library calls of the command: one retrieval operation, the
// kind of a failed one, and its Error with the English message.
#ifndef RT_CLI_CALLS_H
#define RT_CLI_CALLS_H

#include <retrieval/retrieval.h>

#include <cstdint>

#include "database.h"

namespace cli {

// Runs one retrieval operation (service 3) and returns the service result.
uint32_t Call(uint16_t operation, ParmStruct *b);

// A mistake in the query, or a fault of the database or its files.
Error::Kind KindOf(uint16_t code);

// Fills *err for a failed call (result not 0) and returns false.
bool Fail(uint32_t result, const ParmStruct &b, Error *err);

}  // namespace cli

#endif  // RT_CLI_CALLS_H
