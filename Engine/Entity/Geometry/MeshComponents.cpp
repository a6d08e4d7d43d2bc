/*
 * Allocates a mesh's vertex components and gives typed access to them. The constructor sets the
 * vertex count, always adds positions when there are vertices, and adds normals, texture
 * coordinates and colours only on request. A failed allocation clears the complete flag. PutColour
 * then writes each colour in the form chosen at construction.
 */
#include "Entity/Geometry/MeshComponents.h"

#include <algorithm>

#include "Device/RenderCodes.h"
#include "Entity/Geometry/MeshData.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Math/MathUtil.h"

namespace Zel {

MeshComponents::MeshComponents(VertexData& data, std::uint32_t vertexCount, bool packedColours,
                               bool withNormals, bool withTexCoords, bool withColours)
    : packed_(packedColours) {
    data.SetVertexCount(vertexCount);
    // With no vertices no component is added and the pointers keep their defaults.
    if (vertexCount == 0)
        return;
    // Returns the pool only when it exists and has data; any failure leaves complete_ false for
    // the rest of the construction.
    const auto add = [&](std::uint32_t semantic, std::uint32_t type) {
        VertexComponentDataPool* c = data.AddComponent(semantic, type, vertexCount);
        complete_ = complete_ && c && c->GetData();
        return c && c->GetData() ? c : nullptr;
    };
    if (VertexComponentDataPool* c = add(VF_POSITION, VET_FLOAT3))
        positions = c->GetFloats();
    if (withNormals)
        if (VertexComponentDataPool* c = add(VF_NORMAL, VET_FLOAT3))
            normals = c->GetFloats();
    if (withTexCoords)
        if (VertexComponentDataPool* c = add(VF_TEXCOORD0, VET_FLOAT2))
            texCoords = c->GetFloats();
    if (withColours)
        colours = packedColours ? add(VF_DIFFUSE, LayoutElementType(VF_DIFFUSE))
                                : add(VF_COLOUR, VET_FLOAT4);
}

void MeshComponents::PutColour(std::uint32_t v, const float* rgba) const {
    // Requires colours to have been added; v indexes one packed word, or four floats starting at
    // 4*v.
    if (packed_)
        colours->GetWords()[v] = PackColorARGB(rgba);
    else
        std::copy(rgba, rgba + 4, colours->GetFloats() + 4 * std::size_t(v));
}

}  // namespace Zel
