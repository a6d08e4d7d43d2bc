// Decals made through the render interface over receivers the host has just placed.
#include <gtest/gtest.h>

#include <cstdint>

#include "Interface/IDecal.h"
#include "Interface/IModel.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kCube = "../resources/models/lit_cube.dm3";

// One model as the decal's only receiver, projected onto from above, faces turned either way.
class OneModel : public ZelI::IDecalSource {
public:
    explicit OneModel(ZelI::IObject* model) : model_(model) {}
    ZelI::IObject* GetMainReceiver() override { return model_; }
    std::uint32_t GetReceiverCount() override { return 0; }
    ZelI::IObject* GetReceiver(std::uint32_t) override { return nullptr; }
    bool AcceptBlended() override { return true; }
    bool AcceptAlphaTested() override { return true; }
    bool IsTwoSided() override { return true; }

private:
    ZelI::IObject* model_;
};

using DecalReceiverHostTest = OpenWindowTest;

// A decal is projected onto the receiver where the host put it, before any frame has drawn or
// updated it there: a model just made, or one moved, scaled or turned since its last frame.
TEST_F(DecalReceiverHostTest, ADecalFindsItsReceiverWhereTheHostJustPutIt) {
    struct Case {
        const char* what;
        bool framedFirst;  // a frame drew the model at the origin before it moved
        float at[3];
    };
    const Case cases[] = {
        {"made and left at the origin", false, {0.0f, 0.0f, 0.0f}},
        {"made and moved", false, {20.0f, -5.0f, 0.0f}},
        {"drawn at the origin, then moved", true, {20.0f, -5.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
        ASSERT_NE(cube, nullptr);
        if (c.framedFirst)
            PipeFrame([&] { Render()->PushToPipe(cube); });
        cube->SetPosition(c.at);
        OneModel receivers(cube);
        const float direction[3] = {0, 0, -1}, up[3] = {0, 1, 0};
        const float centre[3] = {c.at[0], c.at[1], c.at[2] + 0.5f};
        const float extents[3] = {0.2f, 2.0f, 0.2f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
        auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        ZelI::IDecal* decal = Render()->CreateDecalEx(
            word(static_cast<ZelI::IDecalSource*>(&receivers)), word(direction), word(up),
            word(centre), word(extents), 0, word(uvFrom), word(uvTo));
        EXPECT_NE(decal, nullptr);
        if (decal) {
            EXPECT_TRUE(decal->IsReady());
            decal->Release();
        }
        cube->Release();
    }
}

}  // namespace
}  // namespace ZelTest
