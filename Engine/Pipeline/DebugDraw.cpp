// The debug draws: a screen quad, box edges, a line and a triangle, each filled into a shared
// vertex array in the layout of the device's current drawing mode and drawn with a built-in
// material through the render system's draw path.
#include "Pipeline/DebugDraw.h"

#include <cstring>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Device/IRenderSystem.h"
#include "Device/RenderDevice.h"
#include "Device/RenderOperation.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SceneManager.h"
#include "Math/MathUtil.h"

namespace Zel {

namespace {

// Six closed loops, one per face, as line strips of four segments: every edge is drawn twice.
constexpr std::uint16_t kBoxLoops[30] = {0, 1, 3, 2, 0, 4, 5, 7, 6, 4, 2, 3, 7, 6, 2,
                                         0, 1, 5, 4, 0, 0, 2, 6, 4, 0, 1, 3, 7, 5, 1};
// Two triangles over the corners in the order DrawQuad writes them, (0,2,1) and (0,3,2), which
// share the diagonal from corner 0 to corner 2.
constexpr std::uint16_t kQuadIndices[6] = {0, 2, 1, 0, 3, 2};
constexpr std::uint16_t kLineIndices[2] = {0, 1};
constexpr std::uint16_t kTriangleIndices[3] = {0, 1, 2};

// The largest debug vertex: position, four colour floats, one texture coordinate.
constexpr std::size_t kMaxDebugFloats = 9;

// Writes vertices of position (+ colour) (+ uv) in the layout of the mode: a packed A8R8G8B8
// colour in fixed-function mode, four floats in shader mode.
class DebugVertexWriter {
public:
    // The writer advances through out with no capacity check, so out must have room for every
    // vertex added. A null colour leaves colour out of each vertex entirely, and colour is read
    // again at each Add.
    DebugVertexWriter(float* out, bool fixedFunction, const float* colour)
        : out_(out), fixedFunction_(fixedFunction), colour_(colour) {}
    // With a colour given, a vertex is 16 bytes (24 with uv) in fixed-function mode and 28 (36
    // with uv) in shader mode. These are the strides that ColouredLines and DrawQuad set.
    void Add(const float* position, const float* uv = nullptr) {
        Put(position, 3);
        if (colour_) {
            if (fixedFunction_) {
                // The packed word's bits are copied into one float slot rather than converted, and
                // out_++ then moves on by exactly those 4 bytes.
                const std::uint32_t packed = PackColorARGB(colour_);
                std::memcpy(out_++, &packed, 4);
            } else {
                Put(colour_, 4);
            }
        }
        if (uv)
            Put(uv, 2);
    }

private:
    // Copies count floats and moves the write position past them, so successive calls lay the
    // fields out back to back.
    void Put(const float* values, int count) {
        std::memcpy(out_, values, sizeof(float) * count);
        out_ += count;
    }
    // The next float to be written. It only moves forward and is never reset.
    float* out_;
    bool fixedFunction_;
    // Not owned. Null means the vertices carry no colour.
    const float* colour_;
};

// A line-strip draw of coloured vertices in the layout of the mode, with 16-bit indices.
IRenderSystem::MemoryDraw ColouredLines(const float* vertices, std::uint32_t vertexCount,
                                       const std::uint16_t* indices, std::uint32_t indexCount,
                                       bool fixedFunction) {
    IRenderSystem::MemoryDraw draw;
    draw.primitiveType = PT_LINE_STRIP;
    draw.vertices = vertices;
    // VF_DIFFUSE marks the packed 4-byte colour and VF_COLOUR marks the four float colours,
    // matching what DebugVertexWriter writes in each mode.
    draw.vertexFlags = fixedFunction ? (VF_POSITION | VF_DIFFUSE) : (VF_POSITION | VF_COLOUR);
    // 16 = 3 position floats + 1 packed colour; 28 = 3 position floats + 4 colour floats.
    draw.stride = fixedFunction ? 16 : 28;
    draw.vertexCount = vertexCount;
    draw.indices = indices;
    draw.indexCount = indexCount;
    return draw;
}

// The built-in material ready to draw, or null.
Material* ReadyBuiltin(const char* name) {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    Material* material = materials ? materials->FindMaterial(name, false) : nullptr;
    // A material whose program is not ready counts as missing, so callers draw nothing rather than
    // drawing with it.
    return material && material->IsProgramReady() ? material : nullptr;
}

IRenderSystem* CurrentRenderSystem() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // Null when no scene manager exists, which DrawDebug and DrawQuad treat as nothing to draw.
    return scene ? scene->GetRenderSystem() : nullptr;
}

// Draws the memory geometry with pass 0 of the material, its diffuse colour set to `colour`
// (when given), world identity and the scene's view.
std::uint32_t DrawDebug(Material& material, const float* colour, IRenderSystem::MemoryDraw& draw) {
    IRenderSystem* system = CurrentRenderSystem();
    Pass* pass = material.GetPass(0);
    // No render system, or a material without pass 0, draws nothing and answers 0 triangles.
    if (!system || !pass)
        return 0;
    if (colour)
        std::memcpy(pass->diffuse, colour, sizeof pass->diffuse);
    RenderOperation operation;
    operation.renderState = &pass->renderState;
    operation.pass = pass;
    // Without a scene manager, the draw keeps whatever view and projection the operation and draw
    // start with.
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager)) {
        std::memcpy(operation.viewMatrix, scene->GetViewMatrix(), sizeof operation.viewMatrix);
        draw.view = scene->GetViewMatrix();
        draw.projection = scene->GetProjectionMatrix();
    }
    // Without vertex colours the effect colours the geometry by the modulate colour.
    if (colour && !(draw.vertexFlags & (VF_COLOUR | VF_DIFFUSE))) {
        std::memcpy(operation.vertexColourModulate, colour, sizeof operation.vertexColourModulate);
        draw.modulateByColour = true;
    }
    // Debug colours show whatever lights the scene has.
    system->GetRenderDevice()->SetLight(nullptr);
    // Answers whatever the render system's draw path reports drawn; DrawAABBCorners, DrawWireFrame
    // and DrawSimple discard it.
    return system->ProcessRenderOperation(operation, material.GetProgram(), draw);
}

}  // namespace

namespace DebugDraw {

std::uint32_t DrawQuad(RenderDevice& device, const float* rect, const float* uvRect, Material* material,
                                     const float* colour, const ShaderParamTable* parameters,
                                     std::uint32_t technique) {
    // Shared by every call: room for four vertices of the largest layout.
    static float vertices[4 * kMaxDebugFloats];
    Material* quadMaterial = material ? material : ReadyBuiltin("DrawQuad");
    // A material the caller passes in is checked for readiness too, so an unready one draws
    // nothing.
    if (!quadMaterial || !quadMaterial->IsProgramReady())
        return 0;
    // Every mode other than MODE_SHADER takes the packed-colour layout.
    const bool fixedFunction = device.GetFixedFunctionMode() != MODE_SHADER;
    const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    // v is flipped, so uvRect's v counts upwards. For uvRect (0,0,1,1), v = 1 and the corners get
    // uv (0,1), (1,1), (1,0), (0,0).
    const float u = uvRect[0], v = 1.0f - uvRect[1], tw = uvRect[2], th = uvRect[3];
    const float corners[4][3] = {
        {x, y, 1.0f}, {x + w, y, 1.0f}, {x + w, y + h, 1.0f}, {x, y + h, 1.0f}};
    const float uvs[4][2] = {{u, v}, {u + tw, v}, {u + tw, v - th}, {u, v - th}};
    DebugVertexWriter writer(vertices, fixedFunction, colour);
    for (int i = 0; i < 4; ++i) writer.Add(corners[i], uvs[i]);

    IRenderSystem::MemoryDraw draw;
    draw.primitiveType = PT_TRIANGLE_LIST;
    draw.vertices = vertices;
    draw.vertexFlags = fixedFunction ? (VF_POSITION | VF_TEXCOORD0 | VF_DIFFUSE)
                                     : (VF_POSITION | VF_COLOUR | VF_TEXCOORD0);
    // 24 = 3 position + 1 packed colour + 2 uv floats; 36 = 3 + 4 + 2 floats.
    draw.stride = fixedFunction ? 24 : 36;
    draw.vertexCount = 4;
    draw.indices = kQuadIndices;
    draw.indexCount = 6;
    device.GetDebugVertexFormat(draw.vertexFlags);
    device.SetLight(nullptr);

    // World, view and projection are all identity: the quad is given in clip space.
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // The scene's view, view-projection and camera are saved here and restored at the end on every
    // path, including a failed technique.
    float view[16], viewProjection[16], camera[3] = {0, 0, 0};
    if (scene) {
        std::memcpy(view, scene->GetViewMatrix(), sizeof view);
        std::memcpy(viewProjection, scene->GetViewProjectionMatrix(), sizeof viewProjection);
        std::memcpy(camera, scene->GetCameraPosition(), sizeof camera);
        scene->SetCurrentView(kIdentityMatrix, kIdentityMatrix, camera);
    }
    IRenderSystem* system = CurrentRenderSystem();
    Pass* pass = quadMaterial->GetPass(0);
    std::uint32_t drawn = 0;
    if (system && pass) {
        RenderOperation operation;
        operation.renderState = &pass->renderState;
        operation.pass = pass;
        operation.parameters = parameters;
        GpuProgram* program = quadMaterial->GetProgram();
        // The material's unlit slot stays the render system's current pipeline slot after this
        // call.
        if (technique == RenderDevice::kQuadTechniqueOfPass) {
            system->SetPipelineSlot(quadMaterial->GetUnlitSlot());
        } else if (program && program->SetTechnique(technique)) {
            operation.technique = static_cast<std::int32_t>(technique);
        } else {
            ReportError("DrawQuad: material %s has no technique %u", quadMaterial->GetName().c_str(),
                        technique);
            program = nullptr;
        }
        // With kQuadTechniqueOfPass and a material without a program, nothing is drawn and nothing
        // is reported.
        if (program)
            drawn = system->ProcessRenderOperation(operation, program, draw);
    }
    // The view is restored even when nothing was drawn, since it was replaced whenever a scene
    // exists.
    if (scene)
        scene->SetCurrentView(view, viewProjection, camera);
    return drawn;
}

void DrawAABB(RenderDevice& device, const float* minimum, const float* maximum, const float* colour) {
    float corners[24];
    // Each bit of i picks maximum over minimum on one axis. For example, i = 5 (binary 101) gives
    // (max x, min y, max z).
    for (int i = 0; i < 8; ++i) {
        corners[i * 3 + 0] = (i & 1) ? maximum[0] : minimum[0];
        corners[i * 3 + 1] = (i & 2) ? maximum[1] : minimum[1];
        corners[i * 3 + 2] = (i & 4) ? maximum[2] : minimum[2];
    }
    DrawAABBCorners(device, corners, colour);
}

void DrawAABBCorners(RenderDevice& device, const float* corners, const float* colour) {
    // Shared by every call: eight corner vertices, position and colour only.
    static float vertices[8 * kMaxDebugFloats];
    Material* material = ReadyBuiltin("WireFrame");
    if (!material)
        return;
    const bool fixedFunction = device.GetFixedFunctionMode() != MODE_SHADER;
    DebugVertexWriter writer(vertices, fixedFunction, colour);
    for (int i = 0; i < 8; ++i) writer.Add(corners + i * 3);
    // Five indices make four segments that close back on the first corner; the pointer moves to
    // each face's loop below.
    IRenderSystem::MemoryDraw draw = ColouredLines(vertices, 8, kBoxLoops, 5, fixedFunction);
    device.GetDebugVertexFormat(draw.vertexFlags);
    // There are six strip draws, one per face. Loop 0 (0,1,3,2,0) is the face at minimum z, and
    // loop 1 (4,5,7,6,4) is the face at maximum z.
    for (int loop = 0; loop < 6; ++loop) {
        draw.indices = kBoxLoops + loop * 5;
        DrawDebug(*material, colour, draw);
    }
}

void DrawWireFrame(RenderDevice& device, const float* from, const float* to, const float* colour) {
    static float vertices[2 * kMaxDebugFloats];
    Material* material = ReadyBuiltin("WireFrame");
    if (!material)
        return;
    const bool fixedFunction = device.GetFixedFunctionMode() != MODE_SHADER;
    DebugVertexWriter writer(vertices, fixedFunction, colour);
    writer.Add(from);
    writer.Add(to);
    IRenderSystem::MemoryDraw draw = ColouredLines(vertices, 2, kLineIndices, 2, fixedFunction);
    device.GetDebugVertexFormat(draw.vertexFlags);
    device.SetLight(nullptr);
    DrawDebug(*material, colour, draw);
}

void DrawSimple(RenderDevice& device, const float* points, const float* colour) {
    // Three positions only, with no colour or uv in the vertex.
    static float vertices[9];
    Material* material = ReadyBuiltin("Simple");
    if (!material)
        return;
    // Copies 36 bytes, so points must hold all nine floats.
    std::memcpy(vertices, points, sizeof vertices);
    IRenderSystem::MemoryDraw draw;
    draw.primitiveType = PT_TRIANGLE_LIST;
    draw.vertices = vertices;
    // A position-only vertex has no colour flag, so DrawDebug passes the colour on as the modulate
    // colour. With a null colour, the triangle takes the material's existing diffuse.
    draw.vertexFlags = VF_POSITION;
    draw.stride = 12;
    draw.vertexCount = 3;
    draw.indices = kTriangleIndices;
    draw.indexCount = 3;
    device.GetDebugVertexFormat(draw.vertexFlags);
    DrawDebug(*material, colour, draw);
}

}  // namespace DebugDraw

}  // namespace Zel
