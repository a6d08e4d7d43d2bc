/*
 * Helpers shared by mesh builders. FillMeshIndices copies a finished index list into a mesh's
 * IndexData and creates its buffer. AppendStripTriangles turns strips into triangle-list indices
 * that can be passed to FillMeshIndices.
 */
#include "Entity/Geometry/MeshBuildHelpers.h"

#include <algorithm>

#include "Core/LogDispatch.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/Ase/AseStrip.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/MeshData.h"

namespace Zel {

bool FillMeshIndices(Mesh& mesh, const std::vector<std::uint32_t>& indices, std::uint32_t usage,
                     bool useShadow) {
    // Without IndexData the call fails with no log and nothing allocated.
    IndexData* data = mesh.GetIndexData();
    if (!data)
        return false;
    const auto count = static_cast<std::uint32_t>(indices.size());
    // AllocateIndices must come before the copy, since GetIndices is the destination and the copy
    // writes count entries into it.
    data->AllocateIndices(count);
    std::copy(indices.begin(), indices.end(), data->GetIndices());
    data->SetLeadingWord(count);
    // The buffer's index width follows the device caps, so the same 32-bit list may be stored as
    // 16-bit when 32-bit indices are not supported.
    if (data->CreateBuffer(DeviceUses32BitIndices() ? IS_32BIT : IS_16BIT, usage, useShadow))
        return true;
    LogError("Mesh %s: no index buffer for its %u indices", mesh.GetName().c_str(), count);
    return false;
}

std::uint32_t AppendStripTriangles(const std::vector<AseStrip>& strips,
                                   std::vector<std::uint32_t>& indices) {
    std::uint32_t faces = 0;
    for (const AseStrip& strip : strips) {
        const std::vector<std::int32_t>& s = strip.indices;
        for (std::size_t k = 0; k + 2 < s.size(); ++k) {
            // Every other triangle of a strip swaps its first two corners to keep one winding;
            // strip 0,1,2,3 gives (0,1,2) at k=0 and (2,1,3) at k=1.
            const bool odd = (k & 1) != 0;
            const std::int32_t a = odd ? s[k + 1] : s[k];
            const std::int32_t b = odd ? s[k] : s[k + 1];
            const std::int32_t c = s[k + 2];
            // Triangles with a repeated corner are dropped and not counted, so the face count can
            // be lower than the strip length minus two.
            if (a == b || b == c || a == c)
                continue;
            indices.insert(indices.end(), {std::uint32_t(a), std::uint32_t(b), std::uint32_t(c)});
            ++faces;
        }
    }
    return faces;
}

}  // namespace Zel
