// What the device reads of the frame's scene and lights, whose classes sit above it: the render
// system the scene draws with, the scene's shadow state, its vertex-buffer report, and the colours
// and placement of a light. The scene layer's SceneFrameState is the one implementation; the
// host's wiring installs it. Until then the device sees no scene and no light. Host thread.
#pragma once

#include <string>

namespace Zel {

class IRenderSystem;
class Light;
class TextureBase;

// One light as a draw takes it: the device's fixed-function lighting and the shader constants. The
// frame files one when it queues a piece lit by the light and draws from it, so that a light the
// host changes before the draw shows from the next frame.
struct DeviceLight {
    bool operator==(const DeviceLight&) const = default;

    bool point = false;
    float position[3] = {};  // the world position of a point light, else its direction
    float diffuse[4] = {};
    float specular[4] = {};
    float ambient[4] = {};
    // A light projecting a texture: the view-projection of its volume (16 floats) and the texture
    // (not owned; the light holds it).
    bool projecting = false;
    float projection[16] = {};
    TextureBase* projected = nullptr;
};

class ISceneFrameState {
public:
    virtual ~ISceneFrameState() = default;

    // The installed one (not owned), or null.
    static ISceneFrameState* Get() { return installed_; }
    static void Install(ISceneFrameState* state) { installed_ = state; }

    // The scene's render system; null without a scene or before the scene has one.
    virtual IRenderSystem* GetRenderSystem() const = 0;
    // Whether the scene draws shadows, and the switch of its shadow mode (SceneManager's codes).
    virtual bool AreShadowsActive() const = 0;
    virtual void SetShadowMode(int mode) = 0;
    // Appends the scene's report of its vertex buffers; nothing without a scene.
    virtual void WriteVertexBufferReport(std::string& out) const = 0;
    // The light's colours and placement as they are now.
    virtual DeviceLight ReadLight(const Light& light) const = 0;

private:
    static inline ISceneFrameState* installed_ = nullptr;
};

}  // namespace Zel
