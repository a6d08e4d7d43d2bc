// A call made inside the frame leaves the frame as it was queued. For scenes generated from a seed
// (cube models in library materials, opaque or blended, a particle run, an actor wearing its
// parts, a billboard, drawn in a plain pipe and the lamp's pipe), each call of the list below is
// made between ProcessCurrentPipe and RenderPushedPipes: the frame then shows the same pixels with
// the same draw calls as the frame drawn just before it without the call, a call that answers a
// refusal logs why, and nothing the frame holds is freed under it (AddressSanitizer). The
// operations of the public interfaces are read from the headers when the test runs, so a release,
// removal, rebuild, reload, part, material, level-of-detail or setting operation added later is
// judged too: each is a row of the list or is listed with the reason it cannot reach a frame.
// The rows that reach the actor run again in the demo host's world: physics on with gravity, and
// the actor's part 5 wearing its cloth companion in the physics scene. The rows that leave every
// object in the scene run again after the pipes are drawn, while the frame holds only the blended
// pieces the transparent pipeline draws. Library loads and purges, a model's material taken from
// a library file, the pick material, a resize of the window and a display mode are rows too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/ActorFrameFixture.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Oracle/InterfaceOperations.h"
#include "tests/Oracle/OracleScene.h"

// A sanitizer that ends the run names the case it ended in.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ZEL_FRAME_CALL_DEATH_NOTE 1
#endif
#endif
#if !defined(ZEL_FRAME_CALL_DEATH_NOTE) && defined(__SANITIZE_ADDRESS__)
#define ZEL_FRAME_CALL_DEATH_NOTE 1
#endif
#if ZEL_FRAME_CALL_DEATH_NOTE
#include <sanitizer/common_interface_defs.h>
#endif

namespace ZelTest {
namespace {

constexpr const char* kChecker = "../resources/textures/checker.png";
constexpr const char* kGlass = "../resources/textures/glass.png";

std::intptr_t Word(const void* pointer) {
    return reinterpret_cast<std::intptr_t>(pointer);
}

// The operations that give back, take off, rebuild, reload or swap what a frame may hold, or change
// a setting or the level of detail the frame draws with.
bool ReachesHeldThings(const std::string& operation) {
    static const std::regex kinds(
        R"(::(Release\w*|Remove\w*|Unload\w*|Clear\w*|Rebuild\w*|Reload\w*|Unpin|Collect\w*|)"
        R"(Purge\w*|Delete\w*|Destroy\w*|SetMaterial\w*|SetBodyPart\w*|LoadFrom\w*|)"
        R"(RenderSnapshot|SetLod\w*|SetValue\w*|CloneFrom\w*)$)");
    return std::regex_search(operation, kinds);
}

// Why an operation of those kinds is no row of the list.
constexpr const char* kOtherObject =
    "gives back an object no frame holds (a proxy, a table, a text box, a widget, an action "
    "record, a device context)";
constexpr const char* kListener = "takes a listener off a list: nothing drawn changes";
constexpr const char* kFrameStep = "a step of the frame itself, which the host orders";
constexpr const char* kQueuedTask =
    "queues a task: its host-thread share runs where the host pumps the worker, not inside the "
    "call, and the synchronous form is a row";
constexpr const char* kNotDrawn =
    "acts on actions, effects, textures of the pool or geometry descriptions, which the frame's "
    "pieces do not draw from directly";

const std::map<std::string, const char*>& NotRows() {
    static const std::map<std::string, const char*> reasons = {
        {"IActionInfo::Release", kOtherObject},
        {"IEffFactoryProxy::Release", kOtherObject},
        {"IHardWareResMngProxy::Release", kOtherObject},
        {"IInsFactoryProxy::Release", kOtherObject},
        {"IMatProxyTable::Release", kOtherObject},
        {"IModelProxy::Release", kOtherObject},
        {"IResMngProxy::Release", kOtherObject},
        {"IWidget::Release", kOtherObject},
        {"IZelTextBox::Release", kOtherObject},
        {"IZelTextBox::ClearText", kOtherObject},
        {"ITexture::ReleaseDC", kOtherObject},
        {"ISkeletonModel::ClearHostWord", kOtherObject},
        {"IEffFactoryProxy::RemoveDestroyListener", kListener},
        {"IEffFactoryProxy::RemoveListener", kListener},
        {"IHardWareResMngProxy::RemoveCreateListener", kListener},
        {"IHardWareResMngProxy::RemoveReleaseListener", kListener},
        {"IInsFactoryProxy::RemoveAcquireListener", kListener},
        {"IInsFactoryProxy::RemoveDestroyListener", kListener},
        {"IInsFactoryProxy::RemoveReleaseListener", kListener},
        {"IResMngProxy::RemoveCreateListener", kListener},
        {"IResMngProxy::RemoveRemoveListener", kListener},
        {"ISpecialEffectManager::RemoveCreateListener", kListener},
        {"ISpecialEffectManager::RemoveDestroyListener", kListener},
        {"ISpecialEffectManager::RemoveInstanceListener", kListener},
        {"ISpecialEffectManager::RemoveReleaseListener", kListener},
        {"IRender::Clear", kFrameStep},
        {"IRender::ClearTransparentPipeline", kFrameStep},
        {"IRender::SwapBuffer", kFrameStep},
        {"IWidgetRender::Clear", kFrameStep},
        {"IActor::RebuildMaterialsAsyn", kQueuedTask},
        {"IActor::SetLodAsyn", kQueuedTask},
        {"IRender::ReleaseObjectAsyn", kQueuedTask},
        {"IRender::UnloadEffectAsyn", kQueuedTask},
        {"IRender::UnloadEffectDeeplyAsyn", kQueuedTask},
        {"IRender::ReleaseTreeAction", kNotDrawn},
        {"IRender::ReloadActions", kNotDrawn},
        {"IRender::ClearBoneScalePresets", kNotDrawn},
        {"IGlobalEnvironment::ReleaseActionTrees", kNotDrawn},
        {"ISharedActionManager::ReleaseSet", kNotDrawn},
        {"IEffFactoryProxy::CollectUnused", kNotDrawn},
        {"ISpecialEffectManager::CollectUnusedInstances", kNotDrawn},
        {"ISpecialEffectManager::UnloadEffect", kNotDrawn},
        {"ISpecialEffectManager::UnloadEffectDeeply", kNotDrawn},
        {"IShader::CollectTextures", "fills the host's array with the passes' textures"},
        {"ITexture::ReleaseRef",
         "gives back a reference the host took with AddRef; the passes hold their own"},
        {"IMatProxy::ReloadTextures",
         "a tool's material proxy: its textures reload as ITexture::ReloadFromFile does, a row"},
        {"IGlobalConfigProxy::SetValue", "the proxy's SetValue is IGlobalConfig::SetValue"},
    };
    return reasons;
}

// A scene of a seed: what it holds and how it is drawn.
struct FrameScene {
    std::uint32_t seed = 0;
    int cubes = 1;           // cube models, each in its own library material
    bool blendedCube[3] = {};
    bool blendedRun = false;  // the particle run's material
    bool blendedBoard = false;
    bool actor = true;
    bool lampPipe = false;  // a plain pipe, then the lamp's pipe
    float cubeAt[3][3] = {};

    std::string Describe() const {
        std::ostringstream out;
        out << "seed " << seed << ": " << cubes << " cube(s) (";
        for (int i = 0; i < cubes; ++i)
            out << (i ? ", " : "") << (blendedCube[i] ? "blended" : "opaque") << " at ("
                << cubeAt[i][0] << ", " << cubeAt[i][1] << ", " << cubeAt[i][2] << ")";
        out << "), run " << (blendedRun ? "blended" : "opaque") << ", billboard "
            << (blendedBoard ? "blended" : "opaque") << (actor ? ", actor in nine parts" : "")
            << (lampPipe ? ", plain and lamp pipes" : ", plain pipe");
        return out.str();
    }
};

FrameScene SceneOf(std::uint32_t seed) {
    std::mt19937 rng(seed);
    FrameScene s;
    s.seed = seed;
    s.cubes = 1 + int(rng() % 3);
    for (int i = 0; i < s.cubes; ++i) {
        s.blendedCube[i] = rng() % 2 == 0;
        s.cubeAt[i][0] = std::uniform_real_distribution<float>(-0.8f, 0.8f)(rng);
        s.cubeAt[i][1] = std::uniform_real_distribution<float>(-0.3f, 0.6f)(rng);
        s.cubeAt[i][2] = std::uniform_real_distribution<float>(0.2f, 1.4f)(rng);
    }
    s.blendedRun = rng() % 2 == 0;
    s.blendedBoard = rng() % 2 == 0;
    s.lampPipe = rng() % 2 == 0 || seed % 2 == 0;  // the fixed seeds draw both ways
    return s;
}

// What a scene made: every object the host holds, the materials it pinned, and the settings a
// call changed (index, value before), put back when the scene goes.
struct Made {
    std::vector<ZelI::IModel*> cubes;
    std::vector<ZelI::IMaterial*> cubeMaterials;
    ZelI::IMaterial* runMaterial = nullptr;
    ZelI::IMaterial* boardMaterial = nullptr;
    ZelI::IBillboard* board = nullptr;
    ZelI::IActor* actor = nullptr;
    ZelI::IParticleVB* vb = nullptr;
    ZelI::ILight* lamp = nullptr;
    std::vector<std::pair<std::uint32_t, std::int32_t>> settings;
};

class FrameCallTest : public ActorFrameFixture,
                      public ::testing::WithParamInterface<std::size_t> {
public:
    // A library of one textured material of that name, loaded and pinned as a host keeps it.
    ZelI::IMaterial* LibraryMaterial(const std::string& name, bool blended) {
        const std::string file = "../resources/" + name + ".xml";
        std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(name, kChecker, blended)});
        EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0));
        ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
        EXPECT_NE(material, nullptr) << name;
        if (material)
            material->Pin();
        return material;
    }
    // A material of another texture, for the calls that swap one in.
    ZelI::IMaterial* Other() { return Render()->FindMaterial("board_other"); }
    ZelI::IRender& Host() { return *Render(); }
    std::string CubeFile(std::size_t i) const { return cubeFiles_.at(i); }

protected:
    void SetUp() override {
        ActorFrameFixture::SetUp();
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 50.0f);
        Render()->UpdateCameras();
        std::ofstream("../resources/board_other.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial("board_other", kGlass, false)});
    }

    Made Make(const FrameScene& s) {
        Made made;
        const std::string serial = std::to_string(serial_++);
        EXPECT_TRUE(Render()->LoadMaterialLib("../resources/board_other.xml", 0));
        cubeFiles_.clear();
        for (int i = 0; i < s.cubes; ++i) {
            const std::string name = "cube" + serial + "_" + std::to_string(i);
            const std::string file = SaveLibraryCube(
                "../resources/" + name, name,
                ZelFixtures::WriteMaterialLibrary(
                    {ZelFixtures::TexturedMaterial(name, kChecker, s.blendedCube[i])}));
            ZelI::IModel* cube = Render()->CreateModel(file.c_str(), 0);
            EXPECT_NE(cube, nullptr) << name;
            if (!cube)
                continue;
            const float small[3] = {0.2f, 0.2f, 0.2f};
            cube->SetScale(small);
            cube->SetPosition(s.cubeAt[i]);
            cube->Update();
            made.cubes.push_back(cube);
            cubeFiles_.push_back(file);
            ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
            EXPECT_NE(material, nullptr) << name;
            if (material)
                material->Pin();
            made.cubeMaterials.push_back(material);
        }
        made.runMaterial = LibraryMaterial("run" + serial, s.blendedRun);
        made.boardMaterial = LibraryMaterial("board" + serial, s.blendedBoard);
        made.board = Render()->CreateNamedBillBoard(("board" + serial).c_str(), 0);
        EXPECT_NE(made.board, nullptr);
        if (made.board) {
            made.board->SetMaterial(made.boardMaterial);
            made.board->SetSize(0.6f, 0.6f);
            const float at[3] = {-0.5f, 0.3f, 1.0f};
            made.board->SetPosition(at);
            made.board->UpdateFrame(0.0f);
        }
        if (s.actor) {
            made.actor = Render()->CreateActor(
                (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
            EXPECT_NE(made.actor, nullptr);
            if (made.actor) {
                for (int n = 0; n < 9; ++n)
                    EXPECT_TRUE(made.actor->SetBodyPart(
                        n, ("part" + std::to_string(n) + ".bp3").c_str()))
                        << n;
                made.actor->Show();
            }
        }
        made.vb = Render()->CreateParticleVB();
        EXPECT_NE(made.vb, nullptr);
        if (made.vb) {
            EXPECT_TRUE(made.vb->BuildVertexStream(4));
            EXPECT_NE(made.vb->Lock(16), nullptr);
            made.vb->Unlock(16);
        }
        if (s.lampPipe) {
            made.lamp = Render()->CreateLight(1);
            EXPECT_NE(made.lamp, nullptr);
            if (made.lamp) {
                const float lampAt[3] = {1.5f, -2.5f, 2.5f};
                const float warm[4] = {1.0f, 0.9f, 0.7f, 1.0f};
                made.lamp->SetPosition(lampAt);
                made.lamp->SetDiffuse(warm);
                made.lamp->SetRange(30.0f);
            }
        }
        return made;
    }

    // Lets go of what the scene still holds (a call that gave an object back nulled it) and puts
    // back the settings a call changed.
    void Release(Made& made) {
        for (auto it = made.settings.rbegin(); it != made.settings.rend(); ++it)
            Render()->GetGlobalConfig()->SetValue(it->first, it->second);
        for (ZelI::IModel* cube : made.cubes)
            if (cube)
                cube->Release();
        for (ZelI::IMaterial* material : made.cubeMaterials)
            if (material)
                material->Unpin();
        for (ZelI::IMaterial* material : {made.runMaterial, made.boardMaterial})
            if (material)
                material->Unpin();
        if (made.board)
            made.board->Release();
        if (made.actor)
            made.actor->Release();
        if (made.vb)
            made.vb->Release();
        if (made.lamp)
            made.lamp->Release();
        made = Made{};
    }

    // Where in the frame a call is made.
    enum class When {
        kLastPipe,     // between processing the last pipe and drawing it
        kFirstPipe,    // between processing the first pipe and drawing it
        kBeforePipes,  // in the begun frame, cleared, before the first pipe opens
        kAfterPipes,   // after the last pipe is drawn, before the blended pieces are
    };
    // One host frame of the scene, drawn as a host draws it (a plain pipe, then the lamp's, the
    // particle run given in the first; the blended groups; the present), inside() made where
    // asked; answers the draw calls it took.
    ULONGLONG Frame(Made& made, const std::function<void()>& inside,
                    When when = When::kLastPipe) {
        const ULONGLONG before = DrawCalls();
        std::vector<ZelI::ILight*> pipes = {nullptr};
        if (made.lamp)
            pipes.push_back(made.lamp);
        std::size_t pipe = 0;  // the pipe just processed
        const auto push = [&] {
            for (ZelI::IModel* cube : made.cubes)
                if (cube)
                    Render()->PushToPipe(cube);
            if (made.board)
                Render()->PushToPipe(made.board);
            if (made.actor)
                Render()->PushToPipe(made.actor);
        };
        const auto processed = [&] {
            if (pipe == 0 && made.vb && made.runMaterial) {
                static const float lo[3] = {-0.3f, -0.3f, 0.5f}, hi[3] = {0.3f, 0.3f, 1.1f};
                Render()->SetParticleInstance(Word(made.vb), Word(lo), Word(hi), 4, 0,
                                              Word(made.runMaterial));
            }
            if (inside && ((when == When::kFirstPipe && pipe == 0) ||
                           (when == When::kLastPipe && pipe + 1 == pipes.size())))
                inside();
            ++pipe;
        };
        PipesFrame(pipes, push, processed,
                   when == When::kBeforePipes ? inside : std::function<void()>{},
                   when == When::kAfterPipes ? inside : std::function<void()>{});
        return DrawCalls() - before;
    }

    std::vector<std::uint32_t> Pixels() {
        std::vector<std::uint32_t> pixels;
        for (UINT y = 0; y < 48; ++y)
            for (UINT x = 0; x < 64; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    }

    // Row index of the list below: the call made in the frame leaves the frame as queued, over
    // the seeds.
    void ExpectFrameAsQueued(std::size_t row);
    // What a world of the fixture's own must hold in the made scene.
    virtual void ExpectWorld(Made&) {}

    int serial_ = 0;
    std::vector<std::string> cubeFiles_;
    // Each call made after the pipes are drawn, where the blended pieces alone are still held.
    bool afterPipes_ = false;
};

// The demo host's world: physics on with its gravity and cloth simulated, the actor in the figure
// look whose part 5 wears its cloth companion, a skirt the physics scene holds.
class FrameCallPhysicsTest : public FrameCallTest {
protected:
    void SetUp() override {
        FrameCallTest::SetUp();
        SaveFigureRecipe();
        Render()->SetPhysicsEnabled(1);
        Render()->SetClothEnabled(true);
        const float gravity[3] = {0.0f, -9.8f, 0.0f};
        Render()->SetGravity(gravity);
    }
    void TearDown() override {
        Render()->SetPhysicsEnabled(0);
        FrameCallTest::TearDown();
    }
    void ExpectWorld(Made& made) override {
        EXPECT_TRUE(Render()->IsPhysicsEnabled());
        if (made.actor) {
            EXPECT_GT(ListedPartMeshes(*made.actor, "part5_cloth.bp3", 14), 0u)
                << "the actor wears no cloth";
        }
    }
};

// A call of the list: the operation it makes, a short account, and the call on a made scene. It
// answers 1 when it did what it was asked, 0 when it refused; a call that answers nothing
// answers -1. A call that gives an object back nulls it in the scene.
//
// A released entity leaves the scene at once, its queued pieces with it: the frame of such a call
// (made in the first pipe) equals the frame drawn without the entities gone (nulled by gone in a
// copy of the scene, nothing released); every other call's frame equals the frame as queued.
struct Call {
    const char* operation;
    const char* what;
    std::function<int(FrameCallTest&, Made&)> call;
    std::function<void(Made&)> gone = {};
    // Made in the begun frame before the first pipe opens, rather than inside a pipe.
    bool beforePipes = false;
};

// A call that changes setting index to value, the old value put back with the scene.
Call Setting(const char* what, std::uint32_t index, std::int32_t value) {
    return {"IGlobalConfig::SetValue", what, [index, value](FrameCallTest& t, Made& made) {
                ZelI::IGlobalConfig* config = t.Host().GetGlobalConfig();
                made.settings.emplace_back(index, config->GetValue(index));
                config->SetValue(index, value);
                return -1;
            }};
}

// The materials a scene pinned; removing them all leaves the host no wrapper to unpin.
void ForgetMaterials(Made& made) {
    for (ZelI::IMaterial*& material : made.cubeMaterials) material = nullptr;
    made.runMaterial = made.boardMaterial = nullptr;
}

std::vector<Call> Calls() {
    using T = FrameCallTest;
    const auto actorOnly = [](std::function<int(ZelI::IActor&)> call) {
        return [call](T&, Made& made) { return made.actor ? call(*made.actor) : -1; };
    };
    return {
        {"IObject::Release", "a cube model given back",
         [](T&, Made& made) {
             made.cubes[0]->Release();
             made.cubes[0] = nullptr;
             return -1;
         },
         [](Made& made) { made.cubes[0] = nullptr; }},
        {"IObject::Release", "the actor given back",
         [](T&, Made& made) {
             made.actor->Release();
             made.actor = nullptr;
             return -1;
         },
         [](Made& made) { made.actor = nullptr; }},
        {"IObject::Release", "the billboard given back",
         [](T&, Made& made) {
             made.board->Release();
             made.board = nullptr;
             return -1;
         },
         [](Made& made) { made.board = nullptr; }},
        {"IObject::Release", "the particle buffer given back", [](T&, Made& made) {
             made.vb->Release();
             made.vb = nullptr;
             return -1;
         }},
        {"IObject::Release", "the lamp given back (the plain pipe's when none)", [](T&, Made& made) {
             if (made.lamp) {
                 made.lamp->Release();
                 made.lamp = nullptr;
             }
             return -1;
         }},
        {"IObject::Release", "the cube's pinned material released", [](T&, Made& made) {
             made.cubeMaterials[0]->Release();
             made.cubeMaterials[0] = nullptr;
             return -1;
         }},
        {"IObject::Release", "the run's material released and unpinned: the frame alone holds it",
         [](T&, Made& made) {
             made.runMaterial->Release();
             made.runMaterial->Unpin();
             made.runMaterial = nullptr;
             return -1;
         }},
        {"IShader::Unpin", "the cube's, the run's and the billboard's materials unpinned",
         [](T&, Made& made) {
             for (ZelI::IMaterial** m :
                  {&made.cubeMaterials[0], &made.runMaterial, &made.boardMaterial}) {
                 (*m)->Unpin();
                 *m = nullptr;
             }
             return -1;
         }},
        {"IRender::RemoveAllMaterials", "the run's material unpinned, then every material removed",
         [](T& t, Made& made) {
             made.runMaterial->Unpin();
             t.Host().RemoveAllMaterials();
             ForgetMaterials(made);
             return -1;
         }},
        {"IRender::RemoveAllMaterials",
         "the cube's material unpinned and swapped, then every material removed",
         [](T& t, Made& made) {
             made.cubeMaterials[0]->Unpin();
             made.cubes[0]->SetMaterial(t.Other());
             t.Host().RemoveAllMaterials();
             ForgetMaterials(made);
             return -1;
         }},
        {"IRender::ReloadAllMaterials", "every material reloaded", [](T& t, Made&) {
             t.Host().ReloadAllMaterials();
             return -1;
         }},
        {"IRender::ReleaseAllEntities", "every entity released",
         [](T& t, Made&) {
             t.Host().ReleaseAllEntities();
             return -1;
         },
         [](Made& made) {
             for (ZelI::IModel*& cube : made.cubes) cube = nullptr;
             made.board = nullptr;
             made.actor = nullptr;
             made.runMaterial = nullptr;
         }},
        {"IRender::CollectResources", "every manager collected", [](T& t, Made&) {
             t.Host().CollectResources();
             return -1;
         }},
        {"IRender::UnloadGeometryByName", "the cube's geometry unloaded", [](T& t, Made&) {
             t.Host().UnloadGeometryByName(t.CubeFile(0).c_str(), 0);
             return -1;
         }},
        {"IRender::ClearTexturePool", "the texture pool cleared", [](T& t, Made&) {
             t.Host().ClearTexturePool();
             return -1;
         }},
        {"IResMngProxy::Unload", "the cube's material unloaded through the tool's proxy",
         [](T&, Made& made) {
             std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
             // False, and no refusal, while anything holds it (the frame does).
             factory->GetGlobalEnvironment()->GetMaterialManager()->Unload(
                 made.cubeMaterials[0]->GetName());
             return -1;
         }},
        {"IResMngProxy::Unload", "the cubes' texture unloaded through the tool's proxy",
         [](T&, Made&) {
             std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
             factory->GetGlobalEnvironment()->GetTextureManager()->Unload(kChecker);
             return -1;
         }},
        {"IGlobalEnvironment::CollectResources", "every manager collected through the tool's proxy",
         [](T&, Made&) {
             std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
             factory->GetGlobalEnvironment()->CollectResources();
             return -1;
         }},
        {"ITexture::ReloadFromFile", "the cube's texture reloaded", [](T&, Made& made) {
             ZelI::ITexture* texture = made.cubeMaterials[0]->GetPassTexture(0, 0);
             return texture ? (texture->ReloadFromFile(0, 0, false) ? 1 : 0) : -1;
         }},
        {"IMoveObject::SetMaterial", "the cube's material swapped", [](T& t, Made& made) {
             made.cubes[0]->SetMaterial(t.Other());
             return -1;
         }},
        {"IMoveObject::SetMaterial", "the billboard's material swapped", [](T& t, Made& made) {
             made.board->SetMaterial(t.Other());
             return -1;
         }},
        {"IMoveObject::SetMaterial", "the cube's material taken away", [](T&, Made& made) {
             made.cubes[0]->SetMaterial(nullptr);
             return -1;
         }},
        {"IShader::LoadFromXmlText", "the cube's material rebuilt from a text of another texture",
         [](T&, Made& made) {
             ZelI::IMaterial* material = made.cubeMaterials[0];
             const std::string name = material->GetName();
             const std::string text = ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, true)});
             return material->LoadFromXmlText(text.c_str(), name.c_str()) ? 1 : 0;
         }},
        {"IShader::LoadFromXmlText", "the run's material rebuilt from a text of another texture",
         [](T&, Made& made) {
             ZelI::IMaterial* material = made.runMaterial;
             const std::string name = material->GetName();
             const std::string text = ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, false)});
             return material->LoadFromXmlText(text.c_str(), name.c_str()) ? 1 : 0;
         }},
        {"IActor::SetBodyPart", "part 1 worn in slot 0",
         actorOnly([](ZelI::IActor& a) { return a.SetBodyPart(0, "part1.bp3") ? 1 : 0; })},
        {"IActor::SetBodyPart", "slot 3 given a file that does not load",
         actorOnly([](ZelI::IActor& a) { return a.SetBodyPart(3, "missing.bp3") ? 1 : 0; })},
        {"IActor::SetBodyPartEx", "part 2 worn again in its slot",
         actorOnly([](ZelI::IActor& a) { return a.SetBodyPartEx(2, "part2.bp3", 0) != 0 ? 1 : 0; })},
        {"IActor::RemoveBodyPart", "part 4 taken off (part 3 links to it)",
         actorOnly([](ZelI::IActor& a) {
             a.RemoveBodyPart(4);
             return -1;
         })},
        {"IActor::RebuildMaterials", "the actor's materials rebuilt", actorOnly([](ZelI::IActor& a) {
             a.RebuildMaterials();
             return -1;
         })},
        {"IActor::RebuildCloth", "the actor's cloth rebuilt", actorOnly([](ZelI::IActor& a) {
             a.RebuildCloth();
             return -1;
         })},
        {"IActor::SetLod", "the actor's level of detail lowered", actorOnly([](ZelI::IActor& a) {
             a.SetLod(0.3f);
             return -1;
         })},
        {"ISkeletonModel::ClearCustomTexture", "the actor's custom texture cleared",
         actorOnly([](ZelI::IActor& a) {
             a.ClearCustomTexture();
             return -1;
         })},
        {"IActor::RenderSnapshot", "a snapshot of the actor asked for",
         actorOnly([](ZelI::IActor& a) { return a.RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0); })},
        {"IActor::RenderSnapshot", "a snapshot of the actor asked for before the first pipe opens",
         actorOnly([](ZelI::IActor& a) { return a.RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0); }),
         {}, true},
        Setting("characters no longer drawn", 15, 0),
        Setting("default materials for what loads", 20, 1),
        {"IRender::DoCommand", "the run's material unpinned, then the unused materials purged",
         [](T& t, Made& made) {
             made.runMaterial->Unpin();
             made.runMaterial = nullptr;
             t.Host().DoCommand(29, nullptr, 0, nullptr, 0);
             return -1;
         }},
        {"IRender::DoCommand", "the cube's material released, unpinned and swapped, then purged",
         [](T& t, Made& made) {
             ZelI::IMaterial* material = made.cubeMaterials[0];
             made.cubeMaterials[0] = nullptr;
             material->Unpin();
             made.cubes[0]->SetMaterial(t.Other());
             t.Host().CollectResources();
             t.Host().DoCommand(29, nullptr, 0, nullptr, 0);
             return -1;
         }},
        {"IRender::LoadMaterialLib", "a library defining the cube's material anew loaded",
         [](T& t, Made& made) {
             const std::string name = made.cubeMaterials[0]->GetName();
             const std::string file = "../resources/" + name + "_anew.xml";
             std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, true)});
             return t.Host().LoadMaterialLib(file.c_str(), 0) ? 1 : 0;
         }},
        {"IRender::LoadMaterialLib", "a damaged library defining the run's material loaded",
         [](T& t, Made& made) {
             const std::string name = made.runMaterial->GetName();
             const std::string file = "../resources/" + name + "_damaged.xml";
             const std::string text = ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, false)});
             std::ofstream(file, std::ios::binary) << text.substr(0, text.size() / 2);
             return t.Host().LoadMaterialLib(file.c_str(), 0) ? 1 : 0;
         }},
        {"IMoveObject::SetShaderFromFile", "the cube's material taken from a library of the name",
         [](T&, Made& made) {
             const std::string name = made.cubeMaterials[0]->GetName();
             const std::string file = "../resources/" + name + "_from.xml";
             std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, false)});
             made.cubes[0]->SetShaderFromFile(file.c_str(), name.c_str());
             return -1;
         }},
        {"IMoveObject::SetShaderFromFile", "the cube given a library that is not there",
         [](T&, Made& made) {
             made.cubes[0]->SetShaderFromFile("../resources/missing_library.xml",
                                              made.cubeMaterials[0]->GetName());
             return -1;
         }},
        {"IRender::SetPickMaterial",
         "the run's material picked with, unpinned, then the pick material cleared",
         [](T& t, Made& made) {
             t.Host().SetPickMaterial(made.runMaterial);
             made.runMaterial->Unpin();
             made.runMaterial = nullptr;
             t.Host().SetPickMaterial(nullptr);
             t.Host().DoCommand(29, nullptr, 0, nullptr, 0);
             return -1;
         }},
        {"IRender::ResizeWindow", "the window sized again to its own size",
         [](T& t, Made&) { return t.Host().ResizeWindow(64, 48) != 0 ? 1 : 0; }},
        {"IRender::ApplyDisplaySettings", "the display settings put in force again",
         [](T& t, Made&) {
             t.Host().ApplyDisplaySettings();
             return -1;
         }},
        {"IRender::SetDisplayMode", "the display mode the window was made with set again",
         [](T& t, Made&) {
             ZelI::RenderWindowParams params{};
             t.Host().GetCreateParams(&params);
             t.Host().SetDisplayMode(&params);
             return -1;
         }},
        {"IActor::RemoveBodyPart", "part 5 taken off, its cloth companion with it",
         actorOnly([](ZelI::IActor& a) {
             a.RemoveBodyPart(5);
             return -1;
         })},
        {"IActor::SetBodyPart", "part 5 worn again, its cloth companion made anew",
         actorOnly([](ZelI::IActor& a) { return a.SetBodyPart(5, "part5.bp3") ? 1 : 0; })},
        {"IActor::CloneFrom", "the actor made a copy of one wearing parts 0 and 1",
         [](T& t, Made& made) {
             if (!made.actor)
                 return -1;
             ZelI::IActor* source = t.Host().CreateActor(
                 (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
             if (!source)
                 return 0;
             for (int n = 0; n < 2; ++n)
                 source->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
             const std::int32_t answer = made.actor->CloneFrom(source);
             source->Release();
             return answer;
         }},
        {"IActor::CloneFromEx", "the actor made a copy of a bare one",
         [](T& t, Made& made) {
             if (!made.actor)
                 return -1;
             ZelI::IActor* source = t.Host().CreateActor(
                 (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
             if (!source)
                 return 0;
             const std::int32_t answer = made.actor->CloneFromEx(source, 0, 0);
             source->Release();
             return answer;
         }},
    };
}

// Every operation of the kinds that reach what a frame holds is a row of the list, or is listed
// with the reason it is not; and every row and reason names an operation the headers declare.
TEST(FrameCallList, EveryOperationThatReachesTheFrameIsJudged) {
    const std::set<std::string> declared = InterfaceOperations();
    ASSERT_GT(declared.size(), 100u);
    OperationJudgement judged{&ReachesHeldThings, {}, NotRows(),
                              " reaches what a frame holds: add a row for it, or the reason it "
                              "cannot",
                              ": a row and listed with a reason", " is no operation of the headers"};
    for (const Call& c : Calls()) judged.rows.insert(c.operation);
    ExpectEachOperationJudged(declared, judged);
}

// The case being run, written out when a sanitizer ends the run under it.
std::string runningCase;
#if ZEL_FRAME_CALL_DEATH_NOTE
void SayRunningCase() {
    std::fprintf(stderr, "frame call case when the run ended:\n%s\n", runningCase.c_str());
}
#endif

// The call made between processing the last pipe (for a release, the first) and drawing it, or
// where its row says: the frame draws what it queued, as the frame before it did; a refusal is logged; the frames after
// it go on.
void FrameCallTest::ExpectFrameAsQueued(std::size_t row) {
#if ZEL_FRAME_CALL_DEATH_NOTE
    __sanitizer_set_death_callback(&SayRunningCase);
#endif
    const Call c = Calls().at(row);
    for (const std::uint32_t seed : OracleSeeds(3)) {
        const FrameScene scene = SceneOf(seed);
        const std::string account = scene.Describe() + "\n  call " + c.operation + ": " + c.what;
        runningCase = account;
        Made made = Make(scene);
        ExpectWorld(made);
        ASSERT_GT(Frame(made, {}), 0u) << account;
        Made without = made;
        if (c.gone)
            c.gone(without);
        const ULONGLONG expected = Frame(without, {});
        const std::vector<std::uint32_t> pixels = Pixels();
        const std::size_t logged = Log().size();
        int answer = -1;
        const When when = afterPipes_   ? When::kAfterPipes
                          : c.beforePipes ? When::kBeforePipes
                          : c.gone        ? When::kFirstPipe
                                          : When::kLastPipe;
        const ULONGLONG drawn = Frame(made, [&] { answer = c.call(*this, made); }, when);
        EXPECT_EQ(drawn, expected) << account;
        const std::vector<std::uint32_t> shown = Pixels();
        std::size_t differing = 0;
        for (std::size_t i = 0; i < shown.size() && i < pixels.size(); ++i)
            differing += shown[i] != pixels[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << account;
        if (answer == 0) {
            EXPECT_GT(Log().size(), logged) << account << "\n  refused without a logged line";
        }
        Frame(made, {});
        Release(made);
    }
    runningCase.clear();
}

TEST_P(FrameCallTest, LeavesTheFrameAsQueued) {
    ExpectFrameAsQueued(GetParam());
}

// The rows that reach the actor: its own calls, and the releases that take it.
std::vector<std::size_t> ActorRows() {
    std::vector<std::size_t> rows;
    const std::vector<Call> calls = Calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string operation = calls[i].operation, what = calls[i].what;
        if (operation.rfind("IActor::", 0) == 0 || operation.rfind("ISkeletonModel::", 0) == 0 ||
            operation == "IRender::ReleaseAllEntities" || what.find("actor") != std::string::npos)
            rows.push_back(i);
    }
    return rows;
}

TEST_P(FrameCallPhysicsTest, LeavesTheFrameAsQueued) {
    ExpectFrameAsQueued(GetParam());
}

// The calls made once the pipes are drawn, while the frame still holds the blended pieces they
// left for the transparent pipeline.
class FrameCallAfterPipesTest : public FrameCallTest {
protected:
    void SetUp() override {
        FrameCallTest::SetUp();
        afterPipes_ = true;
    }
};

TEST_P(FrameCallAfterPipesTest, LeavesTheBlendedPiecesAsQueued) {
    ExpectFrameAsQueued(GetParam());
}

// The rows whose call leaves every object in the scene, made anywhere in the frame.
std::vector<std::size_t> KeepingRows() {
    std::vector<std::size_t> rows;
    const std::vector<Call> calls = Calls();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (!calls[i].gone && !calls[i].beforePipes)
            rows.push_back(i);
    return rows;
}

// One test a call: "c07_IShader_Unpin".
std::string CallName(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name = std::string(info.param < 10 ? "c0" : "c") + std::to_string(info.param) +
                       "_" + Calls().at(info.param).operation;
    std::replace(name.begin(), name.end(), ':', '_');
    name.erase(std::unique(name.begin(), name.end(),
                           [](char a, char b) { return a == '_' && b == '_'; }),
               name.end());
    return name;
}

INSTANTIATE_TEST_SUITE_P(Calls, FrameCallTest, ::testing::Range<std::size_t>(0, Calls().size()),
                         CallName);
INSTANTIATE_TEST_SUITE_P(ActorCalls, FrameCallPhysicsTest, ::testing::ValuesIn(ActorRows()),
                         CallName);
INSTANTIATE_TEST_SUITE_P(KeepingCalls, FrameCallAfterPipesTest,
                         ::testing::ValuesIn(KeepingRows()), CallName);

}  // namespace

}  // namespace ZelTest
