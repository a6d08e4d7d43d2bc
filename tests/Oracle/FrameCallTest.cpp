// A call made inside the frame leaves the frame as it was queued. Over the scenes the relation
// tests generate from a seed (models of one part and of three, the glass cube, hung and hidden
// models, decals, billboards and particle runs opaque and blended, the dressed actor walking, the
// skinned model, levels, lights, lamps, fog, shadows and the motion blur), each call of the list
// below is made between ProcessCurrentPipe and RenderPushedPipes: the frame then shows the same
// pixels with the same draw calls as the frame drawn just before it without the call, a call that
// answers a refusal logs why, and nothing the frame holds is freed under it (AddressSanitizer).
// Each call runs over the first seeds whose scene holds what it reaches. The operations of the
// public interfaces are read from the headers when the test runs, so a release, removal, rebuild,
// reload, part, material, level-of-detail or setting operation added later is judged too: each is
// a row of the list or is listed with the reason it cannot reach a frame. The rows that reach the
// actor run again in the demo host's world: physics on with gravity, and the actor's part 5
// wearing its cloth companion in the physics scene, and again in frames that draw shadows, made
// before the shadow pass. The rows that leave every object in the scene
// run again after the pipes are drawn, while the frame holds only the blended pieces the
// transparent pipeline draws. Library loads and purges, a model's material taken from a library
// file, the pick material, a resize of the window and a display mode are rows too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/IDecal.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResVisitor.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/ActorGeometryEntries.h"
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

// What a case made, with what the calls reach besides: the first model's material, pinned as a
// host keeps it, and the settings a call changed (index, value before), put back when the scene
// goes.
struct Scene;

class FrameCallTest : public OracleSceneTest, public ::testing::WithParamInterface<std::size_t> {
public:
    using OracleSceneTest::Made;
    using OracleSceneTest::kOneCube;
    // A material of another texture, for the calls that swap one in.
    ZelI::IMaterial* Other() { return Render()->FindMaterial("board_other"); }
    ZelI::IRender& Host() { return *Render(); }
    // Gives back the host's camera the view was placed with; the next case makes another.
    void ReleaseOwnCamera() {
        ownCamera_->Release();
        ownCamera_ = nullptr;
    }
    // The file the case's model of that index was made from.
    static const char* ModelFile(const OracleObject& o) {
        return o.parts ? kPartsCube : o.glass ? "../resources/models/glass_cube.dm3" : kOneCube;
    }

protected:
    void SetUp() override {
        OracleSceneTest::SetUp();
        Config()->SetValue(59, 1);  // material libraries switched on
        std::ofstream("../resources/board_other.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial("board_other", kGlass, false)});
    }

    Scene Make(const OracleCase& c);
    void Release(Scene& scene);
    // The pixels of the case's view, and the draw calls of one frame of the scene, call made
    // where asked.
    enum class When {
        kLastPipe,     // between processing the last pipe and drawing it
        kFirstPipe,    // between processing the first pipe and drawing it
        kBeforePipes,  // in the begun frame, cleared, before the first pipe opens
        kAfterPipes,   // after the last pipe is drawn, before the blended pieces are
    };
    ULONGLONG Frame(Scene& scene, const std::function<void()>& call, When when = When::kLastPipe);

    // Row index of the list below: the call made in the frame leaves the frame as queued, over
    // the seeds whose scene holds what the call reaches.
    void ExpectFrameAsQueued(std::size_t row);
    // Each row that plays the actor on, made as ExpectFrameAsQueued makes it.
    void ExpectPlayingOnAsQueued();
    // Each way of setting the view, made between processing a pipe and drawing it, leaves the
    // pipes as queued and holds for the next frame.
    void ExpectViewSetLeavesThePipesAsQueued();
    // What a world of the fixture's own must hold in the made scene.
    virtual void ExpectWorld(Scene&) {}

    // Each call made after the pipes are drawn, where the blended pieces alone are still held.
    bool afterPipes_ = false;
    // Every case draws shadows (the map or blobs, by the seed), each call made in the first pipe,
    // before the shadow pass that follows it.
    bool shadows_ = false;
};

struct Scene {
    OracleCase c;
    FrameCallTest::Made made;
    ZelI::IMaterial* modelMaterial = nullptr;
    std::vector<std::pair<std::uint32_t, std::int32_t>> settings;
    // What a call made inside the frame (a copy, the next object a listener made), drawn in no
    // pipe, given back with the scene.
    std::vector<ZelI::IObject*> madeInside;
    // Run once the frame of the call is drawn.
    std::function<void()> afterFrame;
};

Scene FrameCallTest::Make(const OracleCase& c) {
    EXPECT_TRUE(Render()->LoadMaterialLib("../resources/board_other.xml", 0));
    Scene scene;
    scene.c = c;
    scene.made = MakeAndDraw(c);
    if (!scene.made.models.empty()) {
        scene.modelMaterial = scene.made.models.front()->GetMaterial(0);
        EXPECT_NE(scene.modelMaterial, nullptr);
        if (scene.modelMaterial)
            scene.modelMaterial->Pin();
    }
    return scene;
}

// Lets go of what the scene still holds (a call that gave an object back took it off the scene)
// and puts back the settings a call changed.
void FrameCallTest::Release(Scene& scene) {
    if (scene.afterFrame)
        std::exchange(scene.afterFrame, {})();
    for (auto it = scene.settings.rbegin(); it != scene.settings.rend(); ++it)
        Render()->GetGlobalConfig()->SetValue(it->first, it->second);
    for (ZelI::IObject* object : scene.madeInside) object->Release();
    if (scene.modelMaterial)
        scene.modelMaterial->Unpin();
    OracleSceneTest::Release(scene.made);
    scene = Scene{};
}

ULONGLONG FrameCallTest::Frame(Scene& scene, const std::function<void()>& call, When when) {
    const ULONGLONG before = DrawCalls();
    const bool inPipe = call && (when == When::kFirstPipe || when == When::kLastPipe);
    frameBegun_ = when == When::kBeforePipes ? call : std::function<void()>{};
    pipesDrawn_ = when == When::kAfterPipes ? call : std::function<void()>{};
    DrawFrame(scene.made, nullptr, nullptr, inPipe ? call : std::function<void()>{},
              when == When::kLastPipe);
    frameBegun_ = pipesDrawn_ = {};
    return DrawCalls() - before;
}

// The demo host's world: physics on with its gravity and cloth simulated, the actor in the figure
// look whose part 5 wears its cloth companion, a skirt the physics scene holds.
class FrameCallPhysicsTest : public FrameCallTest {
protected:
    void SetUp() override {
        FrameCallTest::SetUp();
        WriteActorRecipe();
        SaveFigureRecipe();
        actorWritten_ = true;
        SimulateAsTheDemoHost();
    }
    void TearDown() override {
        Render()->SetPhysicsEnabled(0);
        FrameCallTest::TearDown();
    }
    void ExpectWorld(Scene& scene) override {
        EXPECT_TRUE(Render()->IsPhysicsEnabled());
        if (scene.made.actor) {
            EXPECT_GT(ListedPartMeshes(*scene.made.actor, "part5_cloth.bp3", 14), 0u)
                << "the actor wears no cloth";
        }
    }
};

// What a call reaches in a case.
using Needs = std::function<bool(const OracleCase&)>;
const Needs kAnyCase = [](const OracleCase&) { return true; };
const Needs kModel = [](const OracleCase& c) { return !c.objects.empty(); };
const Needs kActor = [](const OracleCase& c) { return c.actor; };
const Needs kBoard = [](const OracleCase& c) { return !c.boards.empty(); };
const Needs kRun = [](const OracleCase& c) { return !c.runs.empty(); };
const Needs kModelAndRun = [](const OracleCase& c) { return !c.objects.empty() && !c.runs.empty(); };

// A call of the list: the operation it makes, a short account, what it needs in the case, and the
// call on a made scene. It answers 1 when it did what it was asked, 0 when it refused; a call that
// answers nothing answers -1. A call that gives an object back takes it off the scene.
//
// A released entity leaves the scene at once, its queued pieces with it: the frame of such a call
// (made in the first pipe) equals the frame drawn without the entities gone (taken off a copy of
// the scene by gone, nothing released); every other call's frame equals the frame as queued.
struct Call {
    const char* operation;
    const char* what;
    Needs needs;
    std::function<int(FrameCallTest&, Scene&)> call;
    std::function<void(Scene&)> gone = {};
    // Made in the begun frame before the first pipe opens, rather than inside a pipe.
    bool beforePipes = false;
    // The call moves what it leaves in the scene: the frame is drawn in its first pipe alone,
    // which queued everything before the call.
    bool firstPipeOnly = false;
};

// A call that changes setting index to value, the old value put back with the scene.
Call Setting(const char* what, std::uint32_t index, std::int32_t value) {
    return {"IGlobalConfig::SetValue", what, kAnyCase, [index, value](FrameCallTest& t, Scene& s) {
                ZelI::IGlobalConfig* config = t.Host().GetGlobalConfig();
                s.settings.emplace_back(index, config->GetValue(index));
                config->SetValue(index, value);
                return -1;
            }};
}

// The materials a scene pinned; removing them all leaves the host no wrapper to unpin.
void ForgetMaterials(Scene& s) {
    s.modelMaterial = nullptr;
    for (FrameCallTest::Made::Run& run : s.made.runs) run.material = nullptr;
}

template <class T>
void TakeFirst(std::vector<T*>& list) {
    list.erase(list.begin());
}

// The actor's own call, on a case with the actor.
Call ActorCall(const char* operation, const char* what, std::function<int(ZelI::IActor&)> call,
               bool beforePipes = false) {
    return {operation, what, kActor,
            [call](FrameCallTest&, Scene& s) { return s.made.actor ? call(*s.made.actor) : -1; },
            {}, beforePipes};
}

// The scene's actor made a copy of a new actor of the same figure wearing its first parts; the
// source given back after the copy.
Call CopyCall(const char* operation, const char* what, int parts,
              std::function<std::int32_t(ZelI::IActor&, ZelI::IActor*)> copy) {
    return {operation, what, kActor, [parts, copy](FrameCallTest& t, Scene& s) {
                if (!s.made.actor)
                    return -1;
                ZelI::IActor* source = t.Host().CreateActor(
                    (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
                if (!source)
                    return 0;
                for (int n = 0; n < parts; ++n)
                    source->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
                const std::int32_t answer = copy(*s.made.actor, source);
                source->Release();
                return static_cast<int>(answer);
            }};
}

// What the host does once, from inside the listener a call below tells.
std::function<void()> heardOnce;
void OnInstanceHeard(void*, std::uint32_t) {
    if (std::function<void()> act = std::exchange(heardOnce, nullptr))
        act();
}
void OnResourceHeard(const char*, std::uint32_t threadId) {
    OnInstanceHeard(nullptr, threadId);
}

// The host's listener list a call tells as it runs.
enum class Told {
    kPieceGivenBack,  // the piece pool, of a piece given back
    kPieceTaken,      // the piece pool, of a piece handed out
    kModelHandedOut,  // the model pool, of a model handed out
    kTextureMade,     // the texture manager, of a texture made
};

// Puts the host's listener (OnInstanceHeard) on the list told; the answer takes it off.
std::function<void()> Listen(Told told) {
    std::shared_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    if (told == Told::kTextureMade) {
        ZelI::IResMngProxy* textures = env->GetTextureManager();
        const std::uint32_t index = textures->AddCreateListener(&OnResourceHeard);
        return [factory, textures, index] { textures->RemoveCreateListener(index); };
    }
    ZelI::IInsFactoryProxy* pool =
        told == Told::kModelHandedOut ? env->GetEntityFactory() : env->GetSubEntityFactory();
    if (told == Told::kPieceGivenBack) {
        const std::uint32_t index = pool->AddReleaseListener(&OnInstanceHeard);
        return [factory, pool, index] { pool->RemoveReleaseListener(index); };
    }
    const std::uint32_t index = pool->AddAcquireListener(&OnInstanceHeard);
    return [factory, pool, index] { pool->RemoveAcquireListener(index); };
}

// A picture of the host's own laid on the actor's body texture.
const ZelI::CustomTextureRecord& HostPicture() {
    static const std::vector<std::uint8_t> white(std::size_t(64) * 64 * 4, 0xFF);
    static const ZelI::CustomTextureRecord record = [] {
        ZelI::CustomTextureRecord r;
        r.width = r.height = 64;
        r.pixels = white.data();
        r.byteSize = std::uint32_t(white.size());
        return r;
    }();
    return record;
}

// When the listener of a call below is told.
enum class Heard {
    kInTheCall,       // by the call itself: the actor goes inside the frame
    kFrameLetsGo,     // once the frame lets go of what the call took off (pieces given back)
    kMaybeNever,      // by the call when the case holds what it reaches (cloth), else never
};

// The actor's call, whose work tells the listener list given: the listener gives the actor back
// and makes the next actor of the recipe, which the pool hands the released one's place. Told in
// the call, the frame draws as if the actor had gone before it (the next actor is pushed into no
// pipe); told once the frame lets go of the pieces the call took off, the frame draws the actor
// as the pipe queued it. Nothing the frame holds of the released actor is freed under it. The
// call of a copy takes a new actor of the figure wearing its first parts (sourceParts of them),
// made before the listener is put on. A call that tells no listener in a case (a rebuild of cloth
// the actor does not wear) is followed by the release itself.
Call ReleasingActorCall(const char* operation, const char* what, Told told, Heard heard,
                        std::function<void(ZelI::IActor&, ZelI::IActor*)> call,
                        int sourceParts = -1) {
    Call row{operation, what, kActor,
             [=](FrameCallTest& t, Scene& s) {
                 if (!s.made.actor)
                     return -1;
                 const std::string recipe =
                     (std::filesystem::current_path() / "actor.act").string();
                 ZelI::IActor* source = nullptr;
                 if (sourceParts >= 0) {
                     source = t.Host().CreateActor(recipe.c_str(), 0, 0);
                     if (!source)
                         return 0;
                     for (int n = 0; n < sourceParts; ++n)
                         source->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
                 }
                 const auto release = [&t, &s, recipe] {
                     s.made.actor->Release();
                     s.made.actor = nullptr;
                     if (ZelI::IActor* next = t.Host().CreateActor(recipe.c_str(), 0, 0)) {
                         next->SetBodyPart(0, "part0.bp3");
                         s.madeInside.push_back(next);
                     }
                 };
                 ZelI::IActor* actor = s.made.actor;
                 heardOnce = release;
                 std::function<void()> stopListening = Listen(told);
                 call(*actor, source);
                 if (source)
                     source->Release();
                 const auto stop = [release, what, heard, stopListening] {
                     stopListening();
                     const bool wasTold = !heardOnce;
                     heardOnce = nullptr;
                     if (heard != Heard::kMaybeNever)
                         EXPECT_TRUE(wasTold) << what << ": the listener was not told";
                     if (!wasTold)
                         release();
                 };
                 if (heard == Heard::kFrameLetsGo)
                     s.afterFrame = stop;
                 else
                     stop();
                 return -1;
             }};
    if (heard != Heard::kFrameLetsGo)
        row.gone = [](Scene& s) { s.made.actor = nullptr; };
    return row;
}

// Whether the case's last model carries no decal (a decal goes with its receiver).
bool LastModelBare(const OracleCase& c) {
    return !c.objects.empty() && !c.objects.back().decal;
}

// The last model given back as the host does, its pinned material let go with the last model.
void GiveBackLastModel(Scene& s) {
    s.made.models.back()->Release();
    s.made.models.pop_back();
    if (s.made.models.empty() && s.modelMaterial) {
        s.modelMaterial->Unpin();
        s.modelMaterial = nullptr;
    }
}

// The object of the scene a copy row copies: what it needs in the case, where the scene holds
// it, how the scene forgets it once released, and the next object of its kind the host makes.
struct CopiedObject {
    Needs needs;
    std::function<ZelI::IModel*(Scene&)> get;
    std::function<void(Scene&)> forget;
    std::function<ZelI::IModel*(FrameCallTest&)> makeNext;
};
const CopiedObject kLastModel = {
    LastModelBare, [](Scene& s) { return s.made.models.back(); },
    [](Scene& s) { s.made.models.pop_back(); },
    [](FrameCallTest& t) { return t.Host().CreateModel(FrameCallTest::kOneCube, 0); }};
const CopiedObject kCopiedActor = {
    kActor, [](Scene& s) { return s.made.actor; }, [](Scene& s) { s.made.actor = nullptr; },
    [](FrameCallTest& t) -> ZelI::IModel* {
        return t.Host().CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }};
const CopiedObject kCopiedSkinned = {
    [](const OracleCase& c) { return c.skinned; }, [](Scene& s) { return s.made.skinned; },
    [](Scene& s) { s.made.skinned = nullptr; },
    [](FrameCallTest& t) { return t.Host().CreateModel("../resources/skinned/skinned.chr", 0); }};

// What a copy row does with the copy: keeps it (pushed into no pipe), gives it back at once, or
// has a listener told while the copy is made give the object copied back (and make the next of
// its kind): no copy is made of an object that went, and the frame draws as if it had gone first.
enum class CopyEnd { kKept, kGivenBack, kSourceReleased };

Call CopyRow(const char* what, const CopiedObject& o, CopyEnd end,
             Told told = Told::kModelHandedOut) {
    Call row{"IModel::Clone", what, o.needs, [o, end, told](FrameCallTest& t, Scene& s) {
                 ZelI::IModel* source = o.get(s);
                 if (end != CopyEnd::kSourceReleased) {
                     ZelI::IModel* copy = source->Clone();
                     if (!copy)
                         return 0;
                     if (end == CopyEnd::kKept)
                         s.madeInside.push_back(copy);
                     else
                         copy->Release();
                     return 1;
                 }
                 heardOnce = [&] {
                     if (!s.made.models.empty() && source == s.made.models.back()) {
                         GiveBackLastModel(s);
                     } else {
                         source->Release();
                         o.forget(s);
                     }
                     if (ZelI::IModel* next = o.makeNext(t))
                         s.madeInside.push_back(next);
                 };
                 const std::function<void()> stopListening = Listen(told);
                 ZelI::IModel* copy = source->Clone();
                 stopListening();
                 EXPECT_EQ(heardOnce, nullptr) << "the copy told the listener nothing";
                 heardOnce = nullptr;
                 EXPECT_EQ(copy, nullptr) << "a copy of a model that went";
                 if (copy)
                     copy->Release();
                 return -1;
             }};
    if (end == CopyEnd::kSourceReleased)
        row.gone = o.forget;
    return row;
}

std::vector<Call> Calls() {
    using T = FrameCallTest;
    return {
        {"IObject::Release", "the last model given back (it carries no decal)", LastModelBare,
         [](T&, Scene& s) {
             GiveBackLastModel(s);
             return -1;
         },
         [](Scene& s) { s.made.models.pop_back(); }},
        // The models hung under it stand on their own, placed by their own matrices from then on:
        // what the frame's pipe queued before the call draws them where they hung.
        {"IObject::Release", "the first model given back, a model hung under it",
         [](const OracleCase& c) {
             return !c.objects.empty() && !c.objects.front().decal &&
                    std::any_of(c.objects.begin(), c.objects.end(),
                                [](const OracleObject& o) { return o.attachedTo == 0; });
         },
         [](T&, Scene& s) {
             s.made.models.front()->Release();
             TakeFirst(s.made.models);
             return -1;
         },
         [](Scene& s) { TakeFirst(s.made.models); }, false, true},
        {"IObject::Release", "the host's camera the frame is drawn from given back",
         [](const OracleCase& c) { return c.view.ownCamera; },
         [](T& t, Scene&) {
             t.ReleaseOwnCamera();
             return -1;
         }},
        {"IRender::PopViewMatrix", "the view pushed, moved by the host and popped back", kAnyCase,
         [](T& t, Scene&) {
             ZelI::IRender& r = t.Host();
             r.PushViewMatrix();
             const float other[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             r.SetViewMatrix(other);
             r.PopViewMatrix();
             return -1;
         }},
        {"IRender::PopProjectionMatrix",
         "the projection pushed, widened by the host and popped back", kAnyCase,
         [](T& t, Scene&) {
             ZelI::IRender& r = t.Host();
             float projection[16];
             r.GetProjectionMatrix(projection);
             r.PushProjectionMatrix();
             projection[0] *= 0.5f;
             r.SetProjectionMatrix(projection);
             r.PopProjectionMatrix();
             return -1;
         }},
        {"IObject::Release", "the actor given back", kActor,
         [](T&, Scene& s) {
             s.made.actor->Release();
             s.made.actor = nullptr;
             return -1;
         },
         [](Scene& s) { s.made.actor = nullptr; }},
        {"IObject::Release", "the first billboard given back", kBoard,
         [](T&, Scene& s) {
             s.made.boards.front()->Release();
             TakeFirst(s.made.boards);
             return -1;
         },
         [](Scene& s) { TakeFirst(s.made.boards); }},
        {"IObject::Release", "the skinned model given back",
         [](const OracleCase& c) { return c.skinned; },
         [](T&, Scene& s) {
             s.made.skinned->Release();
             s.made.skinned = nullptr;
             return -1;
         },
         [](Scene& s) { s.made.skinned = nullptr; }},
        {"IObject::Release", "the level given back (no decal on it, no second level)",
         [](const OracleCase& c) { return c.level && !c.levelDecal && !c.secondLevel; },
         [](T&, Scene& s) {
             s.made.level->Release();
             s.made.level = nullptr;
             return -1;
         },
         [](Scene& s) { s.made.level = nullptr; }},
        {"IObject::Release", "the second level given back",
         [](const OracleCase& c) { return c.level && c.secondLevel; },
         [](T&, Scene& s) {
             s.made.secondLevel->Release();
             s.made.secondLevel = nullptr;
             return -1;
         },
         [](Scene& s) { s.made.secondLevel = nullptr; }},
        {"IObject::Release", "the first decal given back",
         [](const OracleCase& c) {
             bool decal = c.level && c.levelDecal;
             for (const OracleObject& o : c.objects) decal |= o.decal;
             return decal;
         },
         [](T&, Scene& s) {
             s.made.decals.front()->Release();
             TakeFirst(s.made.decals);
             return -1;
         },
         [](Scene& s) { TakeFirst(s.made.decals); }},
        {"IObject::Release", "the first particle run's buffer given back", kRun,
         [](T&, Scene& s) {
             s.made.runs.front().vb->Release();
             if (s.made.runs.front().material)
                 s.made.runs.front().material->Unpin();
             s.made.runs.erase(s.made.runs.begin());
             return -1;
         }},
        {"IObject::Release", "the light of the case's pipe given back",
         [](const OracleCase& c) { return c.light != 0; },
         [](T&, Scene& s) {
             s.made.light->Release();
             s.made.light = nullptr;
             return -1;
         }},
        {"IObject::Release", "the first lamp given back",
         [](const OracleCase& c) { return !c.lamps.empty(); },
         [](T&, Scene& s) {
             s.made.lamps.front()->Release();
             TakeFirst(s.made.lamps);
             return -1;
         }},
        {"IObject::Release", "the first model's pinned material released", kModel,
         [](T&, Scene& s) {
             s.modelMaterial->Release();
             s.modelMaterial = nullptr;
             return -1;
         }},
        {"IObject::Release", "the run's material released and unpinned: the frame alone holds it",
         kRun,
         [](T&, Scene& s) {
             ZelI::IMaterial* material = s.made.runs.front().material;
             material->Release();
             material->Unpin();
             s.made.runs.front().material = nullptr;
             return -1;
         }},
        {"IShader::Unpin", "the first model's and the run's materials unpinned", kModelAndRun,
         [](T&, Scene& s) {
             for (ZelI::IMaterial** m : {&s.modelMaterial, &s.made.runs.front().material}) {
                 (*m)->Unpin();
                 *m = nullptr;
             }
             return -1;
         }},
        {"IRender::RemoveAllMaterials", "the run's material unpinned, then every material removed",
         kRun,
         [](T& t, Scene& s) {
             s.made.runs.front().material->Unpin();
             s.made.runs.front().material = nullptr;
             t.Host().RemoveAllMaterials();
             ForgetMaterials(s);
             return -1;
         }},
        {"IRender::RemoveAllMaterials",
         "the first model's material unpinned and swapped, then every material removed", kModel,
         [](T& t, Scene& s) {
             s.modelMaterial->Unpin();
             s.modelMaterial = nullptr;
             s.made.models.front()->SetMaterial(t.Other());
             t.Host().RemoveAllMaterials();
             ForgetMaterials(s);
             return -1;
         }},
        {"IRender::ReloadAllMaterials", "every material reloaded", kAnyCase,
         [](T& t, Scene&) {
             t.Host().ReloadAllMaterials();
             return -1;
         }},
        // The frame lets go of everything it holds first: nothing the pipe queued is drawn. The
        // decals stay the host's and are drawn by the pipes pushed after the call, so the frame
        // is drawn in its first pipe alone.
        {"IRender::ReleaseAllEntities", "every entity released", kAnyCase,
         [](T& t, Scene&) {
             t.Host().ReleaseAllEntities();
             return -1;
         },
         [](Scene& s) {
             s.made.models.clear();
             s.made.boards.clear();
             s.made.decals.clear();
             s.made.runs.clear();
             s.made.actor = nullptr;
             s.made.skinned = nullptr;
             s.made.level = s.made.secondLevel = nullptr;
         },
         false, true},
        {"IRender::CollectResources", "every manager collected", kAnyCase,
         [](T& t, Scene&) {
             t.Host().CollectResources();
             return -1;
         }},
        {"IRender::UnloadGeometryByName", "the first model's geometry unloaded", kModel,
         [](T& t, Scene& s) {
             t.Host().UnloadGeometryByName(T::ModelFile(s.c.objects.front()), 0);
             return -1;
         }},
        {"IRender::ClearTexturePool", "the texture pool cleared", kAnyCase,
         [](T& t, Scene&) {
             t.Host().ClearTexturePool();
             return -1;
         }},
        {"IResMngProxy::Unload", "the first model's material unloaded through the tool's proxy",
         kModel,
         [](T&, Scene& s) {
             std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
             // False, and no refusal, while anything holds it (the frame does).
             factory->GetGlobalEnvironment()->GetMaterialManager()->Unload(
                 s.modelMaterial->GetName());
             return -1;
         }},
        {"IResMngProxy::Unload", "the boards' and runs' texture unloaded through the tool's proxy",
         kAnyCase,
         [](T&, Scene&) {
             std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
             factory->GetGlobalEnvironment()->GetTextureManager()->Unload(kChecker);
             return -1;
         }},
        {"IGlobalEnvironment::CollectResources", "every manager collected through the tool's proxy",
         kAnyCase,
         [](T&, Scene&) {
             std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
             factory->GetGlobalEnvironment()->CollectResources();
             return -1;
         }},
        {"ITexture::ReloadFromFile", "the first model's texture reloaded", kModel,
         [](T&, Scene& s) {
             ZelI::ITexture* texture = s.modelMaterial->GetPassTexture(0, 0);
             return texture ? (texture->ReloadFromFile(0, 0, false) ? 1 : 0) : -1;
         }},
        {"IMoveObject::SetMaterial", "the first model's material swapped", kModel,
         [](T& t, Scene& s) {
             s.made.models.front()->SetMaterial(t.Other());
             return -1;
         }},
        {"IMoveObject::SetMaterial", "the first billboard's material swapped", kBoard,
         [](T& t, Scene& s) {
             s.made.boards.front()->SetMaterial(t.Other());
             return -1;
         }},
        {"IMoveObject::SetMaterial", "the first model's material taken away", kModel,
         [](T&, Scene& s) {
             s.made.models.front()->SetMaterial(nullptr);
             return -1;
         }},
        {"IShader::LoadFromXmlText",
         "the first model's material rebuilt from a text of another texture", kModel,
         [](T&, Scene& s) {
             ZelI::IMaterial* material = s.modelMaterial;
             const std::string name = material->GetName();
             const std::string text = ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, true)});
             return material->LoadFromXmlText(text.c_str(), name.c_str()) ? 1 : 0;
         }},
        {"IShader::LoadFromXmlText",
         "the run's material (the boards' too) rebuilt from a text of another texture", kRun,
         [](T&, Scene& s) {
             ZelI::IMaterial* material = s.made.runs.front().material;
             const std::string name = material->GetName();
             const std::string text = ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, false)});
             return material->LoadFromXmlText(text.c_str(), name.c_str()) ? 1 : 0;
         }},
        ActorCall("IActor::SetBodyPart", "part 1 worn in slot 0",
                  [](ZelI::IActor& a) { return a.SetBodyPart(0, "part1.bp3") ? 1 : 0; }),
        ActorCall("IActor::SetBodyPart", "slot 3 given a file that does not load",
                  [](ZelI::IActor& a) { return a.SetBodyPart(3, "missing.bp3") ? 1 : 0; }),
        ActorCall("IActor::SetBodyPartEx", "part 2 worn again in its slot",
                  [](ZelI::IActor& a) { return a.SetBodyPartEx(2, "part2.bp3", 0) != 0 ? 1 : 0; }),
        ActorCall("IActor::RemoveBodyPart", "part 4 taken off (part 3 links to it)",
                  [](ZelI::IActor& a) {
                      a.RemoveBodyPart(4);
                      return -1;
                  }),
        ActorCall("IActor::RebuildMaterials", "the actor's materials rebuilt", [](ZelI::IActor& a) {
            a.RebuildMaterials();
            return -1;
        }),
        ActorCall("IActor::RebuildCloth", "the actor's cloth rebuilt", [](ZelI::IActor& a) {
            a.RebuildCloth();
            return -1;
        }),
        ActorCall("IActor::SetLod", "the actor's level of detail lowered", [](ZelI::IActor& a) {
            a.SetLod(0.3f);
            return -1;
        }),
        ActorCall("ISkeletonModel::ClearCustomTexture", "the actor's custom texture cleared",
                  [](ZelI::IActor& a) {
                      a.ClearCustomTexture();
                      return -1;
                  }),
        ActorCall("IActor::RenderSnapshot", "a snapshot of the actor asked for",
                  [](ZelI::IActor& a) { return a.RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0); }),
        ActorCall("IActor::RenderSnapshot",
                  "a snapshot of the actor asked for before the first pipe opens",
                  [](ZelI::IActor& a) { return a.RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0); },
                  true),
        Setting("characters no longer drawn", 15, 0),
        Setting("default materials for what loads", 20, 1),
        {"IRender::SetShadowQuality", "the shadow map asked for, no shadow pass drawn this frame",
         [](const OracleCase& c) { return c.shadows == 0; },
         [](T& t, Scene& s) {
             // Put back with the scene.
             if (s.made.shadows == 0)
                 s.made.shadowsBefore = t.Host().GetShadowQuality();
             t.Host().SetShadowQuality(1);
             // The host draws the shadow pass from the next frame on: in a frame of one pipe the
             // call comes before the pass would follow it.
             s.afterFrame = [&s] { s.made.shadows = 1; };
             return -1;
         }},
        {"IRender::DoCommand", "the run's material unpinned, then the unused materials purged",
         kRun,
         [](T& t, Scene& s) {
             s.made.runs.front().material->Unpin();
             s.made.runs.front().material = nullptr;
             t.Host().DoCommand(29, nullptr, 0, nullptr, 0);
             return -1;
         }},
        {"IRender::DoCommand",
         "the first model's material released, unpinned and swapped, then purged", kModel,
         [](T& t, Scene& s) {
             ZelI::IMaterial* material = s.modelMaterial;
             s.modelMaterial = nullptr;
             material->Unpin();
             s.made.models.front()->SetMaterial(t.Other());
             t.Host().CollectResources();
             t.Host().DoCommand(29, nullptr, 0, nullptr, 0);
             return -1;
         }},
        {"IRender::LoadMaterialLib", "a library defining the first model's material anew loaded",
         kModel,
         [](T& t, Scene& s) {
             const std::string name = s.modelMaterial->GetName();
             const std::string file = "../resources/" + name + "_anew.xml";
             std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, true)});
             return t.Host().LoadMaterialLib(file.c_str(), 0) ? 1 : 0;
         }},
        {"IRender::LoadMaterialLib", "a damaged library defining the run's material loaded", kRun,
         [](T& t, Scene& s) {
             const std::string name = s.made.runs.front().material->GetName();
             const std::string file = "../resources/" + name + "_damaged.xml";
             const std::string text = ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, false)});
             std::ofstream(file, std::ios::binary) << text.substr(0, text.size() / 2);
             return t.Host().LoadMaterialLib(file.c_str(), 0) ? 1 : 0;
         }},
        {"IMoveObject::SetShaderFromFile",
         "the first model's material taken from a library of the name", kModel,
         [](T&, Scene& s) {
             const std::string name = s.modelMaterial->GetName();
             const std::string file = "../resources/" + name + "_from.xml";
             std::ofstream(file, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
                 {ZelFixtures::TexturedMaterial(name, kGlass, false)});
             s.made.models.front()->SetShaderFromFile(file.c_str(), name.c_str());
             return -1;
         }},
        {"IMoveObject::SetShaderFromFile", "the first model given a library that is not there",
         kModel,
         [](T&, Scene& s) {
             s.made.models.front()->SetShaderFromFile("../resources/missing_library.xml",
                                                      s.modelMaterial->GetName());
             return -1;
         }},
        {"IRender::SetPickMaterial",
         "the run's material picked with, unpinned, then the pick material cleared", kRun,
         [](T& t, Scene& s) {
             ZelI::IMaterial* material = s.made.runs.front().material;
             t.Host().SetPickMaterial(material);
             material->Unpin();
             s.made.runs.front().material = nullptr;
             t.Host().SetPickMaterial(nullptr);
             t.Host().DoCommand(29, nullptr, 0, nullptr, 0);
             return -1;
         }},
        {"IRender::ResizeWindow", "the window sized again to its own size", kAnyCase,
         [](T& t, Scene&) { return t.Host().ResizeWindow(64, 48) != 0 ? 1 : 0; }},
        {"IRender::ApplyDisplaySettings", "the display settings put in force again", kAnyCase,
         [](T& t, Scene&) {
             t.Host().ApplyDisplaySettings();
             return -1;
         }},
        {"IRender::SetDisplayMode", "the display mode the window was made with set again",
         kAnyCase,
         [](T& t, Scene&) {
             ZelI::RenderWindowParams params{};
             t.Host().GetCreateParams(&params);
             t.Host().SetDisplayMode(&params);
             return -1;
         }},
        ActorCall("IActor::RemoveBodyPart", "part 5 taken off, its cloth companion with it",
                  [](ZelI::IActor& a) {
                      a.RemoveBodyPart(5);
                      return -1;
                  }),
        ActorCall("IActor::SetBodyPart", "part 5 worn again, its cloth companion made anew",
                  [](ZelI::IActor& a) { return a.SetBodyPart(5, "part5.bp3") ? 1 : 0; }),
        {"ISkeletonModel::SetMainTime", "the skinned model's walk moved on",
         [](const OracleCase& c) { return c.skinned; },
         [](T&, Scene& s) {
             if (auto* walker = dynamic_cast<ZelI::ISkeletonModel*>(s.made.skinned))
                 walker->SetMainTime(0.9f);
             return -1;
         }},
        CopyCall("IActor::CloneFrom", "the actor made a copy of one wearing parts 0 and 1", 2,
                 [](ZelI::IActor& actor, ZelI::IActor* source) { return actor.CloneFrom(source); }),
        CopyCall("IActor::CloneFromEx", "the actor made a copy of a bare one", 0,
                 [](ZelI::IActor& actor, ZelI::IActor* source) {
                     return actor.CloneFromEx(source, 0, 0);
                 }),
        CopyRow("the last model copied, the copy pushed into no pipe", kLastModel, CopyEnd::kKept),
        CopyRow("the last model copied and the copy given back at once", kLastModel,
                CopyEnd::kGivenBack),
        CopyRow("the last model copied, a listener told of the copy giving the model back and "
                "making another",
                kLastModel, CopyEnd::kSourceReleased, Told::kModelHandedOut),
        CopyRow("the actor copied and the copy given back at once", kCopiedActor,
                CopyEnd::kGivenBack),
        CopyRow("the actor copied, a listener told of the copy's pieces giving the actor back "
                "and making another",
                kCopiedActor, CopyEnd::kSourceReleased, Told::kPieceTaken),
        CopyRow("the skinned model copied and the copy given back at once", kCopiedSkinned,
                CopyEnd::kGivenBack),
        CopyRow("the skinned model copied, a listener told of the copy's pieces giving the model "
                "back and making another",
                kCopiedSkinned, CopyEnd::kSourceReleased, Told::kPieceTaken),
        ReleasingActorCall("IActor::RemoveBodyPart",
                           "part 4 taken off, a listener told of its pieces giving the actor back",
                           Told::kPieceGivenBack, Heard::kFrameLetsGo,
                           [](ZelI::IActor& a, ZelI::IActor*) { a.RemoveBodyPart(4); }),
        ReleasingActorCall("IActor::SetBodyPart",
                           "part 1 worn in slot 0, a listener told of the old pieces giving the "
                           "actor back",
                           Told::kPieceGivenBack, Heard::kFrameLetsGo,
                           [](ZelI::IActor& a, ZelI::IActor*) { a.SetBodyPart(0, "part1.bp3"); }),
        ReleasingActorCall("IActor::CloneFrom",
                           "the actor made a copy of one wearing parts 0 and 1, a listener told "
                           "of the pieces it gave back giving the actor back",
                           Told::kPieceGivenBack, Heard::kFrameLetsGo,
                           [](ZelI::IActor& a, ZelI::IActor* source) { a.CloneFrom(source); }, 2),
        ReleasingActorCall("IActor::CloneFrom",
                           "the actor made a copy of one wearing parts 0 and 1, a listener told "
                           "of the pieces it took giving the actor back",
                           Told::kPieceTaken, Heard::kInTheCall,
                           [](ZelI::IActor& a, ZelI::IActor* source) { a.CloneFrom(source); }, 2),
        ReleasingActorCall("IActor::RebuildCloth",
                           "the cloth rebuilt, a listener told of the pieces it took giving the "
                           "actor back",
                           Told::kPieceTaken, Heard::kMaybeNever,
                           [](ZelI::IActor& a, ZelI::IActor*) { a.RebuildCloth(); }),
        ReleasingActorCall("IActor::ApplyCustomTexture",
                           "a picture laid on the body, a listener told of the texture made "
                           "giving the actor back",
                           Told::kTextureMade, Heard::kInTheCall,
                           [](ZelI::IActor& a, ZelI::IActor*) {
                               a.ApplyCustomTexture(&HostPicture());
                           }),
        ReleasingActorCall("IActor::RebuildMaterials",
                           "a picture stored, part 1 worn in slot 0 and the materials rebuilt, a "
                           "listener told of the texture made giving the actor back",
                           Told::kTextureMade, Heard::kInTheCall,
                           [](ZelI::IActor& a, ZelI::IActor*) {
                               a.StoreCustomTexture(&HostPicture());
                               a.SetBodyPart(0, "part1.bp3");
                               a.RebuildMaterials();
                           }),
        ActorCall("IActor::RebuildMaterials",
                  "a picture stored, part 1 worn in slot 0 and the materials rebuilt",
                  [](ZelI::IActor& a) {
                      a.StoreCustomTexture(&HostPicture());
                      a.SetBodyPart(0, "part1.bp3");
                      a.RebuildMaterials();
                      return -1;
                  }),
        ActorCall("IActor::SetLod", "the level of detail raised and the materials rebuilt",
                  [](ZelI::IActor& a) {
                      a.SetLod(2.0f);
                      a.RebuildMaterials();
                      return -1;
                  }),
        ActorCall("IActor::ApplyCustomTexture", "a picture laid on the body",
                  [](ZelI::IActor& a) { return a.ApplyCustomTexture(&HostPicture()) ? 1 : 0; }),
        // Shown or hidden, a model the pipe queued (or left out) is drawn as queued: the pipes
        // pushed after the call show the change.
        {"IModel::Hide", "the first model hidden, with what hangs under it", kModel,
         [](T&, Scene& s) {
             s.made.models.front()->Hide();
             return -1;
         }},
        {"IModel::Show", "the first hidden model shown",
         [](const OracleCase& c) {
             return std::any_of(c.objects.begin(), c.objects.end(),
                                [](const OracleObject& o) { return o.hidden; });
         },
         [](T&, Scene& s) {
             for (std::size_t i = 0; i < s.c.objects.size() && i < s.made.models.size(); ++i) {
                 if (s.c.objects[i].hidden) {
                     s.made.models[i]->Show();
                     break;
                 }
             }
             return -1;
         }},
        {"ILight::SetRange", "the light of the case's pipe given a range of a tenth of a metre",
         [](const OracleCase& c) { return c.light != 0; },
         [](T&, Scene& s) {
             s.made.light->SetRange(0.1f);
             s.made.light->Update();
             return -1;
         }},
        // Moved, scaled or turned, or a light changed, inside the frame: the pieces already queued
        // draw where they stood and under the light as it was. The pipes pushed after the call
        // draw the change, so the frame keeps its first pipe alone.
        {"IMoveObject::SetPosition", "the first model moved a metre along x", kModel,
         [](T&, Scene& s) {
             float at[3] = {};
             s.made.models.front()->GetPosition(at);
             at[0] += 1.0f;
             s.made.models.front()->SetPosition(at);
             return -1;
         },
         {}, false, true},
        {"IMoveObject::SetScale", "the first model scaled to half", kModel,
         [](T&, Scene& s) {
             const float half[3] = {0.5f, 0.5f, 0.5f};
             s.made.models.front()->SetScale(half);
             return -1;
         },
         {}, false, true},
        {"IMoveObject::SetOrientation", "the first model turned a quarter about the vertical",
         kModel,
         [](T&, Scene& s) {
             const float quarter[4] = {0.0f, 0.7071f, 0.0f, 0.7071f};
             s.made.models.front()->SetOrientation(quarter);
             return -1;
         },
         {}, false, true},
        {"IMoveObject::SetPosition", "the actor moved a metre along x", kActor,
         [](T&, Scene& s) {
             if (!s.made.actor)
                 return -1;
             float at[3] = {};
             s.made.actor->GetPosition(at);
             at[0] += 1.0f;
             s.made.actor->SetPosition(at);
             return -1;
         },
         {}, false, true},
        // Played on inside the frame: the skinned pieces already queued draw the pose filed with
        // them, and the shadows they cast too.
        {"IMoveObject::UpdateFrame", "the actor's walk taken half a second on", kActor,
         [](T&, Scene& s) {
             if (s.made.actor)
                 s.made.actor->UpdateFrame(0.5f);
             return -1;
         },
         {}, false, true},
        {"ILight::SetDiffuse", "the light of the case's pipe turned red",
         [](const OracleCase& c) { return c.light != 0; },
         [](T&, Scene& s) {
             const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
             s.made.light->SetDiffuse(red);
             s.made.light->Update();
             return -1;
         },
         {}, false, true},
        {"IMoveObject::SetPosition", "the light of the case's pipe moved two metres up",
         [](const OracleCase& c) { return c.light != 0; },
         [](T&, Scene& s) {
             float at[3] = {};
             s.made.light->GetPosition(at);
             at[1] += 2.0f;
             s.made.light->SetPosition(at);
             s.made.light->Update();
             return -1;
         },
         {}, false, true},
        // An object's own settings besides its placement, changed inside the frame: the pieces
        // already queued draw as they were queued.
        {"IBillboard::SetColor", "the first billboard coloured black", kBoard,
         [](T&, Scene& s) {
             s.made.boards.front()->SetColor(0xff000000u);
             return -1;
         }},
        {"IBillboard::SetSize", "the first billboard made four times as large", kBoard,
         [](T&, Scene& s) {
             float size[2] = {};
             s.made.boards.front()->GetSize(size);
             s.made.boards.front()->SetSize(size[0] * 4.0f, size[1] * 4.0f);
             return -1;
         }},
        {"IParticleVB::Unlock", "the first particle run's buffer written anew, a metre higher",
         kRun,
         [](T&, Scene& s) {
             ZelI::IParticleVB* vb = s.made.runs.front().vb;
             const float* at = s.c.runs.front().at;
             auto* v = static_cast<float*>(vb->Lock(16));
             if (!v)
                 return 0;
             // Black particles of the same corners, a metre higher.
             static constexpr float kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
             for (int p = 0; p < 4; ++p)
                 for (const auto& corner : kCorner) {
                     const float vertex[9] = {at[0] + float(p) + 0.4f * corner[0],
                                              at[1] + 1.0f + 0.4f * corner[1],
                                              at[2],
                                              0, 0, 0, 1,
                                              0.5f + 0.5f * corner[0],
                                              0.5f - 0.5f * corner[1]};
                     v = std::copy_n(vertex, 9, v);
                 }
             vb->Unlock(16);
             return -1;
         }},
        {"IParticleVB::Unlock", "the first particle run's buffer cut to its first particle", kRun,
         [](T&, Scene& s) {
             ZelI::IParticleVB* vb = s.made.runs.front().vb;
             if (!vb->Lock(4))
                 return 0;
             vb->Unlock(4);
             return -1;
         }},
        {"IParticleVB::BuildVertexStream", "the first particle run's buffer built anew, larger",
         kRun,
         [](T&, Scene& s) { return s.made.runs.front().vb->BuildVertexStream(64) ? 1 : 0; }},
        {"IMoveObject::SetMaterial", "the first decal's material swapped",
         [](const OracleCase& c) {
             bool decal = c.level && c.levelDecal;
             for (const OracleObject& o : c.objects) decal |= o.decal;
             return decal;
         },
         [](T& t, Scene& s) {
             s.made.decals.front()->SetMaterial(t.Other());
             return -1;
         }},
        {"IRender::SetShadowVector4", "the shadows' colour set to a strong red",
         [](const OracleCase& c) { return c.shadows != 0; },
         [](T& t, Scene& s) {
             const float red[4] = {0.0f, 1.0f, 1.0f, 1.0f};
             t.Host().SetShadowVector4(red);
             // The colour the shadows are made with, put back with the scene.
             s.afterFrame = [&host = t.Host()] {
                 const float made[4] = {0.2f, 0.2f, 0.2f, 0.2f};
                 host.SetShadowVector4(made);
             };
             return -1;
         }},
        {"IModel::SetDiffuseColor", "the first model given a red diffuse colour", kModel,
         [](T&, Scene& s) {
             s.made.models.front()->SetDiffuseColor(0xffff0000u);
             return -1;
         }},
        {"IMoveObject::SetHighlight", "the first model highlighted green", kModel,
         [](T&, Scene& s) {
             const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
             s.made.models.front()->SetHighlight(green, true);
             return -1;
         }},
        {"IMoveObject::SetShiftColor", "the first model's colour shifted to blue", kModel,
         [](T&, Scene& s) {
             s.made.models.front()->SetShiftColor(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
             return -1;
         }},
        // What the shadow pass and the actor's cloth read, changed inside the frame: the frame
        // draws as queued, its shadows too. The pipes pushed after the call show the change, so
        // the frame keeps its first pipe alone.
        {"IModel::Hide", "the actor hidden", kActor,
         [](T&, Scene& s) {
             if (s.made.actor)
                 s.made.actor->Hide();
             return -1;
         },
         {}, false, true},
        {"IMoveObject::SetScale", "the actor made half as large", kActor,
         [](T&, Scene& s) {
             const float half[3] = {0.5f, 0.5f, 0.5f};
             if (s.made.actor)
                 s.made.actor->SetScale(half);
             return -1;
         },
         {}, false, true},
        {"IActor::SetPartsFlag", "the actor's parts flag cleared: no sorting, no simulated cloth",
         kActor,
         [](T&, Scene& s) {
             if (s.made.actor)
                 s.made.actor->SetPartsFlag(0);
             return -1;
         },
         {}, false, true},
        {"IRender::SetClothEnabled", "cloth switched off while the actor wears its skirt", kActor,
         [](T& t, Scene& s) {
             ZelI::IRender& host = t.Host();
             const bool was = host.IsClothEnabled();
             host.SetClothEnabled(false);
             s.afterFrame = [&host, was] { host.SetClothEnabled(was); };
             return -1;
         },
         {}, false, true},
        {"IRender::SetPhysicsEnabled", "physics switched off while the actor wears its skirt",
         kActor,
         [](T& t, Scene& s) {
             ZelI::IRender& host = t.Host();
             const int was = host.IsPhysicsEnabled() ? 1 : 0;
             host.SetPhysicsEnabled(0);
             s.afterFrame = [&host, was] { host.SetPhysicsEnabled(was); };
             return -1;
         },
         {}, false, true},
        {"IRender::SetShadowVector3", "the shadows turned to fall along x",
         [](const OracleCase& c) { return c.shadows != 0; },
         [](T& t, Scene& s) {
             const float along[3] = {1.0f, -1.0f, 0.0f};
             t.Host().SetShadowVector3(along);
             // The direction the shadows are made with, put back with the scene.
             s.afterFrame = [&host = t.Host()] {
                 const float made[3] = {0.0f, -1.0f, -1.0f};
                 host.SetShadowVector3(made);
             };
             return -1;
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

// Whether the call takes a part off the actor (taken off, its slot given a file that does not
// load, or the actor made a copy of another, whose parts replace its own), or puts a picture of
// the host's on its body: the pipes pushed after it draw the actor otherwise, rightly.
bool PartLeaves(const Call& c) {
    const std::string what = c.what;
    return what.find("taken off") != std::string::npos ||
           what.find("does not load") != std::string::npos ||
           what.find("made a copy") != std::string::npos ||
           what.find("picture") != std::string::npos;
}

// The call made between processing the last pipe (for a release, the first) and drawing it, or
// where its row says: the frame draws what it queued, as the frame before it did; a refusal is
// logged; the frames after it go on.
void FrameCallTest::ExpectFrameAsQueued(std::size_t row) {
#if ZEL_FRAME_CALL_DEATH_NOTE
    __sanitizer_set_death_callback(&SayRunningCase);
#endif
    const Call c = Calls().at(row);
    const std::vector<std::uint32_t> seeds =
        ApplyingSeeds(3, [&c](std::uint32_t seed) { return c.needs(RandomCase(seed)); });
    ASSERT_FALSE(seeds.empty()) << "no seed makes a scene the call reaches: " << c.what;
    for (const std::uint32_t seed : seeds) {
        OracleCase oracle = RandomCase(seed);
        if (shadows_ && oracle.shadows == 0)
            oracle.shadows = seed % 2 == 0 ? 1 : 3;
        // The pipes after the first are pushed after the call: they draw the actor without the
        // part it took off, rightly. The shadows are drawn in the first pipe, so the frame keeps
        // that one only; so does a call that moves what it leaves in the scene.
        if ((shadows_ && PartLeaves(c)) || c.firstPipeOnly) {
            oracle.lamps.clear();
            oracle.plainPipeToo = false;
        }
        const std::string account =
            oracle.Describe() + "  call " + c.operation + ": " + c.what;
        runningCase = account;
        Scene scene = Make(oracle);
        ExpectWorld(scene);
        Frame(scene, {});
        Scene without = scene;
        if (c.gone)
            c.gone(without);
        const ULONGLONG expected = Frame(without, {});
        const std::vector<std::uint32_t> pixels = ViewPixels(oracle.view);
        const std::size_t logged = Log().size();
        int answer = -1;
        const When when = afterPipes_     ? When::kAfterPipes
                          : c.beforePipes ? When::kBeforePipes
                          : c.gone || shadows_ ? When::kFirstPipe
                                               : When::kLastPipe;
        const ULONGLONG drawn = Frame(scene, [&] { answer = c.call(*this, scene); }, when);
        if (scene.afterFrame)
            std::exchange(scene.afterFrame, {})();
        EXPECT_EQ(drawn, expected) << account;
        EXPECT_EQ(FrameDifferences(ViewPixels(oracle.view), pixels), 0) << account;
        if (answer == 0) {
            EXPECT_GT(Log().size(), logged) << account << "\n  refused without a logged line";
        }
        Frame(scene, {});
        Release(scene);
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

// Whether the row plays the actor on, which in the demo host's world also skins and simulates
// its skirt (below).
bool PlaysOn(const Call& c) {
    return std::string(c.operation) == "IMoveObject::UpdateFrame";
}

void FrameCallTest::ExpectPlayingOnAsQueued() {
    const std::vector<Call> calls = Calls();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (PlaysOn(calls[i]))
            ExpectFrameAsQueued(i);
}

// The rows that reach the actor, but for those that play it on.
std::vector<std::size_t> PhysicsRows() {
    std::vector<std::size_t> rows;
    const std::vector<Call> calls = Calls();
    for (std::size_t i : ActorRows())
        if (!PlaysOn(calls[i]))
            rows.push_back(i);
    return rows;
}

// The actor played on between processing its pipe and drawing it, in the demo host's world, where
// part 5 wears its cloth skirt: the update skins the skirt's vertices and writes them into its
// mesh at once, but the frame draws the skirt in the shape filed with its piece, as its skinned
// pieces draw the pose filed with them; the new pose shows from the next frame.
TEST_F(FrameCallPhysicsTest, ThePlayedOnActorsSkirtShowsFromTheNextFrame) {
    ExpectPlayingOnAsQueued();
}

// The actor played on in the first pipe of frames that draw shadows, in the demo host's world,
// where its skirt is skinned and simulated: the skirt and its shadow are drawn as queued, and the
// next frame shows the new shape.
class FrameCallPhysicsShadowsTest : public FrameCallPhysicsTest {
protected:
    FrameCallPhysicsShadowsTest() { shadows_ = true; }
};

TEST_F(FrameCallPhysicsShadowsTest, ThePlayedOnActorsSkirtCastsTheQueuedShape) {
    ExpectPlayingOnAsQueued();
}

// The calls made once the pipes are drawn, while the frame still holds the blended pieces they
// left for the transparent pipeline.
class FrameCallAfterPipesTest : public FrameCallTest {
protected:
    FrameCallAfterPipesTest() { afterPipes_ = true; }
};

TEST_P(FrameCallAfterPipesTest, LeavesTheBlendedPiecesAsQueued) {
    ExpectFrameAsQueued(GetParam());
}

// The rows that reach the actor whose part leaves it (taken off, or its slot given a file that
// does not load) when partsLeave, else the others.
std::vector<std::size_t> ShadowRows(bool partsLeave) {
    std::vector<std::size_t> rows;
    const std::vector<Call> calls = Calls();
    for (std::size_t i : ActorRows())
        if (PartLeaves(calls[i]) == partsLeave)
            rows.push_back(i);
    return rows;
}

// The calls made in the first pipe of frames that draw shadows, before the shadow pass gathers
// its casters from the pipe.
class FrameCallShadowsTest : public FrameCallTest {
protected:
    FrameCallShadowsTest() { shadows_ = true; }
};

TEST_P(FrameCallShadowsTest, LeavesTheFrameAndItsShadowsAsQueued) {
    ExpectFrameAsQueued(GetParam());
}

// A part put on inside the frame, in a slot the actor left empty when the pipe was processed,
// casts no shadow in that frame, which does not draw the part: neither into the shadow map nor as
// the blob of an actor that wore nothing (the host-sequence fuzzer's case).
TEST_F(FrameCallShadowsTest, APartPutOnInsideTheFrameCastsNoShadowThere) {
    const struct {
        int quality;
        int slotsEmptied;  // slots 4, 0, 1, ... taken off before the frames
    } rows[] = {{1, 1}, {2, 1}, {3, 9}};
    for (const auto& row : rows) {
        const int quality = row.quality;
        OracleCase c;
        c.seed = std::uint32_t(quality);
        c.actor = true;
        c.shadows = quality;
        const float eye[3] = {0.0f, 4.0f, 9.0f}, at[3] = {0.0f, 0.5f, 0.0f};
        c.SeenFrom(eye, at);
        Scene scene = Make(c);
        ASSERT_NE(scene.made.actor, nullptr);
        static constexpr std::uint32_t kSlots[9] = {4, 0, 1, 2, 3, 5, 6, 7, 8};
        for (int n = 0; n < row.slotsEmptied; ++n) scene.made.actor->RemoveBodyPart(kSlots[n]);
        Frame(scene, {});
        const ULONGLONG queued = Frame(scene, {});
        const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
        const ULONGLONG drawn = Frame(
            scene, [&] { EXPECT_TRUE(scene.made.actor->SetBodyPart(4, "part4.bp3")); },
            When::kFirstPipe);
        EXPECT_EQ(drawn, queued) << "shadow quality " << quality;
        EXPECT_EQ(FrameDifferences(ViewPixels(c.view), pixels), 0) << "shadow quality " << quality;
        Release(scene);
    }
}

// The walking actor, made large, played on inside the frame before the shadow pass gathers its
// casters from the pipe: its pieces cast the pose the pipe filed with them, into a map fitted
// round the world box the pipe took with them, not round the box of the new pose.
TEST_F(FrameCallShadowsTest, AnActorPlayedOnInsideTheFrameCastsTheQueuedPose) {
    OracleCase c;
    c.seed = 1;
    c.actor = true;
    c.actorWalks = true;
    c.actorScale = 4.0f;
    c.shadows = 1;
    c.ground = true;
    const float eye[3] = {0.0f, 4.0f, 9.0f}, at[3] = {0.0f, 0.5f, 0.0f};
    c.SeenFrom(eye, at);
    Scene scene = Make(c);
    ASSERT_NE(scene.made.actor, nullptr);
    Frame(scene, {});
    const ULONGLONG queued = Frame(scene, {});
    const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
    const ULONGLONG drawn =
        Frame(scene, [&] { scene.made.actor->UpdateFrame(0.5f); }, When::kFirstPipe);
    EXPECT_EQ(drawn, queued);
    EXPECT_EQ(FrameDifferences(ViewPixels(c.view), pixels), 0);
    Release(scene);
}

// A call on a casting model or on the host's ground that takes its shadow made between processing
// the pipe and the shadow pass, in the shadow map and as blobs: the frame and its shadows are
// drawn as queued, and the next frame shows the change.
TEST_F(FrameCallShadowsTest, ACallOnACasterOrItsGroundInsideTheFrameLeavesTheShadowsAsQueued) {
    const auto moveBy = [](ZelI::IModel* model, float dx, float dy) {
        float at[3] = {};
        model->GetPosition(at);
        at[0] += dx;
        at[1] += dy;
        model->SetPosition(at);
    };
    // made.models: the casting cube, then the ground.
    const struct {
        const char* what;
        std::function<void(Scene&)> call;
    } rows[] = {
        {"the cube moved a metre along x",
         [&](Scene& s) { moveBy(s.made.models.front(), 1.0f, 0.0f); }},
        {"the cube raised a metre", [&](Scene& s) { moveBy(s.made.models.front(), 0.0f, 1.0f); }},
        {"the cube made twice as large",
         [](Scene& s) {
             const float twice[3] = {2.0f, 2.0f, 2.0f};
             s.made.models.front()->SetScale(twice);
         }},
        {"the cube hidden", [](Scene& s) { s.made.models.front()->Hide(); }},
        {"the cube given another material",
         [this](Scene& s) { s.made.models.front()->SetMaterial(Other()); }},
        {"the ground lowered half a metre",
         [&](Scene& s) { moveBy(s.made.models.back(), 0.0f, -0.5f); }},
        {"the ground hidden", [](Scene& s) { s.made.models.back()->Hide(); }},
    };
    for (const int quality : {1, 3})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", shadow quality " + std::to_string(quality));
            OracleCase c;
            c.seed = 1;
            OracleObject cube;
            cube.lit = true;
            cube.at[1] = 1.5f;
            c.objects.push_back(cube);
            c.ground = true;
            c.shadows = quality;
            const float eye[3] = {0.0f, 5.0f, 7.0f}, at[3] = {0.0f, 0.5f, 0.0f};
            c.SeenFrom(eye, at);
            Scene scene = Make(c);
            ASSERT_EQ(scene.made.models.size(), 2u);
            Frame(scene, {});
            const ULONGLONG queued = Frame(scene, {});
            const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
            const ULONGLONG drawn =
                Frame(scene, [&] { row.call(scene); }, When::kFirstPipe);
            EXPECT_EQ(drawn, queued);
            EXPECT_EQ(FrameDifferences(ViewPixels(c.view), pixels), 0) << "the frame of the call";
            Frame(scene, {});
            EXPECT_GT(FrameDifferences(ViewPixels(c.view), pixels), 0) << "the next frame";
            Release(scene);
        }
}

// The textures the texture manager lists under a name.
class ListedTextures : public ZelI::IResVisitor {
public:
    static int Named(const std::string& name) {
        ListedTextures visitor(name);
        std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
        factory->GetGlobalEnvironment()->GetTextureManager()->Enumerate(&visitor);
        return visitor.count_;
    }
    void VisitActive(const char* name, std::int32_t) override {
        count_ += name && name_ == name ? 1 : 0;
    }
    void VisitGarbage(const char*, std::int32_t) override {}

private:
    explicit ListedTextures(std::string name) : name_(std::move(name)) {}
    std::string name_;
    int count_ = 0;
};

// Pictures the host lays on the actor's body frame after frame, between processing a pipe and
// drawing it or once the pipes are drawn, leave as many body textures listed as pictures laid on
// between frames: each texture a picture replaces goes once the frame lets go of the passes that
// drew it.
TEST_F(FrameCallTest, PicturesLaidOnInsideFramesLeaveNoBodyTextureBehind) {
    OracleCase c;
    c.seed = 1;
    c.actor = true;
    const float eye[3] = {0.0f, 4.0f, 9.0f}, at[3] = {0.0f, 0.5f, 0.0f};
    c.SeenFrom(eye, at);
    const struct {
        const char* where;
        bool inside;
        When when;
    } rows[] = {
        {"between frames", false, When::kLastPipe},
        {"between processing the pipe and drawing it", true, When::kLastPipe},
        {"once the pipes are drawn", true, When::kAfterPipes},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        Scene scene = Make(c);
        ASSERT_NE(scene.made.actor, nullptr);
        const auto lay = [&] { EXPECT_TRUE(scene.made.actor->ApplyCustomTexture(&HostPicture())); };
        lay();
        Frame(scene, {});
        const int listed = ListedTextures::Named("actortexture");
        EXPECT_GT(listed, 0) << "the actor draws no body texture";
        for (int n = 0; n < 3; ++n) {
            if (!row.inside)
                lay();
            Frame(scene, row.inside ? std::function<void()>(lay) : std::function<void()>{},
                  row.when);
        }
        Frame(scene, {});
        EXPECT_EQ(ListedTextures::Named("actortexture"), listed);
        Release(scene);
    }
}

// A view the host sets between processing the last pipe and drawing it (for an overlay it draws
// next) leaves the pieces the pipes queued as queued: the last pipe, processed (culled and filed)
// by the view it was pushed with, draws its pieces, its light's pass and the blended pieces by
// that view. The view set is the host's last word all the same: the next frame is drawn by it, as
// when it is set between frames.
TEST_F(FrameCallTest, AViewSetBeforeThePipesAreDrawnLeavesThemAsQueued) {
    ExpectViewSetLeavesThePipesAsQueued();
}

// A pipe the host draws from another view after its own (a view of the scene into a target of
// its own, the main camera's view handed back after) leaves the blended pieces the first pipe
// queued to be drawn by the view that pipe was processed with, as its solid pieces were.
TEST_F(FrameCallTest, ABlendedPieceIsDrawnByTheViewOfThePipeThatQueuedIt) {
    OracleCase c;
    c.seed = 1;
    for (const float x : {-1.2f, 1.2f}) {
        OracleObject glass;
        glass.glass = true;
        glass.at[0] = x;
        c.objects.push_back(glass);
    }
    OracleObject solid;
    solid.at[2] = -3.0f;
    c.objects.push_back(solid);
    const float eye[3] = {0.0f, 2.0f, 8.0f};
    c.SeenFrom(eye);
    // The other pipe's view looks away from the scene, along +Z from behind the eye.
    const float away[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 20, 0, 0, 0, 1};
    const struct {
        const char* what;
        std::function<void()> otherView;
    } rows[] = {
        {"the other view set with SetViewMatrix", [&] { Render()->SetViewMatrix(away); }},
        {"the other view placed with LookAt",
         [&] {
             const float from[3] = {0.0f, 0.0f, 20.0f}, to[3] = {0.0f, 0.0f, 40.0f},
                         up[3] = {0.0f, 1.0f, 0.0f};
             Render()->LookAt(from, to, up);
             Render()->UpdateCameras();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Scene scene = Make(c);
        Frame(scene, {});
        const ULONGLONG queued = Frame(scene, {});
        const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
        const ULONGLONG drawn = Frame(
            scene,
            [&] {
                row.otherView();
                Render()->PushNewPipe(0, 0, 0, 0, 0);
                Render()->ProcessCurrentPipe();
                Render()->RenderPushedPipes();
                Render()->CleanPushedObjsAndSubModels();
                // The main camera's view back for the window.
                ApplyView(c.view);
            },
            When::kAfterPipes);
        EXPECT_EQ(drawn, queued);
        EXPECT_EQ(FrameDifferences(ViewPixels(c.view), pixels), 0);
        Release(scene);
    }
}

// The same with shadows, the view set in the first pipe: its shadow pass falls as queued too.
TEST_F(FrameCallShadowsTest, AViewSetBeforeThePipesAreDrawnLeavesThemAsQueued) {
    ExpectViewSetLeavesThePipesAsQueued();
}

void FrameCallTest::ExpectViewSetLeavesThePipesAsQueued() {
    struct Row {
        const char* what;
        std::function<void(const OracleView&)> call;
        std::function<void()> after = {};
    };
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const auto aside = [](const OracleView& v, float* eye) {
        for (int i = 0; i < 3; ++i) eye[i] = v.eye[i] + (i == 0 ? 4.0f : 1.0f);
    };
    const std::vector<Row> rows = {
        {"SetViewMatrix", [&](const OracleView&) { Render()->SetViewMatrix(identity); }},
        {"SetProjectionMatrix",
         [&](const OracleView&) {
             float projection[16];
             Render()->GetProjectionMatrix(projection);
             projection[0] *= 2.0f;
             projection[5] *= 2.0f;
             Render()->SetProjectionMatrix(projection);
         }},
        {"LookAt and UpdateCameras",
         [&](const OracleView& v) {
             float eye[3];
             aside(v, eye);
             Render()->LookAt(eye, v.at, up);
             Render()->UpdateCameras();
         }},
        {"LookAt alone",
         [&](const OracleView& v) {
             float eye[3];
             aside(v, eye);
             Render()->LookAt(eye, v.at, up);
         }},
        {"SetCameraFov and UpdateCameras",
         [&](const OracleView&) {
             Render()->SetCameraFov(25.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
             Render()->UpdateCameras();
         },
         [&] { Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f); }},
        {"PushViewMatrix and SetViewMatrix",
         [&](const OracleView&) {
             Render()->PushViewMatrix();
             Render()->SetViewMatrix(identity);
         },
         [&] { Render()->PopViewMatrix(); }},
        {"SetViewIdentityAt and SetViewTransform",
         [&](const OracleView&) {
             const float axis[3] = {0.0f, 1.0f, 0.0f};
             Render()->SetViewIdentityAt(2.0f, -1.0f, 3.0f);
             Render()->SetViewTransform(20.0f, axis);
         }},
    };
    const std::vector<std::uint32_t> seeds =
        ApplyingSeeds(3, [](std::uint32_t seed) { return RandomCase(seed).light != 0; });
    const When when = shadows_ ? When::kFirstPipe : When::kLastPipe;
    for (const Row& row : rows)
        for (const std::uint32_t seed : seeds) {
            OracleCase oracle = RandomCase(seed);
            if (shadows_) {
                if (oracle.shadows == 0)
                    oracle.shadows = seed % 2 == 0 ? 1 : 3;
                // The pipes opened after the call draw by the view set, rightly: the frame
                // keeps the plain pipe alone, whose shadows are drawn.
                oracle.lamps.clear();
                oracle.light = 0;
            }
            const std::string account = std::string(row.what) + ", " + oracle.Describe();
            Scene scene = Make(oracle);
            Frame(scene, {});
            const ULONGLONG queued = Frame(scene, {});
            const std::vector<std::uint32_t> pixels = ViewPixels(oracle.view);
            const ULONGLONG drawn = Frame(scene, [&] { row.call(oracle.view); }, when);
            EXPECT_EQ(drawn, queued) << account;
            EXPECT_EQ(FrameDifferences(ViewPixels(oracle.view), pixels), 0) << account;
            Frame(scene, {});
            const std::vector<std::uint32_t> next = ViewPixels(oracle.view);
            if (row.after)
                row.after();
            // The same view set between frames, from where the frame above began.
            ApplyView(oracle.view);
            row.call(oracle.view);
            Frame(scene, {});
            EXPECT_EQ(FrameDifferences(ViewPixels(oracle.view), next), 0) << account;
            EXPECT_GT(FrameDifferences(next, pixels), 0) << account;
            if (row.after)
                row.after();
            Release(scene);
        }
    // The main camera, the host's own, released there: the pipes still draw by the view they
    // were processed with, and the next frame goes on without it.
    for (const std::uint32_t seed : seeds) {
        OracleCase oracle = RandomCase(seed);
        oracle.earlier.ownCamera = oracle.view.ownCamera = true;
        if (shadows_) {
            if (oracle.shadows == 0)
                oracle.shadows = seed % 2 == 0 ? 1 : 3;
            oracle.lamps.clear();
            oracle.light = 0;
        }
        const std::string account = "the main camera released, " + oracle.Describe();
        Scene scene = Make(oracle);
        Frame(scene, {});
        const ULONGLONG queued = Frame(scene, {});
        const std::vector<std::uint32_t> pixels = ViewPixels(oracle.view);
        const ULONGLONG drawn = Frame(scene, [&] { ReleaseOwnCamera(); }, when);
        EXPECT_EQ(drawn, queued) << account;
        EXPECT_EQ(FrameDifferences(ViewPixels(oracle.view), pixels), 0) << account;
        Frame(scene, {});
        Release(scene);
    }
}

// In a frame of two views (the host turns its own camera between the pipes), the main camera
// released, replaced by another looking elsewhere, or moved, or a view set, between processing a
// pipe and drawing it, leaves the frame as queued: each pipe's pieces, solid and blended, draw by
// the view the pipe was processed with. The next frame, from the views placed again, is the same.
TEST_F(FrameCallTest, ACallInsideAFrameOfTwoViewsLeavesItAsQueued) {
    struct Row {
        const char* what;
        std::function<void()> call;
        std::function<void()> after = {};
    };
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float up[3] = {0.0f, 1.0f, 0.0f}, elsewhere[3] = {-9, 4, -7}, origin[3] = {};
    ZelI::ICamera* other = nullptr;
    const std::vector<Row> rows = {
        {"the main camera released",
         [&] {
             ZelI::ICamera* camera = Render()->GetMainCamera();
             ASSERT_EQ(camera, ownCamera_);
             camera->Release();
             ownCamera_ = nullptr;
         }},
        {"the main camera replaced by another looking elsewhere",
         [&] {
             other = Render()->CreateCamera();
             ASSERT_NE(other, nullptr);
             Render()->SetMainCamera(other);
             Render()->SetCameraFov(30.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
             Render()->LookAt(elsewhere, origin, up);
             Render()->UpdateCameras();
         },
         [&] {
             if (other)
                 other->Release();
             other = nullptr;
         }},
        {"the main camera moved through its own interface",
         [&] {
             ZelI::ICamera* camera = Render()->GetMainCamera();
             camera->LookAt(elsewhere, origin, up);
             camera->Update();
         }},
        {"a view of the host's set", [&] { Render()->SetViewMatrix(identity); }},
    };
    for (const bool lamp : {false, true}) {
        TwoViews t = MakeTwoViews(lamp);
        ASSERT_TRUE(t.Made());
        t.first.ownCamera = t.second.ownCamera = true;
        const int pipes = lamp ? 3 : 2;
        const auto frame = [&](const std::function<void(int)>& processed) {
            return TwoViewsFrame(t, [&] { ApplyView(t.second); }, {}, processed);
        };
        TwoViewsFrame(t, [&] { ApplyView(t.second); });
        const std::vector<std::uint32_t> queued = frame({});
        for (const Row& row : rows)
            // After the last pipe of each view: a pipe opened after the call is processed by
            // the view the call leaves.
            for (int inPipe : {pipes - 2, pipes - 1}) {
                SCOPED_TRACE(std::string(row.what) + " after processing pipe " +
                             std::to_string(inPipe) + (lamp ? ", a lamp's pipe second" : ""));
                const std::vector<std::uint32_t> drawn = frame([&](int p) {
                    if (p == inPipe)
                        row.call();
                });
                EXPECT_EQ(FrameDifferences(drawn, queued), 0) << "the frame of the call";
                if (row.after)
                    row.after();
                EXPECT_EQ(FrameDifferences(frame({}), queued), 0) << "the next frame";
            }
        OracleSceneTest::Release(t);
    }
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

// A colour the host gives a model between processing its pipe and drawing it shows from the
// next frame, as a move does: the frame draws the model in the colours it was queued with.
TEST_F(FrameCallTest, AColourGivenInsideTheFrameShowsFromTheNextFrame) {
    const struct {
        const char* what;
        std::function<void(ZelI::IModel&)> call;
    } rows[] = {
        {"SetDiffuseColor(red)", [](ZelI::IModel& m) { m.SetDiffuseColor(0xffff0000u); }},
        {"SetHighlight(green)",
         [](ZelI::IModel& m) {
             const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
             m.SetHighlight(green, true);
         }},
        {"SetShiftColor(blue)",
         [](ZelI::IModel& m) { m.SetShiftColor(0.0f, 0.0f, 1.0f, 1.0f, 1.0f); }},
    };
    for (const auto& row : rows) {
        OracleCase c;
        c.seed = 1;
        c.objects.push_back(OracleObject{});
        const float eye[3] = {0.0f, 1.0f, 6.0f};
        c.SeenFrom(eye);
        Scene scene = Make(c);
        ASSERT_EQ(scene.made.models.size(), 1u) << row.what;
        Frame(scene, {});
        const std::vector<std::uint32_t> queued = ViewPixels(c.view);
        Frame(scene, [&] { row.call(*scene.made.models.front()); });
        EXPECT_EQ(FrameDifferences(ViewPixels(c.view), queued), 0)
            << row.what << " inside the frame changed it";
        Frame(scene, {});
        EXPECT_GT(FrameDifferences(ViewPixels(c.view), queued), 0)
            << row.what << " shows in no frame after it";
        Release(scene);
    }
}

// The shadows' colour the host sets between processing a pipe and the shadow pass that follows
// it shows from the next frame: the pass casts the pipe's blobs in the colour it was processed
// with.
TEST_F(FrameCallTest, AShadowColourSetBeforeThePassShowsFromTheNextFrame) {
    OracleCase c;
    c.seed = 1;
    c.shadows = 3;
    c.ground = true;
    c.skinned = true;
    c.skinnedTime = 0.4f;
    const float eye[3] = {0.0f, 4.0f, 7.0f};
    c.SeenFrom(eye);
    Scene scene = Make(c);
    ASSERT_NE(scene.made.skinned, nullptr);
    Frame(scene, {});
    const std::vector<std::uint32_t> queued = ViewPixels(c.view);
    Frame(scene,
          [&] {
              const float red[4] = {0.0f, 1.0f, 1.0f, 1.0f};
              Host().SetShadowVector4(red);
          },
          When::kFirstPipe);
    EXPECT_EQ(FrameDifferences(ViewPixels(c.view), queued), 0)
        << "the colour set before the pass changed the frame";
    Frame(scene, {});
    EXPECT_GT(FrameDifferences(ViewPixels(c.view), queued), 0)
        << "the colour shows in no frame after it";
    const float made[4] = {0.2f, 0.2f, 0.2f, 0.2f};
    Host().SetShadowVector4(made);
    Release(scene);
}

INSTANTIATE_TEST_SUITE_P(Calls, FrameCallTest, ::testing::Range<std::size_t>(0, Calls().size()),
                         CallName);
INSTANTIATE_TEST_SUITE_P(ActorCalls, FrameCallPhysicsTest, ::testing::ValuesIn(PhysicsRows()),
                         CallName);
INSTANTIATE_TEST_SUITE_P(ShadowCalls, FrameCallShadowsTest,
                         ::testing::ValuesIn(ShadowRows(false)), CallName);
// A part taken off (or lost to a file that does not load) between processing the pipe and drawing
// it still draws in the frame, and casts its shadow there as queued: the map and the blob.
INSTANTIATE_TEST_SUITE_P(ShadowPartCalls, FrameCallShadowsTest,
                         ::testing::ValuesIn(ShadowRows(true)), CallName);
INSTANTIATE_TEST_SUITE_P(KeepingCalls, FrameCallAfterPipesTest,
                         ::testing::ValuesIn(KeepingRows()), CallName);

}  // namespace

}  // namespace ZelTest
