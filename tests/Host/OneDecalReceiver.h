// A host's description of a decal's receivers: one model, blended and alpha-tested pieces taken,
// projected on both sides.
#pragma once

#include <cstdint>

#include "Interface/IDecal.h"
#include "Interface/IRender.h"

namespace ZelTest {

class OneReceiver : public ZelI::IDecalSource {
public:
    ZelI::IObject* main = nullptr;

    ZelI::IObject* GetMainReceiver() override { return main; }
    std::uint32_t GetReceiverCount() override { return 0; }
    ZelI::IObject* GetReceiver(std::uint32_t) override { return nullptr; }
    bool AcceptBlended() override { return true; }
    bool AcceptAlphaTested() override { return true; }
    bool IsTwoSided() override { return true; }
};

// A decal projected straight down (-z) onto the top of a unit cube at the origin: a box 1.2 m
// across x and 1 m across y round (0.2, 0, 0), 10 m deep, the whole texture spread over it, with
// the material (null: the default one).
inline ZelI::IDecal* ProjectOntoCubeTop(ZelI::IRender& render, OneReceiver& receivers,
                                        ZelI::IMaterial* material) {
    const float direction[3] = {0, 0, -1}, up[3] = {0, 1, 0}, centre[3] = {0.2f, 0, 0};
    const float extents[3] = {0.6f, 5.0f, 0.5f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
    auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
    return render.CreateDecalEx(word(static_cast<ZelI::IDecalSource*>(&receivers)),
                                word(direction), word(up), word(centre), word(extents),
                                word(material), word(uvFrom), word(uvTo));
}

}  // namespace ZelTest
