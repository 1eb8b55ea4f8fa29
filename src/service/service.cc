// service.cc - RTFunction, the one entry point of the library, and the two
// small functions that print and clear a parameter block.
//
// The first call of the process initialises the protocol log from
// retrieve.ini; every call is traced in the log as its mode asks, then
// handed to the dispatcher of its service.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "retrieval/retrieval.h"
#include "service/dispatcher.h"
#include "service/errortexts.h"
#include "service/platform_link.h"
#include "service/service.h"

namespace rt {
namespace {

// State of the entry. Lives for the whole process: `initialised` is set by
// the first RTFunction call and never reset; `online` is installed by the
// host-communication layer.
struct ServiceState {
    bool initialised = false;
    OnlineDispatcher online = nullptr;
};
ServiceState gService;

// Size of the buffer for the protocol file name read from retrieve.ini.
constexpr int32_t kLogNameSize = 255;

void FirstCall() {
    gService.initialised = true;
    if (link::LogNameSet()) return;
    char name[kLogNameSize] = {};
    link::LogFileName(name, kLogNameSize);
    name[kLogNameSize - 1] = '\0';
    link::LogInit(name);
}

}  // namespace

void SetOnlineDispatcher(OnlineDispatcher dispatcher) { gService.online = dispatcher; }

void ResetServiceState() { gService.initialised = false; }

}  // namespace rt

extern "C" uint32_t RTFunction(uint16_t service, uint16_t operation, ParmStruct *block) {
    using namespace rt;
    link::ProfileRequestBegin();
    if (!gService.initialised) FirstCall();

    const uint32_t mode = link::LogMode();
    if (mode & kLogCallLines) {
        char name[kErrorTextSize];
        link::LogThisTime("RTFunction Beg");
        link::LogWord("RTFunc, Dienst", service);
        link::LogWord("Opcode", operation);
        link::LogStr("Cmd-Str", RTCmdStrCpy(name, operation));
    }
    if ((mode & kLogCallBlocks) && block != nullptr) link::LogBlock("RTFunc Begin", block);

    uint32_t result = IllService;
    if (service == RT_SERVICE_RETRIEVAL) {
        result = JumpTab(operation, block);
    } else if (service == RT_SERVICE_ONLINE && gService.online != nullptr) {
        result = gService.online(operation, block);
    }

    if ((mode & kLogCallBlocks) && block != nullptr) link::LogBlock("RTFunc End", block);
    if (mode & (kLogCallLines | kLogCallBlocks)) {
        link::LogInt("RTFunc Erg", static_cast<int>(result));
        link::LogThisTime("RTFunction End");
    }
    link::ProfileRequestEnd();
    return result;
}

extern "C" void DumpParmStruct(const char *title, const ParmStruct *block) {
    if (block == nullptr) return;
    if (title != nullptr) std::fputs(title, stdout);
    std::fputs("PTR\t\tUSHORT\t\tULONG\n", stdout);
    for (int i = 0; i < 8; ++i) {
        std::printf("%08" PRIxPTR "\t%04x\t\t%08" PRIx32 "\n", reinterpret_cast<uintptr_t>(block->ptr[i]),
                    static_cast<unsigned>(block->us[i]), block->ul[i]);
    }
    std::fputs("\n", stdout);
}

extern "C" void ResetPS(ParmStruct *block) {
    if (block == nullptr) return;
    for (auto &p : block->ptr) p = nullptr;
    std::memset(block->us, 0, sizeof block->us);
    std::memset(block->ul, 0, sizeof block->ul);
}
