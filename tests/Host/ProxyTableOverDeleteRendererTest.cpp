// Sequences the fuzz target found, run as its seeds of those findings run them: a material proxy
// table is the host's, held over DeleteRenderer and given back after it; a queued model whose
// slot the library fills while the host's table is full is the host's too, given back with the
// rest, so that nothing stays in use once everything is given back.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/HostSequence.h"

namespace ZelTest {
namespace {

// Runs the seed of that name; a wrong answer aborts the run.
void RunFoundSeed(const char* name) {
    std::string error;
    ASSERT_TRUE(ZelHostFuzz::PrepareDataTree(&error)) << error;
    bool found = false;
    for (const ZelHostFuzz::Seed& seed : ZelHostFuzz::Seeds())
        if (seed.name == std::string(name)) {
            found = true;
            EXPECT_TRUE(ZelHostFuzz::RunSequence(seed.bytes.data(), seed.bytes.size()));
        }
    EXPECT_TRUE(found) << name;
}

TEST(ProxyTableOverDeleteRendererTest, ATableHeldOverDeleteRendererIsGivenBackAfterIt) {
    RunFoundSeed("found_proxy_table_over_delete_renderer");
}

TEST(ProxyTableOverDeleteRendererTest, AQueuedModelFilledOverAFullTableIsGivenBack) {
    RunFoundSeed("found_queued_model_over_a_full_table");
}

}  // namespace
}  // namespace ZelTest
