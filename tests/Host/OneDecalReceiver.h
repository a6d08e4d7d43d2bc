// A host's description of a decal's receivers: one model, blended and alpha-tested pieces taken,
// projected on both sides.
#pragma once

#include <cstdint>

#include "Interface/IDecal.h"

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

}  // namespace ZelTest
