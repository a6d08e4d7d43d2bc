// A host's temporary tree for the render object: the demo data tree under a fresh root, the
// working directory one level below it, and (OpenWindowTest) a render window of 64 x 48 whose
// device waits return at once.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Entity/Scene/SceneManager.h"
#include "modelgen/Recipes.h"
#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/ILight.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "Platform/D3D9/SoftDevice9.h"
#include "Platform/Win32/Win32Window.h"
#include "Host/IRenderImpl.h"
#include "Pipeline/RenderSystem.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "demo/DemoDataTree.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Host/FrameSummary.h"

namespace ZelTest {

// The demo tree's models and level as a host names them from its working directory.
inline constexpr const char* kCube = "../resources/models/lit_cube.dm3";
inline constexpr const char* kTexturedCube = "../resources/models/textured_cube.dm3";
inline constexpr const char* kLevel = "../resources/level/grid.xml";

// A proxy factory as a host holds one: made by CreateIProxyFactory, deleted by its owner.
struct ProxyFactoryDeleter {
    void operator()(ZelI::IProxyFactory* factory) const { delete factory; }
};
using ProxyFactoryPtr = std::unique_ptr<ZelI::IProxyFactory, ProxyFactoryDeleter>;

// GetTaskState's answer for a task that has ended and been handed over.
inline constexpr std::int32_t kTaskFinished = 0;
// The resource monitor's kind that counts every geometry.
inline constexpr std::int32_t kAllGeometries = 5;

// The models and other plain entities the scene holds, as the host's proxy factory lists them.
inline std::uint32_t EntitiesInUse(ZelI::IProxyFactory& factory) {
    ZelI::IInsList* list = factory.GetGlobalEnvironment()->GetEntityFactory()->GetInUseList();
    return list ? list->GetCount() : 0u;
}

// The host's live actors, as the engine monitor counts them (its category 4).
inline std::uint32_t HostLiveActors(ZelI::IRender& render) {
    constexpr std::int32_t kLiveActorCategory = 4;
    return render.GetEngineMonitor()->GetResourceCount(kLiveActorCategory);
}

// Pumps until the worker holds no task, the ones just queued included. The data tree's
// "multithread.ini" asks for no minimum time, so WaitForIOTasks pumps only while tasks are
// active; a state query pumps once whatever the id.
inline void DrainWorker(ZelI::IRender& render) {
    int round = 0;
    do {
        render.GetTaskState(0);
        render.WaitForIOTasks(0);
    } while (render.GetWorkerTaskCount(0) > 0 && ++round < 100000);
}

// Numbered command 2: the action the skinned model's tree holds for the item id, found through
// the command's record (the model's interface pointer, then the id's characters); null when
// the item is not loaded.
inline ZelI::IAction* TreeItemActionByCommand(ZelI::IRender& render, ZelI::IObject* model,
                                              const std::string& id) {
    std::vector<char> record(sizeof model + id.size() + 1, '\0');
    std::memcpy(record.data(), &model, sizeof model);
    std::memcpy(record.data() + sizeof model, id.c_str(), id.size() + 1);
    ZelI::IAction* found = nullptr;
    render.DoCommand(2, record.data(), 0, &found, 0);
    return found;
}

// A renderer of its own, as a host makes one after the last went: the process's renderer object
// deleted, a new one made by CreateRenderer with a render window of 32 x 32. Null when either
// step failed.
inline ZelI::IRender* OpenFreshRenderer() {
    Zel::Globals::DeleteSingleton();
    ZelI::IRender* render = CreateRenderer();
    if (!render)
        return nullptr;
    ZelI::RenderWindowParams params;
    params.width = 32;
    params.height = 32;
    return render->CreateRenderWindow(&params) == 100 ? render : nullptr;
}

class RenderWindowTest : public CoreRootTest {
protected:
    RenderWindowTest() {
        std::string error;
        EXPECT_TRUE(ZelDemo::WriteDataTree(dir_.Path(), &error)) << error;
        std::filesystem::current_path(ZelDemo::WorkingDirectoryOf(dir_.Path()));
    }
    ~RenderWindowTest() override { Zel::IRenderImpl::GetFrameTimeCounter().SetClock(nullptr); }

    Zel::IRenderImpl* Render() { return G()->GetRenderInterface(); }
    // The log opened in the root before the test moved one level down.
    std::string Log() {
        std::ifstream in(dir_.Path() / G()->GetLogManager()->GetLogFilePath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The view a host sets before it draws a scene into the 64 x 48 window: the camera at eye looking
// at at, a field of 60 degrees over the window's aspect from nearPlane to farPlane. By default it
// looks down -z from z = 6 onto the origin.
struct HostView {
    std::array<float, 3> eye{0.0f, 0.0f, 6.0f};
    std::array<float, 3> at{0.0f, 0.0f, 0.0f};
    std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    float nearPlane = 0.5f;
    float farPlane = 100.0f;
};

// A window of 64 x 48 drawn into by the frame operations; the device's waits return at once.
class OpenWindowTest : public RenderWindowTest {
protected:
    OpenWindowTest() { EXPECT_TRUE(OpenHostWindow()); }

    // The render window of 64 x 48 the host opens; false when it was refused.
    bool OpenHostWindow() {
        ZelI::RenderWindowParams params;
        params.width = 64;
        params.height = 48;
        if (Render()->CreateRenderWindow(&params) != 100)
            return false;
        G()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
        return true;
    }
    // The renderer a host makes after DeleteRenderer: the torn-down one is deleted as the
    // library's unloading would (CreateRenderer answers null after DeleteRenderer), while what
    // the process keeps beyond a renderer stays as the last one left it. Its window is opened
    // when asked.
    ZelI::IRender* NextRenderer(bool openWindow = true) {
        DeleteRenderer();
        Zel::Globals::DeleteSingleton();
        ZelI::IRender* render = CreateRenderer();
        if (render && openWindow) {
            EXPECT_TRUE(OpenHostWindow());
        }
        return render;
    }

    std::shared_ptr<Win32Window> Window() {
        return Win32Window::Find(static_cast<HWND>(Render()->GetWindowHandle()));
    }
    Zel::RenderSystem* System() {
        return Zel::AsRenderSystem(G()->GetSceneManager()->GetRenderSystem());
    }
    SoftDevice9* Soft() {
        auto* device = dynamic_cast<Zel::RenderDeviceD3D9*>(System()->GetRenderDevice());
        return device ? SoftDevice9::From(device->GetD3DDevice()) : nullptr;
    }
    // Every draw call the software device has taken so far.
    ULONGLONG DrawCalls() {
        SoftDevice9* soft = Soft();
        return soft->CallCount(D3D9Call::DrawPrimitive) +
               soft->CallCount(D3D9Call::DrawIndexedPrimitive) +
               soft->CallCount(D3D9Call::DrawPrimitiveUP) +
               soft->CallCount(D3D9Call::DrawIndexedPrimitiveUP);
    }
    // The actor recipe's files in the working directory, its action library opened.
    void WriteActorRecipe() {
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
            ASSERT_TRUE(f.file.Save(f.name)) << f.name;
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    }
    // The figure-look recipe over the plain one: parts in clothes, part 5 with a skirt.
    static void SaveFigureRecipe() {
        ZelModelGen::RecipeOptions figure;
        figure.actorLook = ZelModelGen::ActorLook::Figure;
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor", figure))
            ASSERT_TRUE(f.file.Save(f.name)) << f.name;
    }
    // The recipe's actor (WriteActorRecipe) made as a host makes it, wearing part 0; null when it
    // is not made. The caller releases it.
    ZelI::IActor* CreateRecipeActor() {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (actor)
            actor->SetBodyPart(0, "part0.bp3");
        return actor;
    }
    // A cube model of a file of its own, written by the cube recipe into the folder, so that its
    // buffers are made for its first frame; null when it is not made. The caller releases it.
    ZelI::IModel* CreateFreshCube(const std::string& folder) {
        ZelModelGen::RecipeOptions options;
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        EXPECT_TRUE(ZelModelGen::SaveRecipe("cube", folder, options, files, error)) << error;
        const std::string path = std::filesystem::absolute(folder + "/cube.dm3").string();
        return Render()->CreateModel(path.c_str(), 0);
    }
    // Sets the view as a host does (LookAt, SetCameraFov, UpdateCameras).
    void SetView(const HostView& view = {}) {
        Render()->LookAt(view.eye.data(), view.at.data(), view.up.data());
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, view.nearPlane, view.farPlane);
        Render()->UpdateCameras();
    }
    // The demo host's world: physics on with its gravity (down y) and cloth simulated.
    void SimulateAsTheDemoHost() {
        Render()->SetPhysicsEnabled(1);
        Render()->SetClothEnabled(true);
        const float gravity[3] = {0.0f, -9.8f, 0.0f};
        Render()->SetGravity(gravity);
    }
    // The colour frames are cleared to, opaque.
    void SetBackdrop(float r, float g, float b) {
        const float colour[4] = {r, g, b, 1.0f};
        Render()->SetClearColor(colour);
    }
    // One frame of one pipe the way a host draws it: push() fills a plain pipe, or a light pipe
    // when a light is given; then the opaque groups, the transparent ones, and the present.
    // processed(), when given, runs inside the frame between processing the pipe and drawing it.
    void PipeFrame(const std::function<void()>& push, ZelI::ILight* light = nullptr,
                   const std::function<void()>& processed = {}) {
        PipesFrame({light}, push, processed);
    }
    // The same with one pipe after the other in the order given (null: a plain pipe, else that
    // light's pipe), push() filling each. begun(), when given, runs in the begun frame, cleared,
    // before the first pipe opens; drawn(), when given, after the last pipe is drawn and cleaned,
    // before the blended pieces the pipes left are drawn.
    void PipesFrame(const std::vector<ZelI::ILight*>& pipes, const std::function<void()>& push,
                    const std::function<void()>& processed = {},
                    const std::function<void()>& begun = {},
                    const std::function<void()>& drawn = {}) {
        std::vector<std::pair<int, std::intptr_t>> opened;
        for (ZelI::ILight* light : pipes)
            opened.emplace_back(light ? 2 : 0, reinterpret_cast<std::intptr_t>(light));
        OpenedPipesFrame(opened, push, processed, begun, drawn);
    }
    // One frame of one pipe opened with the mode and target given (PushNewPipe's first two
    // arguments), push() filling it.
    void ModeFrame(int mode, std::intptr_t target, const std::function<void()>& push) {
        OpenedPipesFrame({{mode, target}}, push);
    }
    // One frame of a plain pipe push() fills, cleared to black and seen from eye looking at at
    // with y up through a 60-degree lens (LookAt and SetCameraFov, the cameras left to the frame
    // to update): the draw calls it took and the window's pixels in short, as
    // "draws N, lit L, pixels S" (FrameSummary).
    std::string SummedFrame(const float* eye, const float* at, const std::function<void()>& push) {
        const float up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 100.0f);
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        const ULONGLONG draws = DrawCalls();
        PipeFrame(push);
        return "draws " + std::to_string(DrawCalls() - draws) + ", " + FrameSummary(*Window());
    }
    // The frame of PipesFrame over pipes given by their mode and target.
    void OpenedPipesFrame(const std::vector<std::pair<int, std::intptr_t>>& pipes,
                          const std::function<void()>& push,
                          const std::function<void()>& processed = {},
                          const std::function<void()>& begun = {},
                          const std::function<void()>& drawn = {}) {
        Render()->FrameBegin();
        Render()->Clear();
        if (begun)
            begun();
        for (const auto& [mode, target] : pipes) {
            Render()->PushNewPipe(mode, target, 0, 0, 0);
            push();
            Render()->ProcessCurrentPipe();
            if (processed)
                processed();
            Render()->RenderPushedPipes();
            Render()->CleanPushedObjsAndSubModels();
        }
        if (drawn)
            drawn();
        EndFrameAfterThePipes();
    }
    // The end of a frame whose pipes are drawn: the blended pieces they left drawn and let go,
    // then the frame ended and presented.
    void EndFrameAfterThePipes() {
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
    // One frame the way a host draws it: clear with the colour, then present.
    void ClearedFrame(float r, float g, float b) {
        SetBackdrop(r, g, b);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
};

}  // namespace ZelTest
