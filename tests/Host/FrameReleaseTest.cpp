// A host releases what it drew, or changes what an actor wears, at any point of its frame: between
// the pushes and the draws, between the opaque and the transparent draws, between the picks.
// Nothing the frame refers to is freed under it, a released object is drawn no more from its
// release on, and what comes after (the next frame, the next pick) sees only what the host has.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/ILight.h"
#include "Interface/IShader.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "Entity/Scene/ParticleVB.h"
#include "tests/Host/FramePickFixture.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

using ZelFixtures::TexturedMaterial;

constexpr const char* kChecker = "../resources/textures/checker.png";

// The window of 64 x 48 looks down -z from z = 6 onto the origin.
class FrameReleaseTest : public OpenWindowTest {
protected:
    FrameReleaseTest() {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        SetView();
    }

    // A cube model of one mesh whose material only the library beside it defines: nothing but
    // the model holds the material, so the model's release collects it with its passes.
    std::string SaveCube(const std::string& material, bool blended) {
        return SaveLibraryCube(
            "../resources/release_" + material, material,
            ZelFixtures::WriteMaterialLibrary({TexturedMaterial(material, kChecker, blended)}));
    }
    ZelI::IModel* MakeModel(const std::string& file) {
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        if (model)
            model->Update();
        return model;
    }
};

// ---- Lights ---------------------------------------------------------------------------------

// A blended model lit by a light pipe waits in the transparent group with that light while the
// host releases the light: the transparent draw still lights it by the light, and the next
// frames draw without it.
TEST_F(FrameReleaseTest, ALightReleasedBeforeTheTransparentDrawLightsWhatItQueued) {
    ZelI::IModel* glass = MakeModel(SaveCube("lit_glass", true));
    ASSERT_NE(glass, nullptr);
    for (int round = 0; round < 2; ++round) {
        ZelI::ILight* light = Render()->CreateLight(1);
        ASSERT_NE(light, nullptr);
        const float above[3] = {0.0f, 0.0f, 3.0f};
        light->SetPosition(above);
        light->SetRange(10.0f);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
        Render()->PushToPipe(glass);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        EXPECT_EQ(light->Release(), 0) << round;
        const ULONGLONG before = DrawCalls();
        Render()->RenderTransparentPipeline();
        EXPECT_GT(DrawCalls(), before) << round << ": the blended cube drawn by its light";
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
    // A plain pipe afterwards draws the model with no light at all.
    Render()->FrameBegin();
    Render()->Clear();
    Render()->PushNewPipe(0, 0, 0, 0, 0);
    Render()->PushToPipe(glass);
    Render()->ProcessCurrentPipe();
    Render()->RenderPushedPipes();
    Render()->CleanPushedObjsAndSubModels();
    const ULONGLONG before = DrawCalls();
    Render()->RenderTransparentPipeline();
    EXPECT_GT(DrawCalls(), before);
    Render()->ClearTransparentPipeline();
    Render()->FrameEnd();
    Render()->SwapBuffer();
    glass->Release();
}

// The host changes the light's ambient colour between processing its pipe and drawing it: the
// pipe's solid and blended pieces both draw with the colour the pipe's draw found, as in a frame
// where the light had that colour all along.
TEST_F(FrameReleaseTest, ALightsAmbientChangedBeforeThePipesDrawReachesItsBlendedPiecesToo) {
    ZelI::IModel* solid = MakeModel("../resources/models/lit_cube.dm3");
    ZelI::IModel* glass = MakeModel("../resources/models/glass_cube.dm3");
    ASSERT_TRUE(solid && glass);
    const float left[3] = {-1.5f, 0.0f, 0.0f}, right[3] = {1.5f, 0.0f, 0.0f};
    solid->SetPosition(left);
    glass->SetPosition(right);
    for (ZelI::IModel* model : {solid, glass}) model->Update();
    ZelI::ILight* light = Render()->CreateLight(1);
    ASSERT_NE(light, nullptr);
    const float above[3] = {0.0f, 0.0f, 3.0f};
    light->SetPosition(above);
    light->SetRange(10.0f);
    using Colour = std::array<float, 4>;
    const Colour dark = {0.1f, 0.1f, 0.1f, 1.0f}, bright = {0.9f, 0.6f, 0.3f, 1.0f};
    // A frame of one plain pipe lit by the light, whose ambient colour starts as `first`;
    // `later`, when given, is set once the pipe is processed.
    auto frame = [&](const Colour& first, const Colour* later) {
        light->SetAmbient(first.data());
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
        Render()->PushToPipe(solid);
        Render()->PushToPipe(glass);
        Render()->ProcessCurrentPipe();
        if (later)
            light->SetAmbient(later->data());
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return Window()->Frame();
    };
    const std::vector<DWORD> allDark = frame(dark, nullptr), allBright = frame(bright, nullptr);
    ASSERT_NE(allDark, allBright);
    struct Case {
        const char* what;
        const Colour* first;
        const Colour* later;
        const std::vector<DWORD>* expected;
    };
    const Case cases[] = {
        {"dark, then bright before the draw", &dark, &bright, &allBright},
        {"bright, then dark before the draw", &bright, &dark, &allDark},
    };
    for (const Case& c : cases) EXPECT_EQ(frame(*c.first, c.later), *c.expected) << c.what;
    // The next frame, unchanged, draws as one that had its colour all along.
    EXPECT_EQ(frame(dark, nullptr), allDark);
    light->Release();
    glass->Release();
    solid->Release();
}

// ---- Models and billboards ------------------------------------------------------------------

enum class ReleasePoint { AfterPush, BeforeOpaqueDraw, BeforeTransparentDraw, AfterClears };

// Released anywhere in its frame, an object is gone from the frame from that point on, and its
// pieces, passes and materials stay alive until the frame lets go of them.
TEST_F(FrameReleaseTest, AnObjectReleasedMidFrameStaysUntilTheFrameLetsGoOfIt) {
    const std::string solid = SaveCube("solid", false);
    const std::string glass = SaveCube("glass", true);
    std::ofstream("../resources/board.xml", std::ios::binary)
        << ZelFixtures::WriteMaterialLibrary({TexturedMaterial("board", kChecker, true)});
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/board.xml", 0));

    const auto board = [this]() -> ZelI::IMoveObject* {
        ZelI::IBillboard* b = Render()->CreateNamedBillBoard("board", 0);
        if (!b)
            return nullptr;
        b->SetMaterial(Render()->FindMaterial("board"));
        b->SetSize(2.0f, 2.0f);
        b->UpdateFrame(0.0f);
        return b;
    };
    const auto model = [this](const std::string& file) {
        return [this, file]() -> ZelI::IMoveObject* { return MakeModel(file); };
    };
    struct Case {
        const char* what;
        std::function<ZelI::IMoveObject*()> make;
        ReleasePoint at;
        std::string remade;  // a model of this file made right after the release
    };
    const Case cases[] = {
        {"billboard after its push", board, ReleasePoint::AfterPush, ""},
        {"billboard before the opaque draw", board, ReleasePoint::BeforeOpaqueDraw, ""},
        {"billboard before the transparent draw", board, ReleasePoint::BeforeTransparentDraw, ""},
        {"solid model after its push", model(solid), ReleasePoint::AfterPush, ""},
        {"solid model before the opaque draw", model(solid), ReleasePoint::BeforeOpaqueDraw, ""},
        {"solid model remade before the opaque draw", model(solid), ReleasePoint::BeforeOpaqueDraw,
         solid},
        {"blended model before the opaque draw", model(glass), ReleasePoint::BeforeOpaqueDraw, ""},
        {"blended model remade before the opaque draw", model(glass),
         ReleasePoint::BeforeOpaqueDraw, glass},
        {"blended model before the transparent draw", model(glass),
         ReleasePoint::BeforeTransparentDraw, ""},
        {"blended model remade before the transparent draw", model(glass),
         ReleasePoint::BeforeTransparentDraw, glass},
        {"blended model after the clears", model(glass), ReleasePoint::AfterClears, glass},
    };
    // One frame of the object (null: nothing pushed), released at the point; the draw calls the
    // frame took from that point on.
    const auto frame = [this](ZelI::IMoveObject* object, ReleasePoint at,
                              const std::string& remade) {
        ZelI::IModel* again = nullptr;
        ULONGLONG from = 0;
        const auto release = [&](ReleasePoint here) {
            if (here != at)
                return;
            from = DrawCalls();
            if (!object)
                return;
            object->Release();
            if (!remade.empty())
                again = Render()->CreateModel(remade.c_str(), 0);
        };
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        if (object)
            Render()->PushToPipe(object);
        release(ReleasePoint::AfterPush);
        Render()->ProcessCurrentPipe();
        release(ReleasePoint::BeforeOpaqueDraw);
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        release(ReleasePoint::BeforeTransparentDraw);
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        release(ReleasePoint::AfterClears);
        Render()->FrameEnd();
        Render()->SwapBuffer();
        if (again)
            again->Release();
        return DrawCalls() - from;
    };
    for (const Case& c : cases) {
        ZelI::IMoveObject* object = c.make();
        ASSERT_NE(object, nullptr) << c.what;
        const std::size_t entities = G()->GetSceneManager()->GetEntityCount();
        const ULONGLONG empty = frame(nullptr, c.at, "");
        EXPECT_EQ(frame(object, c.at, c.remade), empty)
            << c.what << ": nothing of it drawn after its release";
        // Gone from the scene's lists at once, whatever the frame still held.
        EXPECT_EQ(G()->GetSceneManager()->GetEntityCount(), entities - 1) << c.what;
        EXPECT_EQ(frame(nullptr, c.at, ""), empty) << c.what << ": the next frame draws nothing";
    }
}

// ---- Objects hung under one another ---------------------------------------------------------

// A model hung under another object, or an object hung under a model, both drawn, one of them
// released between frames or inside the frame, after its pipe was processed: the model kept
// answers at once as one that never was hung (no child, no parent, standing where its own
// placement puts it), and draws there in the next pipe.
TEST_F(FrameReleaseTest, AnObjectHungUnderAnotherIsLetGoAtTheOthersRelease) {
    const std::string solid = SaveCube("solid", false);
    // What the kept model answers: whether it has a child and a parent, its world matrix and box
    // after its update.
    const auto read = [](ZelI::IModel& kept) {
        std::vector<float> out;
        out.push_back(kept.GetChild(0) != nullptr);
        out.push_back(kept.GetParent() != nullptr);
        kept.Update();
        const float* world = kept.GetWorldMatrix();
        out.insert(out.end(), world, world + 16);
        float box[6] = {};
        kept.GetWorldBox(box);
        out.insert(out.end(), box, box + 6);
        return out;
    };
    // A pipe of the kept model alone, opened in the same frame.
    const auto keptPipe = [this](ZelI::IModel& kept) {
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(&kept);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
    };
    const auto pixels = [this] {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) out.push_back(Window()->Pixel(x, y));
        return out;
    };
    const auto model = [this, &solid]() -> ZelI::IMoveObject* { return MakeModel(solid); };
    const auto light = [this]() -> ZelI::IMoveObject* { return Render()->CreateLight(1); };
    const auto camera = [this]() -> ZelI::IMoveObject* { return Render()->CreateCamera(); };
    struct Case {
        const char* what;
        std::function<ZelI::IMoveObject*()> makeParent, makeChild;
        bool releaseParent;  // the parent goes and the child is kept, else the other way round
    };
    const Case cases[] = {
        {"a model's parent model released", model, model, true},
        {"a model's child model released", model, model, false},
        {"a model's parent light released", light, model, true},
        {"a model's child light released", model, light, false},
        {"a model's parent camera released", camera, model, true},
        {"a model's child camera released", model, camera, false},
    };
    // When the other object goes: it is never made (the kept model stands alone), released
    // before the frame, or released inside it.
    enum class Release { kNever, kBetweenFrames, kInsideTheFrame };
    struct Answered {
        std::vector<float> answers;
        std::vector<std::uint32_t> picture;
    };
    const auto run = [&](const Case& c, Release when) {
        const bool alone = when == Release::kNever;
        ZelI::IMoveObject* parent = alone && c.releaseParent ? nullptr : c.makeParent();
        ZelI::IMoveObject* child = alone && !c.releaseParent ? nullptr : c.makeChild();
        ZelI::IMoveObject* going = c.releaseParent ? parent : child;
        auto* kept = dynamic_cast<ZelI::IModel*>(c.releaseParent ? child : parent);
        EXPECT_NE(kept, nullptr);
        EXPECT_EQ(going != nullptr, !alone);
        Answered out;
        if (!kept || (going == nullptr) != alone)
            return out;
        const float at[3] = {1.5f, 0.0f, 0.0f}, below[3] = {0.0f, -1.0f, 0.0f};
        const float turn[4] = {0.0f, 0.0f, 0.38268343f, 0.92387953f};
        if (parent) {
            parent->SetPosition(at);
            parent->SetOrientation(turn);
            parent->Update();
        }
        if (child) {
            child->SetPosition(below);
            if (parent)
                child->AttachTo(parent);
            child->Update();
        }
        if (when == Release::kBetweenFrames)
            going->Release();
        if (alone || when == Release::kBetweenFrames)
            out.answers = read(*kept);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        if (when == Release::kInsideTheFrame) {
            Render()->PushToPipe(parent);
            Render()->PushToPipe(child);
        }
        Render()->ProcessCurrentPipe();
        if (when == Release::kInsideTheFrame) {
            going->Release();
            out.answers = read(*kept);
        }
        Render()->CleanPushedObjsAndSubModels();
        // What was drawn before is cleared away: only the kept model's own pipe shows.
        Render()->Clear();
        keptPipe(*kept);
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        out.picture = pixels();
        kept->Release();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answered alone = run(c, Release::kNever);
        for (const Release when : {Release::kBetweenFrames, Release::kInsideTheFrame}) {
            SCOPED_TRACE(when == Release::kBetweenFrames ? "between frames" : "inside the frame");
            const Answered released = run(c, when);
            EXPECT_EQ(released.answers, alone.answers);
            EXPECT_EQ(released.picture, alone.picture);
        }
    }
}

// ---- Particle buffers -----------------------------------------------------------------------

// A particle run queued from a buffer draws from it in the opaque draw: a release of the buffer
// before that draw leaves it to the frame, and the buffer goes back to its pool when the frame
// lets go.
TEST_F(FrameReleaseTest, AParticleBufferReleasedMidFrameFeedsTheRunQueuedFromIt) {
    std::ofstream("../resources/spark.xml", std::ios::binary)
        << ZelFixtures::WriteMaterialLibrary({TexturedMaterial("spark", kChecker, false)});
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/spark.xml", 0));
    ZelI::IMaterial* spark = Render()->FindMaterial("spark");
    ASSERT_NE(spark, nullptr);
    Zel::Factory<Zel::ParticleVB>* pool = G()->GetParticleFactory();
    const auto taken = [pool] {
        pool->GetLock().Enter();
        const std::int32_t count = pool->GetPool().GetInUseCount();
        pool->GetLock().Leave();
        return count;
    };
    const std::int32_t before = taken();
    ZelI::IParticleVB* vb = Render()->CreateParticleVB();
    ASSERT_NE(vb, nullptr);
    ASSERT_TRUE(vb->BuildVertexStream(4));
    ASSERT_NE(vb->Lock(16), nullptr);
    vb->Unlock(16);

    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    Render()->FrameBegin();
    Render()->Clear();
    Render()->PushNewPipe(0, 0, 0, 0, 0);
    Render()->SetParticleInstance(
        reinterpret_cast<std::intptr_t>(vb), reinterpret_cast<std::intptr_t>(lo),
        reinterpret_cast<std::intptr_t>(hi), 4, 0, reinterpret_cast<std::intptr_t>(spark));
    vb->Release();
    Render()->ProcessCurrentPipe();
    Render()->RenderPushedPipes();
    EXPECT_EQ(taken(), before + 1) << "held while the frame draws from it";
    Render()->CleanPushedObjsAndSubModels();
    EXPECT_EQ(taken(), before) << "back in its pool once the frame let go";
    Render()->RenderTransparentPipeline();
    Render()->ClearTransparentPipeline();
    Render()->FrameEnd();
    Render()->SwapBuffer();
}

// ---- Picks after an actor changed its parts --------------------------------------------------

class ActorPartPickTest : public FrameReleaseTest {
protected:
    void SetUp() override {
        FrameReleaseTest::SetUp();
        WriteActorRecipe();
        const float eye[3] = {0.0f, -1.6f, 0.9f}, at[3] = {0.0f, 0.0f, 0.9f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 50.0f);
        Render()->UpdateCameras();
    }
    // An actor wearing the part files given per slot (empty: nothing in that slot).
    ZelI::IActor* Dressed(const std::array<std::string, 9>& parts) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (!actor)
            return nullptr;
        for (int n = 0; n < 9; ++n) {
            if (!parts[n].empty()) {
                EXPECT_TRUE(actor->SetBodyPart(n, parts[n].c_str())) << n;
            }
        }
        actor->Show();
        actor->UpdateFrame(0.0f);
        DrawFrame(actor);
        return actor;
    }
    // A frame of the actor alone: picks test it as last drawn.
    void DrawFrame(ZelI::IActor* actor) {
        PipeFrame([this, actor] { Render()->PushToPipe(actor); });
    }
    static std::array<std::string, 9> AllParts() {
        std::array<std::string, 9> parts;
        for (int n = 0; n < 9; ++n) parts[n] = "part" + std::to_string(n) + ".bp3";
        return parts;
    }
    // The pixels whose ray picks a fresh actor dressed so.
    std::set<std::pair<int, int>> PickedAs(const std::array<std::string, 9>& parts) {
        ZelI::IActor* reference = Dressed(parts);
        EXPECT_NE(reference, nullptr);
        if (!reference)
            return {};
        std::set<std::pair<int, int>> pixels = PickedPixels(reference);
        reference->Release();
        return pixels;
    }
    // The pixels of the window whose ray picks the actor.
    std::set<std::pair<int, int>> PickedPixels(ZelI::IActor* actor) {
        return PickedPixelsOf(*Render(), actor);
    }
};

// The actor's pick tree is built on its first pick from the parts it wears then; once it wears
// others, a pick answers for those, exactly as an actor dressed that way from the start does.
TEST_F(ActorPartPickTest, APickAfterAPartChangeAnswersForThePartsWornNow) {
    struct Case {
        const char* what;
        std::function<void(ZelI::IActor&)> change;
        std::array<std::string, 9> wornAfter;
    };
    const std::set<std::pair<int, int>> all = PickedAs(AllParts());
    ASSERT_FALSE(all.empty()) << "the dressed actor is picked somewhere in the window";
    // A part some rays meet and no other part does, and another part's file to put in its place.
    std::array<std::string, 9> without = AllParts(), other = AllParts(), bare = {};
    std::int32_t seen = 0;
    for (; seen < 9; ++seen) {
        without = AllParts();
        without[seen].clear();
        if (PickedAs(without) != all)
            break;
    }
    ASSERT_LT(seen, 9) << "no part seen on its own";
    other[seen] = "part" + std::to_string((seen + 4) % 9) + ".bp3";
    const Case cases[] = {
        {"one part taken off", [&](ZelI::IActor& a) { a.RemoveBodyPart(seen); }, without},
        {"one part set from another file",
         [&](ZelI::IActor& a) { EXPECT_TRUE(a.SetBodyPart(seen, other[seen].c_str())); }, other},
        {"one part set from another file by a queued task",
         [&](ZelI::IActor& a) {
             const std::int32_t id = a.SetBodyPartEx(seen, other[seen].c_str(), 0);
             ASSERT_GT(id, 0);
             const auto task = static_cast<std::uint32_t>(id);
             Render()->RunTaskSync(task, 0);
             for (int round = 0; round < 1000; ++round) {
                 const int state = Render()->GetTaskState(task);
                 if (state == 0 || state == 9 || state > 10)
                     break;
                 Render()->WaitForIOTasks(0);
             }
         },
         other},
        {"every part taken off",
         [](ZelI::IActor& a) {
             for (std::int32_t slot = 0; slot < 9; ++slot) a.RemoveBodyPart(slot);
         },
         bare},
    };
    for (const Case& c : cases) {
        const std::set<std::pair<int, int>> expected = PickedAs(c.wornAfter);

        ZelI::IActor* actor = Dressed(AllParts());
        ASSERT_NE(actor, nullptr) << c.what;
        ASSERT_EQ(PickedPixels(actor), all) << c.what << ": before the change";
        c.change(*actor);
        actor->UpdateFrame(0.0f);
        DrawFrame(actor);
        const std::set<std::pair<int, int>> after = PickedPixels(actor);
        EXPECT_EQ(after, expected) << c.what;
        EXPECT_NE(after, all) << c.what << ": the rays only the old part met still pick";
        actor->Release();
    }
}

}  // namespace
}  // namespace ZelTest
