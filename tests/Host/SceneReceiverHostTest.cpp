// Models as a host places and reads them before a frame draws them: the world box a host reads
// where it just put a model, and the decals projected onto it, for models of one part and of
// several, shown and hidden.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Interface/IBillboard.h"
#include "Interface/IDecal.h"
#include "Interface/IModel.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/OneDecalReceiver.h"

namespace ZelTest {
namespace {

class SceneReceiverHostTest : public OpenWindowTest {
protected:
    // The cube recipe with three parts, each a unit cube: part i stands at x = 6 i (its mesh at
    // 3 i, moved by 3 i), so the model reaches from x = -1 to x = 13.
    ZelI::IModel* ThreeParts() {
        ZelModelGen::RecipeOptions options;
        options.meshCount = 3;
        options.wide = false;
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        EXPECT_TRUE(ZelModelGen::SaveRecipe("cube", "parts3", options, files, error)) << error;
        const std::string path = std::filesystem::absolute("parts3/cube.dm3").string();
        ZelI::IModel* model = Render()->CreateModel(path.c_str(), 0);
        EXPECT_NE(model, nullptr) << Log();
        return model;
    }
    // A decal box of half size 0.2 across, projected down the z axis onto the model at x.
    ZelI::IDecal* DecalAt(ZelI::IModel* model, float x) {
        OneReceiver receivers;
        receivers.main = model;
        return DecalAt(receivers, x);
    }
    // The same box, projected onto the receivers the source names.
    ZelI::IDecal* DecalAt(ZelI::IDecalSource& receivers, float x) {
        const float direction[3] = {0, 0, -1}, up[3] = {0, 1, 0}, centre[3] = {x, 0, 0.5f};
        const float extents[3] = {0.2f, 2.0f, 0.2f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
        auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        return Render()->CreateDecalEx(word(&receivers), word(direction), word(up), word(centre),
                                       word(extents), 0, word(uvFrom), word(uvTo));
    }
    static void Box(ZelI::IModel* model, float (&box)[6]) {
        for (float& v : box) v = -999.0f;
        model->GetWorldBox(box);
    }
};

// The box a host reads holds the model where it stands now: just made, moved, and moved again
// after an update of the same frame.
TEST_F(SceneReceiverHostTest, TheWorldBoxHoldsTheModelWhereTheHostPutIt) {
    struct Case {
        const char* what;
        bool threeParts;
        bool updatedBefore;  // the host updated the model before it moved it
        float x;             // where the host put it
        float minX, maxX;    // the box it reads
    };
    const Case cases[] = {
        {"three parts, just made", true, false, 0.0f, -1.0f, 13.0f},
        {"three parts, moved", true, false, 10.0f, 9.0f, 23.0f},
        {"three parts, updated, then moved", true, true, 10.0f, 9.0f, 23.0f},
        {"one part, moved", false, false, 20.0f, 19.0f, 21.0f},
        {"one part, updated, then moved", false, true, 20.0f, 19.0f, 21.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* model = c.threeParts ? ThreeParts() : Render()->CreateModel(kCube, 0);
        ASSERT_NE(model, nullptr);
        if (c.updatedBefore)
            model->Update();
        const float at[3] = {c.x, 0.0f, 0.0f};
        model->SetPosition(at);
        // A host that updates its objects more than once between frames.
        model->Update();
        float box[6];
        Box(model, box);
        EXPECT_NEAR(box[0], c.minX, 0.01f);
        EXPECT_NEAR(box[3], c.maxX, 0.01f);
        model->Release();
    }
}

// Reading the box of a moved billboard, whose update builds its placement, leaves that update to
// place it: the box read after the update is where the host put it.
TEST_F(SceneReceiverHostTest, ABillboardReadBeforeItsUpdateIsPlacedByTheUpdate) {
    ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", 0);
    ASSERT_NE(board, nullptr);
    board->UpdateFrame(0.0f);
    const float at[3] = {5.0f, -2.0f, 1.0f};
    board->SetPosition(at);
    float box[6] = {};
    board->GetWorldBox(box);
    board->UpdateFrame(0.0f);
    board->GetWorldBox(box);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((box[i] + box[i + 3]) * 0.5f, at[i], 1e-4f) << i;
    board->Release();
}

// A decal lands on the model a host sees: on any part of a model of several parts, and on no
// model the host hid.
TEST_F(SceneReceiverHostTest, ADecalLandsOnEveryPartOfAShownModelAndOnNoHiddenOne) {
    struct Case {
        const char* what;
        bool threeParts;
        bool hidden;
        float x;  // the decal's centre
        bool built;
    };
    const Case cases[] = {
        {"one part", false, false, 0.0f, true},
        {"one part, hidden", false, true, 0.0f, false},
        {"three parts, on the first", true, false, 0.0f, true},
        {"three parts, on the last", true, false, 12.0f, true},
        {"three parts, between two parts", true, false, 3.0f, false},
        {"three parts, hidden", true, true, 12.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IModel* model = c.threeParts ? ThreeParts() : Render()->CreateModel(kCube, 0);
        ASSERT_NE(model, nullptr);
        if (c.hidden)
            model->Hide();
        ZelI::IDecal* decal = DecalAt(model, c.x);
        EXPECT_EQ(decal != nullptr, c.built);
        if (decal) {
            EXPECT_TRUE(decal->IsReady());
            decal->Release();
        }
        model->Release();
    }
}

// A source that lets go of a model it named while it is still asked, and perhaps makes another
// model in its place at once, which may get the interface the released one had.
class ReleasingSource : public ZelI::IDecalSource {
public:
    ZelI::IRender* render = nullptr;
    ZelI::IModel* named = nullptr;  // the model the source names
    bool asMain = true;             // named as the main receiver, else as further receiver 0
    bool makeAnother = false;       // a model is made where the named one stood, once it went
    ZelI::IModel* made = nullptr;

    ZelI::IObject* GetMainReceiver() override { return asMain ? named : nullptr; }
    std::uint32_t GetReceiverCount() override {
        if (asMain)
            LetGo();
        return asMain ? 0 : 1;
    }
    ZelI::IObject* GetReceiver(std::uint32_t) override { return named; }
    bool AcceptBlended() override {
        if (!asMain)
            LetGo();
        return true;
    }
    bool AcceptAlphaTested() override { return true; }
    bool IsTwoSided() override { return true; }

private:
    void LetGo() {
        named->Release();
        if (makeAnother)
            made = render->CreateModel(kCube, 0);
    }
};

// A model the decal's source released while it was asked is not built on, whichever receiver it
// was named as, and the model the host made meanwhile (which it never named) is not built on in
// its place.
TEST_F(SceneReceiverHostTest, ADecalIsNotBuiltOnAReceiverItsSourceReleasedMeanwhile) {
    struct Case {
        const char* what;
        bool asMain;
        bool makeAnother;
    };
    const Case cases[] = {
        {"the main receiver", true, false},
        {"the main receiver, another model made", true, true},
        {"a further receiver", false, false},
        {"a further receiver, another model made", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleasingSource source;
        source.render = Render();
        source.named = Render()->CreateModel(kCube, 0);
        ASSERT_NE(source.named, nullptr);
        source.asMain = c.asMain;
        source.makeAnother = c.makeAnother;
        ZelI::IDecal* decal = DecalAt(source, 0.0f);
        EXPECT_EQ(decal, nullptr);
        if (decal)
            decal->Release();
        EXPECT_EQ(source.made != nullptr, c.makeAnother);
        if (source.made)
            source.made->Release();
    }
}

}  // namespace
}  // namespace ZelTest
