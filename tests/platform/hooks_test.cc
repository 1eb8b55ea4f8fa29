// Call-back hooks and the cancel flag.
#include "platform/hooks.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

// Cancel hands back gAnswer, so each test step chooses whether the installed function reports a
// cancel.
int gAnswer = 0;
// Counts calls of Cancel; the two IsCanceled calls made while Cancel is installed must give
// exactly two.
int gCalls = 0;
int Cancel() {
    ++gCalls;
    return gAnswer;
}
uint32_t gTotal = 0, gDone = 0;
void Progress(uint32_t total, uint32_t done) {
    gTotal = total;
    gDone = done;
}

TEST(Hooks, IsCanceled) {
    SetCancelFunction(nullptr);
    // Without a cancel function IsCanceled returns 0 and leaves cancelcom at the preset 5.
    gCallbacks.cancelcom = 5;
    EXPECT_EQ(IsCanceled(), 0);
    EXPECT_EQ(gCallbacks.cancelcom, 5);  // unchanged without a function

    gCallbacks.cancelcom = 0;
    SetCancelFunction(Cancel);
    gAnswer = 0;
    EXPECT_EQ(IsCanceled(), 0);
    EXPECT_EQ(gCallbacks.cancelcom, 0);
    // A non-zero answer is passed back by IsCanceled and sets cancelcom to 1; the earlier answer 0
    // left it at 0.
    gAnswer = 27;
    EXPECT_EQ(IsCanceled(), 27);
    EXPECT_EQ(gCallbacks.cancelcom, 1);
    EXPECT_EQ(gCalls, 2);
    // Removes the hook and clears the flag, so later tests start with no cancel function.
    SetCancelFunction(nullptr);
    gCallbacks.cancelcom = 0;
}

TEST(Hooks, ProgressAndWriteString) {
    ReportFileTrans(1, 2);  // nothing installed: nothing happens
    SetFileTransFunction(Progress);
    ReportFileTrans(1000000, 250000);
    EXPECT_EQ(gTotal, 1000000u);
    EXPECT_EQ(gDone, 250000u);
    SetFileTransFunction(nullptr);
    EXPECT_EQ(gCallbacks.CallFileTrans, nullptr);

    // A lambda without captures converts to the plain function pointer type.
    RTWriteStringFunction w = [](const char *) {};
    SetWriteStringFunction(w);
    EXPECT_EQ(gCallbacks.CallWriteString, w);
    SetWriteStringFunction(nullptr);
}

}  // namespace
}  // namespace rt
