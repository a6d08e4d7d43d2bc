// What geometry asks of the scene it is drawn in: the camera drawing now with its view and
// projection, and the note that a read model's index data did not match its levels of detail
// (whether the scene draws by the fixed-function path it reads from SceneFrame). The scene manager
// implements it; geometry finds it through the source the host installs (null before that, and
// whenever there is no scene).
#pragma once

#include <cstdint>

namespace Zel {

class Camera;

class GeometrySceneView {
public:
    virtual Camera* GetCurrentCamera() const = 0;
    virtual const float* GetViewMatrix() const = 0;
    virtual const float* GetProjectionMatrix() const = 0;
    virtual void SetLodMismatch(std::uint32_t flag) = 0;

    using Source = GeometrySceneView* (*)();
    static void SetSource(Source source);
    // The scene geometry is drawn in now, or null.
    static GeometrySceneView* Find();

protected:
    ~GeometrySceneView() = default;
};

}  // namespace Zel
