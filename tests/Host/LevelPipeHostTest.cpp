// Levels a host pushes into its render pipes, by either push, into the pipes of more than one
// view in a frame, and released or still loading between its pushes: each frame shows what the
// view it is drawn for sees, and nothing freed is read. A level loaded, directly or queued, after
// one the host changed went draws as a new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/ICamera.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IRenderTarget.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LevelFrameFixture.h"

namespace ZelTest {
namespace {

class LevelPipeTest : public LevelFrameTest {};

// The pixels in which two frames differ.
std::size_t Differing(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
    std::size_t count = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
    return count;
}

std::vector<DWORD> Pixels(Win32Window& window) {
    const std::vector<DWORD>& pixels = window.Frame();
    return {pixels.begin(), pixels.end()};
}

// Two levels side by side, each pushed into the pipes by one push or the other, one of them
// pushed twice: the frame shows each level as when it is drawn alone, its glass blended once, in
// a plain pipe and in a plain pipe followed by a light's.
TEST_F(LevelPipeTest, LevelsPushedIntoThePipesDrawAsEachDrawsAlone) {
    ASSERT_NE(level_, nullptr);
    ZelI::ILevel* other =
        Render()->CreateAndLoadLevel((std::string(kBlendLevelFolder) + "/grid.xml").c_str());
    ASSERT_NE(other, nullptr);
    const float left[3] = {-1.2f, 0.0f, 0.0f}, right[3] = {1.2f, 0.0f, 0.0f};
    level_->SetPosition(left);
    level_->Update();
    other->SetPosition(right);
    other->Update();
    const float above[3] = {0.0f, 2.0f, 0.0f};
    ZelI::ILight* light = LightAt(above, 10.0f);
    ASSERT_NE(light, nullptr);
    ZelI::IRender& r = *Render();
    struct Row {
        const char* what;
        std::function<void()> push;
    };
    const Row rows[] = {
        {"both into the pipe",
         [&] {
             r.PushToPipe(level_);
             r.PushToPipe(other);
         }},
        {"both into the pipe, the other first",
         [&] {
             r.PushToPipe(other);
             r.PushToPipe(level_);
         }},
        {"one with the camera, one into the pipe",
         [&] {
             r.PushNodeWithCamera(level_);
             r.PushToPipe(other);
         }},
        {"one into the pipe, one with the camera",
         [&] {
             r.PushToPipe(level_);
             r.PushNodeWithCamera(other);
         }},
        {"one pushed both ways",
         [&] {
             r.PushNodeWithCamera(level_);
             r.PushToPipe(level_);
             r.PushToPipe(other);
         }},
        {"one pushed twice",
         [&] {
             r.PushToPipe(level_);
             r.PushToPipe(other);
             r.PushToPipe(other);
         }},
    };
    for (const std::vector<ZelI::ILight*>& pipes :
         {std::vector<ZelI::ILight*>{nullptr}, std::vector<ZelI::ILight*>{nullptr, light}}) {
        SCOPED_TRACE(pipes.size() == 1 ? "a plain pipe" : "a plain pipe and a light's");
        PipesFrame(pipes, [] {});
        const std::vector<DWORD> none = Pixels(*Window());
        PipesFrame(pipes, [&] { r.PushToPipe(level_); });
        std::vector<DWORD> both = Pixels(*Window());
        PipesFrame(pipes, [&] { r.PushToPipe(other); });
        const std::vector<DWORD> otherAlone = Pixels(*Window());
        ASSERT_NE(both, none) << "the first level shows";
        ASSERT_NE(otherAlone, none) << "the other level shows";
        for (std::size_t i = 0; i < both.size(); ++i)
            if (both[i] == none[i])
                both[i] = otherAlone[i];
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            PipesFrame(pipes, row.push);
            EXPECT_EQ(Differing(Pixels(*Window()), both), 0u);
        }
    }
    light->Release();
    other->Release();
}

// A level pushed into the pipes of two views in one frame, the first drawn whole, then the window
// cleared: the frame shows what the second view sees, as a frame of that view alone does. The
// views are two cameras the host makes main in turn (the first one drawn into the window or into a
// target of the host's), or the main camera and a view the host sets; the level stands moved and
// scaled.
TEST_F(LevelPipeTest, ALevelPushedForTwoViewsInOneFrameDrawsWhatTheLastViewSees) {
    ASSERT_NE(level_, nullptr);
    const float above[3] = {0.5f, 2.0f, 0.0f}, moved[3] = {0.5f, 0.0f, 0.0f};
    const float scale[3] = {1.5f, 1.0f, 0.75f};
    level_->SetPosition(moved);
    level_->SetScale(scale);
    level_->Update();
    ZelI::ILight* light = LightAt(above, 10.0f);
    ZelI::ICamera* own = Render()->GetMainCamera();
    ZelI::ICamera* high = Render()->CreateCamera();
    ZelI::ICamera* slant = Render()->CreateCamera();
    ASSERT_TRUE(light && own && high && slant);
    const float at[3] = {0.5f, 0.0f, 0.0f};
    const float highEye[3] = {0.5f, 3.0f, 0.01f}, highUp[3] = {0, 0, -1};
    const float slantEye[3] = {2.5f, 2.0f, 2.0f}, slantUp[3] = {0, 1, 0};
    high->LookAt(highEye, at, highUp);
    slant->LookAt(slantEye, at, slantUp);
    high->Update();
    slant->Update();
    float slantView[16];
    std::copy_n(slant->GetViewMatrix(), 16, slantView);
    ZelI::IRender& r = *Render();
    // Each way of taking the view for the pipes: the first, then the second.
    struct Way {
        const char* what;
        std::function<void()> first, firstDrawn, second;
    };
    ZelI::IRenderTarget* target = nullptr;
    const Way ways[] = {
        {"two cameras made main", [&] { r.SetMainCamera(high); }, [] {},
         [&] { r.SetMainCamera(slant); }},
        {"the main camera, then a view the host sets",
         [&] {
             r.SetMainCamera(high);
             r.UpdateCameras();
         },
         [] {}, [&] { r.SetViewMatrix(slantView); }},
        {"the first view drawn into a target of the host's",
         [&] {
             int width = 32, height = 32;
             if (!target)
                 target = r.CreateClientRenderTarget(&width, &height, 0, 0);
             ASSERT_NE(target, nullptr);
             r.SetMainCamera(high);
             target->BeginRendering(0);
             r.Clear();
         },
         [&] {
             if (target)
                 target->EndRendering();
         },
         [&] { r.SetMainCamera(slant); }},
    };
    const auto pipes = [&](const std::vector<ZelI::ILight*>& lights,
                           const std::function<void()>& push) {
        for (ZelI::ILight* pipeLight : lights) {
            r.PushNewPipe(pipeLight ? 2 : 0, reinterpret_cast<std::intptr_t>(pipeLight), 0, 0, 0);
            push();
            r.ProcessCurrentPipe();
            r.RenderPushedPipes();
            r.CleanPushedObjsAndSubModels();
        }
        r.RenderTransparentPipeline();
        r.ClearTransparentPipeline();
    };
    for (const std::vector<ZelI::ILight*>& lights :
         {std::vector<ZelI::ILight*>{nullptr}, std::vector<ZelI::ILight*>{nullptr, light}})
        for (const bool withCamera : {true, false}) {
            SCOPED_TRACE(std::string(lights.size() == 1 ? "a plain pipe" : "a light's too") +
                         (withCamera ? ", pushed with the camera" : ", pushed into the pipe"));
            const auto push = [&] {
                if (withCamera)
                    r.PushNodeWithCamera(level_);
                else
                    r.PushToPipe(level_);
            };
            r.SetMainCamera(slant);
            r.UpdateCameras();
            PipesFrame(lights, push);
            const std::vector<DWORD> second = Pixels(*Window());
            r.SetMainCamera(high);
            r.UpdateCameras();
            PipesFrame(lights, push);
            ASSERT_NE(Pixels(*Window()), second) << "the views see the level apart";
            for (const Way& way : ways) {
                SCOPED_TRACE(way.what);
                r.FrameBegin();
                r.Clear();
                way.first();
                pipes(lights, push);
                way.firstDrawn();
                r.Clear();
                way.second();
                pipes(lights, push);
                r.FrameEnd();
                r.SwapBuffer();
                EXPECT_EQ(Differing(Pixels(*Window()), second), 0u);
                r.SetMainCamera(own);
                r.UpdateCameras();
            }
        }
    if (target)
        target->Release();
    high->Release();
    slant->Release();
    light->Release();
}

// A level released at each point of a frame of two pipes, after it was pushed into the first
// while another level was pushed into the second; and a level pushed into every pipe of the
// frames its queued load runs through, the worker pumped inside them. The levels loaded next draw
// as the first one did, and nothing freed is read.
TEST_F(LevelPipeTest, ALevelReleasedOrStillLoadingBetweenPushesLeavesTheNextFramesWhole) {
    ASSERT_NE(level_, nullptr);
    const std::string file = std::string(kBlendLevelFolder) + "/grid.xml";
    const float above[3] = {0.0f, 2.0f, 0.0f};
    ZelI::ILight* light = LightAt(above, 10.0f);
    ASSERT_NE(light, nullptr);
    const std::vector<ZelI::ILight*> lights = {nullptr, light};
    PipesFrame(lights, [&] { Render()->PushToPipe(level_); });
    const std::vector<DWORD> alone = Pixels(*Window());
    PipesFrame(lights, [] {});
    const std::vector<DWORD> none = Pixels(*Window());
    level_->Release();
    level_ = nullptr;
    enum When { kAfterPush, kAfterProcessing, kAfterBothPipes };
    for (const When when : {kAfterPush, kAfterProcessing, kAfterBothPipes}) {
        SCOPED_TRACE(when);
        ZelI::ILevel* first = Render()->CreateAndLoadLevel(file.c_str());
        ZelI::ILevel* second = Render()->CreateAndLoadLevel(file.c_str());
        ASSERT_TRUE(first && second);
        const auto release = [&](When now) {
            if (now == when && first) {
                first->Release();
                first = nullptr;
            }
        };
        int pipe = 0;
        PipesFrame(
            lights,
            [&] {
                Render()->PushToPipe(pipe++ == 0 && first ? first : second);
                release(kAfterPush);
            },
            [&] { release(kAfterProcessing); }, {}, [&] { release(kAfterBothPipes); });
        second->Release();
        ZelI::ILevel* next = Render()->CreateAndLoadLevel(file.c_str());
        ASSERT_NE(next, nullptr);
        PipesFrame(lights, [&] { Render()->PushToPipe(next); });
        EXPECT_EQ(Differing(Pixels(*Window()), alone), 0u);
        next->Release();
    }
    // Queued: pushed while it loads, the worker pumped after the push, after the processing, or
    // after the pipes (where another queued load starts).
    for (const When when : {kAfterPush, kAfterProcessing, kAfterBothPipes}) {
        SCOPED_TRACE(when);
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* loading =
            Render()->CreateAndLoadLevelEx(file.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
        ASSERT_NE(loading, nullptr);
        ZelI::ILevel* another = nullptr;
        const auto pump = [&](When now) {
            if (now != when)
                return;
            Render()->GetTaskState(0);
            Render()->WaitForIOTasks(0);
            if (now == kAfterBothPipes && !another)
                another = Render()->CreateAndLoadLevelEx(file.c_str(), 0, 0);
        };
        // A frame whose every push came while the level was loading shows none of it.
        for (int frame = 0; frame < 100 && Render()->GetWorkerTaskCount(0) > 0; ++frame) {
            bool pushedLoaded = false;
            PipesFrame(
                lights,
                [&] {
                    pushedLoaded = pushedLoaded || slot != nullptr;
                    Render()->PushToPipe(loading);
                    pump(kAfterPush);
                },
                [&] { pump(kAfterProcessing); }, {}, [&] { pump(kAfterBothPipes); });
            if (!pushedLoaded) {
                EXPECT_EQ(Differing(Pixels(*Window()), none), 0u) << "frame " << frame;
            }
        }
        DrainWorker(*Render());
        EXPECT_EQ(slot, loading);
        PipesFrame(lights, [&] { Render()->PushToPipe(loading); });
        EXPECT_EQ(Differing(Pixels(*Window()), alone), 0u);
        loading->Release();
        if (another)
            another->Release();
    }
    light->Release();
}

// A level the host changed every way it can (moved, scaled, culled by a camera that sees none of
// it, its cull depth and occluders set, its values and name given) and drew, then gave back: the
// level loaded next from the file, directly or through a queued load, draws as the first did.
TEST_F(LevelPipeTest, ALevelLoadedEitherWayAfterAChangedOneWentDrawsAsTheFirstDid) {
    // The file's only level from here on: each level below is the sole holder of its geometry.
    ASSERT_NE(level_, nullptr);
    level_->Release();
    level_ = nullptr;
    const std::string file = std::string(kBlendLevelFolder) + "/grid.xml";
    const float up[3] = {0, 0, 1};
    ZelI::ILight* light = Render()->CreateLight(1);
    ZelI::ICamera* away = Render()->CreateCamera();
    ASSERT_TRUE(light && away);
    const float above[3] = {0.0f, 2.0f, 0.0f}, high[3] = {0.0f, 500.0f, 0.0f};
    const float sky[3] = {0.0f, 1000.0f, 0.0f};
    light->SetPosition(above);
    light->SetRange(10.0f);
    light->Update();
    away->LookAt(high, sky, up);
    away->Update();
    const auto frame = [&](ZelI::ILevel* level) {
        PipesFrame({nullptr, light}, [&] { Render()->PushToPipe(level); });
        const std::vector<DWORD>& pixels = Window()->Frame();
        return std::vector<DWORD>(pixels.begin(), pixels.end());
    };
    ZelI::ILevel* first = Render()->CreateAndLoadLevel(file.c_str());
    ASSERT_NE(first, nullptr);
    const std::vector<DWORD> fresh = frame(first);
    ASSERT_NE(std::count(fresh.begin(), fresh.end(), fresh.front()), std::ptrdiff_t(fresh.size()))
        << "the level shows";
    first->Release();
    ClearedFrame(kLevelBackdrop[0], kLevelBackdrop[1], kLevelBackdrop[2]);
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "direct");
        ZelI::ILevel* used = Render()->CreateAndLoadLevel(file.c_str());
        ASSERT_NE(used, nullptr);
        const float moved[3] = {1.5f, 0.0f, -1.0f}, scale[3] = {0.5f, 1.0f, 2.0f};
        used->SetPosition(moved);
        used->SetScale(scale);
        used->Update();
        used->SetCullParameter(1.0f);
        used->SetOcclusionEnabled(false);
        used->SetLevelValue0(3);
        used->SetLevelValue1(4);
        used->SetLevelValue2(5);
        used->SetLevelName("Used");
        frame(used);
        used->Cull(away);
        used->Release();
        ClearedFrame(kLevelBackdrop[0], kLevelBackdrop[1], kLevelBackdrop[2]);
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* again = queued ? Render()->CreateAndLoadLevelEx(
                                           file.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0)
                                     : Render()->CreateAndLoadLevel(file.c_str());
        ASSERT_NE(again, nullptr);
        DrainWorker(*Render());
        EXPECT_TRUE(again->IsOcclusionEnabled());
        EXPECT_EQ(frame(again), fresh);
        again->Release();
        ClearedFrame(kLevelBackdrop[0], kLevelBackdrop[1], kLevelBackdrop[2]);
    }
    away->Release();
    light->Release();
}

// A level loaded through the queue, pushed into every frame while it loads: what its step fills
// shows from the pump that ends its task, never in a frame drawn between the step and that pump,
// whether the loading thread is still inside the step or has finished it.
TEST_F(LevelPipeTest, AQueuedLevelShowsFromThePumpThatEndsItsLoad) {
    ASSERT_NE(level_, nullptr);
    const std::vector<ZelI::ILight*> lights = {nullptr};
    const auto frame = [&](ZelI::ILevel* level) {
        PipesFrame(lights, [&] { Render()->PushToPipe(level); });
        return Pixels(*Window());
    };
    const std::vector<DWORD> alone = frame(level_);
    level_->Release();
    level_ = nullptr;
    PipesFrame(lights, [] {});
    const std::vector<DWORD> none = Pixels(*Window());
    ASSERT_NE(Differing(alone, none), 0u);
    const std::string file = std::string(kBlendLevelFolder) + "/grid.xml";
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    ZelI::ILevel* slot = nullptr;
    ZelI::ILevel* loading =
        Render()->CreateAndLoadLevelEx(file.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
    ASSERT_NE(loading, nullptr);
    for (int step = 0; step < 200 && Render()->GetWorkerTaskCount(0) > 0; ++step) {
        Render()->GetTaskState(0);
        const bool ended = slot != nullptr;
        const std::vector<DWORD> during = frame(loading);
        worker->WaitForPark(INFINITE);
        const std::vector<DWORD> parked = frame(loading);
        EXPECT_EQ(Differing(during, parked), 0u) << "step " << step;
        EXPECT_EQ(Differing(parked, ended ? alone : none), 0u) << "step " << step;
    }
    EXPECT_EQ(slot, loading);
    EXPECT_EQ(Differing(frame(loading), alone), 0u);
    loading->Release();
}

}  // namespace
}  // namespace ZelTest
