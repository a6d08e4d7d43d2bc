// What a host reads of an actor's body-part entries through the actor geometry's interface, and
// of its bones.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "Interface/IActor.h"
#include "Interface/IGeometryActor.h"

namespace ZelTest {

// How many of the actor geometry's body-part meshes, over every actor sharing it, carry the name
// in the slot.
inline std::uint32_t ListedPartMeshes(ZelI::IActor& actor, const std::string& name,
                                      std::uint32_t slot) {
    auto* geometry = dynamic_cast<ZelI::IGeometryActor*>(actor.GetGeometry());
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; geometry && i < geometry->GetBodyPartMeshCount(); ++i) {
        std::uint32_t at = 99;
        const char* listed = geometry->GetBodyPartMesh(i, &at);
        if (listed && at == slot && std::string(listed).find(name) != std::string::npos)
            ++found;
    }
    return found;
}

// Whether every bone of the actor up to `count` stands at a finite place.
inline bool BonesFinite(ZelI::IActor& actor, std::uint32_t count) {
    for (std::uint32_t b = 0; b < count; ++b)
        if (const float* m = actor.GetBoneWorldMatrix(b))
            for (int k = 0; k < 16; ++k)
                if (!std::isfinite(m[k]))
                    return false;
    return true;
}

}  // namespace ZelTest
