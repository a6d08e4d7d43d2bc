// A copy of an actor, by Clone or CloneFrom, takes the looks the host gave its source: the
// make-up chosen (and laid on the face) and the custom texture stored for the next rebuild.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Entity/Character/MakeupState.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalConfigProxy.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/FrameSummary.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class ActorCopyLooksHostTest : public OpenWindowTest {
protected:
    void TearDown() override {
        Zel::MakeupState::ResetConfiguration();
        OpenWindowTest::TearDown();
    }
    // The recipe actor wearing its parts, the face of the make-up figure in slot 2.
    ZelI::IActor* Dressed() {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        for (int n = 0; actor && n < 9; ++n) {
            const std::string part = n == 2 ? "face8.bp3" : "part" + std::to_string(n) + ".bp3";
            EXPECT_TRUE(actor->SetBodyPart(n, part.c_str())) << part;
        }
        return actor;
    }
    // A copy of the source: by IModel::Clone, else CloneFrom onto a dressed actor (which answers
    // 1); null when none was made.
    ZelI::IActor* CopyOf(ZelI::IActor& source, bool clone) {
        if (clone)
            return dynamic_cast<ZelI::IActor*>(source.Clone());
        ZelI::IActor* copy = Dressed();
        if (copy) {
            EXPECT_EQ(copy->CloneFrom(&source), 1);
        }
        return copy;
    }
    // One make-up layer (the eyebrows, 4) with one style and the colours 0 and 3, loaded as the
    // host loads its female make-up file.
    bool LoadMakeup() {
        std::ofstream("f_makeup.xml", std::ios::binary)
            << "<makeups><makeup id=\"EYEBROW\"><rect><x>0</x><y>0</y><w>1</w><h>1</h></rect>"
               "<tex styleid=\"0\">brow</tex>"
            << Colour(0) << Colour(3) << "</makeup></makeups>";
        factory_.reset(CreateIProxyFactory());
        return factory_ &&
               factory_->GetGlobalEnvironment()->GetGlobalConfig()->LoadMakeupConfig(
                   false, "f_makeup.xml");
    }
    static std::string Colour(int id) {
        return "<color id=\"" + std::to_string(id) +
               "\"><r>1</r><g>1</g><b>1</b><input_min>0</input_min><input_max>1</input_max>"
               "<output_min>0</output_min><output_max>1</output_max><curve>0.5</curve></color>";
    }

    ProxyFactoryPtr factory_;
};

TEST_F(ActorCopyLooksHostTest, ACopyTakesTheMakeUpAndTheStoredCustomTextureOfItsSource) {
    WriteActorRecipe();
    ASSERT_TRUE(LoadMakeup());
    const std::vector<std::uint8_t> pixels(std::size_t(8) * 8 * 4, 0x5a);
    struct Case {
        const char* road;
        bool clone;  // IModel::Clone, else CloneFrom onto a dressed actor
    };
    const Case cases[] = {{"Clone", true}, {"CloneFrom", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        ZelI::IActor* source = Dressed();
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(source->SetMakeupValue(4, 0, 3));
        // Laid on the face (the layer's image is missing here: reported and left out).
        ASSERT_TRUE(source->SetMakeupValue(Zel::kMakeupCompose, 0, 0));
        ZelI::CustomTextureRecord record;
        record.u = 0.25f;
        record.v = 0.5f;
        record.width = record.height = 8;
        record.pixels = pixels.data();
        record.byteSize = std::uint32_t(pixels.size());
        record.bodyPart = 1;
        ASSERT_TRUE(source->StoreCustomTexture(&record));

        ZelI::IActor* copy = CopyOf(*source, c.clone);
        ASSERT_NE(copy, nullptr);
        const Zel::Actor& from = *Zel::UnwrapInterface<Zel::Actor>(source);
        const Zel::Actor& to = *Zel::UnwrapInterface<Zel::Actor>(copy);
        ASSERT_NE(to.GetMakeupState(), nullptr);
        EXPECT_EQ(to.GetMakeupState()->GetSettings(), from.GetMakeupState()->GetSettings());
        EXPECT_EQ(to.GetMakeupState()->GetSettings().at(4), std::make_pair(0, 3));
        ASSERT_NE(from.GetPartImage(2), nullptr);
        EXPECT_EQ(from.GetPartImage(2), from.GetMakeupState()->GetWorkImage());
        EXPECT_NE(to.GetPartImage(2), nullptr);
        EXPECT_EQ(to.GetPartImage(2), to.GetMakeupState()->GetWorkImage()) << "the face made up";
        EXPECT_TRUE(to.GetCustomTexture().IsHeld());
        EXPECT_EQ(to.GetCustomTexture().part, from.GetCustomTexture().part);
        EXPECT_FLOAT_EQ(to.GetCustomTexture().x, from.GetCustomTexture().x);
        EXPECT_FLOAT_EQ(to.GetCustomTexture().y, from.GetCustomTexture().y);
        EXPECT_EQ(to.GetCustomTexture().pixels, pixels);
        copy->Release();
        source->Release();
        DrainWorker(*Render());
    }
}

// A copy also takes the bone scales the host gave its source's bones: it stands as tall, limb for
// limb, as its source.
TEST_F(ActorCopyLooksHostTest, ACopyTakesTheBoneScalesTheHostGaveItsSource) {
    WriteActorRecipe();
    Render()->SetBoneScaleEnabled(1);
    const char* const bone = "Bip01 L Calf";
    const auto index = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(bone));
    const float longer[2] = {1.5f, 0.75f};  // along the bone, across it
    for (const bool clone : {true, false}) {
        SCOPED_TRACE(clone ? "Clone" : "CloneFrom");
        ZelI::IActor* source = Dressed();
        ASSERT_NE(source, nullptr);
        source->ApplyBoneScale(longer, bone);
        source->UpdateFrame(0.0f);
        ZelI::IActor* copy = CopyOf(*source, clone);
        ASSERT_NE(copy, nullptr);
        float at[3] = {};
        source->GetPosition(at);
        copy->SetPosition(at);
        source->UpdateFrame(0.0f);
        copy->UpdateFrame(0.0f);
        const float* from = source->GetBoneSkinMatrix(index);
        const float* to = copy->GetBoneSkinMatrix(index);
        ASSERT_TRUE(from && to);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(to[k], from[k], 1e-4f) << "element " << k;
        copy->Release();
        source->Release();
        DrainWorker(*Render());
    }
    Render()->SetBoneScaleEnabled(0);
}

// A copy draws with the colours the host gave its source, as a copy of a plain model does: a clone
// with its highlight and the colour shift of its parts, an actor that took the source's parts
// (CloneFrom) with their colour shift; either with the source's tint.
TEST_F(ActorCopyLooksHostTest, ACopyDrawsWithTheColoursTheHostGaveItsSource) {
    WriteActorRecipe();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        const char* what;
        bool clone;  // IModel::Clone, else CloneFrom onto a dressed actor
        std::function<void(ZelI::IActor&)> give;
    };
    const auto highlight = [&red](ZelI::IActor& a) { a.SetHighlight(red, true); };
    const auto shift = [](ZelI::IActor& a) { a.SetShiftColor(0.0f, 0.0f, 1.0f, 1.0f, 0.5f); };
    const auto tint = [](ZelI::IActor& a) { a.SetDiffuseColor(0xFF00FF00u); };
    const Case cases[] = {
        {"Clone, a highlight", true, highlight},
        {"Clone, a colour shift", true, shift},
        {"CloneFrom, a colour shift", false, shift},
        {"Clone, a tint", true, tint},
        {"CloneFrom, a tint", false, tint},
    };
    // One frame of the actor alone, seen from its front: the pixels it lit and a sum of them.
    const auto drawn = [this](ZelI::IActor* actor) {
        const float eye[3] = {0.5f, -2.1f, 1.0f}, at[3] = {0.0f, 0.0f, 0.92f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 100.0f);
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        actor->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(actor); });
        return FrameSummary(*Window());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelI::IActor* source = Dressed();
        ASSERT_NE(source, nullptr);
        const std::string plain = drawn(source);
        c.give(*source);
        const std::string given = drawn(source);
        ASSERT_NE(given, plain) << "the colour shows on the source";
        ZelI::IActor* copy = CopyOf(*source, c.clone);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(drawn(copy), given);
        copy->Release();
        source->Release();
        DrainWorker(*Render());
    }
}

// The host releases an actor while its make-up is laid on its face (told of a layer's image)
// and makes an actor that the pool hands out again: the lay ends without touching what the
// release freed, and the next actor wears no make-up of the released one's.
TEST_F(ActorCopyLooksHostTest, AnActorReleasedWhileItsMakeUpIsLaidLeavesTheNextOneBare) {
    WriteActorRecipe();
    ASSERT_TRUE(LoadMakeup());
    ZelI::IResMngProxy* images = factory_->GetGlobalEnvironment()->GetImageManager();
    ASSERT_NE(images, nullptr);
    ZelI::IActor* going = Dressed();
    ASSERT_NE(going, nullptr);
    ASSERT_TRUE(going->SetMakeupValue(4, 0, 3));
    static std::function<void()> onImage;
    ZelI::IActor* next = nullptr;
    onImage = [&] {
        going->Release();
        next = Dressed();
    };
    const std::uint32_t index = images->AddCreateListener([](const char*, std::uint32_t) {
        if (std::function<void()> act = std::exchange(onImage, nullptr))
            act();
    });
    going->SetMakeupValue(Zel::kMakeupCompose, 0, 0);
    images->RemoveCreateListener(index);
    ASSERT_EQ(onImage, nullptr) << "no layer image was made";
    ASSERT_NE(next, nullptr);
    const Zel::Actor& made = *Zel::UnwrapInterface<Zel::Actor>(next);
    EXPECT_NE(made.GetGeneration(), 0u) << "the relation needs the released actor handed out again";
    // Its make-up choices and face are those of an actor dressed new.
    ZelI::IActor* fresh = Dressed();
    ASSERT_NE(fresh, nullptr);
    const Zel::Actor& other = *Zel::UnwrapInterface<Zel::Actor>(fresh);
    ASSERT_NE(made.GetMakeupState(), nullptr);
    ASSERT_NE(other.GetMakeupState(), nullptr);
    EXPECT_EQ(made.GetMakeupState()->GetSettings(), other.GetMakeupState()->GetSettings());
    EXPECT_NE(made.GetPartImage(2), made.GetMakeupState()->GetWorkImage());
    fresh->Release();
    next->Release();
}

}  // namespace
}  // namespace ZelTest
