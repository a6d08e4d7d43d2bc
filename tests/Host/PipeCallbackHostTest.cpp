// Objects a host passes to the open pipe (PassToOpenPipe), run when the pipe is processed, that
// call back into the pipe from their run: the objects after them run as the pipe holds them then.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "Entity/Scene/RenderCorePipeline.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

struct Callback final : Zel::RenderCallback {
    void Run() override {
        ++runs;
        if (then)
            then();
    }
    int runs = 0;
    std::function<void()> then;
};

using PipeCallbackHostTest = OpenWindowTest;

// Two objects passed to a plain pipe; the first, when run, calls the row's pipe call. The one
// after it runs once while the pipe still holds it, and not at all once the pipe let go of it;
// the first runs once, whatever it asks for from inside its run.
TEST_F(PipeCallbackHostTest, AnObjectThatCallsThePipeFromItsRunLeavesTheOthersAsThePipeHoldsThem) {
    struct Row {
        const char* what;
        std::function<void(ZelI::IRender&, Callback&)> call;
        int secondRuns;
    };
    const Row rows[] = {
        {"passes another object to the pipe",
         [](ZelI::IRender& r, Callback& other) {
             r.PassToOpenPipe(reinterpret_cast<std::intptr_t>(&other));
         },
         1},
        {"closes the pipe", [](ZelI::IRender& r, Callback&) { r.CleanPushedObjsAndSubModels(); },
         0},
        {"opens another pipe", [](ZelI::IRender& r, Callback&) { r.PushNewPipe(0, 0, 0, 0, 0); },
         0},
        {"processes the pipe again (refused)",
         [](ZelI::IRender& r, Callback&) { r.ProcessCurrentPipe(); }, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Callback first, second, third;
        first.then = [&] { row.call(*Render(), third); };
        PipeFrame([&] {
            Render()->PassToOpenPipe(reinterpret_cast<std::intptr_t>(&first));
            Render()->PassToOpenPipe(reinterpret_cast<std::intptr_t>(&second));
        });
        EXPECT_EQ(first.runs, 1);
        EXPECT_EQ(second.runs, row.secondRuns);
    }
}

}  // namespace
}  // namespace ZelTest
