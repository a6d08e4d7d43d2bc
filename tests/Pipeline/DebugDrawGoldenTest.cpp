// The device's debug draws in whole frames on the software device, through the built-in
// materials and generated effects: box edges from two corners and from eight, a line, a filled
// triangle and a screen quad, in both drawing modes where the vertex layouts differ.
// Regenerate with ZEL_UPDATE_GOLDEN=1 ctest --test-dir build/dev -L pipeline, then look at
// tests/golden/debugdraw_*.png before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "Core/ZelLogMng.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/SceneManager.h"
#include "Platform/Win32/Win32Window.h"
#include "Device/RenderDevice.h"
#include "Pipeline/AuxRenderImpl.h"
#include "Pipeline/RenderSystem.h"
#include "support/GoldenImage.h"
#include "tests/Pipeline/FrameFixture.h"

namespace {


constexpr int kTolerance = 3;

class DebugDrawGoldenTest : public ZelTest::FrameTest {
protected:
    void SetUp() override {
        ZelTest::FrameTest::SetUp();
        // A camera up and to the right of the origin, looking at it.
        const float eye[3] = {2.2f, 1.8f, 3.2f}, target[3] = {0, 0, 0};
        LookAt(eye, target);
    }

    void Frame(const char* name) {
        IDirect3DDevice9* d = Device().GetD3DDevice();
        ASSERT_EQ(D3D_OK,
                  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101018u, 1.0f, 0));
        system_.BeginScene();
        const float green[4] = {0.2f, 1.0f, 0.3f, 1.0f}, yellow[4] = {1.0f, 0.9f, 0.1f, 1.0f},
                    red[4] = {1.0f, 0.2f, 0.2f, 1.0f}, blue[4] = {0.3f, 0.5f, 1.0f, 1.0f},
                    white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // A unit box around the origin.
        const float minimum[3] = {-0.5f, -0.5f, -0.5f}, maximum[3] = {0.5f, 0.5f, 0.5f};
        system_.DrawAABB(minimum, maximum, green);
        // A flat box turned 45 degrees about y, above it.
        float corners[24];
        for (int i = 0; i < 8; ++i) {
            const float x = (i & 1) ? 0.5f : -0.5f, y = (i & 2) ? 1.0f : 0.8f,
                        z = (i & 4) ? 0.5f : -0.5f;
            const float c = std::cos(0.785f), s = std::sin(0.785f);
            corners[i * 3 + 0] = c * x + s * z;
            corners[i * 3 + 1] = y;
            corners[i * 3 + 2] = -s * x + c * z;
        }
        system_.DrawDebugBox(corners, yellow);
        // A line along x below the box.
        const float from[3] = {-1.2f, -0.8f, 0.0f}, to[3] = {1.2f, -0.8f, 0.0f};
        system_.DrawWireFrame(from, to, red);
        // A triangle standing on the floor behind the box.
        const float triangle[9] = {-1.4f, -0.5f, -1.0f, -0.4f, -0.5f, -1.4f, -1.0f, 0.9f, -1.2f};
        system_.DrawSimple(triangle, blue);
        // A quad in the lower right corner of the screen, with the built-in quad material.
        const float rect[4] = {0.5f, -0.95f, 0.45f, 0.45f}, uv[4] = {0, 0, 1, 1};
        system_.DrawQuad(rect, uv, nullptr, white);
        system_.EndScene();
        ASSERT_EQ(D3D_OK, d->Present(nullptr, nullptr, nullptr, nullptr));
        ZelTest::ExpectGoldenFrame(*Win32Window::Find(window_), name, kTolerance);
    }

    // The host's debug drawing flushed at the end of the scene: a grid on the floor, a wire
    // sphere, a solid cone, a solid cylinder placed by a matrix, a wire circle, box edges and a
    // screen-space rectangle.
    void AuxFrame(const char* name) {
        IDirect3DDevice9* d = Device().GetD3DDevice();
        ASSERT_EQ(D3D_OK,
                  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101018u, 1.0f, 0));
        system_.SetViewport(0, 0, kWidth, kHeight);
        Zel::AuxRenderImpl aux(&Device());
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f}, green[4] = {0.2f, 1.0f, 0.3f, 1.0f},
                    orange[4] = {1.0f, 0.5f, 0.1f, 1.0f}, cyan[4] = {0.2f, 0.9f, 1.0f, 1.0f},
                    white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, magenta[4] = {1.0f, 0.2f, 0.9f, 1.0f};
        // The camera's up is +Y; the shapes' axis is +Z, towards the camera's side.
        const float floorCentre[3] = {0.0f, 0.0f, -1.0f};
        aux.DrawGrid(floorCentre, grey, 3.0f, 6);
        const float sphereCentre[3] = {-0.6f, 0.4f, 0.0f};
        aux.DrawWireSphere(sphereCentre, 0.45f, green);
        const float coneBase[3] = {0.6f, -0.3f, -0.5f}, coneAxis[3] = {0.0f, 1.0f, 0.0f};
        aux.DrawSolidCone(coneBase, coneAxis, 0.3f, 0.9f, orange);
        const float placed[16] = {0.3f, 0, 0,    -0.7f, 0, 0.3f, 0, -0.6f,
                                  0,    0, 0.6f, 0.2f,  0, 0,    0, 1};
        aux.DrawSolidCylinder(placed, cyan);
        const float circleCentre[3] = {0.6f, 0.7f, 0.0f}, circleNormal[3] = {1.0f, 0.0f, 0.0f};
        aux.DrawWireCircle(circleCentre, 0.35f, circleNormal, white);
        const float box[6] = {-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f};
        aux.DrawAABB(box, magenta);
        const std::int32_t rect[4] = {2, 2, 20, 12};
        aux.DrawRect2D(rect, white);
        system_.BeginScene();
        aux.Flush();
        system_.EndScene();
        ASSERT_EQ(D3D_OK, d->Present(nullptr, nullptr, nullptr, nullptr));
        ZelTest::ExpectGoldenFrame(*Win32Window::Find(window_), name, kTolerance);
    }
};

TEST_F(DebugDrawGoldenTest, EveryDebugDrawInShaderMode) {
    ASSERT_EQ(Device().GetFixedFunctionMode(), Zel::MODE_SHADER);
    Frame("debugdraw_shader");
}

TEST_F(DebugDrawGoldenTest, EveryDebugDrawInFixedFunctionMode) {
    ASSERT_TRUE(Device().SetFixedFunctionMode(Zel::MODE_FIXED_FUNCTION));
    Frame("debugdraw_fixed");
}

TEST_F(DebugDrawGoldenTest, AuxiliaryDrawingInShaderMode) {
    AuxFrame("auxdraw_shader");
}

TEST_F(DebugDrawGoldenTest, AuxiliaryDrawingInFixedFunctionMode) {
    ASSERT_TRUE(Device().SetFixedFunctionMode(Zel::MODE_FIXED_FUNCTION));
    AuxFrame("auxdraw_fixed");
}

// A quad material whose effect has a red technique in slot 0 ("Ambient") and a green one in
// slot 1 ("AmbientShadow"), positions untransformed as the built-in quad material's.
class QuadTechniqueTest : public ZelTest::FrameTest {
protected:
    void SetUp() override {
        ZelTest::FrameTest::SetUp();
        const char* path = "../Data/Effects/two_techniques.fx";
        std::ofstream(path) << R"(struct VSIn { float4 pos : POSITION; float4 c : COLOR0; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : POSITION; float4 c : COLOR0; };
VSOut VS(VSIn i) { VSOut o; o.pos = i.pos; o.c = i.c; return o; }
float4 Red(VSOut i) : COLOR { return float4(1, 0, 0, 1); }
float4 Green(VSOut i) : COLOR { return float4(0, 1, 0, 1); }
technique Ambient { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Red(); } }
technique AmbientShadow { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Green(); } }
)";
        Zel::GpuProgram* program = Programs().LoadProgram(path);
        ASSERT_NE(program, nullptr);
        ASSERT_TRUE(program->IsLoadSucceeded());
        Zel::Material* builtin = G()->GetMaterialManager()->FindMaterial("DrawQuad", false);
        ASSERT_NE(builtin, nullptr);
        material_ = builtin->Clone();
        ASSERT_NE(material_, nullptr);
        material_->SetProgram(program);
    }
    void TearDown() override {
        if (material_)
            material_->Release();
        ZelTest::FrameTest::TearDown();
    }
    // The window's middle pixel after a full-screen quad drawn with the technique while the
    // render system stands at the pipeline slot.
    DWORD Quad(std::uint32_t slot, std::uint32_t technique) {
        IDirect3DDevice9* d = Device().GetD3DDevice();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        system_.BeginScene();
        system_.SetPipelineSlot(slot);
        const float rect[4] = {-1, -1, 2, 2}, uv[4] = {0, 0, 1, 1}, white[4] = {1, 1, 1, 1};
        system_.DrawQuad(rect, uv, material_, white, nullptr, technique);
        system_.EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
        return Win32Window::Find(window_)->Pixel(kWidth / 2, kHeight / 2) & 0xFFFFFFu;
    }

    Zel::Material* material_ = nullptr;
};

// The quad draws with the technique it names, whatever pipeline slot the scene left behind;
// technique 28 takes the material's own slot (0 here, the red one) and makes it the current one.
TEST_F(QuadTechniqueTest, AQuadDrawsWithTheTechniqueItNames) {
    constexpr DWORD kRed = 0xFF0000u, kGreen = 0x00FF00u;
    struct Case {
        std::uint32_t slot, technique;
        DWORD colour;
    };
    for (const Case& c : {Case{0, 1, kGreen}, Case{1, 0, kRed}, Case{1, 1, kGreen},
                          Case{1, Zel::RenderDevice::kQuadTechniqueOfPass, kRed}}) {
        EXPECT_EQ(Quad(c.slot, c.technique), c.colour) << c.slot << " " << c.technique;
        if (c.technique == Zel::RenderDevice::kQuadTechniqueOfPass) {
            EXPECT_EQ(system_.GetPipelineSlot(), material_->GetUnlitSlot());
        }
    }
    // A technique the effect lacks is reported and nothing is drawn.
    EXPECT_EQ(Quad(0, 5), 0u);
    std::ifstream in(dir_.Path() / G()->GetLogManager()->GetLogFilePath(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("has no technique 5"), std::string::npos);
}

}  // namespace
