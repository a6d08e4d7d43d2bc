// What a mesh asks of the model drawing it (BuildRenderData): the morph key its pieces show.
// The scene's entities implement it; a morph model answers its key, other models none. Host
// thread.
#pragma once

#include <cstdint>

namespace Zel {

class MeshOwner {
public:
    // The key index and time a morph model's pieces show; false for a model that plays no morph.
    virtual bool GetMorphKey(std::uint32_t& /*keyIndex*/, float& /*time*/) const { return false; }

protected:
    ~MeshOwner() = default;
};

}  // namespace Zel
