// The render state of a material pass: culling, depth, alpha and stencil tests, blending, the
// colour channels written, and the twelve texture stages. Its words hold the engine's own codes
// (CompareCode, BlendCode, CullCode in Render/RenderCodes.h), stored in library files as they
// stand; the device converts them. The device can also read its current switches back into the
// flag word and colour mask (RenderDevice::GetRenderStates).
//
// A value type: assignment copies the nine words and assigns the stages one by one. Used by the
// thread that loads or draws the material.
#pragma once

#include <cstdint>

#include "Device/RenderCodes.h"
#include "Entity/Material/RenderStateBase.h"
#include "Entity/Material/TextureStage.h"

namespace Zel {

using CompareFunc = CompareCode;
using BlendFactor = BlendCode;
using CullMode = CullCode;

class RenderState : public RenderStateBase {
public:
    static constexpr std::uint32_t kResetFlags = 0x903;

    // Reset, then stage i gets slot i.
    RenderState();
    ~RenderState() override;
    RenderState(const RenderState& other);
    RenderState& operator=(const RenderState& other);

    // The defaults below, and TextureStage::Reset on every stage (which puts every slot to 0).
    void Reset() override;
    // Drops the texture of every stage.
    void ReleaseTextures();

    std::uint32_t cullMode = CULL_CLOCKWISE;
    std::uint32_t depthFunc = CMP_LESS_EQUAL;
    std::uint32_t alphaFunc = CMP_GREATER_EQUAL;
    std::uint32_t stencilFunc = CMP_GREATER_EQUAL;
    std::uint32_t srcBlend = BLEND_ONE;
    std::uint32_t destBlend = BLEND_ZERO;
    std::uint32_t alphaRef = 128;        // 0..255
    std::uint32_t flags = kResetFlags;   // RenderStateFlag
    std::uint32_t colourWriteMask = 15;  // bit 0 red, 1 green, 2 blue, 3 alpha
    TextureStage stages[TextureStage::kSlotCount];
};

}  // namespace Zel
