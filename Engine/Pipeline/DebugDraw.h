// The debug draws on a device: a screen quad, box edges, a line and a triangle. Each hands its
// geometry with a built-in material to the render system's draw path (inside the scene's
// BeginScene/EndScene); a missing or unready material, or no render system, draws nothing and
// reports nothing. Colours are r, g, b, a; the vertex arrays are shared, so the draws are not
// re-entrant. Host thread.
#pragma once

#include <cstdint>

#include "Device/RenderDevice.h"

namespace Zel {

class Material;
class ShaderParamTable;

namespace DebugDraw {

// A quad in clip space (rect: x, y, width, height) at depth 1 with the texture rectangle uvRect
// (u, v, width, height; v counted upwards), with the material (null: "DrawQuad"). The table's
// values (when given) are set on the material's program for this draw. technique: the slot of
// the program's technique table the quad draws with, or RenderDevice::kQuadTechniqueOfPass for
// the technique of the material's own pipeline slot (which becomes the render system's current
// one). A technique the program cannot select is reported and nothing is drawn. Answers the
// triangles drawn.
std::uint32_t DrawQuad(RenderDevice& device, const float* rect, const float* uvRect,
                       Material* material, const float* colour,
                       const ShaderParamTable* parameters = nullptr,
                       std::uint32_t technique = RenderDevice::kQuadTechniqueOfPass);
// The edges of the box between two corners (3 floats each), with "WireFrame".
void DrawAABB(RenderDevice& device, const float* minimum, const float* maximum,
              const float* colour);
// The edges of the box whose eight corners (24 floats) are given, corner i having x from bit 0,
// y from bit 1 and z from bit 2 of i; with "WireFrame".
void DrawAABBCorners(RenderDevice& device, const float* corners, const float* colour);
// One line segment, with "WireFrame".
void DrawWireFrame(RenderDevice& device, const float* from, const float* to, const float* colour);
// One filled triangle (9 floats), with "Simple".
void DrawSimple(RenderDevice& device, const float* points, const float* colour);

}  // namespace DebugDraw

}  // namespace Zel
