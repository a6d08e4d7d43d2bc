// Host sequences the fuzz target found, replayed as a host ran them: each on a renderer of its
// own, with the loading thread running.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/HostSequence.h"

namespace ZelTest {
namespace {

// In queued mode a level drawn in a frame is released at the start of the next one while a
// model's queued load is pending: the load fills the model's textures on the loading thread,
// whose texture locks shade the draws the host's frame left waiting while the host's thread goes
// on with its frame. The device is made multithreaded, so each of those calls waits for the
// other thread's and every draw record is shaded whole.
TEST(QueuedLoadDuringReleaseTest, ALevelReleasedWhileAModelLoadsLeavesTheDrawsWhole) {
    const std::vector<std::uint8_t> calls = {
        0x0e, 0x28, 0x00, 0x00, 0x00, 0x28, 0x00, 0xf7, 0xfe, 0xc6, 0xff, 0x32, 0x00, 0x04,
        0x00, 0x09, 0x0a, 0x02, 0x03, 0x00, 0x21, 0x00, 0x21, 0x00, 0x35, 0x01, 0x0c, 0x06,
        0x0d, 0x01, 0x04, 0x00, 0xff, 0x47, 0x65, 0x46, 0x6f, 0x72, 0x63, 0x65, 0x05, 0x00,
        0x06, 0x07, 0x08, 0x09, 0x0a, 0x02, 0x03, 0x00, 0x21, 0x00, 0x21, 0x00, 0x35, 0x01,
        0x0c, 0x06, 0xeb, 0xf9, 0xd1, 0xdf, 0xe7, 0xfc, 0xd0, 0xff, 0x31, 0x2a, 0x01, 0x03,
        0x2e, 0x20, 0x18, 0x03, 0x2f, 0x00, 0x31};
    std::string error;
    ASSERT_TRUE(ZelHostFuzz::PrepareDataTree(&error)) << error;
    // Twice, as the fuzzer runs one input after another: the second renderer meets what the
    // first one's release left running.
    for (int run = 0; run < 2; ++run)
        EXPECT_TRUE(ZelHostFuzz::RunSequence(calls.data(), calls.size())) << run;
}

}  // namespace
}  // namespace ZelTest
