// An actor's face as a host shapes and paints it step by step: the make-up laid on a face the
// host changes for another face-bone face, in direct and queued mode, with physics on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Core/EnginePaths.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Character/MakeupState.h"
#include "Entity/Image/Image.h"
#include "Entity/Image/ImageSurface.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalConfigProxy.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorFigure.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/CharacterDescription.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "fixtures/ImageFixtures.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// What the geometry manager's create listener does, once, when told of a geometry whose name
// holds g_geometryName.
std::function<void()> g_onGeometry;
const char* g_geometryName = "";

void OnGeometryCreated(const char* name, std::uint32_t) {
    if (!g_onGeometry || !name || std::string(name).find(g_geometryName) == std::string::npos)
        return;
    const std::function<void()> once = std::move(g_onGeometry);
    g_onGeometry = nullptr;
    once();
}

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
    ZelI::IActor* Dressed(const char* face, int sex = 0) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), sex, 0);
        for (int n = 0; actor && n < 9; ++n) {
            const std::string part = n == 2 ? face : "part" + std::to_string(n) + ".bp3";
            EXPECT_TRUE(actor->SetBodyPart(n, part.c_str())) << part;
        }
        return actor;
    }
    // The eyebrows (4) with one style and colour 0, and the mouth (11) with one style and no
    // colours, loaded as the host loads its female file.
    bool LoadMakeup() {
        std::ofstream("f_makeup.xml", std::ios::binary)
            << "<makeups><makeup id=\"EYEBROW\"><rect><x>0</x><y>0</y><w>1</w><h>1</h></rect>"
               "<tex styleid=\"0\">brow</tex><color id=\"0\"><r>1</r><g>1</g><b>1</b>"
               "<input_min>0</input_min><input_max>1</input_max><output_min>0</output_min>"
               "<output_max>1</output_max><curve>0.5</curve></color></makeup>"
               "<makeup id=\"MOUTH\"><no_color/><rect><x>0</x><y>0</y><w>1</w><h>1</h></rect>"
               "<tex styleid=\"0\">lips</tex></makeup></makeups>";
        factory_.reset(CreateIProxyFactory());
        return factory_ && factory_->GetGlobalEnvironment()->GetGlobalConfig()->LoadMakeupConfig(
                               false, "f_makeup.xml");
    }
    // The snapshot templates' files under the resource folder, and a second body part.
    void WriteSnapshotFiles() {
        const std::filesystem::path resources = Zel::GetResourcesRoot();
        std::filesystem::create_directories(resources / "media/shaders/role/output");
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorTemplateFiles())
            ASSERT_TRUE(f.file.Save((resources / f.name).string())) << f.name;
        ASSERT_TRUE(
            ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("body2.bp3"));
    }
    void ReleaseEverythingWhileTheTemplatesAreDressed(bool queued);
    static std::uint32_t Width(const Zel::Image* image) {
        const Zel::ImageSurface* s = image ? image->GetFirstSurface() : nullptr;
        return s ? s->GetWidth() : 0;
    }

    ProxyFactoryPtr factory_;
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
        EXPECT_EQ(Width(inner.GetPartImage(2)), c.width)
            << "the made-up face keeps the face's size";
        EXPECT_EQ(inner.GetMakeupState()->GetSettings().at(4), std::make_pair(0, 0));
        PipeFrame([&] { actor->PushToPipe(); });
        actor->Release();
        DrainWorker(*Render());
    }
}

// A snapshot the host takes while a queued part load of the pictured actor is waiting or under
// way: the snapshot is drawn, the load ends afterwards as the host asked, and the actor then
// wears and draws the part it loaded, as one made after it would.
TEST_F(ActorFaceLooksHostTest, ASnapshotTakenWhileAPartLoadsQueuedLeavesTheLoadToEnd) {
    ASSERT_NO_FATAL_FAILURE(WriteSnapshotFiles());
    struct Case {
        std::int32_t slot;
        const char* part;
        int pumps;  // state queries (one pump each) before the snapshot
    };
    const Case cases[] = {{0, "body2.bp3", 0},    {0, "body2.bp3", 1},    {0, "body2.bp3", 2},
                          {2, "bigface8.bp3", 0}, {2, "bigface8.bp3", 1}, {2, "bigface8.bp3", 2}};
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float eye[3] = {0.0f, -3.0f, 0.9f}, at[3] = {0.0f, 0.0f, 0.9f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " after " + std::to_string(c.pumps) + " pumps");
        ZelI::IActor* actor = Dressed("face8.bp3");
        ASSERT_NE(actor, nullptr);
        const std::int32_t task = actor->SetBodyPartEx(c.slot, c.part, 0);
        ASSERT_GT(task, 0);
        int state = 1;
        for (int p = 0; p < c.pumps && state != 0; ++p) state = Render()->GetTaskState(task);
        EXPECT_EQ(actor->RenderSnapshot(32, 24, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0,
                                        0, 0),
                  1);
        DrainWorker(*Render());
        const Zel::Actor& inner = *Zel::UnwrapInterface<Zel::Actor>(actor);
        ASSERT_NE(inner.GetBodyPartGeometry(std::uint32_t(c.slot)), nullptr);
        EXPECT_NE(inner.GetBodyPartName(std::uint32_t(c.slot)).find(c.part), std::string::npos)
            << inner.GetBodyPartName(std::uint32_t(c.slot));
        EXPECT_NE(inner.GetBodyPartGeometry(std::uint32_t(c.slot))->GetLoadPath().find(c.part),
                  std::string::npos);
        EXPECT_FALSE(inner.GetSlotSubEntities(std::uint32_t(c.slot)).empty());
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] { actor->PushToPipe(); });
        EXPECT_GT(DrawCalls(), before);
        actor->Release();
        DrainWorker(*Render());
    }
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos);
}

// A snapshot the host takes of an actor whose queued release has not run yet, on the first
// snapshot (the templates are made then) and on later ones: the snapshot's own loads pump the
// loading thread, and the release that ends there leaves nothing of the actor to be drawn.
TEST_F(ActorFaceLooksHostTest, ASnapshotOfAnActorWhoseQueuedReleaseWaitsIsSafe) {
    ASSERT_NO_FATAL_FAILURE(WriteSnapshotFiles());
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float eye[3] = {0.0f, -3.0f, 0.9f}, at[3] = {0.0f, 0.0f, 0.9f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    for (const char* body : {"part0.bp3", "body2.bp3", "part0.bp3"}) {
        SCOPED_TRACE(body);
        ZelI::IActor* actor = Dressed("face8.bp3");
        ASSERT_NE(actor, nullptr);
        ASSERT_TRUE(actor->SetBodyPart(0, body));
        const std::uint32_t task = Render()->ReleaseObjectAsyn(actor);
        ASSERT_NE(task, 0u);
        const std::size_t logged = Log().size();
        const int answer = actor->RenderSnapshot(
            32, 24, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0, 0, 0);
        // Released inside the snapshot's loads: nothing drawn, and the log says why.
        if (answer == 0) {
            EXPECT_NE(Log().find("released while the snapshot", logged), std::string::npos);
        }
        DrainWorker(*Render());
        ZelI::IActor* next = Dressed("face8.bp3");
        ASSERT_NE(next, nullptr);
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] { next->PushToPipe(); });
        EXPECT_GT(DrawCalls(), before);
        next->Release();
        DrainWorker(*Render());
    }
}

// The host releases every entity from the geometry manager's create listener while the first
// snapshot dresses its templates (told of a template's part): the pictured actor and the template
// being dressed go back to their pools, the snapshot draws nothing, and no template is kept over
// an actor the pool hands to the host afterwards (the template's address is that of a live
// actor of the host's); a later snapshot makes the templates anew.
void ActorFaceLooksHostTest::ReleaseEverythingWhileTheTemplatesAreDressed(bool queued) {
    ASSERT_NO_FATAL_FAILURE(WriteSnapshotFiles());
    ZelI::IResMngProxy* geometries = factory_->GetGlobalEnvironment()->GetGeometryManager();
    const std::uint32_t listener = geometries->AddCreateListener(&OnGeometryCreated);
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
    // The template part whose creation the listener is told of: each template's first and
    // second part, and the last part of the second template.
    for (const char* part : {"110000000", "111001001", "108000000"}) {
        SCOPED_TRACE(part);
        ZelI::IActor* actor = Dressed("face8.bp3");
        ASSERT_NE(actor, nullptr);
        g_geometryName = part;
        g_onGeometry = [&] { Render()->ReleaseAllEntities(); };
        EXPECT_EQ(actor->RenderSnapshot(32, 24, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0,
                                        0, 0),
                  0);
        EXPECT_FALSE(g_onGeometry) << "the listener was told";
        g_onGeometry = nullptr;
        DrainWorker(*Render());
        Zel::ActorTemplates& templates = *G()->GetActorTemplates();
        ZelI::IActor* mine[2] = {Dressed("face8.bp3"), Dressed("face8.bp3")};
        for (ZelI::IActor* a : mine) {
            ASSERT_NE(a, nullptr);
            const Zel::Actor* inner = Zel::UnwrapInterface<Zel::Actor>(a);
            EXPECT_NE(templates.GetTemplate(0), inner);
            EXPECT_NE(templates.GetTemplate(1), inner);
        }
        // The next snapshot makes what is missing and leaves the host's actors as they were.
        EXPECT_EQ(mine[0]->RenderSnapshot(32, 24, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0,
                                          0, 0, 0),
                  1);
        for (ZelI::IActor* a : mine) {
            const Zel::Actor* inner = Zel::UnwrapInterface<Zel::Actor>(a);
            ASSERT_NE(inner, nullptr);
            EXPECT_NE(templates.GetTemplate(0), inner);
            EXPECT_NE(templates.GetTemplate(1), inner);
            EXPECT_NE(inner->GetBodyPartName(2).find("face8.bp3"), std::string::npos);
        }
        for (ZelI::IActor* a : mine) a->Release();
        Render()->ReleaseAllEntities();
        DrainWorker(*Render());
    }
    geometries->RemoveCreateListener(listener);
}

TEST_F(ActorFaceLooksHostTest, EntitiesReleasedWhileTheTemplatesAreDressedLeaveNoTemplateBehind) {
    ReleaseEverythingWhileTheTemplatesAreDressed(false);
}

// In queued mode the geometry manager tells its create listener on the loading thread, inside
// the part load's first step: the host's ReleaseAllEntities from there releases the actor whose
// description geometry the load is still reading into.
TEST_F(ActorFaceLooksHostTest,
       EntitiesReleasedWhileTheTemplatesAreDressedQueuedLeaveNoTemplateBehind) {
    ReleaseEverythingWhileTheTemplatesAreDressed(true);
}

// A layer image saved with or without an alpha channel is laid on the face: its opaque pixels
// (the eyebrow layer starts at the face's first pixel) take the place of the face's.
TEST_F(ActorFaceLooksHostTest, ALayerImageWithOrWithoutAlphaIsLaidOnTheFace) {
    const std::filesystem::path folder =
        std::filesystem::path(Zel::GetResourcesRoot()) / "media/shaders/role/makeup/female";
    std::filesystem::create_directories(folder);
    for (bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        ZelFixtures::RgbaImage brow{2, 2, {}};
        for (int i = 0; i < 4; ++i) brow.rgba.insert(brow.rgba.end(), {10, 20, 30, 255});
        const ZelFixtures::Bytes png = ZelFixtures::WritePng(ZelFixtures::PngFromRgba(brow, alpha));
        std::ofstream(folder / "brow.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        ZelI::IActor* actor = Dressed("face8.bp3");
        ASSERT_NE(actor, nullptr);
        const Zel::Actor& inner = *Zel::UnwrapInterface<Zel::Actor>(actor);
        ASSERT_TRUE(actor->SetMakeupValue(4, 0, 0));
        const std::size_t logged = Log().size();
        ASSERT_TRUE(actor->SetMakeupValue(Zel::kMakeupCompose, 0, 0));
        EXPECT_EQ(Log().find("brow.png", logged), std::string::npos) << Log().substr(logged);
        const Zel::Image* work = inner.GetPartImage(2);
        ASSERT_NE(work, nullptr);
        ASSERT_EQ(work, inner.GetMakeupState()->GetWorkImage());
        const auto* pixels =
            reinterpret_cast<const std::uint32_t*>(work->GetFirstSurface()->GetData());
        EXPECT_EQ(pixels[0], 0xFF0A141Eu);
        actor->Release();
        DrainWorker(*Render());
    }
}

// An actor that takes another's parts and settings (CloneFrom, IModel::Clone onto itself is the
// source's own) takes the source's make-up choices only: a layer the source has not chosen is
// not laid on the copy's face, in direct and queued mode.
TEST_F(ActorFaceLooksHostTest, ACopyTakesTheSourcesMakeUpChoicesAndNoOthers) {
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
        ZelI::IActor* source = Dressed("face8.bp3");
        ZelI::IActor* copy = Dressed("face8.bp3");
        ASSERT_NE(source, nullptr);
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(copy->SetMakeupValue(11, 0, 5));
        ASSERT_TRUE(source->SetMakeupValue(4, 0, 0));
        EXPECT_EQ(copy->CloneFrom(source), 1);
        const Zel::Actor& from = *Zel::UnwrapInterface<Zel::Actor>(source);
        const Zel::Actor& to = *Zel::UnwrapInterface<Zel::Actor>(copy);
        ASSERT_NE(to.GetMakeupState(), nullptr);
        EXPECT_EQ(to.GetMakeupState()->GetSettings(), from.GetMakeupState()->GetSettings());
        EXPECT_EQ(to.GetMakeupState()->GetSettings().count(11), 0u);
        copy->Release();
        source->Release();
        DrainWorker(*Render());
    }
}

// A copy takes the source's sex with its parts: its make-up then reads the configuration of
// that sex, as the source's does (only the female file is loaded here).
TEST_F(ActorFaceLooksHostTest, ACopyOfAnActorOfTheOtherSexTakesTheMakeUpOfTheSourcesSex) {
    ZelI::IActor* source = Dressed("face8.bp3", 0);
    ZelI::IActor* copy = Dressed("face8.bp3", 1);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->SetMakeupValue(11, 0, 0)) << "no male make-up is loaded";
    ASSERT_TRUE(source->SetMakeupValue(11, 0, 0));
    EXPECT_EQ(copy->CloneFrom(source), 1);
    EXPECT_TRUE(copy->SetMakeupValue(4, 0, 0));
    EXPECT_TRUE(copy->SetMakeupValue(11, 0, 0));
    const Zel::Actor& to = *Zel::UnwrapInterface<Zel::Actor>(copy);
    ASSERT_NE(to.GetMakeupState(), nullptr);
    EXPECT_EQ(to.GetMakeupState()->GetSettings(),
              Zel::UnwrapInterface<Zel::Actor>(source)->GetMakeupState()->GetSettings());
    copy->Release();
    source->Release();
}

}  // namespace
}  // namespace ZelTest
