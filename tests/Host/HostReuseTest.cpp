// What a host still holds after the library let go of the object behind it: wrappers of objects
// that ReleaseAllEntities or a released owner took away, a widget box released while renderers
// list it, and the host's own frame while an actor snapshot is asked for. What the host holds
// reaches nothing, and nothing the host makes afterwards is reached through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/EnginePaths.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IWidget.h"
#include "Interface/IWidgetRender.h"
#include "Interface/ZelEngine.h"
#include "Pipeline/WidgetRenderImpl.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr int kWidth = 64, kHeight = 48;

using FactoryPtr = ProxyFactoryPtr;

// The window's camera looks at the cube standing at the origin, z up; the actor recipe is in the
// working directory.
class HostReuseTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
        const float eye[3] = {0.0f, -4.0f, 2.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.1f, 50.0f);
        Render()->UpdateCameras();
    }
    ZelI::IActor* MakeActor() {
        return Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    }
    std::vector<std::uint32_t> FramePixels() {
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    }
};

// The host's wrapper of an object the library took away answers unbound and stays the host's:
// the next object of its kind gets a wrapper of its own, the old wrapper's calls and its release
// reach nothing of it. The owner goes through ReleaseAllEntities or, for an actor's channel,
// through the actor's own release.
TEST_F(HostReuseTest, AWrapperWhoseObjectWentStaysTheHostsUntilItReleasesIt) {
    enum class Held { Model, Actor, Channel };
    struct Case {
        const char* name;
        Held held;
        bool releaseAll;  // else the owner is released through its own wrapper
    };
    const Case cases[] = {
        {"models after ReleaseAllEntities", Held::Model, true},
        {"actor after ReleaseAllEntities", Held::Actor, true},
        {"channel after ReleaseAllEntities", Held::Channel, true},
        {"channel of a released actor", Held::Channel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of a kind, so that the pool has two of the host's old wrappers to hand out again.
        std::vector<ZelI::IObject*> owners;
        std::vector<ZelI::IObject*> held;
        for (int n = 0; n < 2; ++n) {
            if (c.held == Held::Model) {
                ZelI::IModel* model = Render()->CreateModel(kCube, 0);
                ASSERT_NE(model, nullptr);
                owners.push_back(model);
                held.push_back(model);
                continue;
            }
            ZelI::IActor* actor = MakeActor();
            ASSERT_NE(actor, nullptr);
            owners.push_back(actor);
            if (c.held == Held::Actor) {
                held.push_back(actor);
                continue;
            }
            ZelI::IAnimationChannel* channel = actor->GetChannel(0);
            ASSERT_NE(channel, nullptr);
            held.push_back(channel);
        }
        if (c.releaseAll) {
            Render()->ReleaseAllEntities();
        } else {
            for (ZelI::IObject* owner : owners) owner->Release();
        }
        for (ZelI::IObject* object : held) EXPECT_FALSE(object->IsValid());

        // The new objects, made while the old wrappers are still the host's.
        std::vector<ZelI::IObject*> made;
        std::vector<ZelI::IAnimationChannel*> channels;
        for (int n = 0; n < 2; ++n) {
            if (c.held == Held::Model) {
                made.push_back(Render()->CreateModel(kCube, 0));
            } else {
                ZelI::IActor* actor = MakeActor();
                made.push_back(actor);
                if (actor && c.held == Held::Channel)
                    channels.push_back(actor->GetChannel(0));
            }
            ASSERT_NE(made.back(), nullptr);
        }
        for (ZelI::IAnimationChannel* channel : channels) {
            ASSERT_NE(channel, nullptr);
            channel->SetLayerWeight(0.5f);
        }
        for (ZelI::IObject* object : held) {
            EXPECT_FALSE(object->IsValid());
            if (c.held == Held::Channel)
                static_cast<ZelI::IAnimationChannel*>(object)->SetLayerWeight(0.75f);
            object->Release();
        }
        for (ZelI::IObject* object : made) EXPECT_TRUE(object->IsValid());
        for (ZelI::IAnimationChannel* channel : channels) {
            EXPECT_TRUE(channel->IsValid());
            EXPECT_FLOAT_EQ(channel->GetLayerWeight(), 0.5f);
        }
        // What the host made afterwards draws.
        if (c.held == Held::Model) {
            const ULONGLONG before = DrawCalls();
            PipeFrame([&] {
                for (ZelI::IObject* object : made)
                    Render()->PushToPipe(static_cast<ZelI::IModel*>(object));
            });
            EXPECT_GT(DrawCalls(), before);
        }
        for (ZelI::IObject* object : made) object->Release();
        for (ZelI::IObject* object : made) EXPECT_FALSE(object->IsValid());
    }
}

// A snapshot asked for inside the host's frame, before it pushed anything or while the frame
// holds what it pushed, is refused with a logged error and leaves the frame as it was; between
// frames it is taken.
TEST_F(HostReuseTest, ASnapshotInsideTheHostsFrameIsRefusedAndTheFrameStays) {
    const std::filesystem::path resources = Zel::GetResourcesRoot();
    std::filesystem::create_directories(resources / "media/shaders/role/output");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorTemplateFiles())
        ASSERT_TRUE(f.file.Save((resources / f.name).string())) << f.name;
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    ZelI::IActor* actor = MakeActor();
    ASSERT_NE(actor, nullptr);
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const auto snapshot = [&] {
        return actor->RenderSnapshot(32, 24, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0,
                                     0, 0);
    };
    // The host's frame, with the snapshot asked for at the step given.
    enum Step {
        kNone,
        kAfterClear,
        kAfterPush,
        kAfterProcess,
        kAfterOpaque,
        kBeforeTransparentClear
    };
    std::vector<std::int32_t> answers;
    const auto frame = [&](Step at) {
        const auto maybe = [&](Step here) {
            if (here == at)
                answers.push_back(snapshot());
        };
        Render()->FrameBegin();
        Render()->Clear();
        maybe(kAfterClear);
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(cube);
        maybe(kAfterPush);
        Render()->ProcessCurrentPipe();
        maybe(kAfterProcess);
        Render()->RenderPushedPipes();
        maybe(kAfterOpaque);
        Render()->CleanPushedObjsAndSubModels();
        Render()->RenderTransparentPipeline();
        maybe(kBeforeTransparentClear);
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return FramePixels();
    };
    const std::vector<std::uint32_t> plain = frame(kNone);
    const std::uint32_t backdrop = plain.front();
    EXPECT_NE(std::count(plain.begin(), plain.end(), backdrop), std::ptrdiff_t(plain.size()))
        << "the cube is in the frame";
    for (Step step : {kAfterClear, kAfterPush, kAfterProcess, kAfterOpaque}) {
        SCOPED_TRACE(step);
        answers.clear();
        EXPECT_EQ(frame(step), plain);
        EXPECT_EQ(answers, std::vector<std::int32_t>{0});
    }
    EXPECT_NE(Log().find("actor snapshot refused"), std::string::npos);
    // Between the host's frames the snapshot is drawn, and the next frame is the same.
    EXPECT_EQ(snapshot(), 1);
    EXPECT_EQ(frame(kNone), plain);
    actor->Release();
    cube->Release();
}

// A box released while two factories' renderers list it leaves both: neither draws it again.
TEST_F(OpenWindowTest, AReleasedWidgetLeavesEveryRenderer) {
    FactoryPtr first(CreateIProxyFactory());
    FactoryPtr second(CreateIProxyFactory());
    ZelI::IWidgetRender* renderers[2] = {first->GetWidgetRender(), second->GetWidgetRender()};
    ASSERT_NE(renderers[0], nullptr);
    ASSERT_NE(renderers[1], nullptr);
    const float low[3] = {-1.0f, -1.0f, -1.0f}, high[3] = {1.0f, 1.0f, 1.0f};
    ZelI::IWidgetAABB* box = first->CreateWidgetAABB(low, high);
    ZelI::IWidgetAABB* kept = second->CreateWidgetAABB(low, high);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(kept, nullptr);
    box->SetDrawModes(true, false);
    kept->SetDrawModes(true, false);
    for (ZelI::IWidgetRender* renderer : renderers) {
        renderer->AddWidget(box);
        renderer->AddWidget(kept);
    }
    // One renderer cleared forgets the box; the other still lists it.
    renderers[1]->Clear();
    renderers[1]->AddWidget(box);
    renderers[1]->AddWidget(kept);
    box->Release();
    Render()->FrameBegin();
    for (ZelI::IWidgetRender* renderer : renderers) {
        auto* boxes = static_cast<Zel::WidgetRenderImpl*>(renderer);
        EXPECT_EQ(boxes->GetList(0), std::vector<ZelI::IWidget*>{kept});
        const ULONGLONG before = DrawCalls();
        renderer->Render();
        EXPECT_EQ(DrawCalls() - before, 1u);
        ASSERT_EQ(boxes->GetBoxRenderer().GetLastDraws().size(), 1u);
        EXPECT_EQ(boxes->GetBoxRenderer().GetLastDraws()[0].boxes, 1u) << "the kept box alone";
    }
    Render()->FrameEnd();
    kept->Release();
}

// A widget renderer the host asked for before its window draws once the window is there.
TEST_F(RenderWindowTest, AWidgetRendererMadeBeforeTheWindowDrawsAfterIt) {
    FactoryPtr factory(CreateIProxyFactory());
    ZelI::IWidgetRender* widgets = factory->GetWidgetRender();
    ASSERT_NE(widgets, nullptr);
    ZelI::RenderWindowParams params;
    params.width = kWidth;
    params.height = kHeight;
    ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
    G()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
    auto* device =
        dynamic_cast<Zel::RenderDeviceD3D9*>(Zel::AsRenderSystem(G()->GetSceneManager()
                                                                     ->GetRenderSystem())
                                                 ->GetRenderDevice());
    ASSERT_NE(device, nullptr);
    SoftDevice9* soft = SoftDevice9::From(device->GetD3DDevice());
    ASSERT_NE(soft, nullptr);

    const float eye[3] = {0.0f, -4.0f, 2.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    const float low[3] = {-1.0f, -1.0f, -1.0f}, high[3] = {1.0f, 1.0f, 1.0f};
    ZelI::IWidgetAABB* box = factory->CreateWidgetAABB(low, high);
    ASSERT_NE(box, nullptr);
    box->SetDrawModes(true, true);
    widgets->AddWidget(box);
    const ULONGLONG before = soft->CallCount(D3D9Call::DrawIndexedPrimitive);
    Render()->FrameBegin();
    widgets->Render();
    Render()->FrameEnd();
    EXPECT_EQ(soft->CallCount(D3D9Call::DrawIndexedPrimitive) - before, 2u)
        << "the faces, then the edges";
    widgets->Clear();
    box->Release();
}

}  // namespace
}  // namespace ZelTest
