// GPU programs: serial ids in the upper half, the program manager relaying device loss and reset
// to its default-pool programs only, and real effects through the device factory: the default
// program kept with one reference, a missing effect file, no device binding.
#include "Entity/Material/GpuProgramManager.h"
#include "Device/RenderResourceRegistry.h"
#include "Entity/Material/d3d9/RenderEffectD3D.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Entity/Material/MaterialFakes.h"
#include "tests/Entity/Material/ProgramDeviceFixture.h"

namespace {

using ZelTest::FakeProgram;

// Two programs made one after the other get different ids. Each id keeps its serial in bits 32 and
// up, and its low 32 bits are zero. The serial runs from 1 to kMaxSerial.
TEST(GpuProgramId, SerialInTheUpperHalf) {
    FakeProgram a(nullptr, "a.fx", Zel::MP_DEFAULT);
    FakeProgram b(nullptr, "b.fx", Zel::MP_DEFAULT);
    EXPECT_NE(a.GetProgramId(), b.GetProgramId());
    for (const FakeProgram* p : {&a, &b}) {
        EXPECT_EQ(p->GetProgramId() & 0xFFFFFFFFu, 0u);
        EXPECT_GT(p->GetProgramId() >> 32, 0u);
        EXPECT_LE(p->GetProgramId() >> 32, Zel::GpuProgram::kMaxSerial);
    }
    // Consecutive serials differ by one, so their ids differ by exactly 1 << 32. For example,
    // serials 7 and 8 give ids 0x700000000 and 0x800000000.
    EXPECT_EQ(b.GetProgramId() - a.GetProgramId(), std::uint64_t(1) << 32);
}

// The manager reached here is the one held by the fixture's globals, with no device behind it.
class GpuProgramManagerTest : public ZelTest::CoreRootTest {
protected:
    Zel::GpuProgramManager& Programs() { return *G()->GetGpuProgramManager(); }
};

// Three programs go into the map, and a fourth is built with the manager but never passed to Add.
// One loss and one reset notification from the registry must reach each MP_DEFAULT program in the
// map exactly once. The MP_MANAGED program and the one left out of the map see neither
// notification.
TEST_F(GpuProgramManagerTest, LossAndResetReachDefaultPoolProgramsInTheMapOnce) {
    auto* first = new FakeProgram(&Programs(), "first.fx", Zel::MP_DEFAULT);
    auto* second = new FakeProgram(&Programs(), "second.fx", Zel::MP_DEFAULT);
    auto* managed = new FakeProgram(&Programs(), "managed.fx", Zel::MP_MANAGED);
    // This program lives on the stack and stays out of the map, so it only shows whether
    // notifications reach programs the map does not list.
    FakeProgram outside(&Programs(), "outside.fx", Zel::MP_DEFAULT);
    for (FakeProgram* p : {first, second, managed}) Programs().Add(p);

    G()->GetRenderResourceRegistry()->NotifyDeviceLost();
    G()->GetRenderResourceRegistry()->NotifyDeviceReset();
    for (FakeProgram* p : {first, second}) {
        // Streaming the name shows which of the two programs broke the expectation.
        EXPECT_EQ(p->lost, 1) << p->GetName();
        EXPECT_EQ(p->reset, 1) << p->GetName();
    }
    EXPECT_EQ(managed->lost + managed->reset, 0);
    EXPECT_EQ(outside.lost + outside.reset, 0);
}

// Without a device, loading by name and asking for the default program both answer null, and the
// map stays empty.
TEST_F(GpuProgramManagerTest, NothingIsMadeWithoutADevice) {
    EXPECT_EQ(Programs().LoadProgram("some.fx"), nullptr);
    EXPECT_EQ(Programs().GetDefaultProgram(), nullptr);
    EXPECT_EQ(Programs().GetTotalCount(), 0u);
}

using GpuProgramDeviceTest = ZelTest::ProgramDeviceTest;

// With a device, the default program is a loaded D3D effect, and a second call answers the same
// pointer. The reference count stays at 2 and the map holds one entry, so the second call neither
// loads again nor adds a reference.
TEST_F(GpuProgramDeviceTest, DefaultProgramLoadsOnceAndKeepsOneReference) {
    Zel::GpuProgram* program = Programs().GetDefaultProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsLoadSucceeded());
    EXPECT_NE(dynamic_cast<Zel::RenderEffectD3D*>(program), nullptr);
    EXPECT_EQ(Programs().GetDefaultProgram(), program);
    EXPECT_EQ(program->GetRefCount(), 2);  // the map's and the default reference
    EXPECT_EQ(Programs().GetTotalCount(), 1u);
}

// Loading the default path a second time answers the cached object. A path with no file behind it
// still answers a program, but one whose load did not succeed.
TEST_F(GpuProgramDeviceTest, LoadByNameCachesAndReportsAMissingFile) {
    Zel::GpuProgram* program = Programs().LoadProgram(Zel::GpuProgramManager::kDefaultProgramPath);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsLoadSucceeded());
    EXPECT_EQ(Programs().LoadProgram(Zel::GpuProgramManager::kDefaultProgramPath), program);
    Zel::GpuProgram* missing = Programs().LoadProgram("../Data/Effects/none.fx");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->IsLoadSucceeded());
}

}  // namespace
