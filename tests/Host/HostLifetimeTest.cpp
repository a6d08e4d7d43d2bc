// Releases, cancels and reuses at the points of a host's frame and of its queued work where the
// engine still refers to the object: the frame's groups, the actor's pick tree and the loading
// queue. Whatever the host does, nothing crashes, the released object is gone from what is drawn,
// picked or loaded afterwards, and an object the host still holds answers as before.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

using ZelFixtures::LibMaterial;
using ZelFixtures::MaterialPass;
using ZelFixtures::TextureEntry;
using ZelFixtures::XmlElementSpec;

constexpr const char* kActor = "../resources/actor/actor.act";
// The engine monitor's categories of the host's live actors and of every geometry.
constexpr std::int32_t kLiveActors = 4;

// A textured material drawn from both sides; a blended one over what lies behind.
LibMaterial TexturedMaterial(const std::string& name, bool blended) {
    return ZelFixtures::TexturedMaterial(name, "../resources/textures/checker.png", blended);
}

// The window of 64 x 48 looks down -z from z = 6 onto the origin.
class HostLifetimeTest : public OpenWindowTest {
protected:
    HostLifetimeTest() { SetView(); }
    ~HostLifetimeTest() override { Zel::SetQueueMode(0); }

    // A cube model of one mesh whose material, of that name, only its own library beside it
    // defines: nothing but the model holds it.
    std::string SaveCube(const std::string& material, bool blended) {
        return SaveCube(material,
                        ZelFixtures::WriteMaterialLibrary({TexturedMaterial(material, blended)}));
    }
    std::string SaveCube(const std::string& material, const std::string& library) {
        // A name holding ".." is taken as it is, not under the library's model directory.
        return SaveLibraryCube("../resources/" + material, material, library);
    }

    void DrainWorker() { ZelTest::DrainWorker(*Render()); }
    // Lets the worker run the task to its end without collecting it: its state stays 0
    // (finished) until the host asks for it.
    void RunWithoutCollecting(void* const* slot) {
        for (int round = 0; round < 100000 && !*slot; ++round) {
            Render()->GetTaskState(0);  // moves queued tasks on; collects nothing
            Render()->WaitForIOTasks(0);
        }
    }
    std::uint32_t LiveActors() {
        return Render()->GetEngineMonitor()->GetResourceCount(kLiveActors);
    }
};

// ---- Item 1: a light released while the transparent group still lights a piece by it --------

// A level of 2 x 2 tiles in the plane z = 0, the glass tiles blended.
class LightReleaseTest : public HostLifetimeTest {
protected:
    LightReleaseTest() {
        constexpr const char* kFolder = "../resources/lifetime_level";
        ZelModelGen::RecipeOptions options;
        options.tiles = 2;
        options.levelOrigin = {-1.0f, 0.0f, -1.0f};
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        EXPECT_TRUE(ZelModelGen::SaveRecipe("level", kFolder, options, files, error)) << error;
        std::ofstream(std::string(kFolder) + "/grid_mat.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary(
                   {TexturedMaterial("grid_mat0", false), TexturedMaterial("grid_mat1", true)});
        const float eye[3] = {0.0f, 3.0f, 0.01f}, at[3] = {0.0f, 0.0f, 0.0f},
                    up[3] = {0.0f, 0.0f, -1.0f};
        Render()->LookAt(eye, at, up);
        Render()->UpdateCameras();
        level_ = Render()->CreateAndLoadLevel((std::string(kFolder) + "/grid.xml").c_str());
    }
    ~LightReleaseTest() override {
        if (level_)
            level_->Release();
    }
    ZelI::ILevel* level_ = nullptr;
};

TEST_F(LightReleaseTest, ALightReleasedBeforeTheTransparentPassIsNotUsedByIt) {
    ASSERT_NE(level_, nullptr);
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    // A blended material that asks for the scene's lights: each light's pipe lists its pieces
    // in the transparent group with that light.
    ZelFixtures::LegacyPass pass;
    pass.attributes = {{"USE_TEXCOORD", "yes"},
                       {"BLEND", ZelFixtures::BlendLine(1, "SrcAlpha", "InvSrcAlpha")}};
    ZelFixtures::LegacyShader lit;
    lit.name = "lifetime_lit";
    lit.renderEnv = "light";
    lit.shaderType = "light";
    lit.passes = {pass};
    ZelFixtures::LegacyLibrary library;
    library.shaders = {lit};
    ZelI::IModel* glass = Render()->CreateModel(
        SaveCube("lifetime_lit", ZelFixtures::WriteLegacyLibrary(library)).c_str(), 0);
    ASSERT_NE(glass, nullptr);
    glass->Update();
    struct Case {
        const char* what;
        ZelI::IMoveObject* object;
    };
    const Case cases[] = {{"blended model", glass}, {"level with blended tiles", level_}};
    // One frame of the object in the light's pipe, the light released where the issue says;
    // the draw calls of the transparent pass.
    auto frame = [this](ZelI::IMoveObject* object, ZelI::ILight* light) {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(light ? 2 : 0, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
        Render()->PushNodeWithCamera(object);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        if (light)
            light->Release();
        const ULONGLONG from = DrawCalls();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        const ULONGLONG drawn = DrawCalls() - from;
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return drawn;
    };
    for (const Case& c : cases) {
        ZelI::ILight* light = Render()->CreateLight(1);
        ASSERT_NE(light, nullptr) << c.what;
        const float near[3] = {0.0f, 2.0f, 1.0f};
        light->SetPosition(near);
        light->SetRange(10.0f);
        frame(c.object, light);
        // The object draws on without the light.
        EXPECT_GT(frame(c.object, nullptr), 0u) << c.what;
    }
    glass->Release();
}

// ---- Item 2: an object released while the frame's groups list its pieces ---------------------

enum class Stage { BeforePushedPipes, BeforeTransparentPipeline };
enum class Kind { Billboard, SolidModel, BlendedModel };

struct MidFrameCase {
    const char* name;
    Kind kind;
    bool remade;  // a model of the same file made right after the release
    Stage stage;
};

class MidFrameReleaseTest : public HostLifetimeTest,
                            public ::testing::WithParamInterface<MidFrameCase> {
protected:
    // The draw calls from the release point to the frame's end; null: nothing pushed.
    ULONGLONG Frame(ZelI::IMoveObject* object, Stage stage, const std::string& remade) {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        if (object)
            Render()->PushToPipe(object);
        Render()->ProcessCurrentPipe();
        ULONGLONG from = DrawCalls();
        ZelI::IModel* again = nullptr;
        auto release = [&] {
            from = DrawCalls();
            if (object)
                object->Release();
            if (!remade.empty())
                again = Render()->CreateModel(remade.c_str(), 0);
        };
        if (stage == Stage::BeforePushedPipes)
            release();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        if (stage == Stage::BeforeTransparentPipeline)
            release();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        const ULONGLONG drawn = DrawCalls() - from;
        Render()->FrameEnd();
        Render()->SwapBuffer();
        if (again)
            again->Release();
        return drawn;
    }
};

TEST_P(MidFrameReleaseTest, TheReleasedObjectIsNotDrawnAfterItsRelease) {
    const MidFrameCase& c = GetParam();
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    std::string file;
    ZelI::IMoveObject* object = nullptr;
    if (c.kind == Kind::Billboard) {
        const std::string library = "lifetime_board.xml";
        std::ofstream(library, std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary({TexturedMaterial("lifetime_board", true)});
        ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
        ZelI::IBillboard* board = Render()->CreateNamedBillBoard("board", 0);
        ASSERT_NE(board, nullptr);
        board->SetMaterial(Render()->FindMaterial("lifetime_board"));
        board->SetSize(2.0f, 2.0f);
        board->UpdateFrame(0.0f);
        object = board;
    } else {
        file = c.kind == Kind::SolidModel ? SaveCube("lifetime_solid", false)
                                          : SaveCube("lifetime_glass", true);
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        ASSERT_NE(model, nullptr);
        model->Update();
        object = model;
    }
    const ULONGLONG empty = Frame(nullptr, c.stage, "");
    EXPECT_EQ(Frame(object, c.stage, c.remade ? file : ""), empty);
    // The frame after it runs as an empty one.
    EXPECT_EQ(Frame(nullptr, c.stage, ""), empty);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, MidFrameReleaseTest,
    ::testing::Values(MidFrameCase{"BillboardBeforePushedPipes", Kind::Billboard, false,
                                   Stage::BeforePushedPipes},
                      MidFrameCase{"BillboardBeforeTransparentPass", Kind::Billboard, false,
                                   Stage::BeforeTransparentPipeline},
                      MidFrameCase{"SolidModelBeforePushedPipes", Kind::SolidModel, false,
                                   Stage::BeforePushedPipes},
                      MidFrameCase{"BlendedModelBeforePushedPipes", Kind::BlendedModel, false,
                                   Stage::BeforePushedPipes},
                      MidFrameCase{"BlendedModelRemadeBeforePushedPipes", Kind::BlendedModel, true,
                                   Stage::BeforePushedPipes},
                      MidFrameCase{"BlendedModelBeforeTransparentPass", Kind::BlendedModel, false,
                                   Stage::BeforeTransparentPipeline},
                      MidFrameCase{"BlendedModelRemadeBeforeTransparentPass", Kind::BlendedModel,
                                   true, Stage::BeforeTransparentPipeline}),
    [](const ::testing::TestParamInfo<MidFrameCase>& info) { return info.param.name; });

// ---- Item 3: a pick after the actor changed its parts ----------------------------------------

// The actor recipe in the working directory; the camera looks at an actor standing at the
// origin, z up.
class ActorLifetimeTest : public HostLifetimeTest {
protected:
    void SetUp() override {
        HostLifetimeTest::SetUp();
        WriteActorRecipe();
        const float eye[3] = {0.9f, -1.9f, 1.2f}, at[3] = {0.0f, 0.0f, 0.85f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 50.0f);
        Render()->UpdateCameras();
    }
    // An actor of the recipe, undressed.
    ZelI::IActor* MakeActor() {
        return Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }
    // The actor wearing its nine parts, drawn once.
    ZelI::IActor* Dressed() {
        ZelI::IActor* actor = MakeActor();
        if (!actor)
            return nullptr;
        for (int n = 0; n < 9; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str())) << n;
        actor->Show();
        Draw(actor);
        return actor;
    }
    void Draw(ZelI::IActor* actor) {
        actor->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(actor); });
    }
    // The values an open selection over the whole window records when the actor is offered.
    std::vector<std::intptr_t> Picks(ZelI::IActor* actor) {
        const int rect[4] = {0, 0, 63, 47};
        int keep = 0;
        EXPECT_EQ(Render()->SelectInRect(rect, &keep), 1);
        Render()->TestObject(actor, 7);
        void* results[4] = {};
        const int count = Render()->GetSelectResults(results, 4);
        std::vector<std::intptr_t> picked;
        for (int i = 0; i < count; ++i)
            picked.push_back(reinterpret_cast<std::intptr_t>(results[i]));
        return picked;
    }
};

TEST_F(ActorLifetimeTest, APickAfterAPartChangeAnswersForThePartsTheActorWearsNow) {
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor&)> change;
        bool picked;
    };
    const Case cases[] = {
        {"every part taken off",
         [](ZelI::IActor& a) {
             for (std::int32_t slot = 0; slot < 18; ++slot) a.RemoveBodyPart(slot);
         },
         false},
        {"every part set again from its file",
         [](ZelI::IActor& a) {
             for (std::int32_t slot = 0; slot < 9; ++slot)
                 a.SetBodyPart(slot, ("part" + std::to_string(slot) + ".bp3").c_str());
         },
         true},
        // The same parts under other names: the skins the actor wore have nothing left holding
        // them once resources are collected.
        {"every part changed to another file",
         [](ZelI::IActor& a) {
             for (std::int32_t slot = 0; slot < 9; ++slot)
                 EXPECT_TRUE(
                     a.SetBodyPart(slot, ("other" + std::to_string(slot) + ".bp3").c_str()));
         },
         true},
    };
    for (std::uint32_t n = 0; n < 9; ++n)
        ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(n))
                        .Save("other" + std::to_string(n) + ".bp3"));
    for (const Case& c : cases) {
        ZelI::IActor* actor = Dressed();
        ASSERT_NE(actor, nullptr) << c.what;
        ASSERT_EQ(Picks(actor), (std::vector<std::intptr_t>{7})) << c.what << ": seen at first";
        c.change(*actor);
        Render()->CollectResources();
        Draw(actor);
        EXPECT_EQ(Picks(actor),
                  c.picked ? std::vector<std::intptr_t>{7} : std::vector<std::intptr_t>{})
            << c.what;
        actor->Release();
    }
}

// ---- Item 5: work queued for a released object does not reach the next one -----------------

TEST_F(HostLifetimeTest, AReleasedLevelsQueuedLoadDoesNotReachTheNextLevel) {
    Render()->FrameBegin();
    ZelI::ILevel* loaded = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(loaded, nullptr);
    ASSERT_GT(loaded->GetMaterialCount(), 0u);
    loaded->Release();

    ZelI::ILevel* releasedSlot = nullptr;
    ZelI::ILevel* released =
        Render()->CreateAndLoadLevelEx(kLevel, reinterpret_cast<std::intptr_t>(&releasedSlot), 0);
    ASSERT_NE(released, nullptr);
    released->Release();
    // A level of its own, whose load the host did not ask for.
    ZelI::ILevel* next = Render()->CreateAndLoadLevelEx("../resources/level/missing.xml", 0, 0);
    ASSERT_NE(next, nullptr);
    DrainWorker();
    EXPECT_EQ(releasedSlot, nullptr) << "the released level's slot is written";
    EXPECT_EQ(next->GetMaterialCount(), 0u) << "the next level got the released one's load";
    next->Release();
    Render()->FrameEnd();
}

TEST_F(ActorLifetimeTest, AReleasedActorsQueuedTasksDoNotReachTheNextActor) {
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor&)> queue;
    };
    const Case cases[] = {
        {"SetLodAsyn", [](ZelI::IActor& a) { a.SetLodAsyn(0.3f, 0); }},
        {"SetBodyPartEx", [](ZelI::IActor& a) { a.SetBodyPartEx(0, "part5.bp3", 0); }},
        {"RebuildMaterialsAsyn", [](ZelI::IActor& a) { a.RebuildMaterialsAsyn(0); }},
    };
    for (const Case& c : cases) {
        ZelI::IActor* first = MakeActor();
        ASSERT_NE(first, nullptr) << c.what;
        c.queue(*first);
        first->Release();
        ZelI::IActor* next = MakeActor();
        ASSERT_NE(next, nullptr) << c.what;
        // What a fresh actor answers with nothing queued for it.
        const float lod = next->GetLod();
        const std::uint32_t materials = next->GetMaterialCount();
        const std::uint32_t children = next->GetChildEntityCount();
        DrainWorker();
        EXPECT_EQ(next->GetLod(), lod) << c.what;
        EXPECT_EQ(next->GetMaterialCount(), materials) << c.what;
        EXPECT_EQ(next->GetChildEntityCount(), children) << c.what;
        next->Release();
    }
}

// A channel play in queued mode runs the worker until its own task is done: a release the host
// queued before it (here, of the channel's actor) runs in that wait, and the play then reaches no
// channel.
TEST_F(ActorLifetimeTest, AQueuedPlayAfterAQueuedReleaseOfItsActorReachesNoChannel) {
    struct Case {
        const char* what;
        bool next;
    };
    const Case cases[] = {{"PlayAction", false}, {"SetNextAction", true}};
    for (const Case& c : cases) {
        ZelI::IActor* actor = MakeActor();
        ASSERT_NE(actor, nullptr) << c.what;
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        ASSERT_NE(channel, nullptr) << c.what;
        Zel::SetQueueMode(1);
        ASSERT_NE(Render()->ReleaseObjectAsyn(actor), 0u) << c.what;
        const std::int32_t played =
            c.next ? channel->SetNextAction("walk", true) : channel->PlayAction("walk", true);
        Zel::SetQueueMode(0);
        EXPECT_EQ(played, 0) << c.what;
        EXPECT_FALSE(channel->IsValid()) << c.what;
        DrainWorker();
        channel->Release();
        ZelI::IActor* next = MakeActor();
        ASSERT_NE(next, nullptr) << c.what;
        EXPECT_TRUE(next->IsValid()) << c.what;
        next->Release();
    }
}

// ---- Item 6: a queued release does not reach the model the wrapper serves next ---------------

TEST_F(HostLifetimeTest, AQueuedReleaseOfAReleasedModelLeavesTheNextModelAlive) {
    const std::string cube = SaveCube("lifetime_queued", false);
    ZelI::IModel* first = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(first, nullptr);
    const std::uint32_t materials = first->GetMaterialCount();
    ASSERT_NE(Render()->ReleaseObjectAsyn(first), 0u);
    first->Release();
    ZelI::IModel* next = Render()->CreateModel(cube.c_str(), 0);
    ASSERT_NE(next, nullptr);
    DrainWorker();
    EXPECT_TRUE(next->IsValid());
    EXPECT_EQ(next->GetMaterialCount(), materials);
    EXPECT_EQ(next->Release(), 0);
}

// A queued release of an object, however it was made, gives it back to its pool once the host has
// waited until the worker holds no task: the release queued while the worker is idle counts as
// one of its tasks and is pumped by the wait.
TEST_F(HostLifetimeTest, AQueuedReleaseGivesTheObjectBackOnceTheHostWaitedForTheWorker) {
    const std::string cube = SaveCube("released_loaded_cube", false);
    // Each makes its object and runs the worker until it is made.
    struct Case {
        const char* what;
        std::function<ZelI::IObject*()> make;
    };
    const Case cases[] = {
        {"CreateActorAsyn",
         [this]() -> ZelI::IObject* {
             ZelI::IActor* slot = nullptr;
             EXPECT_NE(Render()->CreateActorAsyn(kActor, &slot, 0, 0), 0u);
             DrainWorker();
             return slot;
         }},
        {"CreateModelAsyn",
         [this, &cube]() -> ZelI::IObject* {
             ZelI::IModel* slot = nullptr;
             EXPECT_NE(Render()->CreateModelAsyn(cube.c_str(), &slot, 0), 0u);
             DrainWorker();
             return slot;
         }},
        {"CreateModel",
         [this, &cube]() -> ZelI::IObject* {
             ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
             DrainWorker();
             return model;
         }},
    };
    const std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IInsFactoryProxy* entities = factory->GetGlobalEnvironment()->GetEntityFactory();
    ASSERT_NE(entities, nullptr);
    auto inUse = [entities] {
        ZelI::IInsList* list = entities->GetInUseList();
        return list ? list->GetCount() : 0u;
    };
    for (const char* queued : {"false", "true"}) {
        Render()->DoCommand(17, queued, 0, nullptr, 0);
        for (const Case& c : cases) {
            const std::uint32_t actors = LiveActors();
            const std::uint32_t models = inUse();
            ZelI::IObject* object = c.make();
            ASSERT_NE(object, nullptr) << c.what << ", queued " << queued;
            EXPECT_NE(Render()->ReleaseObjectAsyn(object), 0u) << c.what << ", queued " << queued;
            // A host that waits for its worker's tasks without asking for any of them.
            for (int round = 0; round < 1000 && Render()->GetWorkerTaskCount(0) > 0; ++round)
                Render()->WaitForIOTasks(0);
            EXPECT_EQ(LiveActors(), actors) << c.what << ", queued " << queued;
            EXPECT_EQ(inUse(), models) << c.what << ", queued " << queued;
        }
    }
}

// ---- Item 7: a cancel at any task state leaves the host an object it can release ------------

TEST_F(HostLifetimeTest, ACancelledActorLoadLeavesNoActorTheHostCannotRelease) {
    enum class When { Queued, HandedToTheWorker, Begun, Finished };
    struct Case {
        const char* what;
        When when;
    };
    const Case cases[] = {
        {"cancelled while queued", When::Queued},
        {"cancelled once handed to the worker", When::HandedToTheWorker},
        {"cancelled once the worker made the actor", When::Begun},
        {"cancelled after it finished", When::Finished},
    };
    ZelI::IEngineMonitor* monitor = Render()->GetEngineMonitor();
    for (const Case& c : cases) {
        const std::uint32_t before = LiveActors();
        const std::uint32_t geometries = monitor->GetResourceCount(kAllGeometries);
        ZelI::IActor* slot = nullptr;
        const std::uint32_t id = Render()->CreateActorAsyn(kActor, &slot, 0, 0);
        ASSERT_NE(id, 0u) << c.what;
        if (c.when == When::HandedToTheWorker || c.when == When::Begun)
            Render()->GetTaskState(0);  // moves it into the worker's list; it does not step yet
        if (c.when == When::Begun) {
            // Pumps let the worker run the step that makes the actor; the cancel lands once it
            // has parked after that step, before the host's side hands the actor out.
            Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
            for (int round = 0; round < 100 && LiveActors() == before; ++round) {
                Render()->GetTaskState(0);
                ASSERT_EQ(worker->WaitForPark(INFINITE), 1);
            }
            ASSERT_EQ(LiveActors(), before + 1) << c.what << ": the worker made it";
            ASSERT_EQ(slot, nullptr) << c.what;
        }
        if (c.when == When::Finished) {
            RunWithoutCollecting(reinterpret_cast<void* const*>(&slot));
            ASSERT_NE(slot, nullptr) << c.what;
        }
        Render()->CancelTask(id, nullptr);
        DrainWorker();
        // An actor in the slot is the host's: usable, and gone once the host releases it. With
        // none, none is left behind.
        if (slot) {
            EXPECT_TRUE(slot->IsValid()) << c.what;
            EXPECT_EQ(LiveActors(), before + 1) << c.what;
            slot->Release();
        }
        EXPECT_EQ(LiveActors(), before) << c.what;
        Render()->CollectResources();
        EXPECT_EQ(monitor->GetResourceCount(kAllGeometries), geometries) << c.what;
    }
}

// A model load cancelled after it finished has handed the model over: the host keeps it, and it
// goes (geometry and all) when the host releases it.
TEST_F(HostLifetimeTest, ACancelAfterAModelLoadFinishedLeavesTheModelTheHosts) {
    const std::string file = SaveCube("cancelled_cube", false);
    ZelI::IEngineMonitor* monitor = Render()->GetEngineMonitor();
    const std::uint32_t geometries = monitor->GetResourceCount(kAllGeometries);
    ZelI::IModel* slot = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(file.c_str(), &slot, 0);
    ASSERT_NE(id, 0u);
    RunWithoutCollecting(reinterpret_cast<void* const*>(&slot));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(Render()->CancelTask(id, nullptr), 3);
    DrainWorker();
    EXPECT_TRUE(slot->IsValid());
    EXPECT_EQ(slot->GetMaterialCount(), 1);
    slot->Release();
    Render()->CollectResources();
    EXPECT_EQ(monitor->GetResourceCount(kAllGeometries), geometries);
}

}  // namespace
}  // namespace ZelTest
