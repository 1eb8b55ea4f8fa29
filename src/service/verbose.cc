// verbose.cc - GetVerboseError: one readable error line from an operation
// number and both results of a call.
//
// The names and texts are fetched through RTFunction itself (the text
// operations 64 to 67 run without a database), so the line shows exactly
// what a caller of the library would see. The buffers are static: the
// returned line stays valid until the next call.
#include <cstdio>

#include "retrieval/retrieval.h"

namespace {

// Static texts of GetVerboseError; overwritten by every call.
struct VerboseBuffers {
    char operation[32];
    char longText[80];
    char name[33];
    char line[256];
};
VerboseBuffers gVerbose;

void LookUp(uint16_t operation, uint16_t number, char *buffer) {
    ParmStruct block;
    ResetPS(&block);
    block.ptr[0] = buffer;
    block.us[0] = number;
    RTFunction(RT_SERVICE_RETRIEVAL, operation, &block);
}

}  // namespace

extern "C" const char *GetVerboseError(int operation, int serviceResult, int functionCode, int longText) {
    VerboseBuffers &v = gVerbose;
    LookUp(CmdGetErrorStr4, static_cast<uint16_t>(operation), v.operation);
    if (serviceResult != ReturnError) {
        std::snprintf(v.line, sizeof v.line, "%.31s: 0, Unspecified, %d", v.operation, serviceResult);
        return v.line;
    }
    v.longText[0] = '\0';
    if (longText) LookUp(CmdGetErrorStr2, static_cast<uint16_t>(functionCode), v.longText);
    LookUp(CmdGetErrorStr3, static_cast<uint16_t>(functionCode), v.name);
    std::snprintf(v.line, sizeof v.line, "%.31s: %d, %.32s, %.79s", v.operation, functionCode, v.name, v.longText);
    return v.line;
}
