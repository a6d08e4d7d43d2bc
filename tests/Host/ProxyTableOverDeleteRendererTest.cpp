// A material proxy table is the host's: held over DeleteRenderer, it is given back after it,
// as the fuzz target's seed of that finding runs it.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/HostSequence.h"

namespace ZelTest {
namespace {

TEST(ProxyTableOverDeleteRendererTest, ATableHeldOverDeleteRendererIsGivenBackAfterIt) {
    std::string error;
    ASSERT_TRUE(ZelHostFuzz::PrepareDataTree(&error)) << error;
    bool found = false;
    for (const ZelHostFuzz::Seed& seed : ZelHostFuzz::Seeds())
        if (seed.name == std::string("found_proxy_table_over_delete_renderer")) {
            found = true;
            EXPECT_TRUE(ZelHostFuzz::RunSequence(seed.bytes.data(), seed.bytes.size()));
        }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace ZelTest
