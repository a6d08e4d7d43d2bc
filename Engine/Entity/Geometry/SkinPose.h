// The skin matrices a skin is posed with, one per skeleton bone (16 floats each): read from a
// model's bone states as they are now, or from a copy the frame filed when it queued the piece.
// A view: it owns nothing, and what it reads must outlive it.
#pragma once

#include <cstdint>
#include <vector>

namespace Zel {

class BoneStateSet;

class SkinPose {
public:
    SkinPose() = default;
    // The model's bone states as they stand when read.
    SkinPose(const BoneStateSet& states) : states_(&states) {}  // NOLINT: a set poses as itself
    // count matrices of 16 floats, bone by bone.
    SkinPose(const float* matrices, std::uint32_t count) : matrices_(matrices), count_(count) {}

    // Whether the pose reads anything (a default pose does not).
    bool IsSet() const { return states_ != nullptr || matrices_ != nullptr; }
    std::uint32_t GetCount() const;
    // The skin matrix of the bone; null past the count.
    const float* GetSkinMatrix(std::uint32_t bone) const;
    // Appends every bone's skin matrix (16 x GetCount() floats); answers the bones appended.
    std::uint32_t AppendTo(std::vector<float>& out) const;
    // Whether count matrices of 16 floats hold, bit for bit, what AppendTo would append.
    bool Matches(const float* matrices, std::uint32_t count) const;

private:
    const BoneStateSet* states_ = nullptr;
    const float* matrices_ = nullptr;
    std::uint32_t count_ = 0;
};

}  // namespace Zel
