// The render system over the software device: start-up through the graphics-API manager, display
// changes and their wait, the device's anti-aliasing and anisotropy refusals, stored fog, host
// occlusion queries, host primitives against the staging buffer, and primitive counts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "Core/DeviceCaps.h"
#include "Core/EnginePaths.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/d3d9/RenderEffectD3D.h"
#include "Entity/Material/IZelShaderConstFiller.h"
#include "Entity/Material/LegacyShaderCompiler.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/RenderState.h"
#include "Entity/Material/TextureStage.h"
#include "Core/GlobalConfigManager.h"
#include "Device/FogRecord.h"
#include "Device/RenderOperation.h"
#include "Entity/Scene/SceneManager.h"
#include "Device/ClearRecord.h"
#include "Device/Query.h"
#include "Device/RenderCodes.h"
#include "Pipeline/RenderSystem.h"
#include "Device/RenderWindow.h"
#include "Device/d3d9/OcclusionQueryD3D9.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Entity/Material/d3d9/RenderWindowD3D9.h"
#include "Core/SharedPtr.h"
#include "Device/PixelFormat.h"
#include "Entity/Texture/RenderTarget.h"
#include "Entity/Texture/TextureManager.h"
#include "tests/Device/d3d9/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;
using Zel::RenderSystem;

// Builds a RenderSystem per test on the software device without starting it; Start runs Init and
// hands the system to the scene. SetUp lays out Bin beside Data/Effects in the temporary directory
// and moves the working directory into Bin, so relative effect paths such as
// "../Data/Effects/Legacy5/" land inside the temporary tree. Display-change waits are routed to
// RecordWait.
class RenderSystemTest : public ZelTest::DeviceTest {
protected:
    void SetUp() override {
        ZelTest::DeviceTest::SetUp();
        // Built-in materials generate their effects below "<tmp>/Bin/../Data/Effects".
        const fs::path bin = dir_.Path() / "Bin";
        fs::create_directories(bin);
        fs::create_directories(dir_.Path() / "Data/Effects/Legacy");
        fs::create_directories(dir_.Path() / "Data/Effects/Legacy5");
        fs::current_path(bin);
        Zel::SetEngineDataRoot(bin.string());
        Zel::SetEngineEffectRoot("../Data/Effects/Legacy5/");
        // Written after the move into Bin, so a relative default path resolves inside the
        // temporary tree.
        ASSERT_TRUE(Zel::RenderEffectD3D::WriteDefaultEffectFile(
            Zel::GpuProgramManager::kDefaultProgramPath));
        // Waits lives in static storage and outlives each test, so it is emptied here.
        Waits().clear();
        system_ = std::make_unique<RenderSystem>(G()->GetSceneManager());
        // Each display-change wait calls RecordWait with its length in milliseconds, letting tests
        // count resets and see whether the device was lost at that moment.
        system_->SetDisplayChangeWait(&RecordWait);
    }
    void TearDown() override {
        // Only a started system is held by the scene; it is detached before destruction so the
        // scene keeps no pointer to a deleted system.
        if (G()->GetSceneManager()->GetRenderSystem() == system_.get())
            G()->GetSceneManager()->SetRenderSystem(nullptr);
        system_.reset();
        // Leaves Bin for the temporary root before the base TearDown runs.
        fs::current_path(dir_.Path());
        ZelTest::DeviceTest::TearDown();
    }
    // Init with the fixture's window and the scene holding the system.
    void Start() {
        ASSERT_TRUE(system_->Init(Settings()));
        G()->GetSceneManager()->SetRenderSystem(system_.get());
    }
    // The device Init made, distinct from the fixture's own Device(); the cast assumes the D3D9
    // back end.
    Zel::RenderDeviceD3D9& SystemDevice() {
        return *static_cast<Zel::RenderDeviceD3D9*>(system_->GetRenderDevice());
    }
    // Reaches the software device behind the system's D3D device, whose per-call counters the
    // tests read and reset.
    SoftDevice9* SysSoft() { return SoftDevice9::From(SystemDevice().GetD3DDevice()); }
    ULONGLONG SysCalls(D3D9Call call) { return SysSoft()->CallCount(call); }

    struct WaitRecord {
        std::uint32_t milliseconds;
        bool lostDuringWait;
    };
    // RecordWait is a plain function pointer with no context, so the waits and the system it asks
    // about live in function-local statics. Current is set only around calls whose waits should
    // report device loss, and reset to null afterwards.
    static std::vector<WaitRecord>& Waits() {
        static std::vector<WaitRecord> waits;
        return waits;
    }
    static RenderSystem*& Current() {
        static RenderSystem* current = nullptr;
        return current;
    }
    static void RecordWait(std::uint32_t milliseconds) {
        Waits().push_back({milliseconds, Current() && Current()->IsDeviceLost()});
    }

    bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }

    std::unique_ptr<RenderSystem> system_;
};

TEST_F(RenderSystemTest, InitMakesTheDeviceTheMainWindowTheCompilerAndTheFiller) {
    Start();
    ASSERT_NE(system_->GetRenderDevice(), nullptr);
    EXPECT_NE(SystemDevice().GetD3DDevice(), nullptr);
    ASSERT_NE(system_->GetMainWindow(), nullptr);
    EXPECT_EQ(system_->GetRenderWindows().size(), 1u);
    EXPECT_EQ(system_->GetActiveRenderWindow(), system_->GetMainWindow());
    EXPECT_NE(dynamic_cast<Zel::LegacyShaderCompiler*>(system_->GetShaderCompiler()), nullptr);
    EXPECT_NE(system_->GetShaderConstFiller(), nullptr);
    EXPECT_NE(system_->GetAuxRenderer(), nullptr);
    // The viewport takes the fixture window's size.
    EXPECT_EQ(system_->GetViewport().width, kWidth);
    EXPECT_EQ(system_->GetViewport().height, kHeight);
    // The capability report ran: the caps know the stages.
    EXPECT_GT(G()->GetDeviceCaps()->textureStageCount, 0u);
    EXPECT_TRUE(Logged("CreateRenderDevice"));
    // The machine's power report comes with the start-up.
    EXPECT_TRUE(Logged("Computer has no battery.") || Logged("Computer has battery.") ||
                Logged("Battery status:unknown"));

    // After ReleaseResources the device, main window, window list and compiler are all gone.
    system_->ReleaseResources();
    EXPECT_EQ(system_->GetRenderDevice(), nullptr);
    EXPECT_EQ(system_->GetMainWindow(), nullptr);
    EXPECT_TRUE(system_->GetRenderWindows().empty());
    EXPECT_EQ(system_->GetShaderCompiler(), nullptr);
}

TEST_F(RenderSystemTest, InitWithoutADeviceLibraryFailsAndKeepsNoDevice) {
    // Makes loading d3d9.dll fail, so Init stops before a device exists and leaves no window
    // behind.
    SetModuleMissing("d3d9.dll", TRUE);
    EXPECT_FALSE(system_->Init(Settings()));
    EXPECT_EQ(system_->GetRenderDevice(), nullptr);
    EXPECT_EQ(system_->GetMainWindow(), nullptr);
    EXPECT_TRUE(Logged("Creating RenderDevice Failed"));
}

TEST_F(RenderSystemTest, ADisplayChangeGoesLostThenWaitsThenResets) {
    Start();
    Current() = system_.get();
    // A particle buffer's re-creation, and one that left before the change.
    int recreated = 0, left = 0;
    auto count = [](void* counter) { ++*static_cast<int*>(counter); };
    // Both hooks share one function and differ only in their context pointer, so
    // RemoveRecreateHook finds a hook by that pointer; only &recreated stays registered.
    system_->AddRecreateHook(count, &recreated);
    system_->AddRecreateHook(count, &left);
    system_->RemoveRecreateHook(&left);
    // Counting starts here, so the calls Init made are excluded.
    SysSoft()->ResetCallCounts();
    Zel::DisplaySettings changed = Settings();
    changed.verticalSync = 1;
    // One reset is expected: a single 200 ms wait taken while the device is lost, one Reset or
    // ResetEx, the new vertical sync adopted, and the remaining hook run once.
    system_->ResetDevice(changed);
    // Cleared straight away, so later waits record no device loss.
    Current() = nullptr;
    ASSERT_EQ(Waits().size(), 1u);
    EXPECT_EQ(Waits()[0].milliseconds, 200u);
    EXPECT_TRUE(Waits()[0].lostDuringWait);
    EXPECT_FALSE(system_->IsDeviceLost());
    // The sum counts either reset entry point, whichever the device uses.
    EXPECT_EQ(SysCalls(D3D9Call::Reset) + SysCalls(D3D9Call::ResetEx), 1u);
    EXPECT_EQ(system_->GetDisplaySettings().verticalSync, 1);
    EXPECT_EQ(recreated, 1);
    EXPECT_EQ(left, 0);
    // The main window got its swap chain back and is bound again.
    EXPECT_EQ(SystemDevice().GetRenderTarget(0), system_->GetMainWindow()->GetColourTarget());
    EXPECT_EQ(system_->GetDeviceState(), 0u);
}

TEST_F(RenderSystemTest, ApplyDisplaySettingsResetsOnlyForANewModeOrFlag) {
    Start();
    // Anti-aliasing reaches the settings only; the mode is accepted as the caps say.
    G()->GetDeviceCaps()->multisampleMask |= 0x2;
    struct Case {
        const char* what;
        std::uint32_t antialias;  // 0: leave as it is
        int flag;                 // -1: leave as it is
        std::size_t resets;
    };
    // Cases run in order on one system and build on each other, so repeating a flag already
    // applied finds nothing to change. Waits is emptied per case, so its size is that case's reset
    // count, one wait per reset as in the previous test.
    const Case cases[] = {{"same settings", 0, -1, 0},
                          {"new display flag", 0, 1, 1},
                          {"same flag again", 0, 1, 0},
                          {"new anti-aliasing mode", 0x2, -1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Waits().clear();
        if (c.antialias) {
            // SetAntiAliasing changes only the requested settings; the reset and its wait happen
            // in ApplyDisplaySettings.
            ASSERT_TRUE(system_->SetAntiAliasing(c.antialias));
        }
        if (c.flag >= 0)
            system_->SetDisplayFlag(std::uint8_t(c.flag));
        system_->ApplyDisplaySettings();
        EXPECT_EQ(Waits().size(), c.resets);
    }
    // Both changes remain applied after the loop.
    EXPECT_EQ(system_->GetDisplaySettings().antialiasMode, 0x2u);
    EXPECT_EQ(system_->GetDisplayFlag(), 1);
}

TEST_F(RenderSystemTest, WindowModeChangesResetOnlyOnAChangeAndRestoreEndsWindowed) {
    Start();
    Current() = system_.get();
    system_->ChangeWindowMode(true);  // already windowed
    EXPECT_EQ(SysCalls(D3D9Call::Reset) + SysCalls(D3D9Call::ResetEx), 0u);
    // Suspend comes before going full screen; RestoreWindowMode then returns to windowed with a
    // second reset, two in total.
    system_->SuspendWindowMode();
    system_->ChangeWindowMode(false);
    EXPECT_FALSE(system_->IsWindowed());
    EXPECT_EQ(system_->GetDisplaySettings().windowed, 0);
    system_->RestoreWindowMode();
    Current() = nullptr;
    EXPECT_TRUE(system_->IsWindowed());
    EXPECT_EQ(system_->GetDisplaySettings().windowed, 1);
    EXPECT_EQ(SysCalls(D3D9Call::Reset) + SysCalls(D3D9Call::ResetEx), 2u);
    // Each switch is logged with the new windowed value, 0 then 1.
    EXPECT_TRUE(Logged("Change Window Mode to : 0"));
    EXPECT_TRUE(Logged("Change Window Mode to : 1"));
    EXPECT_FALSE(system_->IsDeviceLost());
}

TEST_F(RenderSystemTest, FurtherWindowsJoinTheListAndNeedADevice) {
    // Before Init there is no device, so creating a window fails.
    EXPECT_EQ(system_->CreateRenderWindow(window_, 32, 24), nullptr);
    Start();
    HWND second = Win32Window::Create(32, 24);
    ASSERT_NE(second, nullptr);
    Zel::RenderWindow* window = system_->CreateRenderWindow(second, 32, 24);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(system_->GetRenderWindows().size(), 2u);
    EXPECT_EQ(window->GetWidth(), 32u);
    // The new window is appended; the main window stays first in the list.
    EXPECT_EQ(system_->GetMainWindow(), system_->GetRenderWindows()[0]);
    std::uint32_t width = 0, height = 0;
    // The back buffer size stays the main window's, not the 32 × 24 of the second one.
    system_->GetBackBufferSize(&width, &height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // The system's windows are released before the second HWND is destroyed.
    system_->ReleaseResources();
    DestroyWindow(second);
}

// Needs no Start: both setters check the caps alone. Across the cases every accepted value is a
// bit set in its mask (0x4 for anti-aliasing, 1 and 2 for anisotropy) and every refused one is
// not; a refusal keeps the previous value.
TEST_F(RenderSystemTest, AntiAliasingAndAnisotropyNeedTheDevicesMasks) {
    Zel::DeviceCaps& caps = *G()->GetDeviceCaps();
    caps.multisampleMask = 0x1 | 0x4;
    caps.anisotropyMask = 0x1 | 0x2;
    struct Case {
        bool anisotropy;
        std::uint32_t value;
        bool accepted;
    };
    const Case cases[] = {{false, 0x4, true}, {false, 0x2, false}, {false, 0x20, false},
                          {true, 2, true},    {true, 1, true},     {true, 4, false},
                          {true, 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.anisotropy ? "anisotropy " : "anti-aliasing ") << c.value);
        // Anti-aliasing is read from the requested settings, which a setter changes before any
        // display settings are applied.
        const std::uint32_t before = c.anisotropy
                                         ? system_->GetAnisotropy()
                                         : system_->GetRequestedDisplaySettings().antialiasMode;
        const bool accepted =
            c.anisotropy ? system_->SetAnisotropy(c.value) : system_->SetAntiAliasing(c.value);
        EXPECT_EQ(accepted, c.accepted);
        const std::uint32_t after = c.anisotropy
                                        ? system_->GetAnisotropy()
                                        : system_->GetRequestedDisplaySettings().antialiasMode;
        EXPECT_EQ(after, c.accepted ? c.value : before);
    }
    // Each kind of refusal is logged in the engine's own wording.
    EXPECT_TRUE(Logged("设备不支持抗锯齿"));
    EXPECT_TRUE(Logged("设备不支持各向异性过滤"));
}

TEST_F(RenderSystemTest, TheAnisotropyLevelReachesTheSamplersOfEffects) {
    Start();
    // Lets level 4 pass SetAnisotropy's mask check.
    G()->GetDeviceCaps()->anisotropyMask |= 0x4;
    G()->GetMaterialManager()->CreateBuiltinMaterials();
    Zel::Material* simple = G()->GetMaterialManager()->FindMaterial("Simple", false);
    ASSERT_NE(simple, nullptr);
    ASSERT_NE(simple->GetProgram(), nullptr);
    ASSERT_TRUE(SystemDevice().SetFixedFunctionMode(Zel::MODE_FIXED_FUNCTION));
    IDirect3DDevice9* d = SystemDevice().GetD3DDevice();
    Zel::TextureStage stage;
    for (std::uint32_t level : {1u, 4u}) {
        ASSERT_TRUE(system_->SetAnisotropy(level));
        // Programs sampler 0 from a default stage with the current anisotropy; the device's
        // sampler states are then read back directly.
        simple->GetProgram()->SetSamplerParams(0, stage, 0);
        DWORD minFilter = 0, maxAnisotropy = 0;
        d->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
        d->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &maxAnisotropy);
        // Level 1 must not pick the anisotropic min filter; a higher level picks it with that
        // level as the maximum.
        EXPECT_EQ(minFilter == D3DTEXF_ANISOTROPIC, level != 1) << level;
        if (level != 1) {
            EXPECT_EQ(maxAnisotropy, level);
        }
    }
}

TEST_F(RenderSystemTest, FogEqualToTheStoredRecordMakesNoDeviceCall) {
    Start();
    Zel::FogRecord fog;
    fog.mode = Zel::FOG_LINEAR;
    fog.colour[0] = 0.25f;
    system_->SetFog(fog);
    // Counting starts after the first SetFog, so only the identical repeat is measured, and it
    // must issue no render state.
    SysSoft()->ResetCallCounts();
    system_->SetFog(fog);
    EXPECT_EQ(SysCalls(D3D9Call::SetRenderState), 0u);
    fog.colour[0] = 0.5f;
    system_->SetFog(fog);
    // A changed colour reaches the device and replaces the stored record.
    EXPECT_GT(SysCalls(D3D9Call::SetRenderState), 0u);
    EXPECT_EQ(system_->GetFog().colour[0], 0.5f);
}

TEST_F(RenderSystemTest, AddedPassesBlendOnePlusSourceWithBlackFogAndSwitch78DrawsOpaque) {
    Start();
    Zel::FogRecord fog;
    fog.mode = Zel::FOG_LINEAR;
    fog.colour[1] = 0.0f;  // magenta
    system_->SetFog(fog);
    Zel::RenderState state;
    state.flags |= Zel::RSF_ALPHA_BLEND | Zel::RSF_FOG;
    state.srcBlend = Zel::BLEND_SRC_ALPHA;
    state.destBlend = Zel::BLEND_INV_SRC_ALPHA;
    Zel::RenderOperation op;
    op.renderState = &state;
    struct Case {
        const char* what;
        std::uint32_t accumulation;
        bool switch78;
        DWORD blend, src, dest, fogColour;
    };
    // Cases run in order on one device: the last expects the factors left by the third, since an
    // opaque draw leaves them unwritten. An added pass (accumulation 1) keeps the state's source
    // factor, adds with ONE and fogs to black; a first pass restores the state's own factors and
    // the stored fog.
    const Case cases[] = {
        {"first pass", 0, false, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFFFF00FFu},
        {"added pass", 1, false, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x00000000u},
        {"first pass again", 0, false, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFFFF00FFu},
        // Opaque: the factors stay as the previous draw left them.
        {"switch 78", 1, true, FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x00000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Config value 78 is written every case, so only the last case has it on.
        G()->GetConfigManager()->SetValue(78, c.switch78 ? 1 : 0);
        op.accumulation = c.accumulation;
        system_->ApplyRenderState(op);
        IDirect3DDevice9* d = SystemDevice().GetD3DDevice();
        DWORD blend = 0, src = 0, dest = 0, fogColour = 0;
        d->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
        d->GetRenderState(D3DRS_SRCBLEND, &src);
        d->GetRenderState(D3DRS_DESTBLEND, &dest);
        d->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
        EXPECT_EQ(blend, c.blend);
        EXPECT_EQ(src, c.src);
        EXPECT_EQ(dest, c.dest);
        // Only the colour channels are compared, not the top byte.
        EXPECT_EQ(fogColour & 0xFFFFFFu, c.fogColour & 0xFFFFFFu);
    }
    // The stored fog keeps its colour for the next draw.
    EXPECT_EQ(system_->GetFog().colour[0], 1.0f);
}

// A query whose driver never answers.
class SilentQuery : public Zel::Query {
public:
    // GetResult always reports no answer and counts each call.
    void Begin() override {}
    void End() override {}
    bool GetResult(void*, std::uint32_t) override {
        ++polls;
        return false;
    }
    std::uint32_t polls = 0;
};

TEST_F(RenderSystemTest, AQueryThatNeverAnswersIsPolledABoundedNumberOfTimesAndCountsVisible) {
    SilentQuery query;
    // Needs no Start: polling is static. A query that never answers is dropped after
    // kMaxQueryPolls polls with 0xFFFFFFFF, which the test name reads as visible.
    EXPECT_EQ(RenderSystem::PollQueryResult(query), 0xFFFFFFFFu);
    EXPECT_EQ(query.polls, RenderSystem::kMaxQueryPolls);
    EXPECT_TRUE(Logged("Occlusion query gave no result"));
}

TEST_F(RenderSystemTest, PixelCountsOfHostQueriesPickTheVisibleObject) {
    Start();
    G()->GetMaterialManager()->CreateBuiltinMaterials();
    Zel::Material* simple = G()->GetMaterialManager()->FindMaterial("Simple", false);
    ASSERT_NE(simple, nullptr);
    ASSERT_TRUE(simple->IsProgramReady());
    EXPECT_EQ(system_->GetVisibleQueryObject(), -1);

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Identity matrices make the triangles' coordinates clip-space positions.
    G()->GetSceneManager()->SetCurrentView(identity, identity, identity);
    const float colour[4] = {1, 1, 1, 1};
    // A clip-space triangle over a quarter of the window, one below a pixel, one off screen.
    const float big[9] = {-1, -1, 0.5f, 0, -1, 0.5f, -1, 0, 0.5f};
    // 0.01 clip units across the 64-pixel width is 0.01 × 32 = 0.32 pixels, covering no pixel
    // centre.
    const float tiny[9] = {0, 0, 0.5f, 0.01f, 0, 0.5f, 0, 0.01f, 0.5f};
    const float outside[9] = {2, 2, 0.5f, 3, 2, 0.5f, 2, 3, 0.5f};
    const float black[4] = {0, 0, 0, 1};
    system_->Clear(Zel::CLEAR_COLOUR | Zel::CLEAR_DEPTH, black, 1.0f, 0);
    system_->BeginScene();
    // The ids 7, 8 and 9 tag the three draws in turn.
    system_->BeginPixelCountQuery(7);
    system_->DrawSimple(big, colour);
    system_->BeginPixelCountQuery(8);
    system_->DrawSimple(tiny, colour);
    system_->BeginPixelCountQuery(9);
    system_->DrawSimple(outside, colour);
    // Read before EndScene; only the first triangle covers pixels, so 7 is expected.
    const std::int32_t visible = system_->GetVisibleQueryObject();
    system_->EndScene();
    // All three triangles reach the device, the tiny and off-screen ones too; only the pixel
    // counts tell them apart.
    EXPECT_EQ(SysCalls(D3D9Call::DrawIndexedPrimitiveUP), 3u);
    EXPECT_EQ(visible, 7);
    // Nothing is running now.
    EXPECT_EQ(system_->GetVisibleQueryObject(), -1);
}

TEST_F(RenderSystemTest, UserVertexFormatsFollowTheAttributesAndTheDrawingMode) {
    Start();
    struct Case {
        bool normal, uv0, uv1, colour, fixedFunction;
        std::uint32_t flags, stride;
    };
    // Shader mode stores colour as four floats: position 12 + colour 16 = 28, and position, normal
    // and two texture coordinates give 12 + 12 + 8 + 8 = 40. Fixed-function mode packs it as a
    // 4-byte diffuse: 12 + 4 = 16, plus 8 for one texture coordinate gives 24.
    const Case cases[] = {
        {false, false, false, false, false, Zel::VF_POSITION, 12},
        {true, false, false, false, false, Zel::VF_POSITION | Zel::VF_NORMAL, 24},
        {true, true, true, false, false,
         Zel::VF_POSITION | Zel::VF_NORMAL | Zel::VF_TEXCOORD0 | Zel::VF_TEXCOORD1, 40},
        {false, false, false, true, false, Zel::VF_POSITION | Zel::VF_COLOUR, 28},
        {false, false, false, true, true, Zel::VF_POSITION | Zel::VF_DIFFUSE, 16},
        {false, true, false, true, true, Zel::VF_POSITION | Zel::VF_DIFFUSE | Zel::VF_TEXCOORD0,
         24},
    };
    for (const Case& c : cases) {
        // The mode is set before each case because it decides how colour is stored.
        SystemDevice().SetFixedFunctionMode(c.fixedFunction ? Zel::MODE_FIXED_FUNCTION
                                                            : Zel::MODE_SHADER);
        RenderSystem::UserPrimitive p;
        // An offset of 0 marks the attribute absent; the source offsets do not change the output
        // stride.
        p.normalOffset = c.normal ? 12 : 0;
        p.uv0Offset = c.uv0 ? 24 : 0;
        p.uv1Offset = c.uv1 ? 32 : 0;
        p.colourOffset = c.colour ? 40 : 0;
        std::uint32_t stride = 0;
        EXPECT_EQ(system_->ComputeUserVertexFormat(p, &stride), c.flags);
        EXPECT_EQ(stride, c.stride);
    }
}

TEST_F(RenderSystemTest, UserVerticesAreWrittenInFormatOrderWithDefaultsForAbsentAttributes) {
    Start();
    // Source: position, then a packed colour at byte 12; 16 bytes per vertex.
    struct Source {
        float x, y, z;
        std::uint32_t colour;
    };
    const Source source[2] = {{1, 2, 3, 0x80FF4000u}, {4, 5, 6, 0xFF000000u}};
    RenderSystem::UserPrimitive p;
    p.vertexCount = 2;
    p.vertices = reinterpret_cast<const std::uint8_t*>(source);
    p.sourceStride = sizeof(Source);
    p.colourOffset = 12;
    const std::uint32_t flags =
        Zel::VF_POSITION | Zel::VF_NORMAL | Zel::VF_COLOUR | Zel::VF_TEXCOORD0;
    // 48 bytes per vertex in format order: position 12, normal 12, colour as four floats 16,
    // texcoord0 8.
    ASSERT_TRUE(system_->BuildUserVertices(p, 48, flags));
    const auto* out = reinterpret_cast<const float*>(system_->GetStagingBuffer());
    // The source has no normal or texture coordinate, so they default to (0, 0, 1) and (0, 0). The
    // packed 0x80FF4000 unpacks as alpha 0x80, red 0xFF, green 0x40, blue 0, written red first: 1,
    // 64/255, 0, 128/255.
    const float expected[12] = {1, 2, 3, 0, 0, 1, 1.0f, 64 / 255.0f, 0, 128 / 255.0f, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    // Float 12 is byte 48, where the second vertex begins with its x of 4.
    EXPECT_FLOAT_EQ(out[12], 4.0f);
}

TEST_F(RenderSystemTest, HostPrimitivesBeyondTheStagingBufferOrWithBadIndicesAreRefused) {
    Start();
    // The staging buffer holds exactly 5 MiB: 12-byte vertices fit 436906 (and 4 bytes over).
    const std::uint32_t fitting = RenderSystem::kStagingBytes / 16;  // 16-byte vertices
    std::vector<std::uint8_t> source(std::size_t(fitting + 1) * 16, 0);
    RenderSystem::UserPrimitive p;
    p.vertices = source.data();
    p.sourceStride = 16;
    p.vertexCount = fitting;
    EXPECT_TRUE(system_->BuildUserVertices(p, 16, Zel::VF_POSITION | Zel::VF_DIFFUSE));
    p.vertexCount = fitting + 1;
    EXPECT_FALSE(system_->BuildUserVertices(p, 16, Zel::VF_POSITION | Zel::VF_DIFFUSE));
    // A count whose byte size passes 32 bits is refused, not wrapped.
    p.vertexCount = 0x20000000u;
    // 0x20000000 × 40 is 5 × 2³², whose low 32 bits are zero, so a wrapped product would pass as
    // an empty copy.
    EXPECT_FALSE(system_->BuildUserVertices(p, 40, Zel::VF_POSITION));

    G()->GetMaterialManager()->CreateBuiltinMaterials();
    Zel::Material* simple = G()->GetMaterialManager()->FindMaterial("Simple", false);
    ASSERT_NE(simple, nullptr);
    // Index 3 names a vertex past the three given, so the draw is refused before any device call
    // and returns 0 primitives.
    const std::uint16_t indices[3] = {0, 1, 3};
    RenderSystem::UserPrimitive bad;
    bad.vertices = source.data();
    bad.vertexCount = 3;
    bad.indices = indices;
    bad.indexCount = 3;
    system_->BeginScene();
    SysSoft()->ResetCallCounts();
    EXPECT_EQ(system_->DrawUserPrimitive(simple->GetPass(0), bad), 0u);
    EXPECT_EQ(SysCalls(D3D9Call::DrawIndexedPrimitiveUP), 0u);
    const std::uint16_t good[3] = {0, 1, 2};
    bad.indices = good;
    // With in-range indices the same primitive draws one triangle through one indexed call.
    EXPECT_EQ(system_->DrawUserPrimitive(simple->GetPass(0), bad), 1u);
    EXPECT_EQ(SysCalls(D3D9Call::DrawIndexedPrimitiveUP), 1u);
    system_->EndScene();
    // The log names the offending index position, the vertex it asked for and the vertex count;
    // the size refusal names the buffer in bytes.
    EXPECT_TRUE(Logged("index 2 names vertex 3 of 3"));
    EXPECT_TRUE(Logged("exceed the 5242880-byte vertex buffer"));
}

// A draw whose pass the effect cannot begin still ends the effect: left begun, it would refuse
// every later draw of every material sharing it.
TEST_F(RenderSystemTest, ADrawWhosePassFailsLeavesItsEffectEnded) {
    Start();
    G()->GetMaterialManager()->CreateBuiltinMaterials();
    Zel::Material* simple = G()->GetMaterialManager()->FindMaterial("Simple", false);
    ASSERT_NE(simple, nullptr);
    ASSERT_TRUE(simple->IsProgramReady());
    Zel::GpuProgram* program = simple->GetProgram();
    ASSERT_NE(program, nullptr);
    Zel::Pass* pass = simple->GetPass(0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    G()->GetSceneManager()->SetCurrentView(identity, identity, identity);
    const float triangle[9] = {-1, -1, 0.5f, 0, -1, 0.5f, -1, 0, 0.5f};
    RenderSystem::UserPrimitive primitive;
    primitive.vertices = reinterpret_cast<const std::uint8_t*>(triangle);
    primitive.sourceStride = 12;
    primitive.vertexCount = 3;
    system_->BeginScene();
    // Kept so the pass gets its real index back before anything else draws with it.
    const std::uint32_t ownIndex = pass->passIndex;
    pass->passIndex = 40;  // past the technique's passes
    system_->DrawUserPrimitive(pass, primitive);
    pass->passIndex = ownIndex;
    // Begin returns the technique's pass count; at least 1 shows the effect could be begun again
    // after the failed draw.
    const std::uint32_t passes = program->Begin();
    EXPECT_GE(passes, 1u) << "the effect was left begun";
    // Ended only when begun, so the test itself leaves nothing open.
    if (passes >= 1)
        program->End();
    system_->EndScene();
}

TEST_F(RenderSystemTest, PurgingDropsOnlyWhatNoOneHolds) {
    Start();
    Zel::MaterialManager& materials = *G()->GetMaterialManager();
    Zel::Material* unused = materials.CreateMaterial("Unused");
    Zel::Material* held = materials.CreateMaterial("Held");
    ASSERT_NE(unused, nullptr);
    ASSERT_NE(held, nullptr);
    materials.Add(unused);
    materials.Add(held);
    // The extra reference is what keeps Held through the purge; DecRef at the end returns it.
    held->AddRef();
    system_->PurgeUnusedResources();
    EXPECT_EQ(materials.FindMaterial("Unused", false), nullptr);
    EXPECT_EQ(materials.FindMaterial("Held", false), held);
    held->DecRef();
}

TEST(PrimitiveCountTest, CountsFollowThePrimitiveTypeAndNeverUnderflow) {
    struct Case {
        std::uint32_t type, count, primitives;
    };
    const Case cases[] = {{Zel::PT_POINT_LIST, 5, 5},     {Zel::PT_LINE_LIST, 5, 2},
                          {Zel::PT_LINE_STRIP, 5, 4},     {Zel::PT_LINE_STRIP, 0, 0},
                          {Zel::PT_TRIANGLE_LIST, 10, 3}, {Zel::PT_TRIANGLE_STRIP, 5, 3},
                          {Zel::PT_TRIANGLE_STRIP, 1, 0}, {Zel::PT_TRIANGLE_FAN, 0, 0},
                          {Zel::PT_TRIANGLE_FAN, 4, 2},   {7, 9, 0}};
    // Point lists count each index; line lists pair them, dropping an odd one (5 → 2); line strips
    // give n − 1 (5 → 4); triangle lists n ÷ 3 (10 → 3); strips and fans n − 2 (5 → 3, 4 → 2).
    // Counts that would go below zero, such as a strip of 1 or a fan of 0, give 0, as does the
    // unknown type 7.
    for (const Case& c : cases)
        EXPECT_EQ(RenderSystem::PrimitiveCountFromIndexCount(c.type, c.count), c.primitives)
            << "type " << c.type << " count " << c.count;
}

}  // namespace

namespace {

class RenderSystemWindowTest : public RenderSystemTest {
protected:
    // A kWidth × kHeight target from the texture manager: D24S8 for depth, A8R8G8B8 for colour.
    Zel::RenderTarget* MakeTarget(bool depth) {
        Zel::RenderTarget* target = G()->GetTextureManager()->CreateRenderTarget(depth);
        EXPECT_NE(target, nullptr);
        if (target) {
            EXPECT_TRUE(target->Create(int(kWidth), int(kHeight), 1, 0,
                                       depth ? Zel::PF_D24S8 : Zel::PF_A8R8G8B8, 1, false));
        }
        return target;
    }
};

TEST_F(RenderSystemWindowTest, RestoringTheTargetsRebindsTheActiveWindow) {
    Start();
    Zel::RenderWindow* window = system_->GetMainWindow();
    Zel::RenderTarget* colour = MakeTarget(false);
    Zel::RenderTarget* depth = MakeTarget(true);
    // The same colour target goes into slots 0 and 1, and a separate depth target replaces the
    // window's.
    system_->SetRenderTarget(0, colour);
    system_->SetRenderTarget(1, colour);
    system_->SetDepthStencilSurface(depth);
    // Restoring rebinds the active window's colour and depth targets and clears slot 1.
    system_->RestoreDefaultRenderTargets();
    EXPECT_EQ(system_->GetRenderTarget(0), window->GetColourTarget());
    EXPECT_EQ(system_->GetRenderTarget(1), nullptr);
    EXPECT_EQ(system_->GetDepthStencilSurface(), window->GetDepthTarget());
}

TEST_F(RenderSystemWindowTest, SwappingPostProcessTargetsDrawsAIntoBTexelForTexel) {
    ASSERT_TRUE(system_->Init(Settings()));
    G()->GetSceneManager()->SetRenderSystem(system_.get());
    // Switched on after Init, so the window gains its post-process pair only when its device
    // objects are made again below.
    ASSERT_TRUE(SystemDevice().EnableA8R8G8B8Target());
    G()->GetMaterialManager()->CreateBuiltinMaterials();
    auto* window = static_cast<Zel::RenderWindowD3D9*>(system_->GetMainWindow());
    // Made again now that the device draws into A8R8G8B8 targets: with its post-process pair.
    ASSERT_TRUE(window->RecreateDeviceObjects());
    ASSERT_TRUE(window->IsPostProcessing());
    Zel::RenderTarget* a = window->GetPostProcessTargetA();
    ASSERT_EQ(SystemDevice().GetRenderTarget(0), a);

    // A red frame with one green pixel at (1, 0): a copy off by a texel moves it.
    IDirect3DDevice9* d = SystemDevice().GetD3DDevice();
    ASSERT_EQ(D3D_OK, d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0));
    // D3DRECT's right and bottom are exclusive, so {1, 0, 2, 1} is the single pixel at (1, 0).
    const D3DRECT pixel = {1, 0, 2, 1};
    ASSERT_EQ(D3D_OK, d->Clear(1, &pixel, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0));
    SysSoft()->ResetCallCounts();
    Zel::SharedPtr<Zel::RenderTarget> first, second;
    // The copy into B is expected as one drawn quad, not a StretchRect, with no scene left open
    // afterwards.
    ASSERT_TRUE(window->SwapPostProcessTargets(&first, &second));
    EXPECT_EQ(SysCalls(D3D9Call::StretchRect), 0u);
    EXPECT_EQ(SysCalls(D3D9Call::DrawIndexedPrimitiveUP), 1u);
    EXPECT_FALSE(system_->IsInScene());

    // first receives B, the target now holding the copy.
    Zel::RenderTarget* b = first.Get();
    std::int32_t pitch = 0;
    void* bits = nullptr;
    ASSERT_TRUE(b->LockLevel(0, &pitch, &bits, nullptr, Zel::LO_READ_ONLY));
    const auto* row = static_cast<const std::uint32_t*>(bits);
    const std::uint32_t p0 = row[0], p1 = row[1], p2 = row[2];
    // The last row is reached through pitch, which can exceed kWidth × 4 bytes.
    const auto* last = reinterpret_cast<const std::uint32_t*>(
        static_cast<const char*>(bits) + std::ptrdiff_t(pitch) * (kHeight - 1));
    const std::uint32_t corner = last[kWidth - 1];
    b->UnlockLevel();
    // p0 and p2 red around a green p1 rule out a shift by a texel either way; the far corner shows
    // the quad covered the whole target.
    EXPECT_EQ(p0 & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(p1 & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(p2 & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(corner & 0xFFFFFFu, 0xFF0000u);
    // The quad material has its own texture back.
    Zel::Material* quad = G()->GetMaterialManager()->FindMaterial("DrawQuad", false);
    EXPECT_NE(quad->GetPass(0)->renderState.stages[0].GetTexture(), a);
}

}  // namespace
