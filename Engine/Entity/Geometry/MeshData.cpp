/*
 * Free functions for vertex layouts, index writing and small device queries used by the mesh
 * builders. Element sizes and the type for each semantic come from fixed tables. Two semantic
 * orders exist, one for fixed-function and one for shader layouts. The device queries read the
 * registered globals and fall back to false or null when none is registered. A few checks report
 * through the assert path but carry on.
 */
#include "Entity/Geometry/MeshData.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Core/DeviceCaps.h"
#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Device/RenderCodes.h"
#include "Entity/Texture/SceneFrame.h"

namespace Zel {

std::uint32_t VertexElementSize(std::uint32_t type) {
    static constexpr std::uint32_t kSizes[] = {4, 8, 12, 16, 4, 2, 4, 6, 8, 4};
    // A type past the end of the table yields 0 and not an out-of-range read.
    return type < sizeof(kSizes) / sizeof(kSizes[0]) ? kSizes[type] : 0;
}

std::uint32_t LayoutElementType(std::uint32_t semantic) {
    switch (semantic) {
        case VF_POSITION:
        case VF_NORMAL:
        case VF_BINORMAL:
        case VF_TANGENT:
            return VET_FLOAT3;
        case VF_COLOUR:
        case VF_COLOUR2:
        case VF_BLEND_WEIGHTS:
        case VF_BLEND_INDICES:
            return VET_FLOAT4;
        case VF_DIFFUSE:
        case VF_SPECULAR:
            return VET_UBYTE4;
        default:
            // (semantic & (semantic - 1)) == 0 holds only for values with a single bit set, so
            // only single texture coordinate flags inside the range map to VET_FLOAT2.
            if (semantic >= VF_TEXCOORD0 && semantic <= VF_TEXCOORD7 &&
                (semantic & (semantic - 1)) == 0)
                return VET_FLOAT2;
            // Any semantic not listed returns 0xFFFFFFFF.
            return 0xFFFFFFFFu;
    }
}

const std::uint32_t* LayoutSemanticOrder(bool fixedFunction) {
    // The two orders differ only in the colour slots: shader layouts use VF_COLOUR and VF_COLOUR2,
    // and fixed-function layouts use VF_DIFFUSE and VF_SPECULAR. Both are static, so the returned
    // pointer stays valid and holds kLayoutSemanticCount entries.
    static constexpr std::uint32_t kShader[kLayoutSemanticCount] = {
        VF_POSITION,  VF_NORMAL,    VF_COLOUR,        VF_COLOUR2,      VF_TEXCOORD0, VF_TEXCOORD1,
        VF_TEXCOORD2, VF_TEXCOORD3, VF_TEXCOORD4,     VF_TEXCOORD5,    VF_TEXCOORD6, VF_TEXCOORD7,
        VF_BINORMAL,  VF_TANGENT,   VF_BLEND_WEIGHTS, VF_BLEND_INDICES};
    static constexpr std::uint32_t kFixed[kLayoutSemanticCount] = {
        VF_POSITION,  VF_NORMAL,    VF_DIFFUSE,       VF_SPECULAR,     VF_TEXCOORD0, VF_TEXCOORD1,
        VF_TEXCOORD2, VF_TEXCOORD3, VF_TEXCOORD4,     VF_TEXCOORD5,    VF_TEXCOORD6, VF_TEXCOORD7,
        VF_BINORMAL,  VF_TANGENT,   VF_BLEND_WEIGHTS, VF_BLEND_INDICES};
    return fixedFunction ? kFixed : kShader;
}

bool SceneIsDX7Mode() {
    return SceneFrame::IsDX7Mode();
}

HardwareBufferManager* MeshBufferManager() {
    return Globals::Find(&Globals::GetHardwareBufferManager);
}

bool DeviceUses32BitIndices() {
    DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    // With no DeviceCaps registered, 16-bit indices are assumed.
    return caps != nullptr && (caps->featureFlags & DEVICE_INDEX_32) != 0;
}

void WriteIndices(void* destination, bool is32Bit, const std::uint32_t* indices,
                  std::uint32_t count) {
    if (count == 0)
        return;
    if (is32Bit) {
        // 32-bit output is a straight copy of count entries of four bytes each.
        std::memcpy(destination, indices, std::size_t(count) * 4);
        return;
    }
    auto* out = static_cast<std::uint16_t*>(destination);
    // 16-bit output keeps only the low 16 bits of each index, so an index of 70000 is written as
    // 4464.
    for (std::uint32_t i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(indices[i]);
}

void ReportMeshDataCheck(const char* expression, int line, const char* function) {
    std::string message, location;
    // The location uses this file's name with the caller's line and function.
    FormatAssertMessage(message, location, __FILE__, line, function, "%s", expression);
    ReportAssert(message, location);
}

void SetComponentCount(std::uint32_t& field, std::uint32_t count) {
    // A zero count is reported but still stored; the report does not stop the assignment.
    if (count == 0)
        ReportMeshDataCheck("Count > 0", __LINE__, __func__);
    field = count;
}

void NormalizeOrZero(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // !(length > 0) is also true for NaN, so NaN, zero and infinite lengths all give a zero vector
    // instead of a division.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

}  // namespace Zel
