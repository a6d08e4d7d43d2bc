// Device resets as a host meets them against what the frames draw: a reset asked for inside the
// host's frame, and particle runs across a lost device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IResList.h"
#include "Core/Factory.h"
#include "Entity/Scene/ParticleInstance.h"
#include "tests/Host/SparkRun.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

class FrameDeviceResetHostTest : public ToolFactoryTest {
protected:
    // The resets of the tool fixture and the device lost for one refused frame, got back at the
    // next.
    std::vector<std::pair<const char*, std::function<void()>>> Resets() {
        auto resets = DeviceResets();
        resets.emplace_back("the device lost and got back", [this] {
            Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
            ClearedFrame(0.0f, 0.0f, 0.0f);
            EXPECT_FALSE(Render()->IsFrameBegan());
            Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
        });
        return resets;
    }
    std::vector<std::uint32_t> Pixels() {
        const std::vector<DWORD>& frame = Window()->Frame();
        return {frame.begin(), frame.end()};
    }
    // Pixels by which two frames of the window differ.
    static std::size_t Differing(const std::vector<std::uint32_t>& a,
                                 const std::vector<std::uint32_t>& b) {
        std::size_t differ = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differ += a[i] != b[i];
        return differ;
    }
    static bool ShowsSomething(const std::vector<std::uint32_t>& pixels) {
        return std::count(pixels.begin(), pixels.end(), pixels.front()) !=
               std::ptrdiff_t(pixels.size());
    }
};

// Each call that resets the device, made inside the host's frame once its pipes are drawn (the
// cleared window and a lit cube drawn into it), would take the frame's targets and make them
// again, losing what the frame drew so far: it is refused with a log line, the frame comes out as
// one drawn without it, and the call made again after the frame does what it asks.
TEST_F(FrameDeviceResetHostTest, ACallThatResetsTheDeviceInsideTheFrameIsRefused) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    SetView();
    SetBackdrop(0.2f, 0.3f, 0.45f);
    const auto resets = [&] {
        return Soft()->CallCount(D3D9Call::Reset) + Soft()->CallCount(D3D9Call::ResetEx);
    };
    const auto frame = [&](const std::function<void()>& drawn) {
        PipesFrame({nullptr}, [&] { Render()->PushToPipe(cube); }, {}, {}, drawn);
        return Pixels();
    };
    const std::vector<std::uint32_t> expected = frame({});
    ASSERT_TRUE(ShowsSomething(expected));
    ZelI::IGlobalEnvironment* env = Env();
    struct Row {
        const char* call;
        std::function<void()> before;  // outside the frame, so that the call has work to do
        std::function<void()> make;
        std::function<bool()> done;  // what the call did, once made after the frame
    };
    const Row rows[] = {
        {"IGlobalEnvironment::OnLostDevice", [] {},
         [&] {
             env->OnLostDevice();
             env->OnResetDevice();
         },
         [] { return true; }},
        {"IRender::ApplyDisplaySettings", [&] { Render()->SetDisplayFlag(1); },
         [&] { Render()->ApplyDisplaySettings(); },
         [&] { return Render()->GetDisplayFlag() == 1; }},
        {"IRender::RestoreWindowMode",
         [&] {
             ZelI::RenderWindowParams params;
             params.width = 64;
             params.height = 48;
             params.fullScreen = 1;
             Render()->SetDisplayMode(&params);
         },
         [&] { Render()->RestoreWindowMode(); }, [&] { return Render()->IsWindowed(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        row.before();
        ASSERT_EQ(Differing(frame({}), expected), 0u);
        const ULONGLONG resetsBefore = resets();
        const std::size_t logBefore = Log().size();
        EXPECT_EQ(Differing(frame(row.make), expected), 0u);
        EXPECT_EQ(resets(), resetsBefore) << "the device was reset inside the frame";
        EXPECT_NE(Log().find(std::string(row.call) + " refused inside the host's frame", logBefore),
                  std::string::npos);
        row.make();
        EXPECT_TRUE(row.done());
        EXPECT_EQ(Differing(frame({}), expected), 0u) << "the frames after the call";
    }
    Render()->SetDisplayFlag(0);
    Render()->ApplyDisplaySettings();
    cube->Release();
}

// A host that writes its particle run before each frame and gives it in the frame, across a lost
// device: the runs given to the frames refused while the device is lost are handed back frame
// by frame, and the run written before the frame whose FrameBegin gets the device back is drawn
// there, as in the frames before the loss.
TEST_F(FrameDeviceResetHostTest, ParticleRunsAcrossALostDeviceDrawAsWritten) {
    const SparkRun spark = MakeSparkRun(*Render(), 1);
    ASSERT_TRUE(spark);
    SetView();
    const float lo[3] = {-1, -1, 0}, hi[3] = {1, 1, 0};
    const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
    // One frame as the host draws it: the run written, then given in the frame's pipe.
    const auto frame = [&] {
        if (auto* v = static_cast<float*>(spark.vb->Lock(4))) {
            static constexpr float kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            for (const auto& corner : kCorner) {
                const float vertex[9] = {corner[0], corner[1], 0, 1, 1, 1, 1,
                                         0.5f + 0.5f * corner[0], 0.5f - 0.5f * corner[1]};
                v = std::copy_n(vertex, 9, v);
            }
            spark.vb->Unlock(4);
        } else {
            ADD_FAILURE() << "the run's buffer is not locked";
        }
        PipeFrame([] {}, nullptr, [&] {
            Render()->SetParticleInstance(word(spark.vb), word(lo), word(hi), 1, 0,
                                          word(spark.material));
        });
        return Pixels();
    };
    const std::vector<std::uint32_t> before = frame();
    ASSERT_TRUE(ShowsSomething(before));
    // While the device stays lost the host's frames are refused; the runs it gives them are
    // drawn by none and go, each with the next frame, as a drawn frame's do.
    Zel::Factory<Zel::ParticleInstance>* runs = G()->GetParticleInstanceFactory();
    const auto runsTaken = [runs] {
        runs->GetLock().Enter();
        const std::int32_t count = runs->GetPool().GetInUseCount();
        runs->GetLock().Leave();
        return count;
    };
    const auto buffers = [this] { return Env()->GetVertexBufferManager()->GetResList()->GetCount(); };
    const std::int32_t taken = runsTaken();
    Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
    frame();
    const std::uint32_t made = buffers();
    for (int refused = 0; refused < 20; ++refused) frame();
    EXPECT_FALSE(Render()->IsFrameBegan());
    EXPECT_LE(runsTaken(), taken);
    EXPECT_LE(buffers(), made + 1) << "the vertex buffers kept while the device is lost";
    Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
    EXPECT_EQ(Differing(frame(), before), 0u);
    for (const bool lostInFrame : {false, true}) {
        SCOPED_TRACE(lostInFrame ? "lost in a drawn frame" : "lost between frames");
        Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
        if (lostInFrame)
            frame();
        else
            ClearedFrame(0.0f, 0.0f, 0.0f);
        Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
        EXPECT_EQ(Differing(frame(), before), 0u);
        EXPECT_EQ(Differing(frame(), before), 0u) << "the frame after that";
    }
    spark.vb->Release();
}

}  // namespace
}  // namespace ZelTest
