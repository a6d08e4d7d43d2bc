// The kinds of object a host sequence holds, and the sets of kinds its operations take.
#pragma once

#include <cstdint>

namespace ZelHostFuzz {

enum Kind : std::uint32_t {
    kModel = 1u << 0,
    kSkeletal = 1u << 1,  // a skinned model
    kActor = 1u << 2,
    kNewActor = 1u << 3,
    kLevel = 1u << 4,
    kBillboard = 1u << 5,
    kDecal = 1u << 6,
    kLight = 1u << 7,
    kCamera = 1u << 8,
    kParticles = 1u << 9,
    kSky = 1u << 10,
    kRenderTarget = 1u << 11,
    kTexture = 1u << 12,
    kTextBox = 1u << 13,
    kPinnedMaterial = 1u << 14,
    kMatTable = 1u << 15,
    kChannel = 1u << 16,  // an animation channel its model or actor handed out
    kWidget = 1u << 17,
};
constexpr std::uint32_t kAnyActor = kActor | kNewActor;
constexpr std::uint32_t kAnyModel = kModel | kSkeletal | kAnyActor | kSky;
constexpr std::uint32_t kDrawable = kAnyModel | kLevel | kBillboard | kDecal | kLight;
constexpr std::uint32_t kWrapped = kDrawable | kCamera | kParticles | kRenderTarget | kTexture;
// The kinds whose objects are entities the scene lists: ReleaseAllEntities takes them. A decal is
// never listed: it stays the host's, bound and drawn, until the host releases it.
constexpr std::uint32_t kEntity = kAnyModel | kLevel | kBillboard;
constexpr std::uint32_t kAnything = 0xFFFFFFFFu;

inline const char* KindName(std::uint32_t kind) {
    switch (kind) {
        case kModel:
            return "model";
        case kSkeletal:
            return "skinned";
        case kActor:
            return "actor";
        case kNewActor:
            return "newActor";
        case kLevel:
            return "level";
        case kBillboard:
            return "board";
        case kDecal:
            return "decal";
        case kLight:
            return "light";
        case kCamera:
            return "camera";
        case kParticles:
            return "particles";
        case kSky:
            return "sky";
        case kRenderTarget:
            return "target";
        case kTexture:
            return "texture";
        case kTextBox:
            return "textBox";
        case kPinnedMaterial:
            return "material";
        case kMatTable:
            return "matTable";
        case kChannel:
            return "channel";
        case kWidget:
            return "widget";
        default:
            return "object";
    }
}

}  // namespace ZelHostFuzz
