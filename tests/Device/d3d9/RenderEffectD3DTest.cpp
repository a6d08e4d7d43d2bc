// Effects on the render device: a generated effect with the engine's include files fills the
// technique slots, parameter handles and sampler records; the compiled cache is written, used
// without the source and rebuilt when stale; includes fall back to the include root.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Core/EnginePaths.h"
#include "Core/FrameStats.h"
#include "Core/LogDispatch.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"
#include "Device/RenderResourceManager.h"
#include "Device/RenderResourceRegistry.h"
#include "Device/d3d9/EffectInclude.h"
#include "Entity/Material/d3d9/RenderEffectD3D.h"
#include "support/LogCapture.h"
#include "tests/Device/d3d9/DeviceFixture.h"
#include "fixtures/EffectFixtures.h"

namespace {

using Zel::RenderEffectD3D;

TEST(RenderEffectTechniques, SlotsFollowTheWordsOfTheName) {
    // The expected slots show the scheme: VertexLighting is 2 and PixelLighting 6, a Shadow word
    // moves VertexLighting from 2 to 4, an Ambient word adds 1 (Diffuse_VertexLighting_Ambient is
    // 3, PixelLighting_Projected_Shadow_Ambient is 17), and a DX7 suffix adds 18
    // (VertexLighting_DX7 is 2 + 18 = 20). A leading Diffuse word changes nothing. A name whose
    // words fit no slot, such as PixelLighting_DX7 or a bare Diffuse, gives -1.
    const std::pair<const char*, int> cases[] = {
        {"Ambient", 0},
        {"AmbientShadow", 1},
        {"Basic_Shadow", 1},
        {"VertexLighting", 2},
        {"VertexLighting_Shadow", 4},
        {"Diffuse_VertexLighting_Ambient", 3},
        {"PixelLighting", 6},
        {"Diffuse_PixelLighting_Projected_Shadow", 16},
        {"PixelLighting_Projected_Shadow_Ambient", 17},
        {"Ambient_DX7", 18},
        {"AmbientShadow_DX7", 19},
        {"VertexLighting_DX7", 20},
        {"VertexLighting_Projected_Shadow_Ambient_DX7", 27},
        {"PixelLighting_DX7", -1},
        {"Diffuse", -1},
        {"vertexlighting", -1},  // the words are case-sensitive
    };
    for (const auto& [name, slot] : cases)
        EXPECT_EQ(RenderEffectD3D::TechniqueSlot(name), slot) << name;
}

TEST(RenderEffectParameters, TableNamesEverySlot) {
    int named = 0;
    // Counts the slots of the parameter table that have a name; indexes without a name answer
    // null.
    for (std::uint32_t i = 0; i < RenderEffectD3D::kParameterCount; ++i)
        named += RenderEffectD3D::ParameterName(i) != nullptr;
    EXPECT_EQ(named, 79);
    EXPECT_STREQ(RenderEffectD3D::ParameterName(66), "g_vecDiffuseTint");
    EXPECT_STREQ(RenderEffectD3D::ParameterName(23), "g_BoneMatrix");
    EXPECT_STREQ(RenderEffectD3D::ParameterName(67), "g_texDiffuse");
    EXPECT_STREQ(RenderEffectD3D::ParameterName(78), "g_texLightProjection");
}

class RenderEffectTest : public ZelTest::ReadyDeviceTest {
protected:
    void SetUp() override {
        // The base SetUp has to run first, because it provides the device and the temporary
        // directory that the include files and the effect are written into.
        ZelTest::ReadyDeviceTest::SetUp();
        // The generated effect names its includes "../include/<file>"; none is found there, so
        // every one comes from the include root's "include/" directory.
        Zel::SetEffectIncludeRoot((dir_.Path() / "root").string() + "/");
        for (const auto& [name, text] : ZelFixtures::EffectIncludeFiles())
            dir_.Write("root/include/" + std::filesystem::path(name).filename().string(), text);
        // source_ keeps the full path that Write returned; Load reads it, and later tests delete
        // or rewrite it.
        source_ = dir_.Write("fx/material.fx", ZelFixtures::GeneratedEffect());
    }
    void TearDown() override {
        // The effect is destroyed before the compile switch is cleared and before the device
        // fixture tears down, so it never outlives the device it was made on.
        effect_.reset();
        G()->GetConfigManager()->SetValue(RenderEffectD3D::kCompileEffectsSwitch, 0);
        ZelTest::ReadyDeviceTest::TearDown();
    }
    bool Load() {
        // The old effect is destroyed before the new one is made, so two effects for the same file
        // never exist at the same time.
        effect_.reset();
        effect_ = std::make_unique<RenderEffectD3D>(&Device(), nullptr, "fx/material.fx", "", 1);
        effect_->Load(source_);
        // Success is judged only by whether a Direct3D effect object exists after Load.
        return effect_->GetEffect() != nullptr;
    }
    std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string source_;
    std::unique_ptr<RenderEffectD3D> effect_;
};

TEST_F(RenderEffectTest, GeneratedEffectFillsSlotsHandlesAndSamplerRecords) {
    ZelTest::LogCapture log;
    ASSERT_TRUE(Load());
    // These are the technique slots the generated effect fills; every other slot must stay null.
    const int filled[] = {0, 1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
    for (std::uint32_t slot = 0; slot < RenderEffectD3D::kTechniqueSlots; ++slot) {
        bool expected = std::find(std::begin(filled), std::end(filled), slot) != std::end(filled);
        EXPECT_EQ(effect_->GetTechniqueHandle(slot) != nullptr, expected) << slot;
    }
    EXPECT_NE(effect_->GetParameterHandle(0), nullptr);   // g_MatWorld
    EXPECT_NE(effect_->GetParameterHandle(67), nullptr);  // g_texDiffuse
    // Slot 66 has a name in the table but is not declared in the generated effect, so it gets no
    // handle.
    EXPECT_EQ(effect_->GetParameterHandle(66), nullptr);
    EXPECT_FALSE(effect_->SetValue(2, "abcd", 4));  // slot 66
    const RenderEffectD3D::SamplerRecord& diffuse = effect_->GetSamplerRecord(0);
    EXPECT_NE(diffuse.structure, nullptr);
    EXPECT_NE(diffuse.minFilter, nullptr);
    EXPECT_EQ(diffuse.effect, effect_->GetEffect());
    EXPECT_EQ(effect_->GetSamplerRecord(11).structure, nullptr);  // no light projection state
    // One load reads the file from disk exactly once.
    EXPECT_EQ(log.Count("LoadFxFromDisk:"), 1);
    EXPECT_TRUE(effect_->SetTechnique(2));
    // Slot 3 has no technique, so SetTechnique refuses it instead of keeping the current one.
    EXPECT_FALSE(effect_->SetTechnique(3));  // empty slot
    EXPECT_FALSE(effect_->SetMatrixArray(23, nullptr, 0));
}

TEST_F(RenderEffectTest, SettersCountTheirUploadsInTheFrameStatistics) {
    ASSERT_TRUE(Load());
    Zel::FrameStats& stats = *G()->GetFrameStats();
    const Zel::FrameStats before = stats;
    // An identity matrix: the tests only count the uploads, they do not check what is drawn.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    effect_->SetMatrixByName("g_MatWorld", m);
    effect_->SetMatrix(0, m, 0);
    effect_->SetValueByName("g_MatWorld", m, sizeof m);
    EXPECT_FALSE(effect_->SetValue(2, "abcd", 4));  // slot 66 is not in the effect: nothing counted
    effect_->SetIntByName("g_MatWorld", 1);
    EXPECT_TRUE(effect_->SetTexture(0, nullptr));
    EXPECT_FALSE(effect_->SetFloatByName("no_such_parameter", 1.0f));
    // Expected deltas: two matrix sets (SetMatrixByName and SetMatrix), one vector set
    // (SetValueByName), one scalar set (SetIntByName) and one texture set. The failed SetValue and
    // the unknown float name add nothing.
    auto delta = [&](Zel::FrameStatWord w) { return stats.words[w] - before.words[w]; };
    EXPECT_EQ(delta(Zel::FRAME_EFFECT_MATRIX_SETS), 2u);
    EXPECT_EQ(delta(Zel::FRAME_EFFECT_VECTOR_SETS), 1u);
    EXPECT_EQ(delta(Zel::FRAME_EFFECT_SCALAR_SETS), 1u);
    EXPECT_EQ(delta(Zel::FRAME_EFFECT_TEXTURE_SETS), 1u);
}

TEST_F(RenderEffectTest, OnlyMatrixSetsThatReachAParameterOrStageAreCounted) {
    ASSERT_TRUE(Load());
    Zel::FrameStats& stats = *G()->GetFrameStats();
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case {
        std::int32_t mode;
        std::uint32_t index, stage;
        bool ok;
    };
    const Case cases[] = {
        {Zel::MODE_SHADER, 0, 0, true},            // g_MatWorld
        {Zel::MODE_SHADER, 4, 0, false},           // g_MatWorldView is not in this effect
        {Zel::MODE_SHADER, 24, 0, false},          // past the matrices
        {Zel::MODE_FIXED_FUNCTION, 11, 1, true},   // a texture matrix on stage 1
        {Zel::MODE_FIXED_FUNCTION, 0, 0, false},   // fixed function takes only texture matrices
        {Zel::MODE_FIXED_FUNCTION, 11, 8, false},  // no stage 8
    };
    for (const Case& c : cases) {
        // The mode is switched before each call, because SetMatrix chooses between the effect
        // parameter and the device's texture stage by the current mode.
        ASSERT_TRUE(Device().SetFixedFunctionMode(c.mode));
        // The counter is read just before the call, so each case checks only its own upload.
        const std::uint32_t before = stats.words[Zel::FRAME_EFFECT_MATRIX_SETS];
        // In shader mode an index must name a matrix the effect declares. In fixed-function mode
        // only the texture-matrix index 11 is taken, and only on an existing stage; stage 8 is out
        // of range.
        EXPECT_EQ(effect_->SetMatrix(c.index, m, c.stage), c.ok) << c.mode << " " << c.index;
        EXPECT_EQ(stats.words[Zel::FRAME_EFFECT_MATRIX_SETS] - before, c.ok ? 1u : 0u)
            << c.mode << " " << c.index << " " << c.stage;
    }
}

TEST_F(RenderEffectTest, ArrayElementsAreSetByIndexAndByName) {
    ASSERT_TRUE(Load());
    Zel::FrameStats& stats = *G()->GetFrameStats();
    const Zel::FrameStats before = stats;
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    struct Case {
        const char* what;
        bool (*set)(RenderEffectD3D&, const float*);
        bool ok;
    };
    // The cases expect element 59 of g_BoneMatrix to be accepted and 60 to be refused, by index
    // and by name alike; slot 0 is a single matrix, so element access to it fails.
    const Case cases[] = {
        {"slot 23, element 1",
         [](RenderEffectD3D& e, const float* m) { return e.SetMatrixElement(23, m, 1); }, true},
        {"slot 23, past the array",
         [](RenderEffectD3D& e, const float* m) { return e.SetMatrixElement(23, m, 60); }, false},
        {"slot 0 is no array",
         [](RenderEffectD3D& e, const float* m) { return e.SetMatrixElement(0, m, 0); }, false},
        {"slot 66 is not in the effect",
         [](RenderEffectD3D& e, const float* m) { return e.SetMatrixElement(66, m, 0); }, false},
        {"by name",
         [](RenderEffectD3D& e, const float* m) {
             return e.SetMatrixElementByName("g_BoneMatrix", m, 59);
         },
         true},
        {"unknown name",
         [](RenderEffectD3D& e, const float* m) { return e.SetMatrixElementByName("nope", m, 0); },
         false},
        {"value by name",
         [](RenderEffectD3D& e, const float* m) {
             // 48 bytes are written into element 2; this goes through the value path, so it counts
             // as a vector set and not a matrix set.
             return e.SetValueElementByName("g_BoneMatrix", m, 48, 2);
         },
         true},
        {"value past the array",
         [](RenderEffectD3D& e, const float* m) {
             return e.SetValueElementByName("g_BoneMatrix", m, 48, 60);
         },
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.set(*effect_, m), c.ok) << c.what;
    // Only the uploads that found their element count.
    EXPECT_EQ(
        stats.words[Zel::FRAME_EFFECT_MATRIX_SETS] - before.words[Zel::FRAME_EFFECT_MATRIX_SETS],
        2u);
    // Two matrix sets (slot 23 element 1, and element 59 by name) and one value set succeeded; the
    // six failures add nothing.
    EXPECT_EQ(
        stats.words[Zel::FRAME_EFFECT_VECTOR_SETS] - before.words[Zel::FRAME_EFFECT_VECTOR_SETS],
        1u);
    effect_->Unload();
    // Once the effect is unloaded it has no handles, so the same call that succeeded before now
    // fails.
    EXPECT_FALSE(effect_->SetMatrixElement(23, m, 1));
}

// Binding textures: what is bound (seen through the reference the effect holds on the Direct3D
// texture), the per-frame counting and the fall-back to the default texture.
class RenderEffectTextureTest : public RenderEffectTest {
protected:
    void SetUp() override {
        // The base SetUp installs its own device; the plain module installed here replaces it
        // before MakeDevice, and the texture manager is then pointed at the new device.
        RenderEffectTest::SetUp();
        // A plain (not Ex) device: the image textures live in the managed pool.
        D3D9Module::Settings plain;
        plain.create9Ex = false;
        D3D9Module::Install(plain);
        MakeDevice();
        G()->GetTextureManager()->SetDevice(Device().GetD3DDevice());
        // Error reports show as (captured) message boxes.
        G()->GetConfigManager()->SetValue(Zel::GlobalConfigManager::kShowErrorDialogSwitch, 1);
        checker_ = G()->GetTextureManager()->GetDefaultTexture();
        ASSERT_NE(checker_, nullptr);
        // The default texture is held by the texture manager and by at least one other holder, so
        // the effect can bind it without passing the usability check.
        ASSERT_GE(checker_->GetRefCount(), 2);
        plain_ = G()->GetTextureManager()->CreateTexture(1, 2);
        ASSERT_NE(plain_, nullptr);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(Device().GetD3DDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8,
                                                         D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        // plain_ gets a 4×4 managed texture so that binding it has a Direct3D object whose
        // reference count can be watched.
        plain_->SetDeviceTexture(texture);
        // Load runs last, so the effect is created on the device made here.
        ASSERT_TRUE(Load());
    }
    void TearDown() override {
        effect_.reset();
        // The switches are set back to 0 after the effect is gone, so the next test starts with
        // normal binding and no dialogs.
        G()->GetConfigManager()->SetValue(RenderEffectD3D::kForceDefaultTextureSwitch, 0);
        G()->GetConfigManager()->SetValue(Zel::GlobalConfigManager::kShowErrorDialogSwitch, 0);
        RenderEffectTest::TearDown();
    }
    // AddRef and then Release leave the count unchanged; the value Release returns is the current
    // reference count.
    static ULONG Refs(IUnknown* object) {
        object->AddRef();
        return object->Release();
    }
    // Which of the two Direct3D textures the effect holds now (by the reference it adds).
    const char* Bound() {
        // A count above the baseline that Unbind recorded means the effect now holds an extra
        // reference on that texture, that is, it has bound it.
        const bool plain = Refs(plain_->GetDeviceTexture()) > plainRefs_;
        const bool checker = Refs(checker_->GetDeviceTexture()) > checkerRefs_;
        return plain ? (checker ? "both" : "plain") : (checker ? "default" : "none");
    }
    void Unbind() {
        // Binding null releases whatever the effect held before the baselines are taken; otherwise
        // a texture that stayed bound would not show above its baseline.
        ASSERT_TRUE(effect_->SetTexture(0, nullptr));
        plainRefs_ = Refs(plain_->GetDeviceTexture());
        checkerRefs_ = Refs(checker_->GetDeviceTexture());
    }

    Zel::TextureBase* checker_ = nullptr;
    Zel::TextureBase* plain_ = nullptr;
    ULONG plainRefs_ = 0, checkerRefs_ = 0;
};

TEST_F(RenderEffectTextureTest, UnusableTexturesAndSwitch66BindTheDefaultTexture) {
    struct Case {
        const char* what;
        int extraRefs;
        std::uint32_t ioBusy;
        int forceDefault;
        const char* bound;
        const char* report;  // null: none
    };
    // A texture held only by the manager, or one the IO thread is busy with, is swapped for the
    // default texture and reported in one message box; the force-default switch swaps it without a
    // report. Only a texture with an extra holder and no IO work is bound as it is.
    const Case cases[] = {
        {"held only by the manager", 0, 0, 0, "default", "wrong reference count"},
        {"held by a material too", 1, 0, 0, "plain", nullptr},
        {"being reloaded", 1, 1, 0, "default", "in use by the IO thread"},
        {"forced default", 1, 0, 1, "default", nullptr},
    };
    for (const Case& c : cases) {
        Unbind();
        for (int i = 0; i < c.extraRefs; ++i) plain_->AddRef();
        plain_->SetIoBusy(c.ioBusy);
        G()->GetConfigManager()->SetValue(RenderEffectD3D::kForceDefaultTextureSwitch,
                                          c.forceDefault);
        Boxes().clear();
        EXPECT_TRUE(effect_->SetTexture(0, plain_)) << c.what;
        EXPECT_STREQ(Bound(), c.bound) << c.what;
        ASSERT_EQ(Boxes().size(), c.report != nullptr ? 1u : 0u) << c.what;
        if (c.report != nullptr) {
            EXPECT_NE(Boxes()[0].text.find(c.report), std::string::npos) << Boxes()[0].text;
        }
        // The extra references are dropped after each case, so the next case starts from the same
        // count.
        for (int i = 0; i < c.extraRefs; ++i) plain_->DecRef();
    }
    plain_->SetIoBusy(0);
    // Null clears the parameter; an index past the table fails.
    Unbind();
    EXPECT_STREQ(Bound(), "none");
    // 12 is past the texture table, so the call fails without binding anything.
    EXPECT_FALSE(effect_->SetTexture(12, plain_));
    // By name: neither the usability check nor the default texture.
    EXPECT_TRUE(effect_->SetTextureByName("g_texDiffuse", plain_));
    EXPECT_STREQ(Bound(), "plain");
    EXPECT_TRUE(effect_->SetTextureByName("g_texDiffuse", nullptr));
    EXPECT_FALSE(effect_->SetTextureByName("g_texNone", plain_));
}

TEST_F(RenderEffectTextureTest, EachTextureCountsOncePerFrameWithItsBytes) {
    Zel::FrameStats& stats = *G()->GetFrameStats();
    auto distinct = [&] { return stats.words[Zel::FRAME_EFFECT_DISTINCT_TEXTURES]; };
    auto bytes = [&] { return stats.words[Zel::FRAME_EFFECT_TEXTURE_BYTES]; };
    // Advancing the frame first gives the counters and frame stamps a fresh frame to start from.
    G()->GetSceneManager()->AdvanceFrame();
    const std::uint32_t d0 = distinct(), b0 = bytes();
    ASSERT_EQ(checker_->GetSizeInBytes(), 32u * 32u * 4u);
    // Three bindings of the same texture in one frame count it once: one distinct texture and 32 ×
    // 32 × 4 = 4096 bytes.
    effect_->SetTexture(0, checker_);
    effect_->SetTexture(1, checker_);
    effect_->SetTextureByName("g_texEnvSphere", checker_);
    EXPECT_EQ(distinct() - d0, 1u);
    EXPECT_EQ(bytes() - b0, 32u * 32u * 4u);
    EXPECT_EQ(checker_->GetFrameStamp(), G()->GetFrameId());
    // The extra reference lets plain_ pass the usability check; without it the default texture,
    // already counted this frame, would be bound instead and the distinct count would not rise.
    plain_->AddRef();
    effect_->SetTexture(0, plain_);  // a texture without a size counts no bytes
    EXPECT_EQ(distinct() - d0, 2u);
    EXPECT_EQ(bytes() - b0, 32u * 32u * 4u);
    // The next frame counts again.
    G()->GetSceneManager()->AdvanceFrame();
    effect_->SetTextureByName("g_texDiffuse", checker_);
    EXPECT_EQ(distinct() - d0, 3u);
    // In the new frame the checker texture counts again, so the distinct count goes to 3 and the
    // bytes to 2 × 4096 = 8192.
    EXPECT_EQ(bytes() - b0, 2u * 32u * 32u * 4u);
    // The reference added for the usability check is dropped, so plain_ ends with the count it
    // started with.
    plain_->DecRef();
}

// A manager of the kind the GPU program manager is: relays loss and reset to its default-pool
// programs.
class ProgramHolder final : public Zel::RenderResourceManager {
public:
    explicit ProgramHolder(Zel::GpuProgram* program) : program_(program) {
        // Registers in the constructor and unregisters in the destructor, so the registry never
        // calls a holder that no longer exists; each holder must go away before the program it
        // holds.
        Zel::RegisterRenderResourceManager(this);
    }
    ~ProgramHolder() override { Zel::UnregisterRenderResourceManager(this); }
    void OnLostDevice() override {
        // Only default-pool programs are passed loss and reset; a managed program gets no call.
        if (program_->IsDefaultPool())
            program_->OnDeviceLost();
    }
    void OnResetDevice() override {
        if (program_->IsDefaultPool())
            program_->OnDeviceReset();
    }
    void PurgeUnused() override {}

private:
    Zel::GpuProgram* program_;
};

TEST_F(RenderEffectTest, LossAndResetKeepTheEffectLoadedThroughTheRegistry) {
    // A plain device, whose reset any living default-pool resource refuses.
    D3D9Module::Settings plain;
    // This replaces the fixture's device with a plain one, so the reset below really depends on
    // every default-pool object having been released.
    plain.create9Ex = false;
    D3D9Module::Install(plain);
    MakeDevice();
    ASSERT_FALSE(Device().IsEx());
    ASSERT_TRUE(Load());
    ASSERT_TRUE(effect_->IsDefaultPool());
    // The holder is declared after the effect has loaded and, as a local, is destroyed at the end
    // of the test body, before TearDown resets effect_.
    ProgramHolder holder(effect_.get());
    ID3DXEffect* const fx = effect_->GetEffect();
    const D3DXHANDLE world = effect_->GetParameterHandle(0);
    ASSERT_TRUE(effect_->SetTechnique(2));
    // A default-pool texture bound by name (as a render target is): the effect's reference must
    // not keep the device from resetting.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(
        Device().GetD3DDevice()->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                               D3DPOOL_DEFAULT, &target, nullptr),
        D3D_OK);
    ASSERT_EQ(fx->SetTexture(effect_->GetParameterHandle(67), target), D3D_OK);
    // The refill flag is cleared first, so the 1 read after the loss can only have come from the
    // loss notification.
    effect_->SetRefillFlag(0);

    ZelTest::LogCapture log;
    Soft()->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
    G()->GetRenderResourceRegistry()->NotifyDeviceLost();
    // The loss keeps the same effect object and its loaded state; the effect is not marked lost,
    // so nothing has to be compiled again.
    EXPECT_FALSE(effect_->IsLost());
    ASSERT_EQ(effect_->GetEffect(), fx);
    EXPECT_TRUE(effect_->IsLoadSucceeded());
    EXPECT_EQ(effect_->GetRefillFlag(), 1u);
    // The test drops its own reference to the render target before the reset; the only reference
    // left is the one the effect holds.
    target->Release();
    ASSERT_TRUE(Device().ResetDevice(Settings()));
    G()->GetSceneManager()->AdvanceFrame();
    // The frame is advanced before the reset notice, so the reset stamp can be checked against the
    // new frame id.
    G()->GetRenderResourceRegistry()->NotifyDeviceReset();
    ASSERT_EQ(effect_->GetEffect(), fx);
    // Handles, the chosen technique and the effect pointer all survive the reset unchanged.
    EXPECT_EQ(effect_->GetParameterHandle(0), world);
    EXPECT_EQ(fx->GetCurrentTechnique(), effect_->GetTechniqueHandle(2));
    EXPECT_EQ(effect_->GetResetStamp(), G()->GetFrameId());
    EXPECT_EQ(log.Count("LoadFxFromDisk:"), 0);  // nothing read or compiled again
    EXPECT_GT(effect_->Begin(), 0u);
    EXPECT_TRUE(effect_->End());

    // An effect outside the default pool is left to the device.
    RenderEffectD3D managed(&Device(), nullptr, "fx/material.fx", "", 2, Zel::MP_MANAGED);
    // Constructed after holder, this effect is destroyed before holder; its own holder, other, is
    // declared after it and so is destroyed first, and it unregisters before the effect goes away.
    managed.Load(source_);
    ProgramHolder other(&managed);
    managed.SetRefillFlag(0);
    G()->GetRenderResourceRegistry()->NotifyDeviceLost();
    // The refill flag stays 0 because the holder skips programs outside the default pool.
    EXPECT_EQ(managed.GetRefillFlag(), 0u);
    G()->GetRenderResourceRegistry()->NotifyDeviceReset();
}

TEST_F(RenderEffectTest, ReleaseAndRecreateUnloadAndLoadTheEffectAgain) {
    ASSERT_TRUE(Load());
    // ReleaseDeviceObjects drops the effect entirely and clears its handles and loaded state;
    // RecreateDeviceObjects loads it again and fills the slots anew.
    EXPECT_TRUE(effect_->ReleaseDeviceObjects());
    EXPECT_TRUE(effect_->IsLost());
    EXPECT_EQ(effect_->GetEffect(), nullptr);
    EXPECT_FALSE(effect_->IsLoaded());
    EXPECT_EQ(effect_->GetTechniqueHandle(0), nullptr);
    EXPECT_TRUE(effect_->RecreateDeviceObjects());
    EXPECT_FALSE(effect_->IsLost());
    ASSERT_NE(effect_->GetEffect(), nullptr);
    EXPECT_NE(effect_->GetTechniqueHandle(0), nullptr);
    EXPECT_NE(effect_->GetParameterHandle(67), nullptr);
}

TEST_F(RenderEffectTest, ReleaseRefUnloadsWhenOnlyTheManagersReferenceIsLeft) {
    ASSERT_TRUE(Load());
    effect_->AddRef();
    effect_->AddRef();  // the manager's (the first) and two holders'
    // The count goes from 3 to 2 here and the effect stays loaded; the next ReleaseRef brings it
    // to 1 and unloads it, while the object itself stays alive.
    effect_->ReleaseRef();
    EXPECT_EQ(effect_->GetRefCount(), 2);
    EXPECT_TRUE(effect_->IsLoaded());
    EXPECT_NE(effect_->GetEffect(), nullptr);
    effect_->ReleaseRef();
    EXPECT_EQ(effect_->GetRefCount(), 1);
    EXPECT_FALSE(effect_->IsLoaded());
    EXPECT_EQ(effect_->GetEffect(), nullptr);
    EXPECT_EQ(effect_->GetTechniqueHandle(0), nullptr);
}

TEST_F(RenderEffectTest, InvalidTechniqueNamesAreLoggedAndSkipped) {
    // Appends a technique whose name matches no slot; the load still succeeds, and the name is
    // logged once.
    dir_.Write("fx/material.fx", ZelFixtures::GeneratedEffect() +
                                     "technique Diffuse { pass P0 { ZEnable = TRUE; } }\n");
    ZelTest::LogCapture log;
    ASSERT_TRUE(Load());
    EXPECT_EQ(log.Count("Invalid technique name (Diffuse) in effect file:"), 1);
}

TEST_F(RenderEffectTest, CompiledCacheIsWrittenUsedWithoutSourceAndRebuiltWhenStale) {
    G()->GetConfigManager()->SetValue(RenderEffectD3D::kCompileEffectsSwitch, 1);
    // The compiled cache sits next to the source with an "o" appended, so fx/material.fx is cached
    // as fx/material.fxo.
    const std::string compiled = source_ + "o";
    {
        ZelTest::LogCapture log;
        ASSERT_TRUE(Load());
        EXPECT_EQ(log.Count("GenerateFxoFileToDisk:"), 1);
        EXPECT_EQ(log.Count(compiled), 2);  // written, then read
    }
    // The written cache begins with the four-byte tag ZFXO.
    ASSERT_EQ(Slurp(compiled).substr(0, 4), "ZFXO");

    // Unchanged source and includes: the cache is used as it is.
    {
        ZelTest::LogCapture log;
        ASSERT_TRUE(Load());
        EXPECT_EQ(log.Count("GenerateFxoFileToDisk:"), 0);
    }
    // A changed include makes it stale: rebuilt and overwritten.
    dir_.Write("root/include/Lighting.fx",
               ZelFixtures::EffectIncludeFiles().at("../include/Lighting.fx") + "\n// changed\n");
    {
        // The cache is judged stale by its include files as well as its source: a change to
        // Lighting.fx alone makes the load compile and write again.
        ZelTest::LogCapture log;
        ASSERT_TRUE(Load());
        EXPECT_EQ(log.Count("GenerateFxoFileToDisk:"), 1);
    }
    // A cache of another version is rebuilt too.
    std::string bytes = Slurp(compiled);
    // Byte 4 follows the four-byte tag; changing it alone is enough to make the load rebuild the
    // cache.
    bytes[4] = 99;
    dir_.Write("fx/material.fxo", bytes);
    {
        ZelTest::LogCapture log;
        ASSERT_TRUE(Load());
        EXPECT_EQ(log.Count("GenerateFxoFileToDisk:"), 1);
    }
    // Without the source the compiled file loads alone.
    std::filesystem::remove(source_);
    // With the source gone, the cache alone must fill the slots, slot 20 among them.
    ASSERT_TRUE(Load());
    EXPECT_NE(effect_->GetTechniqueHandle(20), nullptr);
}

TEST_F(RenderEffectTest, UnwritableCacheLoadsFromTheSource) {
    G()->GetConfigManager()->SetValue(RenderEffectD3D::kCompileEffectsSwitch, 1);
    // A directory at the cache's path makes the write fail, and the load must then fall back to
    // compiling the source.
    std::filesystem::create_directory(source_ + "o");  // a directory where the cache would go
    ZelTest::LogCapture log;
    ASSERT_TRUE(Load());
    // The two counts are added so that the check passes whether or not the logged line ends in a
    // newline; exactly one source read is expected.
    EXPECT_EQ(log.Count("LoadFxFromDisk: read effect file " + source_ + "\n") +
                  log.Count("LoadFxFromDisk: read effect file " + source_),
              1);
}

TEST_F(RenderEffectTest, BrokenSourceFailsWithTheCompilerMessages) {
    dir_.Write("fx/material.fx", "float4 f( {\n");
    ZelTest::LogCapture log;
    EXPECT_FALSE(Load());
    EXPECT_EQ(log.Count("failed to load"), 1);
    // A failed load fills no technique slots.
    EXPECT_EQ(effect_->GetTechniqueHandle(0), nullptr);
}

TEST_F(RenderEffectTest, IncludeFailureAnswersFailureWithNoData) {
    Zel::EffectInclude include;
    // data and bytes start with non-null values, so the test can see that a failed Open writes
    // null into data.
    LPCVOID data = reinterpret_cast<LPCVOID>(1);
    UINT bytes = 7;
    ZelTest::LogCapture log;
    EXPECT_FALSE(SUCCEEDED(include.Open(D3DXINC_LOCAL, "missing/none.fx", nullptr, &data, &bytes)));
    EXPECT_EQ(data, nullptr);
    // The fallback takes the file part only.
    ASSERT_EQ(include.Open(D3DXINC_LOCAL, "somewhere/else/Lighting.fx", nullptr, &data, &bytes),
              S_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes),
              ZelFixtures::EffectIncludeFiles().at("../include/Lighting.fx"));
    // Close must get the pointer that Open returned, so the include can free what it read.
    include.Close(data);
}

TEST_F(RenderEffectTest, EffectPassCountsAndRoutesItsStatesThroughTheDevice) {
    ASSERT_TRUE(Load());
    ASSERT_TRUE(effect_->SetTechnique(18));  // Ambient_DX7: stage states only
    Zel::FrameStats& stats = *G()->GetFrameStats();
    const Zel::FrameStats before = stats;
    // BeginEffectPass begins the effect and its pass together, and each adds one to its frame
    // counter.
    ASSERT_TRUE(Device().BeginEffectPass(effect_.get(), 0));
    EXPECT_EQ(Device().GetPendingEffect(), effect_.get());
    EXPECT_EQ(stats.words[Zel::FRAME_EFFECTS_BEGUN], before.words[Zel::FRAME_EFFECTS_BEGUN] + 1);
    EXPECT_EQ(stats.words[Zel::FRAME_EFFECT_PASSES_BEGUN],
              before.words[Zel::FRAME_EFFECT_PASSES_BEGUN] + 1);
    // The pass's stage states reached the device through the state manager and the state cache.
    EXPECT_GT(stats.words[Zel::FRAME_TEXTURE_STAGE_STATE_SETS],
              before.words[Zel::FRAME_TEXTURE_STAGE_STATE_SETS]);
    // The fixed-function pass has set texture stage 0's second alpha argument to the diffuse
    // colour.
    DWORD op = 0;
    Device().GetD3DDevice()->GetTextureStageState(0, D3DTSS_ALPHAARG2, &op);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTA_DIFFUSE));
    // EndEffectPass closes the pass and the effect and clears the pending effect.
    Device().EndEffectPass();
    EXPECT_EQ(Device().GetPendingEffect(), nullptr);
    // A pass the technique lacks begins nothing.
    EXPECT_FALSE(Device().BeginEffectPass(effect_.get(), 5));
    EXPECT_EQ(Device().GetPendingEffect(), nullptr);
    // Begin succeeds again, so the failed call did not leave the effect inside an open Begin.
    EXPECT_NE(effect_->Begin(), 0u);  // the failed bracket was closed
    EXPECT_TRUE(effect_->End());
}

TEST_F(RenderEffectTest, DefaultEffectFileFillsItsTechniqueSlots) {
    std::filesystem::remove(source_);
    // The default file fills the same slots as the generated effect and slot 19 as well.
    ASSERT_TRUE(RenderEffectD3D::WriteDefaultEffectFile(source_));
    ASSERT_TRUE(Load());
    const int filled[] = {0, 1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 19, 20};
    for (std::uint32_t slot = 0; slot < RenderEffectD3D::kTechniqueSlots; ++slot) {
        bool expected = std::find(std::begin(filled), std::end(filled), slot) != std::end(filled);
        EXPECT_EQ(effect_->GetTechniqueHandle(slot) != nullptr, expected) << slot;
    }
    // An existing file is kept; a path in a missing directory cannot be created.
    dir_.Write("fx/mine.fx", "// mine\n");
    // A file that already exists counts as a success and keeps its contents unchanged.
    EXPECT_TRUE(RenderEffectD3D::WriteDefaultEffectFile((dir_.Path() / "fx/mine.fx").string()));
    EXPECT_EQ(Slurp((dir_.Path() / "fx/mine.fx").string()), "// mine\n");
    EXPECT_FALSE(RenderEffectD3D::WriteDefaultEffectFile((dir_.Path() / "no/such/d.fx").string()));
}

TEST_F(RenderEffectTest, TechniqueSelectionFollowsKindAndMode) {
    ASSERT_TRUE(Load());
    ID3DXEffect* fx = effect_->GetEffect();
    struct Case {
        std::int32_t mode;
        std::uint32_t kind;
        bool projected;
        int slot;  // -1: refused
    };
    const Case cases[] = {
        {2, 0, false, 0},    // ambient
        {2, 1, false, 1},    // ambient + shadow
        {2, 4, false, 2},    // vertex
        {2, 5, false, 4},    // vertex + shadow
        {2, 8, false, 6},    // pixel
        {2, 9, false, 8},    // pixel + shadow
        {2, 9, true, 16},    // pixel + shadow, projected
        {2, 12, false, 0},   // vertex + ambient: slot 3 is empty, the fallback is slot 0
        {0, 4, false, 20},   // vertex lighting, fixed function
        {0, 0, false, 18},   // ambient, fixed function
        {0, 1, false, 18},   // ambient + shadow: slot 19 is empty, the fallback is slot 18
        {2, 20, false, -1},  // no such kind
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Device().SetFixedFunctionMode(c.mode)) << c.mode;
        // Technique 2 is set before each case, so the check below sees the change that
        // SelectTechnique made itself.
        ASSERT_EQ(fx->SetTechnique(effect_->GetTechniqueHandle(2)), D3D_OK);
        // SelectTechnique returns false only for a kind it does not know. When the slot it picks
        // is empty, it falls back to the base slot of the mode: slot 0 with shaders, slot 18 with
        // the fixed function.
        EXPECT_EQ(effect_->SelectTechnique(c.kind, c.projected), c.slot >= 0) << c.kind;
        if (c.slot >= 0) {
            EXPECT_EQ(fx->GetCurrentTechnique(), effect_->GetTechniqueHandle(c.slot))
                << c.mode << " " << c.kind;
        }
    }
}

TEST_F(RenderEffectTest, FixedFunctionSamplerStateGoesToTheStage) {
    ASSERT_TRUE(Load());
    ASSERT_TRUE(Device().SetFixedFunctionMode(0));
    RenderEffectD3D::SamplerDescription d;
    d.addressU = 1;  // wrap
    d.addressV = 2;  // clamp
    d.addressW = 3;  // border
    d.borderColor[0] = 1.0f;
    d.borderColor[3] = 1.0f;
    d.filter = 1;  // bilinear: no mip filter on the stages
    // Applies the description to device stage 2 with anisotropy level 1, the level that keeps the
    // filter as described.
    effect_->ApplySamplerState(0, d, 2, 1);
    IDirect3DDevice9* dev = Device().GetD3DDevice();
    auto state = [&](D3DSAMPLERSTATETYPE type) {
        DWORD v = 0;
        dev->GetSamplerState(2, type, &v);
        return v;
    };
    EXPECT_EQ(state(D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(state(D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(state(D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_BORDER));
    // Red and alpha at 1.0 become 0xFFFF0000 in the device's ARGB colour.
    EXPECT_EQ(state(D3DSAMP_BORDERCOLOR), 0xFFFF0000u);
    EXPECT_EQ(state(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(state(D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    // An anisotropy level other than 1 makes minification anisotropic.
    effect_->ApplySamplerState(0, d, 2, 4);
    EXPECT_EQ(state(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(state(D3DSAMP_MAXANISOTROPY), 4u);
}

TEST_F(RenderEffectTest, OcclusionQueriesComeFromThePoolAndRunOnTheDevice) {
    Zel::OcclusionQueryD3D9* queries[5];
    for (auto*& q : queries) {
        // Each acquire takes a query from the device's pool, which grows when all of its queries
        // are in use.
        q = Device().AcquireOcclusionQuery();
        ASSERT_NE(q, nullptr);
    }
    // Four at first, then growth by half.
    EXPECT_EQ(Device().GetOcclusionQueryPool().GetCapacity(), 6);
    queries[0]->Begin();
    EXPECT_TRUE(queries[0]->HasD3DQuery());
    queries[0]->End();
    // The queries are released in order, so queries[4] is the last one returned to the pool.
    for (auto* q : queries) Device().ReleaseOcclusionQuery(q);
    // The pool hands out the query returned most recently first.
    EXPECT_EQ(Device().AcquireOcclusionQuery(), queries[4]);  // the last one returned
}

}  // namespace
