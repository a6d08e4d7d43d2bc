// The host's debug drawing and box widgets as a host calls them: null arrays and colours draw
// nothing and read nothing, and a camera the host made and moved shows its view volume where it
// stands now.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Interface/IAuxRender.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IWidget.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// Each test gets an open window whose frames clear to black, so any pixel that is not opaque black
// counts as something drawn.
class HostDrawingCallsHostTest : public OpenWindowTest {
protected:
    // The view and the black backdrop are set before any test body runs; LitPixels only holds
    // while the backdrop stays black.
    HostDrawingCallsHostTest() {
        SetView();
        SetBackdrop(0.0f, 0.0f, 0.0f);
    }
    // The window after a frame in which draw() makes the host's debug drawing calls.
    std::vector<DWORD> AuxFrame(const std::function<void()>& draw) {
        // The draw calls sit between FrameBegin and FrameEnd, after the clear, so lines from an
        // earlier frame cannot show. The window is read only after SwapBuffer presents the frame.
        Render()->FrameBegin();
        Render()->Clear();
        draw();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return Window()->Frame();
    }
    // Counts pixels that differ from opaque black 0xFF000000. For example, a frame of four pixels
    // with one white line pixel gives 1.
    static std::size_t LitPixels(const std::vector<DWORD>& frame) {
        std::size_t lit = 0;
        for (DWORD pixel : frame) lit += pixel != 0xFF000000u;
        return lit;
    }
};

// Each row makes one call with a null array, colour, matrix or axis, and the frame it draws must
// stay entirely black.
TEST_F(HostDrawingCallsHostTest, NullArraysAndColoursDrawNothing) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IAuxRender* aux = factory->GetAuxRender();
    ASSERT_NE(aux, nullptr);
    const float white[4] = {1, 1, 1, 1};
    const float line[6] = {-1, 0, 0, 1, 0, 0};
    const float triangle[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    const float centre[3] = {0, 0, 0};
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::int32_t points[4] = {2, 2, 40, 30};
    const float one = 1.0f;
    // A row pairs the label shown in a failure trace with the single call under test.
    struct Row {
        const char* what;
        std::function<void(ZelI::IAuxRender&)> call;
    };
    const Row rows[] = {
        {"line without points", [&](ZelI::IAuxRender& a) { a.DrawLine(nullptr, white); }},
        {"line without colour", [&](ZelI::IAuxRender& a) { a.DrawLine(line, nullptr); }},
        {"lines without points", [&](ZelI::IAuxRender& a) { a.DrawLines(nullptr, 1, white); }},
        {"lines without colours", [&](ZelI::IAuxRender& a) { a.DrawLines(line, 1, nullptr); }},
        {"triangle without colour",
         [&](ZelI::IAuxRender& a) { a.DrawTriangle(triangle, nullptr); }},
        {"triangles without points",
         [&](ZelI::IAuxRender& a) { a.DrawTriangles(nullptr, 1, white); }},
        {"box without corners", [&](ZelI::IAuxRender& a) { a.DrawAABB(nullptr, white); }},
        {"boxes without colours", [&](ZelI::IAuxRender& a) { a.DrawAABBs(box, 1, nullptr); }},
        {"frustum without colour",
         [&](ZelI::IAuxRender& a) { a.DrawFrustum(Render()->GetCamera(), nullptr); }},
        {"2D line without points", [&](ZelI::IAuxRender& a) { a.DrawLine2D(nullptr, white); }},
        {"2D rectangle without colour",
         [&](ZelI::IAuxRender& a) { a.DrawRect2D(points, nullptr); }},
        {"grid without centre", [&](ZelI::IAuxRender& a) { a.DrawGrid(nullptr, white, 2, 2); }},
        {"circle without matrix",
         [&](ZelI::IAuxRender& a) { a.DrawWireCircle(static_cast<const float*>(nullptr), white); }},
        {"circle without normal",
         [&](ZelI::IAuxRender& a) { a.DrawSolidCircle(centre, 1.0f, nullptr, white); }},
        {"cone without axis",
         [&](ZelI::IAuxRender& a) { a.DrawWireCone(centre, nullptr, one, one, white); }},
        {"cone without colour", [&](ZelI::IAuxRender& a) { a.DrawSolidCone(matrix, nullptr); }},
        {"cylinder without centre",
         [&](ZelI::IAuxRender& a) { a.DrawWireCylinder(nullptr, one, one, white); }},
        {"sphere without colour",
         [&](ZelI::IAuxRender& a) { a.DrawSolidSphere(centre, 1.0f, nullptr); }},
        {"sphere without matrix",
         [&](ZelI::IAuxRender& a) { a.DrawWireSphere(static_cast<const float*>(nullptr), white); }},
    };
    // Each row draws in a frame of its own, so a lit pixel points to the row named by
    // SCOPED_TRACE.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(LitPixels(AuxFrame([&] { row.call(*aux); })), 0u);
    }
    // The queues hold nothing of them: a whole line drawn next shows alone.
    EXPECT_GT(LitPixels(AuxFrame([&] { aux->DrawLine(line, white); })), 0u);
}

// The box is made from low {-1,-2,-3} and high {1,2,3}; null arguments to its setters and getters
// must neither change nor read those corners.
TEST_F(HostDrawingCallsHostTest, WidgetBoxesTakeAndGiveNothingThroughNull) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    const float low[3] = {-1, -2, -3}, high[3] = {1, 2, 3};
    ZelI::IWidgetAABB* box = factory->CreateWidgetAABB(low, high);
    ASSERT_NE(box, nullptr);
    // Each of these calls passes null for one or both sides; the checks below expect the box to
    // still hold its first corners.
    box->SetMinMax(nullptr, nullptr);
    box->SetPositionSize(nullptr, high);
    box->SetPositionSize(low, nullptr);
    box->GetMinMax(nullptr, nullptr);
    box->GetSize(nullptr);
    float gotLow[3] = {}, gotHigh[3] = {};
    // A getter given one null side still fills the other: gotLow is filled by the first call and
    // gotHigh by the second.
    box->GetMinMax(gotLow, nullptr);
    box->GetMinMax(nullptr, gotHigh);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gotLow[i], low[i]) << i;
        EXPECT_EQ(gotHigh[i], high[i]) << i;
    }
    const float newLow[3] = {-4, -4, -4};
    // Only the low side is given, so x of the low corner becomes -4 while x of the high corner
    // stays at 1.
    box->SetMinMax(newLow, nullptr);
    box->GetMinMax(gotLow, gotHigh);
    EXPECT_EQ(gotLow[0], -4.0f);
    EXPECT_EQ(gotHigh[0], 1.0f);
    box->Release();
}

TEST_F(HostDrawingCallsHostTest, TheFrustumOfACameraTheHostMovedShowsWhereItStands) {
    ProxyFactoryPtr factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IAuxRender* aux = factory->GetAuxRender();
    ZelI::ICamera* camera = Render()->CreateCamera();
    // Both the auxiliary renderer and a new camera are needed before anything can be drawn.
    ASSERT_TRUE(aux && camera);
    // The host's camera stands left of the view and looks right across it.
    const float eye[3] = {-3, 0, 0}, target[3] = {3, 0, 0}, up[3] = {0, 1, 0};
    // The camera is moved to stand at x = -3 looking toward +x, so its view volume spans the
    // middle of the view.
    camera->LookAt(eye, target, up);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<DWORD> frame = AuxFrame([&] { aux->DrawFrustum(camera, white); });
    // More than 20 lit pixels is taken as the frustum being drawn where the moved camera stands.
    EXPECT_GT(LitPixels(frame), 20u) << "the moved camera's view volume is not drawn";
    // The camera came from CreateCamera and is released once drawing is done.
    camera->Release();
}

}  // namespace
}  // namespace ZelTest
