// A device reset at any point of the host's frame, over the scenes the relation tests generate
// from a seed: a tool's loss and reset of the device (through the environment) before the frame
// begins, in the begun frame before the first pipe, between processing the first or the last
// pipe and drawing it, after the pipes before the blended pieces, and before the frame ends; and
// the device lost at each of those points, got back when the next frame begins. The frame of a
// reset the host asked for comes out as the frame drawn without it (inside the frame the reset
// is refused: it would lose what the frame drew so far), and the frames after either reset as
// the frames before it. The host writes its particle runs before each frame, as a host of
// dynamic buffers does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

// Where in the frame the reset comes.
enum class Point { kBeforeBegin, kBegun, kFirstPipe, kLastPipe, kAfterPipes, kBeforeEnd };

struct PointRow {
    const char* what;
    Point point;
};
constexpr PointRow kPoints[] = {
    {"before the frame begins", Point::kBeforeBegin},
    {"in the begun frame before the first pipe", Point::kBegun},
    {"between processing the first pipe and drawing it", Point::kFirstPipe},
    {"between processing the last pipe and drawing it", Point::kLastPipe},
    {"after the pipes, before the blended pieces", Point::kAfterPipes},
    {"before the frame ends", Point::kBeforeEnd},
};

class DeviceResetFrameTest : public OracleSceneTest {
protected:
    void SetUp() override {
        OracleSceneTest::SetUp();
        Config()->SetValue(59, 1);  // material libraries switched on
    }
    // The frames' pixels: the frame with the reset at the point (made by reset), and the frame
    // after it; each written and saved as the case's frames are.
    struct Frames {
        std::vector<std::uint32_t> with, after;
    };
    Frames ResetFrames(const OracleCase& c, const PointRow& at,
                       const std::function<void()>& reset, const std::function<void()>& drawn,
                       const std::string& save) {
        Made made = MakeAndDraw(c);
        if (at.point == Point::kBeforeBegin)
            reset();
        const auto when = [&](Point point) {
            return at.point == point ? reset : std::function<void()>{};
        };
        frameBegun_ = when(Point::kBegun);
        pipesDrawn_ = when(Point::kAfterPipes);
        frameEnding_ = when(Point::kBeforeEnd);
        const bool inPipe = at.point == Point::kFirstPipe || at.point == Point::kLastPipe;
        WriteRuns(c, made);
        DrawFrame(made, nullptr, nullptr, inPipe ? reset : std::function<void()>{},
                  at.point == Point::kLastPipe);
        frameBegun_ = pipesDrawn_ = frameEnding_ = {};
        Frames frames;
        frames.with = ViewPixels(c.view);
        if (drawn)
            drawn();
        WriteRuns(c, made);
        DrawFrame(made);
        frames.after = ViewPixels(c.view);
        if (!save.empty())
            SaveFrame(save);
        Release(made);
        return frames;
    }
    void WriteRuns(const OracleCase& c, const Made& made) {
        for (std::size_t i = 0; i < made.runs.size() && i < c.runs.size(); ++i)
            WriteRun(c.runs[i], made.runs[i]);
    }
    // Over the seeds' cases, the frame (with) or the frame after it (!with) of each point's reset
    // against the case's frame drawn without one.
    void ExpectResetFrames(const std::string& kind, bool with,
                           const std::function<void()>& reset,
                           const std::function<void()>& drawn = {}) {
        for (const PointRow& at : kPoints) {
            ExpectSameFrames(
                6, kind + " " + at.what + (with ? ": its frame" : ": the frame after"),
                "/tmp/zel_reset_seed", [](OracleCase c) { return c; },
                [](const OracleCase&) { return true; },
                [this](const OracleCase& c, const std::string& save) {
                    return CaseFrame(c, {}, save);
                },
                [&](const OracleCase& c, const std::string& save) {
                    const Frames frames = ResetFrames(c, at, reset, drawn, save);
                    return with ? frames.with : frames.after;
                });
        }
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

TEST_F(DeviceResetFrameTest, AResetTheHostAsksForLeavesItsFrameAndTheNextAsWithoutIt) {
    ZelI::IGlobalEnvironment* env = factory_->GetGlobalEnvironment();
    const auto reset = [env] {
        env->OnLostDevice();
        env->OnResetDevice();
    };
    ExpectResetFrames("a tool's loss and reset", true, reset);
    ExpectResetFrames("a tool's loss and reset", false, reset);
}

TEST_F(DeviceResetFrameTest, TheFrameAfterTheDeviceIsLostAndGotBackIsAsBefore) {
    ExpectResetFrames(
        "the device lost", false,
        [this] { Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST); },
        [this] { Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET); });
}

}  // namespace
}  // namespace ZelTest
