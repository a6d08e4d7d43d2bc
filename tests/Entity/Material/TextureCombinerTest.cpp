// The texture combiner: its clone of "DrawQuad" (made, kept once, given back at shutdown), two
// textures combined into a render target on the software device and read back through the
// target's lock against a reference blend, and every request it refuses.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Device/PixelFormat.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Device/PixelFormat.h"
#include "Entity/Material/TextureCombiner.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/RenderTarget.h"
#include "Entity/Texture/TextureManager.h"
#include "Pipeline/RenderSystem.h"
#include "support/LogCapture.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Entity/Material/MaterialFakes.h"
#include "tests/Entity/Material/ProgramDeviceFixture.h"

namespace {

using Zel::Material;
using Zel::RenderTarget;
using Zel::TextureBase;
using Zel::TextureCombiner;

// The exact text Init is expected to log once, under LOG_ENGINE_INIT, when no DrawQuad material
// exists; LogCapture counts only messages that match it in full, so the wording here and in Init
// must agree.
constexpr const char* kInitFailed =
    "Failed to initialize texture combiner, can not find the required material";

// Without a device: the clone itself.
class TextureCombinerInit : public ZelTest::CoreRootTest {
protected:
    // Releasing the static textures here drops any combiner clone a test left, so each test starts
    // with GetMaterial() null. Tests also call it themselves, so a second call with nothing held
    // must do no harm.
    ~TextureCombinerInit() override { Zel::ReleaseStaticTextures(); }
    Zel::MaterialManager& Materials() { return *G()->GetMaterialManager(); }
};

// The builtin materials are never created in this test, so Init cannot find DrawQuad to clone.
TEST_F(TextureCombinerInit, WithoutDrawQuadItFailsWithItsLogLine) {
    ZelTest::LogCapture log;
    EXPECT_FALSE(TextureCombiner::Init());
    EXPECT_EQ(log.CountKind(Zel::LOG_ENGINE_INIT, kInitFailed), 1);
    EXPECT_EQ(TextureCombiner::GetMaterial(), nullptr);
    Zel::ReleaseStaticTextures();  // nothing to give back
}

TEST_F(TextureCombinerInit, KeepsOneRegisteredCloneOfDrawQuadUntilReleased) {
    Materials().CreateBuiltinMaterials();
    Material* quad = Materials().FindMaterial("DrawQuad", false);
    ASSERT_NE(quad, nullptr);
    // The original's count is read before Init so the test can show that cloning leaves DrawQuad's
    // own reference count untouched.
    const int quadCount = quad->GetRefCount();
    ASSERT_TRUE(TextureCombiner::Init());
    Material* combiner = TextureCombiner::GetMaterial();
    ASSERT_NE(combiner, nullptr);
    EXPECT_NE(combiner, quad);
    EXPECT_TRUE(combiner->IsClone());
    // rfind with a start position of 0 can only match at index 0, so this checks that the name
    // begins with the clone prefix; the suffix is not checked.
    EXPECT_EQ(combiner->GetName().rfind("DrawQuad_$clone$_", 0), 0u) << combiner->GetName();
    EXPECT_EQ(Materials().FindMaterial(combiner->GetName(), false), combiner);
    EXPECT_EQ(combiner->GetRefCount(), 2);  // the manager's and the combiner's
    EXPECT_EQ(quad->GetRefCount(), quadCount);
    ASSERT_EQ(combiner->GetPassCount(), 1u);
    const Zel::RenderState& state = combiner->GetPass(0)->renderState;
    // Masking with both depth flags and expecting zero requires the clone's pass to have neither
    // depth testing nor depth writing.
    EXPECT_EQ(state.flags & (Zel::RSF_DEPTH_TEST | Zel::RSF_DEPTH_WRITE), 0u);
    // The clone's stage 0 must hold the same texture pointer as DrawQuad's first pass.
    EXPECT_EQ(state.stages[0].GetTexture(), quad->GetPass(0)->renderState.stages[0].GetTexture());
    EXPECT_EQ(state.stages[0].filter, 2u);

    ASSERT_TRUE(TextureCombiner::Init());  // kept, not cloned again
    EXPECT_EQ(TextureCombiner::GetMaterial(), combiner);

    // The name is copied first because after the release the clone may be deleted, and combiner
    // must not be dereferenced again.
    const std::string name = combiner->GetName();
    Zel::ReleaseStaticTextures();
    EXPECT_EQ(TextureCombiner::GetMaterial(), nullptr);
    EXPECT_EQ(Materials().FindMaterial(name, false), nullptr);
    // Giving back the clone must leave the original DrawQuad registered under its own name.
    EXPECT_EQ(Materials().FindMaterial("DrawQuad", false), quad);
}

// A manager-wide RemoveAll must not delete the clone the combiner still holds. The count stays at
// 2, the manager still finds it, and no unreleased-clone warning is logged.
TEST_F(TextureCombinerInit, ItsCloneOutlivesADirectSweepOfTheMaterials) {
    Materials().CreateBuiltinMaterials();
    ASSERT_TRUE(TextureCombiner::Init());
    Material* combiner = TextureCombiner::GetMaterial();
    // Capture starts after Init, so only messages from the sweep are counted.
    ZelTest::LogCapture log;
    Materials().RemoveAll();
    ASSERT_EQ(TextureCombiner::GetMaterial(), combiner);
    // Still the manager's: AddressSanitizer stops here on a deleted clone.
    EXPECT_EQ(Materials().FindMaterial(combiner->GetName(), false), combiner);
    EXPECT_EQ(combiner->GetRefCount(), 2);
    EXPECT_EQ(log.Count("Cloned Material is not Properly Released"), 0);
    const std::string name = combiner->GetName();
    Zel::ReleaseStaticTextures();
    EXPECT_EQ(Materials().FindMaterial(name, false), nullptr);
}

// Deleting the globals alone, with no ReleaseStaticTextures call, must leave the combiner holding
// no material.
TEST_F(TextureCombinerInit, ShutdownGivesTheCloneBack) {
    Materials().CreateBuiltinMaterials();
    ASSERT_TRUE(TextureCombiner::Init());
    Zel::Globals::DeleteSingleton();
    EXPECT_EQ(TextureCombiner::GetMaterial(), nullptr);
}

// An effect that draws the stage-0 texture times the vertex colour, linearly filtered, so a quad
// off by half a pixel would mix neighbouring texels.
constexpr const char* kCombineEffect = R"FX(
float4x4 g_MatWorldViewProjection;
texture g_texDiffuse;
sampler2D g_DiffuseSampler = sampler_state
{
	Texture = <g_texDiffuse>;
	MinFilter = LINEAR;
	MagFilter = LINEAR;
	AddressU = CLAMP;
	AddressV = CLAMP;
};
struct VS_OUTPUT
{
	float4 Position : POSITION;
	float4 Diffuse : COLOR0;
	float2 Tex0 : TEXCOORD0;
};
VS_OUTPUT VSQuad(float4 Pos : POSITION, float4 Colour : COLOR0, float2 Tex : TEXCOORD0)
{
	VS_OUTPUT o;
	o.Position = mul(Pos, g_MatWorldViewProjection);
	o.Diffuse = Colour;
	o.Tex0 = Tex;
	return o;
}
float4 PSQuad(float4 Diffuse : COLOR0, float2 Tex : TEXCOORD0) : COLOR0
{
	return tex2D(g_DiffuseSampler, Tex) * Diffuse;
}
technique Ambient { pass P0 { VertexShader = compile vs_1_1 VSQuad(); PixelShader = compile ps_2_0 PSQuad(); } }
)FX";

// Every layer and target is 4 x 3 texels, 12 in all. With a width of 4, the four-entry alpha cycle
// in the draw test gives each row one texel of each alpha.
constexpr int kLayerWidth = 4, kLayerHeight = 3;
using Texels = std::vector<std::uint32_t>;

class TextureCombinerDraw : public ZelTest::ProgramDeviceTest {
protected:
    // SetUp writes the effect source to this relative path, and the stub compiler is built with
    // the same path.
    static constexpr const char* kEffectPath = "../Data/Effects/combine.fx";

    // The base fixture makes the device first. The effect file is written before the builtin
    // materials are created. The texture manager and render system get the device, and the scene
    // manager gets the render system, because targets bind through it (see the refused-request
    // test).
    void SetUp() override {
        ZelTest::ProgramDeviceTest::SetUp();
        std::ofstream(kEffectPath) << kCombineEffect;
        Textures().SetDevice(Device().GetD3DDevice(), &Device());
        system_.SetRenderDevice(&Device());
        system_.SetShaderCompiler(&compiler_);
        G()->GetSceneManager()->SetRenderSystem(&system_);
        G()->GetMaterialManager()->CreateBuiltinMaterials();
    }
    // Deleting the globals before the base teardown destroys the managers while the device they
    // used still exists.
    void TearDown() override {
        // Materials, programs and textures go before the device they were made on.
        Zel::Globals::DeleteSingleton();
        ZelTest::ProgramDeviceTest::TearDown();
    }

    Zel::TextureManager& Textures() { return *G()->GetTextureManager(); }

    // Colour targets use A8R8G8B8 and depth targets use D24S8, both at layer size. A failure is
    // recorded, but the pointer is still returned, so the caller's ASSERT ends the test.
    RenderTarget* MakeTarget(bool depth = false) {
        RenderTarget* target = Textures().CreateRenderTarget(depth);
        EXPECT_NE(target, nullptr);
        if (target) {
            EXPECT_TRUE(target->Create(kLayerWidth, kLayerHeight, 1, 0,
                                       depth ? Zel::PF_D24S8 : Zel::PF_A8R8G8B8, 1, false));
        }
        return target;
    }

    // Creates a managed 4 x 3 ARGB texture and copies texels into level 0 one row at a time. Rows
    // start at pitch * y, not width * 4, because the lock's pitch may include padding. If creation
    // fails, the texture is returned unfilled. texels must hold at least 12 entries.
    TextureBase* MakeLayer(const Texels& texels) {
        TextureBase* texture = Textures().CreateTexture(Zel::MP_MANAGED, TextureBase::KIND_2D);
        EXPECT_NE(texture, nullptr);
        if (!texture || !texture->Create(kLayerWidth, kLayerHeight, 1, TextureBase::KIND_2D,
                                         Zel::PF_A8R8G8B8, 1, false))
            return texture;
        std::int32_t pitch = 0;
        void* bits = nullptr;
        EXPECT_TRUE(texture->LockLevel(0, &pitch, &bits, nullptr, Zel::LO_NORMAL));
        // Testing bits in the condition skips the copy when the lock gave no pointer; the unlock
        // still runs.
        for (int y = 0; bits && y < kLayerHeight; ++y)
            std::copy_n(texels.begin() + y * kLayerWidth, kLayerWidth,
                        reinterpret_cast<std::uint32_t*>(static_cast<char*>(bits) + pitch * y));
        texture->UnlockLevel();
        return texture;
    }

    // Reads level 0 through a read-only lock into a row-major vector of 12 texels, again stepping
    // by pitch. If the lock gave no pointer, the vector is empty, so the callers' size checks
    // fail.
    static Texels ReadBack(RenderTarget* target) {
        std::int32_t pitch = 0;
        void* bits = nullptr;
        Texels texels;
        EXPECT_TRUE(target->LockLevel(0, &pitch, &bits, nullptr, Zel::LO_READ_ONLY));
        for (int y = 0; bits && y < kLayerHeight; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(bits) + pitch * y);
            texels.insert(texels.end(), row, row + kLayerWidth);
        }
        target->UnlockLevel();
        return texels;
    }

    // Source over destination with the source's alpha, every channel alike.
    static std::uint32_t Over(std::uint32_t s, std::uint32_t d) {
        const float as = float(s >> 24) / 255.0f;
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const float c = float((s >> shift) & 0xFF) * as + float((d >> shift) & 0xFF) * (1 - as);
            // Adding 0.5 before the integer conversion rounds to nearest. c is a weighted mix of
            // two bytes, so it stays within 0..255 and the shifted byte cannot spill into its
            // neighbour.
            out |= std::uint32_t(c + 0.5f) << shift;
        }
        return out;
    }

    // Accepts a difference of at most 1 in each of the four channels, which absorbs rounding
    // differences between the device's blend and the float reference.
    static bool Near(std::uint32_t a, std::uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    }

    // compiler_ is declared before system_, so it is built first and outlives system_, which SetUp
    // points at it.
    ZelTest::StubCompiler compiler_{kEffectPath};
    Zel::RenderSystem system_;
};

TEST_F(TextureCombinerDraw, TwoLayersCombineIntoTheTargetTexelForTexel) {
    ASSERT_TRUE(TextureCombiner::Init());
    Material* combiner = TextureCombiner::GetMaterial();
    ASSERT_TRUE(combiner->IsProgramReady());
    // The pass state is copied before the draw so the test can show afterwards that Combine
    // restored the flags, blend factors and stage texture.
    const Zel::RenderState before = combiner->GetPass(0)->renderState;

    // A base of distinct opaque colours and, over it, a layer that is opaque, clear, half
    // transparent and translucent white in turn.
    Texels base(kLayerWidth * kLayerHeight), over(kLayerWidth * kLayerHeight);
    const std::uint32_t alphas[4] = {0xFF, 0x00, 0x80, 0x40};
    // For i = 3 the base texel is red 60, green 190, blue 21, which is 0xFF3CBE15; at i = 11 it is
    // 220, 30, 77, still within a byte. The over layer takes its alpha from i % 4, with 0x3060C0
    // in the first two rows and white in the last.
    for (int i = 0; i < kLayerWidth * kLayerHeight; ++i) {
        base[i] = 0xFF000000u | std::uint32_t(i * 20) << 16 | std::uint32_t(250 - i * 20) << 8 |
                  std::uint32_t(i * 7);
        over[i] = alphas[i % 4] << 24 | (i < 8 ? 0x3060C0u : 0xFFFFFFu);
    }
    // The target is first cleared to opaque blue, yet each texel is compared with over blended on
    // base, not on the blue. The first layer must therefore replace the target's contents.
    TextureBase* layers[2] = {MakeLayer(base), MakeLayer(over)};
    RenderTarget* target = MakeTarget();
    RenderTarget* other = MakeTarget();
    ASSERT_TRUE(layers[0] && layers[1] && target && other);
    target->ClearColour(0.0f, 0.0f, 1.0f, 1.0f);
    // A different target is bound in slot 0 so the test can check that Combine puts it back
    // afterwards.
    system_.SetRenderTarget(0, other);

    Device().BeginScene();
    ASSERT_TRUE(TextureCombiner::Combine(target, layers, 2));
    Device().EndScene();

    EXPECT_EQ(system_.GetRenderTarget(0), other);  // what was bound comes back
    EXPECT_FALSE(target->IsBound());
    const Texels got = ReadBack(target);
    ASSERT_EQ(got.size(), base.size());
    for (int i = 0; i < kLayerWidth * kLayerHeight; ++i)
        EXPECT_TRUE(Near(got[i], Over(over[i], base[i])))
            << "texel " << i << std::hex << ": got " << got[i] << ", expected "
            << Over(over[i], base[i]);

    // The combiner's pass is as it was, and holds no layer.
    const Zel::RenderState& after = combiner->GetPass(0)->renderState;
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.srcBlend, before.srcBlend);
    EXPECT_EQ(after.destBlend, before.destBlend);
    EXPECT_EQ(after.stages[0].GetTexture(), before.stages[0].GetTexture());
    // A reference count of 1 on each layer shows that Combine kept no reference to it, including
    // in the combiner's stage 0.
    for (TextureBase* layer : layers) EXPECT_EQ(layer->GetRefCount(), 1);
}

// The layer's alphas run from 0 to 231 (i * 21) over a white clear. Each texel, alpha included,
// must come back as it was, so a single layer is copied, not blended.
TEST_F(TextureCombinerDraw, ASingleLayerReplacesWhatTheTargetHeld) {
    ASSERT_TRUE(TextureCombiner::Init());
    Texels texels(kLayerWidth * kLayerHeight);
    for (int i = 0; i < kLayerWidth * kLayerHeight; ++i)
        texels[i] = std::uint32_t(i * 21) << 24 | 0x102030u;
    TextureBase* layer = MakeLayer(texels);
    RenderTarget* target = MakeTarget();
    ASSERT_TRUE(layer && target);
    target->ClearColour(1.0f, 1.0f, 1.0f, 1.0f);
    Device().BeginScene();
    ASSERT_TRUE(TextureCombiner::Combine(target, &layer, 1));
    Device().EndScene();
    const Texels got = ReadBack(target);
    ASSERT_EQ(got.size(), texels.size());
    for (int i = 0; i < kLayerWidth * kLayerHeight; ++i)
        EXPECT_TRUE(Near(got[i], texels[i])) << "texel " << i << std::hex << ": " << got[i];
}

// Every refused call must return false and log "Texture combine refused: " plus its reason exactly
// once. The blue clear must survive all of them, and the layer must end with a reference count of
// 1.
TEST_F(TextureCombinerDraw, RefusedRequestsDrawNothing) {
    TextureBase* layer = MakeLayer(Texels(kLayerWidth * kLayerHeight, 0xFFFF0000u));
    RenderTarget* target = MakeTarget();
    RenderTarget* depth = MakeTarget(true);
    RenderTarget* unmade = Textures().CreateRenderTarget(false);
    ASSERT_TRUE(layer && target && depth && unmade);
    TextureBase* withNull[2] = {layer, nullptr};
    // The packed value the test expects the opaque blue clear to leave in A8R8G8B8.
    const Texels cleared(kLayerWidth * kLayerHeight, 0xFF0000FFu);
    target->ClearColour(0.0f, 0.0f, 1.0f, 1.0f);

    struct Case {
        const char* reason;
        RenderTarget* target;
        TextureBase* const* layers;
        std::uint32_t count;
    };
    {
        // This refusal runs before Init, so no combiner material exists yet.
        ZelTest::LogCapture log;
        EXPECT_FALSE(TextureCombiner::Combine(target, &layer, 1));
        EXPECT_EQ(log.Count("Texture combine refused: no combiner material"), 1);
    }
    ASSERT_TRUE(TextureCombiner::Init());
    // A null target, a depth target and a target that was never Create'd all count as having no
    // colour target. A count of 0 and a null array both count as having no layer. A null entry
    // among two is refused on its own.
    const Case cases[] = {
        {"no colour target", nullptr, &layer, 1}, {"no colour target", depth, &layer, 1},
        {"no colour target", unmade, &layer, 1},  {"no layer", target, &layer, 0},
        {"no layer", target, nullptr, 1},         {"a layer is null", target, withNull, 2},
    };
    Device().BeginScene();
    for (const Case& c : cases) {
        ZelTest::LogCapture log;
        EXPECT_FALSE(TextureCombiner::Combine(c.target, c.layers, c.count)) << c.reason;
        EXPECT_EQ(log.Count(std::string("Texture combine refused: ") + c.reason), 1) << c.reason;
    }
    {
        ZelTest::LogCapture log;
        // The target is bound in slot 1. Combine must refuse it and leave it bound, so it is
        // unbound by hand afterwards.
        target->Bind(1);
        EXPECT_FALSE(TextureCombiner::Combine(target, &layer, 1));
        EXPECT_EQ(log.Count("Texture combine refused: the target is bound"), 1);
        EXPECT_TRUE(target->IsBound());
        target->Unbind();
    }
    {
        // Targets bind through the scene's render system; without one nothing can be bound.
        ZelTest::LogCapture log;
        G()->GetSceneManager()->SetRenderSystem(nullptr);
        EXPECT_FALSE(TextureCombiner::Combine(target, &layer, 1));
        EXPECT_EQ(log.Count("Texture combine refused: the target cannot be bound"), 1);
        G()->GetSceneManager()->SetRenderSystem(&system_);
    }
    {
        // A combiner whose program did not load.
        ZelTest::LogCapture log;
        Material* combiner = TextureCombiner::GetMaterial();
        // The SharedPtr holds the program while the material's program is set to null, so it can
        // be restored afterwards for the rest of the test.
        Zel::SharedPtr<Zel::GpuProgram> program(combiner->GetProgram());
        combiner->SetProgram(nullptr);
        EXPECT_FALSE(TextureCombiner::Combine(target, &layer, 1));
        EXPECT_EQ(log.Count("Texture combine refused: the combiner material has no program"), 1);
        combiner->SetProgram(program.Get());
    }
    Device().EndScene();
    // An exact match: none of the refused calls may have touched a single texel.
    EXPECT_EQ(ReadBack(target), cleared);
    EXPECT_EQ(layer->GetRefCount(), 1);
}

}  // namespace
