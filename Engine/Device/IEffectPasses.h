// The pass calls of an effect, which the device keeps pending between
// RenderDeviceD3D9::BeginEffectPass and EndEffectPass. The material layer's effects implement it.
// Host thread.
#pragma once

#include <cstdint>

namespace Zel {

class IEffectPasses {
public:
    // Begin answers the number of passes (0 on failure); a caller that got passes ends with End,
    // whether or not BeginPass succeeded.
    virtual std::uint32_t Begin() = 0;
    virtual bool BeginPass(std::uint32_t pass) = 0;
    virtual bool EndPass() = 0;
    virtual bool End() = 0;

protected:
    ~IEffectPasses() = default;
};

}  // namespace Zel
