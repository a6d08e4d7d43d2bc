// An actor's face as a host shapes and paints it step by step: the make-up laid on a face the
// host changes for another face-bone face, in direct and queued mode, with physics on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Entity/Character/Actor.h"
#include "Entity/Character/MakeupState.h"
#include "Entity/Image/Image.h"
#include "Entity/Image/ImageSurface.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalConfigProxy.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorFigure.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/CharacterDescription.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

class ActorFaceLooksHostTest : public OpenWindowTest {
protected:
    void SetUp() override {
        WriteActorRecipe();
        Render()->SetPhysicsEnabled(1);
        // A second face of the face-bone figure whose image is larger than the recipe's face.
        ZelModelGen::BodyPartDesc face = ZelModelGen::ActorBodyPart(2, 8);
        face.textures[0].fileName = "bigface.bmp";
        face.textures[0].image = ZelModelGen::ActorFigureTexture(2, true);
        ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(face).Save("bigface8.bp3"));
        ASSERT_TRUE(LoadMakeup());
    }
    void TearDown() override {
        Zel::MakeupState::ResetConfiguration();
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        OpenWindowTest::TearDown();
    }
    ZelI::IActor* Dressed(const char* face) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        for (int n = 0; actor && n < 9; ++n) {
            const std::string part = n == 2 ? face : "part" + std::to_string(n) + ".bp3";
            EXPECT_TRUE(actor->SetBodyPart(n, part.c_str())) << part;
        }
        return actor;
    }
    // The eyebrows (4) with one style and colour 0, loaded as the host loads its female file.
    bool LoadMakeup() {
        std::ofstream("f_makeup.xml", std::ios::binary)
            << "<makeups><makeup id=\"EYEBROW\"><rect><x>0</x><y>0</y><w>1</w><h>1</h></rect>"
               "<tex styleid=\"0\">brow</tex><color id=\"0\"><r>1</r><g>1</g><b>1</b>"
               "<input_min>0</input_min><input_max>1</input_max><output_min>0</output_min>"
               "<output_max>1</output_max><curve>0.5</curve></color></makeup></makeups>";
        factory_.reset(CreateIProxyFactory());
        return factory_ && factory_->GetGlobalEnvironment()->GetGlobalConfig()->LoadMakeupConfig(
                               false, "f_makeup.xml");
    }
    static std::uint32_t Width(const Zel::Image* image) {
        const Zel::ImageSurface* s = image ? image->GetFirstSurface() : nullptr;
        return s ? s->GetWidth() : 0;
    }

    struct FactoryDeleter {
        void operator()(ZelI::IProxyFactory* factory) const { delete factory; }
    };
    std::unique_ptr<ZelI::IProxyFactory, FactoryDeleter> factory_;
};

// The make-up follows the face the actor wears: after the host changes the face for another of
// the face-bone figure whose image has another size, composing lays the make-up on that face.
TEST_F(ActorFaceLooksHostTest, MakeUpIsLaidOnAFaceOfAnotherSizeTheHostChangedTo) {
    struct Case {
        const char* first;
        const char* then;
        std::uint32_t width;  // of the face changed to, in texels
        bool queued;
    };
    const Case cases[] = {{"face8.bp3", "bigface8.bp3", 64, false},
                          {"bigface8.bp3", "face8.bp3", 2, false},
                          {"face8.bp3", "bigface8.bp3", 64, true},
                          {"bigface8.bp3", "face8.bp3", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.then + (c.queued ? " queued" : ""));
        Render()->DoCommand(17, c.queued ? "true" : "false", 0, nullptr, 0);
        ZelI::IActor* actor = Dressed(c.first);
        ASSERT_NE(actor, nullptr);
        const Zel::Actor& inner = *Zel::UnwrapInterface<Zel::Actor>(actor);
        ASSERT_TRUE(actor->SetMakeupValue(4, 0, 0));
        ASSERT_TRUE(actor->SetMakeupValue(Zel::kMakeupCompose, 0, 0));
        ASSERT_NE(inner.GetMakeupState(), nullptr);
        EXPECT_EQ(inner.GetPartImage(2), inner.GetMakeupState()->GetWorkImage());

        ASSERT_TRUE(actor->SetBodyPart(2, c.then));
        EXPECT_TRUE(actor->SetMakeupValue(Zel::kMakeupCompose, 0, 0));
        ASSERT_NE(inner.GetMakeupState(), nullptr);
        EXPECT_EQ(inner.GetPartImage(2), inner.GetMakeupState()->GetWorkImage());
        EXPECT_EQ(Width(inner.GetPartImage(2)), c.width) << "the made-up face keeps the face's size";
        EXPECT_EQ(inner.GetMakeupState()->GetSettings().at(4), std::make_pair(0, 0));
        PipeFrame([&] { actor->PushToPipe(); });
        actor->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
