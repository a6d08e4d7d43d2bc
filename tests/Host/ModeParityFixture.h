// A host test that runs the same calls in direct mode and in queued mode (switched as a host
// switches it, DoCommand 17) and compares what the host sees: the counts it can read between
// frames and the frame the objects draw.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IEngineMonitor.h"
#include "Interface/IMoveObject.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

// The entities of the scene, the worker's tasks, the materials the manager holds and the
// resources the monitor counts, by category.
inline std::vector<long long> HostCounts(ZelI::IRender& render, Zel::SceneManager& scene) {
    std::vector<long long> counts{static_cast<long long>(scene.GetEntityCount()),
                                  render.GetWorkerTaskCount(0), render.GetMaterialTotalCount()};
    for (std::int32_t category = 0; category <= 6; ++category)
        counts.push_back(render.GetEngineMonitor()->GetResourceCount(category));
    return counts;
}

class ModeParityTest : public OpenWindowTest {
protected:
    ~ModeParityTest() override { Queued(false); }

    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    std::vector<long long> Counts() { return HostCounts(*Render(), *G()->GetSceneManager()); }
    static std::string CountsText(const std::vector<long long>& counts) {
        std::ostringstream out;
        out << "entities " << counts[0] << ", tasks " << counts[1] << ", materials " << counts[2]
            << ", monitor";
        for (std::size_t n = 3; n < counts.size(); ++n) out << " " << counts[n];
        return out.str();
    }
    std::string CountsText() { return CountsText(Counts()); }
    // What changed since the counts were taken.
    std::string CountsSince(const std::vector<long long>& before) {
        std::vector<long long> now = Counts();
        for (std::size_t n = 0; n < now.size(); ++n) now[n] -= before[n];
        return CountsText(now);
    }

    // One frame of the valid objects among those given, seen from eyeZ on the z axis: the draw
    // calls it took and a sum of its pixels.
    std::string FrameOf(const std::vector<ZelI::IMoveObject*>& objects, float eyeZ = 6.0f) {
        const float eye[3] = {0.0f, 1.0f, eyeZ}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 100.0f);
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        const ULONGLONG draws = DrawCalls();
        PipeFrame([&] {
            for (ZelI::IMoveObject* object : objects)
                if (object && object->IsValid())
                    Render()->PushToPipe(object);
        });
        std::uint64_t sum = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) sum = sum * 31 + (Window()->Pixel(x, y) & 0x00FFFFFFu);
        std::ostringstream out;
        out << "draws " << DrawCalls() - draws << ", pixels " << sum;
        return out.str();
    }
};

}  // namespace ZelTest
