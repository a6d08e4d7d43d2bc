// Whole frames through generated effects on the software device: the built-in "DrawQuad"
// material over a checker texture, and a lit textured box drawn with the ambient-lighting
// technique of a generated effect. Parameters come from the shader constant filler.
// Regenerate with ZEL_UPDATE_GOLDEN=1 ctest --test-dir build/test -L effectgen, then look at
// tests/golden/effectgen_*.png before committing them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Core/EnginePaths.h"
#include "Entity/Material/LegacyShaderCompiler.h"
#include "Entity/Scene/Light.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"
#include "Entity/Scene/ZelShaderConstFiller.h"
#include "Platform/Win32/Win32Window.h"
#include "Device/RenderOperation.h"
#include "Pipeline/RenderSystem.h"
#include "support/GoldenImage.h"
#include "tests/Entity/Material/EffectGenFixture.h"
#include "tests/Entity/Material/ProgramDeviceFixture.h"

namespace {

namespace fs = std::filesystem;

// Pipeline slots: 0 draws the "Ambient" technique, 12 (a lit material's slot) with a plain light
// "VertexAmbientLighting".
constexpr std::uint32_t kAmbientSlot = 0;
constexpr std::uint32_t kLitSlot = 12;

constexpr int kTolerance = 3;

// Row-major 4x4 product out = a * b, where out[i*4+j] is row i of a dotted with column j of b, so
// out[1] = a[0]*b[1] + a[1]*b[5] + a[2]*b[9] + a[3]*b[13]; out is written while a and b are still
// being read, so it must not alias either input.
void Multiply(const float* a, const float* b, float* out) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
            out[i * 4 + j] = sum;
        }
}

// Rotation about y then x, for row vectors (transposed for the engine).
void Rotation(float yaw, float pitch, float* out) {
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // With row vectors v * ry * rx, the yaw is applied first and the pitch second, which is why ry
    // is the left factor passed to Multiply.
    const float ry[16] = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
    const float rx[16] = {1, 0, 0, 0, 0, cp, sp, 0, 0, -sp, cp, 0, 0, 0, 0, 1};
    Multiply(ry, rx, out);
}

// Draws real frames on the software device and compares each presented window with a golden image;
// compiler_ and renderSystem_ are members whose addresses are handed to the global scene manager,
// so they must be detached before the fixture is destroyed.
class EffectGoldenTest : public ZelTest::ProgramDeviceTest {
protected:
    void SetUp() override {
        ZelTest::ProgramDeviceTest::SetUp();
        // Generate writes effect files below this directory, and the relative root must resolve to
        // it; the program test checks that the working directory is dir_/Bin, which places
        // "../Data" inside the temporary directory.
        fs::create_directories(dir_.Path() / "Data/Effects/Legacy5");
        Zel::SetEngineEffectRoot("../Data/Effects/Legacy5/");
        // The texture manager has to use the same device the frames are drawn on.
        G()->GetTextureManager()->SetDevice(Device().GetD3DDevice());
        renderSystem_.SetShaderCompiler(&compiler_);
        renderSystem_.SetRenderDevice(&Device());
        // Set once here so both golden frames are drawn under the same ambient colour.
        renderSystem_.SetAmbientColor(0.25f, 0.25f, 0.3f, 1.0f);
        G()->GetSceneManager()->SetRenderSystem(&renderSystem_);
        MakeChecker();
    }
    void TearDown() override {
        // Undoing SetUp in reverse: the scene manager and render system drop their pointers before
        // the members and the device go away.
        G()->GetSceneManager()->SetRenderSystem(nullptr);
        renderSystem_.SetRenderDevice(nullptr);
        // The checker holds a device texture, so it is released before the base TearDown takes the
        // device down.
        checker_.reset();
        ZelTest::ProgramDeviceTest::TearDown();
    }

    // An 8 x 8 texture of 2 x 2 cells, orange and pale blue.
    void MakeChecker() {
        IDirect3DTexture9* texture = nullptr;
        // A dynamic default-pool texture: the device may be an Ex device, which has no managed
        // pool.
        ASSERT_EQ(D3D_OK,
                  Device().GetD3DDevice()->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8,
                                                         D3DPOOL_DEFAULT, &texture, nullptr));
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
        for (int y = 0; y < 8; ++y) {
            // Rows are addressed through Pitch, not 8 * 4 bytes, because a locked row may be
            // padded.
            auto* row =
                reinterpret_cast<DWORD*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
            // Cells are two texels wide: (x / 2 + y / 2) odd picks the first colour, so texel (2,
            // 0) gets it and texel (0, 0) gets the second.
            for (int x = 0; x < 8; ++x) row[x] = ((x / 2 + y / 2) % 2) ? 0xFFF08020u : 0xFFC0D8F0u;
        }
        // The texture must be unlocked before the device can sample it.
        texture->UnlockRect(0);
        checker_ = std::make_unique<Zel::TextureBase>(0, Device().GetD3DDevice(), 2);
        checker_->SetDeviceTexture(texture);  // takes the reference
    }

    // Clears colour and depth to fixed values so every frame starts from the same image; culling
    // is off so triangles draw whatever their winding.
    void Begin(bool depth) {
        IDirect3DDevice9* d = Device().GetD3DDevice();
        ASSERT_EQ(D3D_OK,
                  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101018u, 1.0f, 0));
        d->SetRenderState(D3DRS_ZENABLE, depth ? TRUE : FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ASSERT_EQ(D3D_OK, d->BeginScene());
    }
    void Finish(const char* name) {
        IDirect3DDevice9* d = Device().GetD3DDevice();
        ASSERT_EQ(D3D_OK, d->EndScene());
        ASSERT_EQ(D3D_OK, d->Present(nullptr, nullptr, nullptr, nullptr));
        // Present puts the frame into the window, and that window's contents are what gets
        // compared with the golden image of this name, within kTolerance.
        ZelTest::ExpectGoldenFrame(*Win32Window::Find(window_), name, kTolerance);
    }
    // Fills the program for the pass drawn in the pipeline slot (the filler picks the slot's
    // technique for the op's light), then draws through that technique's pass 0.
    template <class Draw>
    void DrawWith(Zel::GpuProgram& program, std::uint32_t pipelineSlot, Zel::RenderOperation& op,
                  Draw draw) {
        // The slot must be set before Fill, because the filler reads it to choose which
        // technique's parameters to fill.
        renderSystem_.SetPipelineSlot(pipelineSlot);
        Zel::ZelShaderConstFiller filler;
        filler.Fill(op, program);
        // Begin returns the pass count of the chosen technique; at least one is required, since
        // pass 0 is the only one drawn.
        ASSERT_GE(program.Begin(), 1u);
        ASSERT_TRUE(program.BeginPass(0));
        draw(Device().GetD3DDevice());
        program.EndPass();
        program.End();
    }

    Zel::LegacyShaderCompiler compiler_;
    Zel::RenderSystem renderSystem_;
    std::unique_ptr<Zel::TextureBase> checker_;
};

TEST_F(EffectGoldenTest, DrawQuadMaterial) {
    // "DrawQuad" exists only after the built-in materials are created.
    G()->GetMaterialManager()->CreateBuiltinMaterials();
    Zel::Material* quad = G()->GetMaterialManager()->FindMaterial("DrawQuad", false);
    ASSERT_NE(quad, nullptr);
    Zel::Pass* pass = quad->GetPass(0);
    // The texture is bound before the program is generated, so the texture stage is part of the
    // generated effect.
    pass->renderState.stages[0].SetTexture(checker_.get());
    // The manager outlives the checker texture: the stage lets go of it first.
    struct Unbind {
        Zel::Pass* pass;
        ~Unbind() { pass->renderState.stages[0].SetTexture(nullptr); }
    } unbind{pass};
    quad->GenerateGpuProgram();
    ASSERT_TRUE(quad->IsProgramReady());
    // A real generated program, not the default program used as a fallback.
    ASSERT_NE(quad->GetProgram(), Programs().GetDefaultProgram());

    struct Vertex {
        float x, y, z;
        DWORD colour;
        float u, v;
    };
    // Strip order top-left, top-right, bottom-left, bottom-right makes two triangles covering the
    // square; u and v run 0 to 1 so the checker is stretched once across it, tinted by each
    // corner's colour.
    const Vertex quadVertices[4] = {{-0.8f, 0.8f, 0.5f, 0xFFFFFFFFu, 0, 0},
                                    {0.8f, 0.8f, 0.5f, 0xFFFF8080u, 1, 0},
                                    {-0.8f, -0.8f, 0.5f, 0xFF80FF80u, 0, 1},
                                    {0.8f, -0.8f, 0.5f, 0xFF8080FFu, 1, 1}};
    // No light is set on the op, so the ambient slot's technique is used; depth is off because a
    // single quad cannot hide itself.
    Zel::RenderOperation op;
    op.renderState = &pass->renderState;
    op.pass = pass;
    Begin(false);
    DrawWith(*quad->GetProgram(), kAmbientSlot, op, [&](IDirect3DDevice9* d) {
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        ASSERT_EQ(D3D_OK, d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quadVertices, sizeof(Vertex)));
    });
    Finish("effectgen_drawquad");
}

TEST_F(EffectGoldenTest, LitTexturedBox) {
    ZelTest::MaterialMaker maker;
    Zel::Material& box = maker.Make({1, true, {{0x13, {{1}}}}});
    Zel::Pass* pass = box.GetPass(0);
    pass->renderState.stages[0].SetTexture(checker_.get());
    // Generate returns the effect's key, which LoadProgram then loads as a program.
    Zel::GpuProgram* program = Programs().LoadProgram(compiler_.Generate(&box, false));
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsLoadSucceeded());

    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    std::vector<Vertex> vertices;
    std::vector<WORD> indices;
    // Each face: its normal n and two in-plane axes a, b.
    const float faces[6][9] = {{0, 0, 1, 1, 0, 0, 0, 1, 0},  {0, 0, -1, -1, 0, 0, 0, 1, 0},
                               {1, 0, 0, 0, 0, -1, 0, 1, 0}, {-1, 0, 0, 0, 0, 1, 0, 1, 0},
                               {0, 1, 0, 1, 0, 0, 0, 0, -1}, {0, -1, 0, 1, 0, 0, 0, 0, 1}};
    // Each face adds 4 vertices and 6 indices, giving 24 vertices and 36 indices, well within
    // 16-bit indices.
    for (const auto& f : faces) {
        const WORD base = WORD(vertices.size());
        for (int corner = 0; corner < 4; ++corner) {
            // Corner bits give s and t in {-1, 1}; position = n + s * a + t * b, so corner 3 of
            // the +z face is (0,0,1) + (1,0,0) + (0,1,0) = (1,1,1).
            const float s = corner & 1 ? 1.0f : -1.0f, t = corner & 2 ? 1.0f : -1.0f;
            // u = (s + 1) / 2 and v = (1 - t) / 2, so t = 1 (the b side) gets v = 0, the top row
            // of the texture.
            vertices.push_back({f[0] + s * f[3] + t * f[6], f[1] + s * f[4] + t * f[7],
                                f[2] + s * f[5] + t * f[8], f[0], f[1], f[2], (s + 1) / 2,
                                (1 - t) / 2});
        }
        // Triangles (0,1,2) and (2,1,3) share the diagonal from corner 1 to corner 2.
        for (WORD i : {0, 1, 2, 2, 1, 3}) indices.push_back(WORD(base + i));
    }

    // Matrices in the engine's column-vector layout, as programs are handed them.
    float rotation[16], world[16], view[16], projection[16], viewProjection[16];
    Rotation(0.6f, 0.45f, rotation);
    // Transposing turns the row-vector rotation into the engine's column-vector layout.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) world[i * 4 + j] = rotation[j * 4 + i];
    const float eye[3] = {0, 0, 3.4f}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    renderSystem_.MakeLookAtMatrix(eye, target, up, view);
    renderSystem_.MakePerspectiveMatrix(57.0f, 64.0f / 48.0f, 0.5f, 20.0f, projection);
    // In column-vector layout, projection * view applies the view first.
    Multiply(projection, view, viewProjection);
    const float* camera = eye;
    // The filler takes the camera matrices and position from the scene manager, not from the op.
    G()->GetSceneManager()->SetCurrentView(view, viewProjection, camera);

    Zel::Light sun(0);
    const float direction[3] = {-0.4f, -0.6f, -0.7f};
    sun.SetDirection(direction);
    const float none[4] = {0, 0, 0, 1}, diffuse[4] = {1.0f, 0.95f, 0.85f, 1},
                specular[4] = {1, 1, 1, 1};
    // The first colour is all zero, so only the diffuse and specular colours of the light take
    // part.
    sun.SetColours(none, diffuse, specular);

    Zel::RenderOperation op;
    std::memcpy(op.worldMatrix, world, sizeof world);
    std::memcpy(op.viewMatrix, view, sizeof view);
    op.renderState = &pass->renderState;
    op.pass = pass;
    // Having a light on the op is what makes the filler use the lit technique of slot 12.
    op.light = &sun;
    // Depth is on because the box's faces overlap on screen and the nearer ones must win.
    Begin(true);
    DrawWith(*program, kLitSlot, op, [&](IDirect3DDevice9* d) {
        d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        // 24 vertices and 36 / 3 = 12 triangles, read through 16-bit indices.
        ASSERT_EQ(D3D_OK,
                  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()),
                                            UINT(indices.size() / 3), indices.data(),
                                            D3DFMT_INDEX16, vertices.data(), sizeof(Vertex)));
    });
    Finish("effectgen_lit_box");
}

}  // namespace
