// A tool's listener on the vertex buffers' create list, told while a particle run the host made
// builds its buffers, gives the particle run back, releases every entity or builds the run again
// (refused). The build stops whole (nothing of the run's is reached after it went back to its
// pool or from under the build), and the pool hands out a particle run afterwards that builds
// and answers as a new one, even when the listener takes it again before the build ends. The
// same listener told while the device's reset rebuilds the runs, or
// resetting the device while a run builds, leaves every run whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IParticleVB.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

using ParticleBuildListenerHostTest = ToolFactoryTest;

TEST_F(ParticleBuildListenerHostTest, AParticleRunGivenBackWhileItBuildsStopsWhole) {
    const std::pair<const char*, std::function<void(ZelI::IParticleVB*&)>> calls[] = {
        {"give the run back",
         [](ZelI::IParticleVB*& run) {
             run->Release();
             run = nullptr;
         }},
        {"release every entity", [this](ZelI::IParticleVB*&) { Render()->ReleaseAllEntities(); }},
        {"build the run again", [](ZelI::IParticleVB*& run) { run->BuildVertexStream(4); }},
    };
    ZelI::IHardWareResMngProxy* buffers = Env()->GetVertexBufferManager();
    ASSERT_NE(buffers, nullptr);
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        ZelI::IParticleVB* run = Render()->CreateParticleVB();
        ASSERT_NE(run, nullptr);
        const std::uint32_t slot = buffers->AddCreateListener(RunArmedOnce);
        std::function<void()> armed = [&] { call.second(run); };
        g_armedAction = &armed;
        if (run)
            run->BuildVertexStream(16);
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was not told";
        g_armedAction = nullptr;
        buffers->RemoveCreateListener(slot);
        if (run)
            run->Release();

        ZelI::IParticleVB* next = Render()->CreateParticleVB();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->GetCapacity(), 0u);
        EXPECT_TRUE(next->BuildVertexStream(8));
        EXPECT_EQ(next->GetCapacity(), 8u);
        next->Release();
    }
}

// The listener gives the building run back and takes a run again: the pool hands out the same
// run in a new life while its last life still builds. The new life builds, is written and keeps
// its buffers as a run taken new does; the build of the life that went stops without touching
// them.
TEST_F(ParticleBuildListenerHostTest, ARunTakenAgainWhileItsLastLifeBuildsBuildsAsANewOne) {
    ZelI::IHardWareResMngProxy* buffers = Env()->GetVertexBufferManager();
    ASSERT_NE(buffers, nullptr);
    const std::pair<const char*, bool> uses[] = {{"built", false}, {"built and written", true}};
    for (const auto& [what, write] : uses) {
        SCOPED_TRACE(what);
        ZelI::IParticleVB* run = Render()->CreateParticleVB();
        ASSERT_NE(run, nullptr);
        ZelI::IParticleVB* taken = nullptr;
        bool built = false;
        bool written = false;
        const std::uint32_t slot = buffers->AddCreateListener(RunArmedOnce);
        std::function<void()> armed = [&, write = write] {
            run->Release();
            taken = Render()->CreateParticleVB();
            built = taken && taken->BuildVertexStream(4);
            if (built && write) {
                if (auto* vertices = static_cast<std::uint8_t*>(taken->Lock(16))) {
                    std::fill_n(vertices, 16 * 24, std::uint8_t{0x5A});
                    taken->Unlock(16);
                    written = true;
                }
            }
        };
        g_armedAction = &armed;
        EXPECT_FALSE(run->BuildVertexStream(16)) << "the run went back while it built";
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was not told";
        g_armedAction = nullptr;
        buffers->RemoveCreateListener(slot);

        ASSERT_NE(taken, nullptr);
        EXPECT_TRUE(built);
        EXPECT_EQ(written, write);
        EXPECT_EQ(taken->GetCapacity(), 4u);
        EXPECT_NE(taken->Lock(16), nullptr);
        taken->Unlock(16);
        EXPECT_EQ(taken->Lock(17), nullptr) << "four particles, sixteen vertices";
        taken->Release();
    }
}

// A device reset rebuilds a written run; the listener told of the rebuild's buffer gives the run
// back, takes it again and writes its own vertices. What the earlier user wrote never reaches
// the new user's buffer.
TEST_F(ParticleBuildListenerHostTest, ARunTakenAgainWhileTheResetRebuildsItKeepsItsOwnVertices) {
    ZelI::IHardWareResMngProxy* buffers = Env()->GetVertexBufferManager();
    ASSERT_NE(buffers, nullptr);
    constexpr std::uint32_t kBytes = 16 * 24;
    for (const auto& [what, reset] : DeviceResets()) {
        SCOPED_TRACE(what);
        ZelI::IParticleVB* run = Render()->CreateParticleVB();
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(run->BuildVertexStream(4));
        auto* vertices = static_cast<std::uint8_t*>(run->Lock(16));
        ASSERT_NE(vertices, nullptr);
        std::fill_n(vertices, kBytes, std::uint8_t{0x11});
        run->Unlock(16);
        ZelI::IParticleVB* taken = nullptr;
        const std::uint32_t slot = buffers->AddCreateListener(RunArmedOnce);
        std::function<void()> armed = [&] {
            run->Release();
            taken = Render()->CreateParticleVB();
            if (taken && taken->BuildVertexStream(4)) {
                if (auto* own = static_cast<std::uint8_t*>(taken->Lock(16))) {
                    std::fill_n(own, kBytes, std::uint8_t{0x22});
                    taken->Unlock(16);
                }
            }
        };
        g_armedAction = &armed;
        reset();
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was not told";
        g_armedAction = nullptr;
        buffers->RemoveCreateListener(slot);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->GetCapacity(), 4u);
        const auto* own = static_cast<const std::uint8_t*>(taken->Lock(16));
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(std::count(own, own + kBytes, std::uint8_t{0x11}), 0)
            << "the earlier user's vertices";
        taken->Unlock(16);
        taken->Release();
    }
}

// The listener resets the device while a run the host built before builds again: the reset's
// rebuild of the runs meets this one in the middle of its build. The build ends whole with the
// capacity asked for, and the run takes the host's vertices.
TEST_F(ParticleBuildListenerHostTest, ADeviceResetWhileARunBuildsLeavesTheBuildWhole) {
    ZelI::IHardWareResMngProxy* buffers = Env()->GetVertexBufferManager();
    ASSERT_NE(buffers, nullptr);
    for (const auto& [what, reset] : DeviceResets()) {
        SCOPED_TRACE(what);
        ZelI::IParticleVB* run = Render()->CreateParticleVB();
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(run->BuildVertexStream(8));
        const std::uint32_t slot = buffers->AddCreateListener(RunArmedOnce);
        std::function<void()> armed = reset;
        g_armedAction = &armed;
        EXPECT_TRUE(run->BuildVertexStream(16));
        EXPECT_EQ(g_armedAction, nullptr) << "the listener was not told";
        g_armedAction = nullptr;
        buffers->RemoveCreateListener(slot);
        EXPECT_EQ(run->GetCapacity(), 16u);
        EXPECT_NE(run->Lock(64), nullptr);
        run->Unlock(64);
        run->Release();
    }
}

}  // namespace
}  // namespace ZelTest
