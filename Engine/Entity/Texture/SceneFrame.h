// What textures and materials read of the scene being drawn: its time, the render system it
// draws through and whether that system runs the fixed-function path. The scene's side is
// installed by the service root's wiring (SetSource); before that, and while there is no scene,
// the time is 0, there is no render system and the fixed-function path is taken.
#pragma once

#include <functional>

namespace Zel {

class IRenderSystem;

class SceneFrame {
public:
    // Each answers for the scene of the moment, or the no-scene answer above.
    struct Source {
        float (*timeValue)() = nullptr;
        IRenderSystem* (*renderSystem)() = nullptr;
        bool (*dx7Mode)() = nullptr;
        void (*releaseWhenFrameLetsGo)(std::function<void()> release) = nullptr;
    };

    SceneFrame() = delete;

    // Installed once, before the first frame; any thread reads it afterwards.
    static void SetSource(const Source& source);
    // The scene's time in seconds: what animated textures and waves run by.
    static float GetTimeValue();
    static IRenderSystem* GetRenderSystem();
    // Whether the scene's render system draws by the fixed-function path (true without a scene).
    static bool IsDX7Mode();
    // Runs release once the frame's groups no longer refer to what it frees (at once while they
    // refer to nothing, and without a scene): for a material's passes, which the groups point at
    // from ProcessCurrentPipe until they are emptied.
    static void ReleaseWhenFrameLetsGo(std::function<void()> release);
};

}  // namespace Zel
