// hooks.cc - the caller's call-back hooks (see hooks.h).
#include "platform/hooks.h"

namespace rt {

CallbackHooks gCallbacks;

int IsCanceled() {
    if (gCallbacks.CallIsCanceled == nullptr) return 0;
    int r = gCallbacks.CallIsCanceled();
    // cancelcom is only ever set here, never cleared, so it stays 1 after the cancel function asks
    // once.
    if (r != 0) gCallbacks.cancelcom = 1;
    return r;
}

void ReportFileTrans(uint32_t total, uint32_t done) {
    if (gCallbacks.CallFileTrans != nullptr) gCallbacks.CallFileTrans(total, done);
}

}  // namespace rt

extern "C" {

// Each setter replaces its hook; passing null removes it, after which IsCanceled returns 0.
void SetCancelFunction(RTCancelFunction fn) {
    rt::gCallbacks.CallIsCanceled = fn;
}

void SetFileTransFunction(RTFileTransFunction fn) {
    rt::gCallbacks.CallFileTrans = fn;
}

void SetWriteStringFunction(RTWriteStringFunction fn) {
    rt::gCallbacks.CallWriteString = fn;
}

}  // extern "C"
