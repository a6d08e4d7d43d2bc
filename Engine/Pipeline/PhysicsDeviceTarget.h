// The physics visualisation's default target: the render device of the scene manager's render
// system, drawn through the current camera (the main camera before a frame picked one). Begin
// refuses while there is no scene, render system or Direct3D 9 device. Host thread, under the
// physics lock the debug renderer takes.
#pragma once

#include "Physics/PhysicsDebugRenderer.h"

namespace Zel {

PhysicsDebugTarget& PhysicsDeviceTarget();

}  // namespace Zel
