// The render object as a host meets it before and while opening its window: the data tree check,
// the window stand-in, the creation parameters, the frame-time sum and the neutral answers before
// the window exists. Each test runs one level below a temporary root.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include <stb/stb_image.h>

#include "Core/FrameStats.h"
#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Core/threadmng.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/RenderableGroup.h"
#include "Entity/Scene/SceneManager.h"
#include "Platform/D3D9/SoftDevice9.h"
#include "Platform/Win32/Win32Window.h"
#include "Pipeline/RenderSystem.h"
#include "Device/RenderWindow.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Host/CreateDisplaySettings.h"
#include "Host/IRenderImpl.h"
#include "demo/DemoDataTree.h"
#include "Interface/IActor.h"
#include "Interface/ICamera.h"
#include "Interface/ICommandSystem.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "Interface/ILevel.h"
#include "Interface/ISkyBall.h"
#include "support/GoldenImage.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

namespace fs = std::filesystem;

TEST_F(RenderWindowTest, AnIncompleteDataTreeIsRefusedAfterEveryCheckHasSpoken) {
    struct Case {
        const char* removed;
        const char* message;
    };
    const Case cases[] = {
        {"data/include", "data\\include目录不存在!"},
        {"data/Materials", "data\\Materials目录不存在!"},
        {"resources", "resources目录不存在!"},
        {"data", "data目录不存在！"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_.Path() / c.removed);
        ZelI::RenderWindowParams params;
        EXPECT_EQ(Render()->CreateRenderWindow(&params), -201) << c.removed;
        EXPECT_NE(Log().find(c.message), std::string::npos) << c.removed;
        EXPECT_EQ(Render()->GetWindowHandle(), nullptr);
    }
    // With data gone the later checks still report.
    EXPECT_NE(Log().rfind("resources目录不存在!"), Log().find("resources目录不存在!"));
}

TEST_F(RenderWindowTest, AnEmptyIncludeDirectoryIsRefused) {
    for (const auto& entry : fs::directory_iterator(dir_.Path() / "data/include"))
        fs::remove(entry.path());
    ZelI::RenderWindowParams params;
    EXPECT_EQ(Render()->CreateRenderWindow(&params), -201);
    EXPECT_NE(Log().find("data\\include目录下没有文件!"), std::string::npos);
}

TEST_F(RenderWindowTest, WithoutAHandleTheLibraryMakesAWindowOfTheRequestedSize) {
    ZelI::RenderWindowParams params;
    params.width = 320;
    params.height = 200;
    params.reserved0 = 0x1234;
    params.reserved4[1] = 77;
    params.multisample = 3;
    EXPECT_EQ(Render()->CreateRenderWindow(&params), 100);
    EXPECT_TRUE(fs::is_directory(dir_.Path() / "data/Effects/Legacy5"));

    auto window = static_cast<HWND>(Render()->GetWindowHandle());
    ASSERT_NE(window, nullptr);
    RECT rect{};
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 200);

    ZelI::RenderWindowParams back;
    back.width = 1;
    Render()->GetCreateParams(&back);
    // Field by field: the record's padding bytes are indeterminate, so a byte compare of two
    // records proves nothing.
    const auto fields = [](const ZelI::RenderWindowParams& p) {
        return std::tuple(p.reserved0, p.window, p.reserved1[0], p.reserved1[1], p.width, p.height,
                          p.colourBits, p.depthBits, p.stencilBits, p.reserved2, p.fullScreen,
                          p.refreshRate, p.reserved3, p.secondWidth, p.secondHeight,
                          p.reserved4[0], p.reserved4[1], p.displayFlag, p.reserved5,
                          p.multisample);
    };
    EXPECT_EQ(fields(back), fields(params));

    // The window belongs to the library until the renderer goes.
    Zel::Globals::DeleteSingleton();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(RenderWindowTest, AHandleThatIsNotAWindowIsRefused) {
    ZelI::RenderWindowParams params;
    int notAWindow = 0;
    params.window = &notAWindow;
    EXPECT_EQ(Render()->CreateRenderWindow(&params), -101);
    EXPECT_EQ(Render()->GetWindowHandle(), nullptr);

    params.window = nullptr;
    params.width = 0;  // no window of that size
    EXPECT_EQ(Render()->CreateRenderWindow(&params), -101);
    EXPECT_EQ(Render()->GetWindowHandle(), nullptr);

    HWND own = Win32Window::Create(64, 48);
    params.window = own;
    params.width = 64;
    params.height = 48;
    EXPECT_EQ(Render()->CreateRenderWindow(&params), 100);
    EXPECT_EQ(Render()->GetWindowHandle(), own);
    Zel::Globals::DeleteSingleton();
    EXPECT_TRUE(IsWindow(own));  // the host's window stays the host's
    DestroyWindow(own);
}

TEST_F(OpenWindowTest, TheWindowIsReadyToDrawAndTheLogClosesTheStartUp) {
    ASSERT_NE(System(), nullptr);
    EXPECT_NE(System()->GetMainWindow(), nullptr);
    EXPECT_EQ(System()->GetActiveRenderWindow(), System()->GetMainWindow());
    EXPECT_TRUE(Render()->IsWindowed());
    EXPECT_NE(Zel::threadmng::GetInstance()->GetThread(0), nullptr);
    const std::string log = Log();
    for (const char* line : {"CreateRenderSystem耗时", "SceneManager::Init耗时", "激活渲染窗口耗时",
                             "引擎初始化结束.", "CreateRenderWindow总耗时"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find(":ERROR:"), std::string::npos);
    // A second call finds the window made.
    ZelI::RenderWindowParams params;
    EXPECT_EQ(Render()->CreateRenderWindow(&params), 100);
    EXPECT_EQ(System()->GetMainWindow(), System()->GetActiveRenderWindow());
}

TEST_F(OpenWindowTest, TheClearColourReachesTheWindowsFrameBuffer) {
    std::shared_ptr<Win32Window> window = Window();
    ASSERT_NE(window, nullptr);
    const std::uint32_t frameBefore = G()->GetSceneManager()->GetFrameId();
    ClearedFrame(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(window->PresentCount(), 1u);
    EXPECT_EQ(window->Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(window->Pixel(63, 47), 0xFFFF0000u);
    // A presented frame counts twice: once as it begins, once as it is shown.
    EXPECT_EQ(G()->GetSceneManager()->GetFrameId(), frameBefore + 2);

    // Without the colour bit the target keeps what it had.
    Render()->SetClearFlags(6);
    ClearedFrame(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(window->Pixel(10, 10), 0xFFFF0000u);
    Render()->SetClearFlags(0x0F);
    ClearedFrame(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(window->Pixel(10, 10), 0xFF0000FFu);
}

TEST_F(OpenWindowTest, ALostDeviceGatesTheFrameAndTheNextFrameBeginResetsIt) {
    std::shared_ptr<Win32Window> window = Window();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(Soft(), nullptr);
    ClearedFrame(0.0f, 1.0f, 0.0f);
    ASSERT_EQ(window->Pixel(5, 5), 0xFF00FF00u);

    Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
    ClearedFrame(1.0f, 1.0f, 1.0f);
    EXPECT_FALSE(Render()->IsFrameBegan());
    EXPECT_EQ(window->PresentCount(), 1u);
    EXPECT_EQ(window->Pixel(5, 5), 0xFF00FF00u);
    // Host targets are not made while the frame is refused.
    int width = 8, height = 8;
    EXPECT_EQ(Render()->CreateClientRenderTarget(&width, &height, 0, 0), nullptr);

    // The device can be reset again: the next frame does it and draws.
    Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
    ClearedFrame(1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(Render()->IsFrameBegan());
    EXPECT_EQ(window->PresentCount(), 2u);
    EXPECT_EQ(window->Pixel(5, 5), 0xFFFFFFFFu);
}

// The default flags name the stencil, which a host target's 16-bit depth lacks: the colour and
// the depth are cleared all the same, and the device is not asked for what it would refuse.
TEST_F(OpenWindowTest, AHostTargetIsClearedWithTheDefaultFlagsAndSavedAsTheFrame) {
    int width = 64, height = 48;
    ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(Render()->GetClearFlags(), 7);
    const float colour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Render()->SetClearColor(colour);
    Render()->FrameBegin();
    target->BeginRendering(0);
    Render()->Clear();
    target->EndRendering();
    Render()->FrameEnd();
    Render()->SwapBuffer();

    const std::string path = (dir_.Path() / "frame.png").string();
    ASSERT_TRUE(target->SaveToFile(path.c_str()));
    target->Release();
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load(path.c_str(), &w, &h, &channels, 3), &stbi_image_free);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    const unsigned char* last = pixels.get() + (w * h - 1) * 3;
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(last[2], 255);
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos);
}

TEST_F(OpenWindowTest, ResizingNeedsAPositiveSize) {
    struct Case {
        int width, height;
        int result;
    };
    const Case cases[] = {{0, 600, 0}, {400, -1, 0}, {32, 24, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Render()->ResizeWindowForEditor(c.width, c.height, 0), c.result)
            << c.width << "x" << c.height;
        if (c.result == 1) {
            EXPECT_EQ(System()->GetActiveRenderWindow()->GetWidth(), std::uint32_t(c.width));
            EXPECT_EQ(System()->GetActiveRenderWindow()->GetHeight(), std::uint32_t(c.height));
        }
    }
    EXPECT_NE(Log().find("IRenderImpl::ResizeWindowForEditor失败,w=0,h=600"), std::string::npos);
    EXPECT_EQ(Render()->ResizeWindowAll(48, 40, 0, 0, 0, 0, 0), 1);
    EXPECT_NE(Log().find("ResizeWindowForEditor ,w=48,h=40,winID=-1"), std::string::npos);
    // The frames go on at the new size.
    ClearedFrame(0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(Render()->IsFrameBegan());
}

TEST_F(OpenWindowTest, ASizeTheDeviceCannotServeIsRefusedAndTheWindowKeepsItsSize) {
    EXPECT_EQ(Render()->ResizeWindow(100000, 100000), 0);
    int width = 0, height = 0;
    Render()->GetBackBufferSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_NE(Log().find("IRenderImpl::ResizeWindowForEditor失败,w=100000,h=100000"),
              std::string::npos);
    // The window still draws at the size it kept.
    ClearedFrame(0.0f, 1.0f, 0.0f);
    EXPECT_TRUE(Render()->IsFrameBegan());
    EXPECT_EQ(Window()->Pixel(63, 47), 0xFF00FF00u);
}

TEST_F(OpenWindowTest, ADisplayModeReachesTheDeviceAndTheFramesGoOn) {
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    params.fullScreen = 1;
    Render()->SetDisplayMode(&params);
    EXPECT_FALSE(Render()->IsWindowed());
    params.fullScreen = 0;
    Render()->SetDisplayMode(&params);
    EXPECT_TRUE(Render()->IsWindowed());
    // The host passed no handle: the device keeps drawing into the library's window.
    ClearedFrame(1.0f, 0.0f, 1.0f);
    EXPECT_TRUE(Render()->IsFrameBegan());
    EXPECT_EQ(Window()->Pixel(1, 1), 0xFFFF00FFu);
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos);
}

// A clock the test moves by hand: 1,000,000 counts per second.
std::int64_t g_now = 0;
bool TestClock(std::int64_t* count, std::int64_t* frequency) {
    *count = g_now;
    *frequency = 1000000;
    return true;
}

TEST_F(RenderWindowTest, FrameEndAddsTheMillisecondsSinceThePreviousFrameEnd) {
    Zel::IRenderImpl::GetFrameTimeCounter().SetClock(&TestClock);
    std::uint32_t& sum = G()->GetFrameStats()->words[Zel::FRAME_TIME_MS];
    sum = 0;
    g_now = 5000000000;  // the machine has been up for a long time
    Render()->FrameEnd();
    EXPECT_EQ(sum, 0u);  // the first frame end only takes the reading
    g_now += 10000;      // 10 ms
    Render()->FrameEnd();
    EXPECT_EQ(sum, 10u);
    g_now += 2500;  // 2.5 ms: the sum is stored truncated
    Render()->FrameEnd();
    EXPECT_EQ(sum, 12u);
}

TEST_F(RenderWindowTest, BeforeTheWindowTheRenderObjectAnswersNeutrally) {
    EXPECT_EQ(Render()->GetWindowHandle(), nullptr);
    EXPECT_EQ(Render()->ResizeWindow(320, 200), 0);
    EXPECT_FALSE(Render()->IsWindowed());
    ZelI::RenderWindowParams params;
    Render()->SetDisplayMode(&params);
    Render()->FrameBegin();
    Render()->Clear();
    Render()->FrameEnd();
    Render()->SwapBuffer();
    float direction[3] = {};
    Render()->GetCameraDirection(direction);
    EXPECT_EQ(direction[0], 1.0f);
    EXPECT_EQ(Render()->GetMainCamera(), nullptr);
    EXPECT_FALSE(Render()->IsBoxVisible(nullptr));
    EXPECT_FALSE(Render()->RenderScene(nullptr));
    EXPECT_FALSE(Render()->RenderPipe(nullptr));
    EXPECT_EQ(Render()->CreateModel("models/lit_cube.dm3", 0), nullptr);
    EXPECT_EQ(Render()->GetClearFlags(), 7);
    EXPECT_EQ(Render()->GetMaxLights(), 1000);
    EXPECT_EQ(Render()->GetReserved(0), -1);
    // Reserved positions answer what they are declared to answer.
    ZelI::IRender* host = Render();
    EXPECT_TRUE(host->Reserved04(0));
    EXPECT_EQ(host->Reserved07(), 1.0f);
    float a = 5.0f, b = 5.0f;
    host->Reserved10(&a, &b, nullptr);
    EXPECT_EQ(a + b, 0.0f);
}

TEST_F(RenderWindowTest, AWindowThatLeavesNoVideoMemoryForTargetsIsReportedAsAWarning) {
    ZelI::RenderWindowParams params;
    params.width = 4096;
    params.height = 4096;
    EXPECT_EQ(Render()->CreateRenderWindow(&params), 100);
    EXPECT_NE(Log().find(
                  ":WARNING:A 4096 x 4096 render target does not fit the video memory left"),
              std::string::npos);
}

TEST_F(RenderWindowTest, ObjectsMadeFromFilesWaitForTheWindow) {
    // Made before the window they would never draw: each answers null, as CreateModel does.
    const std::string model = ZelDemo::HostModelName(ZelDemo::DemoNames().models[0]);
    struct Case {
        const char* what;
        std::function<ZelI::IObject*()> make;
    };
    const Case cases[] = {
        {"model", [&] { return Render()->CreateModel(model.c_str(), 0); }},
        {"empty model", [&] { return Render()->CreateModel(nullptr, 0); }},
        {"actor", [&] { return Render()->CreateActor("../resources/actor/actor.act", 0, 0); }},
        {"new actor", [&] { return Render()->CreateNewActor("../resources/actor/actor.act", 0); }},
        {"level", [&] { return Render()->CreateAndLoadLevel("../resources/level/grid.xml"); }},
        {"simplified level",
         [&] { return Render()->CreateAndLoadSimpLevel("../resources/level/grid.xml"); }},
        {"queued level",
         [&] { return Render()->CreateAndLoadLevelEx("../resources/level/grid.xml", 0, 0); }},
        {"sky", [&] { return Render()->CreateSkyBall(model.c_str()); }},
    };
    const std::size_t entities = G()->GetSceneManager()->GetEntityCount();
    for (const Case& c : cases) {
        ZelI::IObject* made = c.make();
        EXPECT_EQ(made, nullptr) << c.what;
        if (made)
            made->Release();
    }
    EXPECT_EQ(G()->GetSceneManager()->GetEntityCount(), entities) << "nothing left behind";
}

TEST_F(RenderWindowTest, TheWindowBringsTheMainCameraWhichTheCameraOperationsSteer) {
    ZelI::RenderWindowParams params;
    Render()->CreateRenderWindow(&params);
    ZelI::ICamera* camera = Render()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(Render()->GetMainCamera(), camera);
    const float eye[3] = {0.0f, 2.0f, 8.0f};
    const float target[3] = {0.0f, 2.0f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    Render()->LookAt(eye, target, up);
    float position[3] = {};
    camera->GetPosition(position);
    EXPECT_FLOAT_EQ(position[2], 8.0f);
    float direction[3] = {};
    Render()->GetCameraDirection(direction);
    EXPECT_NEAR(direction[2], -1.0f, 1e-6f);

    Render()->SetCameraFov(90.0f, 2.0f, 0.5f, 50.0f);
    float fov = 0, aspect = 0, nearClip = 0, farClip = 0;
    Render()->GetCameraFov(&fov, &aspect, &nearClip, &farClip);
    EXPECT_NEAR(fov, 90.0f, 1e-3f);
    EXPECT_EQ(aspect, 2.0f);
    EXPECT_EQ(nearClip, 0.5f);
    EXPECT_EQ(farClip, 50.0f);

    // A host that releases the main camera's wrapper gives the camera back to the scene; the
    // camera operations then find no main camera.
    camera->Release();
    EXPECT_EQ(Render()->GetMainCamera(), nullptr);
    Render()->LookAt(eye, target, up);
    Render()->GetCameraDirection(direction);
    EXPECT_EQ(direction[0], 1.0f);
    fov = 0.0f;
    Render()->GetCameraFov(&fov, nullptr, nullptr, nullptr);
    EXPECT_EQ(fov, 0.0f);
}

// The window's "EngineConfig.txt" sets what it names, but a switch, float or list the host set
// before the window keeps the host's value, even where the script names it too.
TEST_F(RenderWindowTest, SettingsTheHostMadeBeforeTheWindowOutliveTheConfigScript) {
    std::ofstream("EngineConfig.txt", std::ios::binary)
        << "draw model on\ndraw actor off\nset nochrpartial npc\n";
    ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
    ASSERT_NE(config, nullptr);
    Render()->SetUseActionLib(false);
    Render()->SetPreferBinaryFiles(false);
    Render()->SetActorMoveScale(0.25f);
    config->SetValue(18, 0);
    config->SetBlockedDirs(1, "monster");
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
    EXPECT_TRUE(G()->GetConfigManager()->IsConfigLoaded());

    EXPECT_FALSE(Render()->UseActionLib());
    EXPECT_FALSE(Render()->PreferBinaryFiles());
    EXPECT_EQ(config->GetFloatValue(0), 0.25f);
    EXPECT_EQ(config->GetValue(18), 0);  // "draw model on" does not undo the host's choice
    EXPECT_TRUE(config->IsPathBlocked(1, "chr\\monster\\a.chr"));
    EXPECT_FALSE(config->IsPathBlocked(1, "chr\\npc\\a.chr"));
    EXPECT_EQ(config->GetValue(15), 0);  // the script's own switch
    EXPECT_EQ(config->GetValue(1), 1);   // a default nobody changed
}

// The script's command names and switch words are read in any case; the file a line names keeps
// its own.
TEST_F(RenderWindowTest, TheConfigScriptKeepsTheCaseOfTheFilesItNames) {
    std::ofstream("EngineConfig.txt", std::ios::binary)
        << "DRAW Actor OFF\nwrite command History.txt\nShow STATUS\n";
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
    EXPECT_TRUE(G()->GetConfigManager()->IsConfigLoaded());
    EXPECT_EQ(Render()->GetGlobalConfig()->GetValue(15), 0);
    EXPECT_TRUE(fs::exists("History.txt"));
    EXPECT_FALSE(fs::exists("history.txt"));
}

// A command script that cannot be read is not a script that ran: a directory in the script's
// place leaves the switches at their defaults and says so, and the host's command interface
// answers failure for it too.
TEST_F(RenderWindowTest, ACommandScriptThatCannotBeReadIsReportedAsNotLoaded) {
    fs::remove("EngineConfig.txt");
    fs::create_directory("EngineConfig.txt");
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
    EXPECT_FALSE(G()->GetConfigManager()->IsConfigLoaded());
    EXPECT_NE(Log().find("加载EngineConfig失败!"), std::string::npos);

    std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::ICommandSystem* commands = factory->GetCommandSystem();
    ASSERT_NE(commands, nullptr);
    EXPECT_FALSE(commands->ExecuteCommandFile("EngineConfig.txt"));
    std::ofstream("Script.txt", std::ios::binary) << "draw actor off\n";
    EXPECT_TRUE(commands->ExecuteCommandFile("Script.txt"));
}

// The box test answers from the main camera where the host last aimed it, whether or not a frame
// or a camera update came in between.
TEST_F(OpenWindowTest, TheBoxTestAnswersFromWhereTheCameraWasLastAimed) {
    const struct {
        float eyeZ, boxZ;
        bool visible;
    } cases[] = {
        {10.0f, 0.0f, true},     {10.0f, 20.0f, false}, {-10.0f, 20.0f, true},
        {-10.0f, -20.0f, false}, {10.0f, -20.0f, true},
    };
    const float target[3] = {0.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    for (const auto& c : cases) {
        const float eye[3] = {0.0f, 0.0f, c.eyeZ};
        Render()->LookAt(eye, target, up);
        const float box[6] = {-1.0f, -1.0f, c.boxZ - 1.0f, 1.0f, 1.0f, c.boxZ + 1.0f};
        EXPECT_EQ(Render()->IsBoxVisible(box), c.visible) << "eye " << c.eyeZ << ", box " << c.boxZ;
    }
}

// The camera's own box test and the frustum corners the host reads answer from where the host
// last aimed the camera, as the renderer's box test does, with no frame in between.
TEST_F(OpenWindowTest, TheCameraBoxTestAndFrustumFollowWhereTheCameraWasLastAimed) {
    ZelI::ICamera* camera = Render()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    const struct {
        float eyeZ, boxZ;
        int result;
    } cases[] = {
        {10.0f, 0.0f, 0},  {10.0f, 20.0f, 1},  {-10.0f, 20.0f, 0},
        {-10.0f, -20.0f, 1}, {10.0f, -20.0f, 0},
    };
    const float target[3] = {0.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    for (const auto& c : cases) {
        const float eye[3] = {0.0f, 0.0f, c.eyeZ};
        camera->LookAt(eye, target, up);
        const float box[6] = {-1.0f, -1.0f, c.boxZ - 1.0f, 1.0f, 1.0f, c.boxZ + 1.0f};
        EXPECT_EQ(camera->IntersectBox(box), c.result) << "eye " << c.eyeZ << ", box " << c.boxZ;
        // The near corners lie just ahead of the eye, towards the target.
        float corners[24];
        ASSERT_NE(Render()->GetCameraFrustum(corners), nullptr);
        for (int k = 0; k < 4; ++k) {
            const float ahead = c.eyeZ > 0.0f ? c.eyeZ - corners[3 * k + 2] : corners[3 * k + 2] - c.eyeZ;
            EXPECT_GT(ahead, 0.0f) << "eye " << c.eyeZ << ", corner " << k;
            EXPECT_LT(ahead, 1.0f) << "eye " << c.eyeZ << ", corner " << k;
        }
    }
}

// A pipe draws with the view and projection the host set itself, each until the host hands it
// back to the camera; what the host did not set comes from the main camera where it stands now.
TEST_F(OpenWindowTest, APipeKeepsTheMatricesTheHostSetAndFollowsTheCameraOtherwise) {
    const float hostView[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, -7, 0, 0, 0, 1};
    const float hostProjection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -0.2f, 0, 0, -1, 0};
    const float target[3] = {0.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    ZelI::ICamera* camera = Render()->GetMainCamera();
    ASSERT_NE(camera, nullptr);
    using Matrix = std::array<float, 16>;
    auto asMatrix = [](const float* m) {
        Matrix out;
        std::copy_n(m, 16, out.begin());
        return out;
    };
    const struct {
        const char* what;
        std::function<void()> host;
        bool hostView, hostProjection;
    } cases[] = {
        {"both set",
         [&] {
             Render()->SetViewMatrix(hostView);
             Render()->SetProjectionMatrix(hostProjection);
         },
         true, true},
        {"the camera moved since: the view stays the host's",
         [&] {
             const float eye[3] = {3.0f, 1.0f, 9.0f};
             camera->SetPosition(eye);
         },
         true, true},
        {"the camera aimed: the view is the camera's again",
         [&] {
             const float eye[3] = {0.0f, 2.0f, 12.0f};
             Render()->LookAt(eye, target, up);
         },
         false, true},
        {"the camera moved after its last update",
         [&] {
             const float eye[3] = {4.0f, 0.0f, -6.0f};
             camera->SetPosition(eye);
         },
         false, true},
        {"the cameras updated: both are the camera's", [&] { Render()->UpdateCameras(); }, false,
         false},
    };
    for (const auto& c : cases) {
        c.host();
        Render()->FrameBegin();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        float view[16], projection[16];
        Render()->GetViewMatrix(view);
        Render()->GetProjectionMatrix(projection);
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        // The pipe brought the camera's own matrices up to date with where it stands.
        EXPECT_EQ(asMatrix(view), asMatrix(c.hostView ? hostView : camera->GetViewMatrix()))
            << c.what;
        EXPECT_EQ(asMatrix(projection),
                  asMatrix(c.hostProjection ? hostProjection : camera->GetProjectionMatrix()))
            << c.what;
        if (!c.hostView) {
            // The camera's view is the one of where it stands now: its position maps to the origin.
            float position[3] = {};
            camera->GetPosition(position);
            for (int row = 0; row < 3; ++row) {
                const float* r = view + 4 * row;
                EXPECT_NEAR(r[0] * position[0] + r[1] * position[1] + r[2] * position[2] + r[3],
                            0.0f, 1e-4f)
                    << c.what << ", row " << row;
            }
        }
    }
}

// Models of the data tree made through the render object, drawn the way a host draws a frame:
// an ambient pipe for every model, one pipe a light adds, then the blended pieces over them.
class HostFrameTest : public OpenWindowTest {
protected:
    ~HostFrameTest() override {
        for (ZelI::IMoveObject* object : objects_) object->Release();
    }
    template <class T>
    T* Keep(T* object) {
        if (object)
            objects_.push_back(object);
        return object;
    }
    ZelI::IModel* Model(const char* name, float x, float y, float z) {
        ZelI::IModel* model = Keep(Render()->CreateModel(ZelDemo::HostModelName(name).c_str(), 0));
        const float at[3] = {x, y, z};
        if (model)
            model->SetPosition(at);
        return model;
    }
    void DrawFrame(const std::vector<ZelI::IModel*>& models,
                   const std::vector<ZelI::ILight*>& lights) {
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        for (ZelI::IModel* model : models) Render()->PushToPipe(model);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        for (ZelI::ILight* light : lights) {
            Render()->PushNewPipe(2, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
            for (ZelI::IModel* model : models) Render()->PushToPipe(model);
            Render()->ProcessCurrentPipe();
            Render()->RenderPushedPipes();
            Render()->CleanPushedObjsAndSubModels();
        }
        Render()->RenderTransparentPipeline();
    }

    // What the transparent pass of the entities would draw.
    const auto& TransparentEntries() {
        auto* group = static_cast<Zel::RenderableGroupTransparent*>(
            G()->GetSceneManager()->GetRenderQueue()->GetGroup(
                Zel::RENDER_GROUP_ENTITY_TRANSPARENT));
        return group->GetEntries();
    }

    std::vector<ZelI::IMoveObject*> objects_;
};

// The lit cube on the left takes the lamp on its left face, the textured cube on the right shows
// its pattern, and the half-transparent larger cube in front lets both show through.
TEST_F(HostFrameTest, StaticModelsPushedThroughThePipesAppearInTheSavedFrame) {
    const std::vector<ZelI::IModel*> models = {Model("models/lit_cube.dm3", -1.8f, 1.0f, 0.0f),
                                               Model("models/textured_cube.dm3", 1.8f, 1.0f, 0.0f),
                                               Model("models/glass_cube.dm3", -0.6f, 0.8f, 2.5f)};
    for (ZelI::IModel* model : models) ASSERT_NE(model, nullptr);
    ZelI::ILight* lamp = Keep(Render()->CreateLight(1));
    ASSERT_NE(lamp, nullptr);
    const float lampAt[3] = {-5.0f, 5.0f, 5.0f};
    const float warm[4] = {1.0f, 0.9f, 0.7f, 1.0f};
    lamp->SetPosition(lampAt);
    lamp->SetDiffuse(warm);
    lamp->SetRange(30.0f);

    const float half[3] = {0.5f, 0.5f, 0.5f};
    models[2]->SetScale(half);
    int width = 320, height = 240;
    ZelI::IRenderTarget* target = Render()->CreateClientRenderTarget(&width, &height, 0, 0);
    ASSERT_NE(target, nullptr);
    const float eye[3] = {0.0f, 3.5f, 8.0f}, at[3] = {0.0f, 0.8f, 0.0f}, up[3] = {0, 1, 0};
    Render()->LookAt(eye, at, up);
    Render()->SetCameraFov(60.0f, 320.0f / 240.0f, 0.5f, 50.0f);
    const float sky[4] = {0.2f, 0.3f, 0.45f, 1.0f};
    Render()->SetClearColor(sky);
    Render()->FrameBegin();
    target->BeginRendering(0);
    Render()->Clear();
    DrawFrame(models, {lamp});
    target->EndRendering();
    Render()->FrameEnd();
    Render()->SwapBuffer();

    const std::string path = (dir_.Path() / "models.png").string();
    ASSERT_TRUE(target->SaveToFile(path.c_str()));
    target->Release();
    ExpectGoldenPng(path, "host_static_models", 3);
    EXPECT_EQ(Log().find(":ERROR:"), std::string::npos) << Log();
}

TEST_F(HostFrameTest, CreateModelMakesStaticModelsAndRefusesTheKindsItCannotMake) {
    struct Case {
        const char* name;
        bool made;
        const char* logged;  // null: nothing to look for
    };
    const Case cases[] = {
        {"../resources/models/lit_cube.dm3", true, nullptr},
        {"../resources/models/missing.dm3", false, nullptr},
        {"models/hero.chr", false, "CreateModel chr, models/hero.chr"},
        {"models/HERO.CH3", false, "CreateModel chr, models/HERO.CH3"},
        {"models/walk.act", false, "create Actor"},
        {"models/cube.obj", false, "file="},
    };
    for (const Case& c : cases) {
        ZelI::IModel* model = Keep(Render()->CreateModel(c.name, 0));
        EXPECT_EQ(model != nullptr, c.made) << c.name;
        if (c.logged) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name;
        }
    }
    // No name: an empty model the host fills itself.
    ZelI::IModel* empty = Keep(Render()->CreateModel(nullptr, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetMaterialCount(), 0u);

    // The first form places the model by its local matrix.
    const float matrix[16] = {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1};
    ZelI::IModel* placed =
        Keep(Render()->CreateModel("../resources/models/lit_cube.dm3", matrix, 0, 0));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->GetLocalMatrix()[3], 4.0f);
    EXPECT_EQ(placed->GetLocalMatrix()[11], 6.0f);

}

TEST_F(HostFrameTest, AModelTellsAndTakesItsMaterials) {
    ZelI::IModel* lit = Model("models/lit_cube.dm3", 0, 0, 0);
    ZelI::IModel* glass = Model("models/glass_cube.dm3", 0, 0, 0);
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(lit->GetMaterialCount(), 1u);
    EXPECT_FALSE(lit->HasTransparentMaterial());
    EXPECT_TRUE(glass->HasTransparentMaterial());
    // Binary models name their meshes by position: the lit cube's piece takes the glass from the
    // library by that name; a name no mesh has changes nothing.
    const char* library = "../data/Materials/demo.xml";
    const char* glassName = ZelDemo::DemoNames().blendedMaterial.c_str();
    lit->SetSubEntityShaderFromFile(library, glassName, "Cube");
    EXPECT_FALSE(lit->HasTransparentMaterial());
    lit->SetSubEntityShaderFromFile(library, glassName, "Mesh0");
    EXPECT_TRUE(lit->HasTransparentMaterial());
    // By material name: the glass cube's glass becomes the textured material.
    glass->SetShaderFromFile(library, ZelDemo::DemoNames().texturedMaterial.c_str());
    EXPECT_TRUE(glass->HasTransparentMaterial()) << "no piece has the textured material's name";

    lit->Release();
    objects_.erase(std::find(objects_.begin(), objects_.end(), lit));
    // A released wrapper answers neutrally.
    EXPECT_EQ(lit->GetMaterialCount(), 0u);
    EXPECT_FALSE(lit->HasTransparentMaterial());
    lit->SetDiffuseColor(0xFF00FF00u);
}

TEST_F(HostFrameTest, ALostDeviceClosesThePipesButTheTransparentGroupsStillEmpty) {
    ZelI::IModel* glass = Model("models/glass_cube.dm3", 0, 1, 0);
    ASSERT_NE(glass, nullptr);
    Zel::SceneManager* scene = G()->GetSceneManager();
    Render()->FrameBegin();
    Render()->PushNewPipe(0, 0, 0, 0, 0);
    EXPECT_TRUE(scene->IsPipeOpen());
    Render()->PushToPipe(glass);
    Render()->ProcessCurrentPipe();
    Render()->CleanPushedObjsAndSubModels();
    EXPECT_FALSE(scene->IsPipeOpen());
    EXPECT_FALSE(TransparentEntries().empty());
    Render()->FrameEnd();

    Soft()->SetCooperativeLevelResult(D3DERR_DEVICELOST);
    Render()->FrameBegin();
    ASSERT_FALSE(Render()->IsFrameBegan());
    Render()->PushNewPipe(0, 0, 0, 0, 0);
    EXPECT_FALSE(scene->IsPipeOpen());
    Render()->ClearTransparentPipeline();
    EXPECT_TRUE(TransparentEntries().empty());
    Render()->FrameEnd();
    Render()->SwapBuffer();
}

TEST(CreateDisplaySettingsTest, ParametersChooseTheFormatsAndTheSampleMask) {
    struct Case {
        std::uint16_t colourBits, depthBits, stencilBits;
        std::uint32_t multisample;
        std::uint32_t backBuffer, depth, antialias;
    };
    const Case cases[] = {
        {32, 24, 8, 1, 0, 0, 1}, {16, 24, 0, 4, 2, 1, 4}, {32, 16, 8, 32, 0, 2, 32},
        {24, 16, 0, 3, 2, 2, 1}, {32, 32, 8, 0, 0, 0, 1}, {32, 24, 4, 64, 0, 1, 1},
    };
    for (const Case& c : cases) {
        ZelI::RenderWindowParams params;
        params.colourBits = c.colourBits;
        params.depthBits = c.depthBits;
        params.stencilBits = c.stencilBits;
        params.multisample = c.multisample;
        params.width = 320;
        params.fullScreen = 1;
        params.displayFlag = 1;
        const Zel::DisplaySettings s = Zel::ToCreateDisplaySettings(params);
        EXPECT_EQ(s.backBufferFormat, c.backBuffer) << c.colourBits;
        EXPECT_EQ(s.depthFormat, c.depth) << c.depthBits << "/" << c.stencilBits;
        EXPECT_EQ(s.antialiasMode, c.antialias) << c.multisample;
        EXPECT_EQ(s.width, 320u);
        EXPECT_EQ(s.windowed, 0);
        EXPECT_EQ(s.verticalSync, 1);
    }
}

}  // namespace
}  // namespace ZelTest
