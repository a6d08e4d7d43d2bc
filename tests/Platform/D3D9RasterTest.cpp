// The software device's rasteriser through Direct3D 9 calls: coverage and the fill rule, depth,
// stencil, blending, alpha test, culling, scissor, fog, primitive types and vertex input,
// occlusion counts and tiled rendering.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "Platform/D3D9/D3D9Format.h"
#include "Platform/D3D9/SoftMath.h"
#include "Platform/D3D9/SoftPixelPipeline.h"
#include "Platform/D3D9/SoftSampler.h"
#include "tests/Platform/RasterFixture.h"

namespace {

// Adds to RasterFixture readers for the depth and stencil values behind the render target, and
// shortcuts for blending and for drawing pre-transformed triangles.
class Raster : public RasterFixture {
protected:
    // Looks up the depth-stencil surface bound at the time of the call, so reads follow whatever
    // the device last had set.
    SoftSurface9* DepthStencil() {
        ComRef<IDirect3DSurface9> surface;
        EXPECT_EQ(device_->GetDepthStencilSurface(surface.Out()), D3D_OK);
        return SoftSurface9::From(surface.Get());
    }
    // Both buffers are read row-major with kSide values per row, so these helpers assume a
    // depth-stencil surface kSide wide.
    float Depth(UINT x, UINT y) { return DepthStencil()->Depth()[y * kSide + x]; }
    BYTE Stencil(UINT x, UINT y) { return DepthStencil()->Stencil()[y * kSide + x]; }
    // ONE + ONE sums every draw into the target, so a pixel drawn twice shows twice the colour and
    // a missed one stays black.
    void Additive() {
        SetRS(D3DRS_ALPHABLENDENABLE, TRUE);
        SetRS(D3DRS_SRCBLEND, D3DBLEND_ONE);
        SetRS(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
    // A pre-transformed vertex at pixel (x, y) with depth z, a fourth component of 1 so there is
    // no perspective, and texture coordinates 0.
    static TLVertex V(float x, float y, DWORD color, float z = 0.5f) {
        return {x, y, z, 1.0f, color, 0.0f, 0.0f};
    }
    // Draws a rectangle as a triangle list of two triangles with the given winding.
    void Triangle(float x0, float y0, float x1, float y1, float x2, float y2, DWORD color) {
        // Emits exactly one triangle. Its screen winding follows the order of the three points,
        // which the culling and two-sided stencil tests rely on.
        DrawTL(D3DPT_TRIANGLELIST, {V(x0, y0, color), V(x1, y1, color), V(x2, y2, color)}, 1);
    }
};

TEST_F(Raster, PixelCentresAreAtIntegerCoordinates) {
    // Rectangle [x0, x1) covers the pixels whose centre (an integer) lies in it.
    struct Case {
        float x0, x1;
        int first, last;  // covered pixel columns
    };
    // Traces: [0.5, 4.5) holds centres 1 to 4 and [1.0, 1.99) only 1. [1.01, 2.0) holds none
    // because 2 is excluded, which first 2 and last 1 express as an empty range.
    const Case cases[] = {{0.0f, 4.0f, 0, 3},   {0.5f, 4.5f, 1, 4},  {0.49f, 4.51f, 1, 4},
                          {0.51f, 4.49f, 1, 4}, {1.0f, 1.99f, 1, 1}, {1.01f, 2.0f, 2, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        // Rows [10, 12) cover rows 10 and 11 only; the checks on rows 9 and 12 catch any spill
        // above or below.
        Rect(c.x0, 10.0f, c.x1, 12.0f, 0.5f, 0xFFFFFFFFu);
        for (int x = 0; x < 8; ++x) {
            bool covered = x >= c.first && x <= c.last;
            // Clearing to 0 reads back as 0xFF000000 because this target stores no alpha, so any
            // other value means the pixel was drawn.
            EXPECT_EQ(Pixel(static_cast<UINT>(x), 10) != 0xFF000000u, covered)
                << "rect " << c.x0 << "-" << c.x1 << " pixel " << x;
        }
        EXPECT_EQ(Pixel(2, 9), 0xFF000000u);
        EXPECT_EQ(Pixel(2, 12), 0xFF000000u);
    }
}

TEST_F(Raster, TrianglesSharingEdgesCoverEachPixelOnce) {
    // A jittered grid over [8, 56) × [8, 56): inner vertices on pixel centres, on half pixels and
    // in between. Additive blending shows any pixel drawn twice or missed.
    Additive();
    const int n = 6;
    float px[n + 1][n + 1], py[n + 1][n + 1];
    const float jitter[] = {0.0f, 0.5f, 0.25f, -0.5f, 0.37f, -0.13f, 1.0f};
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            // Border vertices stay unjittered, so the union is exactly [8, 56)². Column and row 8
            // lie on left and top edges and are drawn; 56 lies on right and bottom edges and is
            // not.
            bool inner = i > 0 && i < n && j > 0 && j < n;
            // The index formulas give neighbouring vertices different offsets. At most one pixel
            // against 8-pixel cells, no cell folds over, so the triangles tile without overlap.
            px[j][i] = 8.0f + 8.0f * i + (inner ? jitter[(i + 2 * j) % 7] : 0.0f);
            py[j][i] = 8.0f + 8.0f * j + (inner ? jitter[(3 * i + j) % 7] : 0.0f);
        }
    }
    std::vector<TLVertex> v;
    const DWORD c = 0xFF202020u;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            TLVertex a = V(px[j][i], py[j][i], c), b = V(px[j][i + 1], py[j][i + 1], c);
            TLVertex d = V(px[j + 1][i], py[j + 1][i], c),
                     e = V(px[j + 1][i + 1], py[j + 1][i + 1], c);
            // Alternate cells split along opposite diagonals. Both splits give triangles that wind
            // clockwise on screen, so the default culling keeps all of them.
            if ((i + j) % 2)
                v.insert(v.end(), {a, b, e, a, e, d});
            else
                v.insert(v.end(), {a, b, d, d, b, e});
        }
    }
    // And a fan of eight triangles around a pixel centre inside the grid's hole-free area.
    DrawTL(D3DPT_TRIANGLELIST, v, static_cast<UINT>(v.size() / 3));
    // 0xFF202020 means drawn once, 0xFF404040 twice and black not at all. Inside the square every
    // pixel must be drawn exactly once, and nothing outside it.
    for (UINT y = 0; y < kSide; ++y) {
        for (UINT x = 0; x < kSide; ++x) {
            bool inside = x >= 8 && x < 56 && y >= 8 && y < 56;
            ASSERT_EQ(Pixel(x, y), inside ? 0xFF202020u : 0xFF000000u) << x << "," << y;
        }
    }
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    std::vector<TLVertex> fan = {V(32, 32, c)};
    // Nine rim points for eight triangles: k = 8 returns to angle 2π, closing the fan next to k =
    // 0.
    for (int k = 0; k <= 8; ++k) {
        float angle = static_cast<float>(k) * 3.14159265f / 4.0f;
        fan.push_back(V(32.0f + 20.0f * std::cos(angle), 32.0f + 20.0f * std::sin(angle), c));
    }
    DrawTL(D3DPT_TRIANGLEFAN, fan, 8);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x) ASSERT_NE(Pixel(x, y), 0xFF404040u) << x << "," << y;
    // These sit on shared edges: (32, 32) is the common apex and (40, 32) lies on the edge to the
    // rim point at angle 0. (32, 26) lies on or beside the near-vertical edge to angle 3π/2; each
    // must be drawn by exactly one triangle.
    EXPECT_EQ(Pixel(32, 32), 0xFF202020u);
    EXPECT_EQ(Pixel(40, 32), 0xFF202020u);
    EXPECT_EQ(Pixel(32, 26), 0xFF202020u);
}

// Random triangles, small and thin ones, ones larger than the target and ones cut by its sides,
// with vertices on pixel centres, half pixels and in between, cover exactly the pixels the
// fill rule gives: centres inside, or on a top or left edge, after snapping to 1/256 pixel.
TEST_F(Raster, RandomTrianglesCoverThePixelsOfTheFillRule) {
    // Random vertex orders give both windings, so nothing may be culled.
    SetRS(D3DRS_CULLMODE, D3DCULL_NONE);
    // Reference coverage in exact integers after snapping to 1/256 pixel. Coordinates stay within
    // about 264 × 256 of the origin, so the edge products fit easily in long long.
    auto covers = [](const float(*v)[2], int px, int py) {
        long long X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            X[i] = std::llround(static_cast<double>(v[i][0]) * 256.0);
            Y[i] = std::llround(static_cast<double>(v[i][1]) * 256.0);
        }
        long long area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        if (area == 0)
            return false;
        // Swapping two vertices makes every area positive, which with y down means clockwise on
        // screen, so one sign test serves both windings.
        if (area < 0) {
            std::swap(X[1], X[2]);
            std::swap(Y[1], Y[2]);
        }
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            const long long dx = X[j] - X[i], dy = Y[j] - Y[i];
            // e is the cross product of the edge with the vector to the pixel centre (px, py), in
            // 1/256 units, and is positive on the inside of every edge.
            const long long e = dx * (py * 256LL - Y[i]) - dy * (px * 256LL - X[i]);
            // In this orientation an edge going up (dy < 0) is a left edge, and a horizontal one
            // going right is a top edge. Centres exactly on them (e == 0) count; centres on other
            // edges do not. For (0, 0), (16, 0), (0, 16), pixel (0, 0) is covered, (8, 8) on the
            // hypotenuse not.
            const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
            if (topLeft ? e < 0 : e <= 0)
                return false;
        }
        return true;
    };
    // A fixed seed gives the same 240 triangles on every run, so a failing triangle number can be
    // reproduced.
    std::mt19937 random(72);
    // Without a depth test through the batch path, with one through the one-pass path.
    SetRS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // Stage 0 passes the diffuse colour through, so covered pixels are exactly white and the
    // comparison with c is exact.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (int n = 0; n < 240; ++n) {
        // Odd triangles test depth against the 1.0 clear with LESSEQUAL, which 0.5 always passes,
        // so coverage must not change between the two settings.
        SetRS(D3DRS_ZENABLE, n % 2 ? D3DZB_TRUE : D3DZB_FALSE);
        // Sizes from a few pixels to several times the target; steps from whole to 1/64 pixel.
        const float reach = n / 2 % 3 == 0 ? 200.0f : n / 2 % 3 == 1 ? 70.0f : 12.0f;
        // n % 7 gives steps 1, 1/2 down to 1/64. Its cycle of 7 against the size cycle of 6 pairs
        // every step with every size.
        const float step = 1.0f / static_cast<float>(1 << (n % 7));
        const float cx = std::uniform_real_distribution<float>(0.0f, 64.0f)(random);
        const float cy = std::uniform_real_distribution<float>(0.0f, 64.0f)(random);
        std::uniform_real_distribution<float> offset(-reach, reach);
        float v[3][2];
        for (auto& p : v) {
            // Each step is a multiple of 1/256, so snapping puts every vertex on the reference's
            // grid and llround in covers loses nothing.
            p[0] = std::round((cx + offset(random)) / step) * step;
            p[1] = std::round((cy + offset(random)) / step) * step;
        }
        ASSERT_EQ(
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
            D3D_OK);
        const DWORD c = 0xFFFFFFFFu;
        DrawTL(D3DPT_TRIANGLELIST,
               {V(v[0][0], v[0][1], c), V(v[1][0], v[1][1], c), V(v[2][0], v[2][1], c)}, 1);
        // Only the target's pixels are compared, so the parts of large triangles beyond it must
        // simply be clipped away.
        const std::vector<DWORD> frame = Frame();
        for (int y = 0; y < static_cast<int>(kSide); ++y)
            for (int x = 0; x < static_cast<int>(kSide); ++x)
                ASSERT_EQ(frame[static_cast<std::size_t>(y) * kSide + x] == c, covers(v, x, y))
                    << "triangle " << n << " pixel " << x << "," << y;
    }
}

TEST_F(Raster, OcclusionQueryCountsTheCoveredPixels) {
    ComRef<IDirect3DQuery9> query;
    ASSERT_EQ(device_->CreateQuery(D3DQUERYTYPE_OCCLUSION, query.Out()), D3D_OK);
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    // Centres with x, y >= 0 and x + y < 16: the hypotenuse is a bottom-right edge.
    Triangle(0, 0, 16, 0, 0, 16, 0xFFFFFFFFu);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    DWORD samples = 0;
    // D3DGETDATA_FLUSH lets the query finish its pending work; S_OK means the count is ready.
    ASSERT_EQ(query->GetData(&samples, sizeof(samples), D3DGETDATA_FLUSH), S_OK);
    // Rows y = 0 to 15 each hold 16 - y centres, since the hypotenuse x + y = 16 excludes its own:
    // 16 + 15 + ... + 1 = 136.
    EXPECT_EQ(samples, 136u);
    UINT drawn = 0;
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x) drawn += Pixel(x, y) != 0xFF000000u;
    EXPECT_EQ(drawn, 136u);

    // Behind what is there: nothing passes; a colour write mask of 0 still counts.
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    // At depth 0.9, behind the 0.5 just written, every pixel fails the depth test and adds nothing
    // to the count.
    DrawTL(D3DPT_TRIANGLELIST,
           {V(0, 0, 0xFF00FF00u, 0.9f), V(16, 0, 0xFF00FF00u, 0.9f), V(0, 16, 0xFF00FF00u, 0.9f)},
           1);
    SetRS(D3DRS_COLORWRITEENABLE, 0);
    Rect(20, 20, 30, 30, 0.2f, 0xFFFFFFFFu);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    ASSERT_EQ(query->GetData(&samples, sizeof(samples), D3DGETDATA_FLUSH), S_OK);
    // The 10×10 square at 0.2 passes depth everywhere, so the query counts 100, though the write
    // mask 0 leaves (25, 25) black.
    EXPECT_EQ(samples, 100u);
    EXPECT_EQ(Pixel(25, 25), 0xFF000000u);
}

TEST_F(Raster, DepthCompareFunctionsAndWriteMask) {
    struct Case {
        DWORD func;
        bool less, equal, greater;  // drawn when the incoming depth is below, at, above 0.5
    };
    const Case cases[] = {
        {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
    };
    // Below, at and above the 0.5 the clear leaves. All three are exact in float, so the depth
    // checks can compare with ==.
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    for (const Case& c : cases) {
        for (int k = 0; k < 3; ++k) {
            for (DWORD write : {FALSE, TRUE}) {
                ASSERT_EQ(
                    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.5f, 0),
                    D3D_OK);
                SetRS(D3DRS_ZFUNC, c.func);
                SetRS(D3DRS_ZWRITEENABLE, write);
                Rect(4, 4, 8, 8, depths[k], 0xFFFFFFFFu);
                bool drawn = k == 0 ? c.less : k == 1 ? c.equal : c.greater;
                EXPECT_EQ(Pixel(5, 5) == 0xFFFFFFFFu, drawn) << c.func << " depth " << depths[k];
                // Depth changes only when the pixel is drawn and writing is on; otherwise the
                // clear's 0.5 stays.
                EXPECT_EQ(Depth(5, 5), drawn && write ? depths[k] : 0.5f) << c.func;
            }
        }
    }
    // Depth disabled: drawn, depth untouched.
    SetRS(D3DRS_ZENABLE, D3DZB_FALSE);
    SetRS(D3DRS_ZFUNC, D3DCMP_NEVER);
    Rect(10, 10, 12, 12, 0.1f, 0xFF00FF00u);
    EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(Depth(10, 10), 0.5f);
}

TEST_F(Raster, ViewportDepthRangeAndDepthBias) {
    D3DVIEWPORT9 vp{0, 0, kSide, kSide, 0.25f, 0.75f};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    // An untransformed quad at z = 0.5 (identity matrices) lands at 0.25 + 0.5 * 0.5.
    ClipQuad();
    EXPECT_FLOAT_EQ(Depth(10, 10), 0.5f);
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);

    // A coplanar quad fails LESS unless biased towards the viewer.
    SetRS(D3DRS_ZFUNC, D3DCMP_LESS);
    // ClipQuad left depth 0.5 and white pixels, so the blue rectangle at 0.5 fails LESS and (4, 4)
    // stays white.
    Rect(0, 0, 8, 8, 0.5f, 0xFF0000FFu);
    EXPECT_EQ(Pixel(4, 4), 0xFFFFFFFFu);
    // Float render states take their value as a DWORD, which F2D supplies. The -0.001 bias moves
    // 0.5 to 0.499, which passes LESS and is what gets written.
    SetRS(D3DRS_DEPTHBIAS, F2D(-0.001f));
    Rect(0, 0, 8, 8, 0.5f, 0xFF0000FFu);
    EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
    EXPECT_NEAR(Depth(4, 4), 0.499f, 1e-6f);
    // Slope-scaled bias follows the depth gradient (here 0.01 per pixel).
    SetRS(D3DRS_DEPTHBIAS, 0);
    SetRS(D3DRS_SLOPESCALEDEPTHBIAS, F2D(-2.0f));
    SetRS(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    // Depth rises from 0.2 at x = 20 to 0.4 at x = 40 and not at all along y, 0.01 per pixel.
    // Scaled by -2 that is -0.02, so (20, 20) ends at 0.18; ALWAYS keeps the depth test from
    // hiding it.
    DrawTL(
        D3DPT_TRIANGLELIST,
        {V(20, 20, 0xFFFFFFFFu, 0.2f), V(40, 20, 0xFFFFFFFFu, 0.4f), V(20, 40, 0xFFFFFFFFu, 0.2f)},
        1);
    EXPECT_NEAR(Depth(20, 20), 0.2f - 2.0f * 0.01f, 1e-5f);
}

TEST_F(Raster, StencilTestsAndOperations) {
    struct Case {
        DWORD func, fail, zfail, pass;
        BYTE ref, mask, writeMask, start;
        float z;  // against depth 0.5
        BYTE expected;
        bool drawn;
    };
    // Traces: the third case compares 0x13 & 0x0F with 0x23 & 0x0F (3 and 3) and increments to
    // 0x24. LESS passes since reference 2 is below the stored 5; GREATER fails and INVERT makes
    // 0xFA. z 0.8 fails depth, so ALWAYS takes the z-fail REPLACE. Write mask 0x0F keeps 0x50's
    // high half: 0x5B. INCR and DECR wrap where INCRSAT and DECRSAT stop.
    const Case cases[] = {
        {D3DCMP_EQUAL, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR, 3, 0xFF, 0xFF, 3,
         0.2f, 4, true},
        {D3DCMP_EQUAL, D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR, 3, 0xFF, 0xFF, 4,
         0.2f, 0, false},
        {D3DCMP_EQUAL, D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR, 0x13, 0x0F, 0xFF,
         0x23, 0.2f, 0x24, true},
        {D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP, 9, 0xFF, 0xFF,
         1, 0.8f, 9, false},
        {D3DCMP_LESS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE, 2, 0xFF, 0xFF, 5,
         0.2f, 2, true},
        {D3DCMP_GREATER, D3DSTENCILOP_INVERT, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 2, 0xFF, 0xFF,
         5, 0.2f, 0xFA, false},
        {D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCRSAT, 0, 0xFF, 0xFF,
         0xFF, 0.2f, 0xFF, true},
        {D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR, 0, 0xFF, 0xFF,
         0xFF, 0.2f, 0, true},
        {D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECRSAT, 0, 0xFF, 0xFF,
         0, 0.2f, 0, true},
        {D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR, 0, 0xFF, 0xFF, 0,
         0.2f, 0xFF, true},
        {D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE, 0xAB, 0xFF,
         0x0F, 0x50, 0.2f, 0x5B, true},
        {D3DCMP_NEVER, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 7, 0xFF, 0xFF, 1,
         0.2f, 7, false},
    };
    SetRS(D3DRS_STENCILENABLE, TRUE);
    for (const Case& c : cases) {
        // Every case starts from depth 0.5 and its own stencil start value over the whole target.
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                 0, 0.5f, c.start),
                  D3D_OK);
        SetRS(D3DRS_STENCILFUNC, c.func);
        SetRS(D3DRS_STENCILFAIL, c.fail);
        SetRS(D3DRS_STENCILZFAIL, c.zfail);
        SetRS(D3DRS_STENCILPASS, c.pass);
        SetRS(D3DRS_STENCILREF, c.ref);
        SetRS(D3DRS_STENCILMASK, c.mask);
        SetRS(D3DRS_STENCILWRITEMASK, c.writeMask);
        Rect(2, 2, 6, 6, c.z, 0xFFFFFFFFu);
        EXPECT_EQ(Stencil(3, 3), c.expected) << "func " << c.func << " start " << int(c.start);
        EXPECT_EQ(Pixel(3, 3) == 0xFFFFFFFFu, c.drawn) << "func " << c.func;
        // Outside the rectangle the stencil keeps its start value.
        EXPECT_EQ(Stencil(10, 10), c.start);
    }

    // Two-sided: counter-clockwise triangles take the CCW operations.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    SetRS(D3DRS_STENCILWRITEMASK, 0xFF);
    SetRS(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    SetRS(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    SetRS(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    SetRS(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
    SetRS(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    // Clockwise takes STENCILPASS, incrementing 0 to 1. Counter-clockwise takes the CCW decrement,
    // wrapping 0 to 0xFF. Where the two overlap, at (22, 35), they cancel back to 0.
    Triangle(20, 20, 40, 20, 20, 40, 0xFFFFFFFFu);  // clockwise on screen
    Triangle(20, 50, 40, 50, 20, 30, 0xFFFFFFFFu);  // counter-clockwise
    EXPECT_EQ(Stencil(22, 22), 1);
    EXPECT_EQ(Stencil(22, 48), 0xFF);
    EXPECT_EQ(Stencil(22, 35), 0);  // both
}

TEST_F(Raster, AlphaTestComparesTheEightBitAlpha) {
    SetRS(D3DRS_ALPHATESTENABLE, TRUE);
    // Stage 0 alpha comes straight from the diffuse colour, so the alpha test sees each case's
    // alpha byte unchanged.
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
    struct Case {
        DWORD func, ref, alpha;
        bool drawn;
    };
    const Case cases[] = {
        {D3DCMP_GREATER, 0x80, 0x81, true},      {D3DCMP_GREATER, 0x80, 0x80, false},
        {D3DCMP_GREATEREQUAL, 0x80, 0x80, true}, {D3DCMP_LESS, 0x80, 0x7F, true},
        {D3DCMP_LESS, 0x80, 0x80, false},        {D3DCMP_EQUAL, 0x40, 0x40, true},
        {D3DCMP_NOTEQUAL, 0x40, 0x40, false},    {D3DCMP_NEVER, 0, 0xFF, false},
        {D3DCMP_ALWAYS, 0xFF, 0, true},          {D3DCMP_LESSEQUAL, 0x10, 0x10, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0),
                  D3D_OK);
        SetRS(D3DRS_ALPHAFUNC, c.func);
        SetRS(D3DRS_ALPHAREF, c.ref);
        // Alpha goes in the top byte over white. The target stores no alpha, so a drawn pixel
        // reads 0xFFFFFFFF whatever the alpha.
        Rect(0, 0, 4, 4, 0.5f, (c.alpha << 24) | 0x00FFFFFFu);
        EXPECT_EQ(Pixel(1, 1) == 0xFFFFFFFFu, c.drawn) << c.func << " " << c.ref << " " << c.alpha;
        EXPECT_EQ(Depth(1, 1), c.drawn ? 0.5f : 1.0f);  // a dropped pixel writes no depth
    }
}

TEST_F(Raster, BlendFactorsAndOperations) {
    // An A8R8G8B8 target so that destination alpha is real.
    ComRef<IDirect3DSurface9> target;
    ASSERT_EQ(device_->CreateRenderTarget(kSide, kSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                          FALSE, target.Out(), nullptr),
              D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, target.Get()), D3D_OK);
    SoftSurface9* rt = SoftSurface9::From(target.Get());
    const float s[4] = {0.8f, 0.4f, 0.2f, 0.6f}, d[4] = {0.2f, 0.6f, 1.0f, 0.4f};
    const float k[4] = {0.4f, 0.2f, 0.8f, 1.0f};  // blend factor
    auto colour = [](const float* c) { return PixelCodec::ToColor({c[0], c[1], c[2], c[3]}); };
    // Reference factor for channel c (0 red to 3 alpha), from the source and destination values.
    // SRCALPHASAT gives min(As, 1 - Ad) for colour and 1 for alpha.
    auto factor = [&](DWORD f, int c, const float* src, const float* dst) -> float {
        switch (f) {
            case D3DBLEND_ZERO:
                return 0;
            case D3DBLEND_ONE:
                return 1;
            case D3DBLEND_SRCCOLOR:
                return src[c];
            case D3DBLEND_INVSRCCOLOR:
                return 1 - src[c];
            case D3DBLEND_SRCALPHA:
                return src[3];
            case D3DBLEND_INVSRCALPHA:
                return 1 - src[3];
            case D3DBLEND_DESTALPHA:
                return dst[3];
            case D3DBLEND_INVDESTALPHA:
                return 1 - dst[3];
            case D3DBLEND_DESTCOLOR:
                return dst[c];
            case D3DBLEND_INVDESTCOLOR:
                return 1 - dst[c];
            case D3DBLEND_SRCALPHASAT:
                return c == 3 ? 1 : std::min(src[3], 1 - dst[3]);
            case D3DBLEND_BLENDFACTOR:
                return k[c];
            default:
                return 1 - k[c];  // INVBLENDFACTOR
        }
    };
    // The decoded 8-bit inputs, as the device sees them.
    PixelCodec::Rgba sq = PixelCodec::FromColor(colour(s)), dq = PixelCodec::FromColor(colour(d));
    // The expectations use the 8-bit-quantised inputs, not s and d themselves, so only the blend's
    // own rounding meets the one-step tolerance.
    const float src[4] = {sq.r, sq.g, sq.b, sq.a}, dst[4] = {dq.r, dq.g, dq.b, dq.a};
    SetRS(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRS(D3DRS_BLENDFACTOR, colour(k));
    auto check = [&](DWORD sf, DWORD df, DWORD op, const char* what) {
        // Each check restarts from the destination colour d.
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour(d), 1.0f, 0), D3D_OK);
        SetRS(D3DRS_SRCBLEND, sf);
        SetRS(D3DRS_DESTBLEND, df);
        SetRS(D3DRS_BLENDOP, op);
        Rect(0, 0, 2, 2, 0.5f, colour(s));
        PixelCodec::Rgba got = rt->ReadPixel(0, 0);
        const float g[4] = {got.r, got.g, got.b, got.a};
        for (int c = 0; c < 4; ++c) {
            float fs = factor(sf, c, src, dst), fd = factor(df, c, src, dst);
            float e;
            switch (op) {
                case D3DBLENDOP_SUBTRACT:
                    e = src[c] * fs - dst[c] * fd;
                    break;
                case D3DBLENDOP_REVSUBTRACT:
                    e = dst[c] * fd - src[c] * fs;
                    break;
                case D3DBLENDOP_MIN:
                    e = std::min(src[c], dst[c]);
                    break;
                case D3DBLENDOP_MAX:
                    e = std::max(src[c], dst[c]);
                    break;
                default:
                    e = src[c] * fs + dst[c] * fd;
                    break;
            }
            // The target stores [0, 1], so the reference clamps, and one 8-bit step of slack
            // covers rounding. Example, SRCALPHA and INVSRCALPHA with ADD on red: 0.8 × 0.6 + 0.2
            // × 0.4 ≈ 0.56.
            EXPECT_NEAR(g[c], std::clamp(e, 0.0f, 1.0f), 1.0f / 255.0f)
                << what << " src " << sf << " dest " << df << " op " << op << " channel " << c;
        }
    };
    // Each factor from ZERO to INVBLENDFACTOR goes once as source and once as destination. The two
    // BOTH factors set both sides at once, so they are checked separately below.
    for (DWORD f = D3DBLEND_ZERO; f <= D3DBLEND_INVBLENDFACTOR; ++f) {
        if (f == D3DBLEND_BOTHSRCALPHA || f == D3DBLEND_BOTHINVSRCALPHA)
            continue;
        check(f, D3DBLEND_ZERO, D3DBLENDOP_ADD, "as source");
        check(D3DBLEND_ZERO, f, D3DBLENDOP_ADD, "as destination");
    }
    // MIN and MAX ignore the factors in the reference, so only ADD, SUBTRACT and REVSUBTRACT
    // depend on them.
    for (DWORD op = D3DBLENDOP_ADD; op <= D3DBLENDOP_MAX; ++op)
        check(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, op, "operation");
    // BOTHSRCALPHA: source × As + dest × (1 - As), whatever DESTBLEND says.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour(d), 1.0f, 0), D3D_OK);
    SetRS(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    SetRS(D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
    SetRS(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    Rect(0, 0, 2, 2, 0.5f, colour(s));
    // Red: 0.8 × 0.6 + 0.2 × 0.4 ≈ 0.56, even though DESTBLEND is ZERO.
    EXPECT_NEAR(rt->ReadPixel(0, 0).r, src[0] * src[3] + dst[0] * (1 - src[3]), 1.0f / 255.0f);

    // Separate alpha: colour one way, alpha another.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour(d), 1.0f, 0), D3D_OK);
    SetRS(D3DRS_SRCBLEND, D3DBLEND_ONE);
    SetRS(D3DRS_DESTBLEND, D3DBLEND_ONE);
    SetRS(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    SetRS(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
    SetRS(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
    SetRS(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    Rect(0, 0, 2, 2, 0.5f, colour(s));
    PixelCodec::Rgba got = rt->ReadPixel(0, 0);
    // Colour adds ONE + ONE, so green 0.4 + 0.6 clamps at 1. Alpha takes 0 × As + 1 × Ad, keeping
    // the destination's 0.4.
    EXPECT_NEAR(got.g, std::min(1.0f, src[1] + dst[1]), 1.0f / 255.0f);
    EXPECT_NEAR(got.a, dst[3], 1.0f / 255.0f);

    // Colour write mask: only green and alpha change.
    SetRS(D3DRS_ALPHABLENDENABLE, FALSE);
    // Bits are 0x1 red, 0x2 green, 0x4 blue and 0x8 alpha.
    SetRS(D3DRS_COLORWRITEENABLE, 0x2 | 0x8);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x10203040u, 1.0f, 0), D3D_OK);
    Rect(0, 0, 2, 2, 0.5f, 0xAABBCCDDu);
    // Green 0xCC and alpha 0xAA come from the source; red 0x20 and blue 0x40 stay from the clear.
    EXPECT_EQ(PixelCodec::ToColor(rt->ReadPixel(0, 0)), 0xAA20CC40u);
}

// The pixel paths specialised for common states (depth without stencil a quad at a time, the
// opaque write and the usual transparency blend into 32-bit targets, the single diffuse or
// modulated-texture stage) draw the bits the general paths draw: every case is drawn both ways
// over the same background, and the targets, depth and stencil compared. The triangles cover
// quads in part along their edges and the scissor cuts quads too.
TEST_F(Raster, SpecialisedPathsDrawTheBitsOfTheGeneralPaths) {
    using States = std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>>;
    const States over = {{D3DRS_ALPHABLENDENABLE, TRUE},
                         {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                         {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}};
    // Returns a copy of a with b appended, so each case can extend over without changing it.
    auto with = [](States a, const States& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        D3DFORMAT format;
        bool textured;
        States states;
    };
    const Case cases[] = {
        {"opaque", D3DFMT_X8R8G8B8, false, {}},
        {"opaque A8R8G8B8", D3DFMT_A8R8G8B8, false, {}},
        {"opaque textured", D3DFMT_X8R8G8B8, true, {}},
        {"over", D3DFMT_X8R8G8B8, false, over},
        {"over A8R8G8B8", D3DFMT_A8R8G8B8, false, over},
        {"over textured", D3DFMT_A8R8G8B8, true, over},
        {"over R5G6B5", D3DFMT_R5G6B5, false, over},
        {"over scissored", D3DFMT_X8R8G8B8, false, with(over, {{D3DRS_SCISSORTESTENABLE, TRUE}})},
        {"over, depth LESS", D3DFMT_X8R8G8B8, false, with(over, {{D3DRS_ZFUNC, D3DCMP_LESS}})},
        {"depth NEVER", D3DFMT_X8R8G8B8, false, {{D3DRS_ZFUNC, D3DCMP_NEVER}}},
        {"depth EQUAL", D3DFMT_X8R8G8B8, false, {{D3DRS_ZFUNC, D3DCMP_EQUAL}}},
        {"depth GREATER", D3DFMT_X8R8G8B8, false, {{D3DRS_ZFUNC, D3DCMP_GREATER}}},
        {"depth NOTEQUAL", D3DFMT_A8R8G8B8, false, {{D3DRS_ZFUNC, D3DCMP_NOTEQUAL}}},
        {"depth GREATEREQUAL", D3DFMT_X8R8G8B8, false, {{D3DRS_ZFUNC, D3DCMP_GREATEREQUAL}}},
        {"depth ALWAYS", D3DFMT_X8R8G8B8, false, {{D3DRS_ZFUNC, D3DCMP_ALWAYS}}},
        {"depth write off", D3DFMT_X8R8G8B8, false, with(over, {{D3DRS_ZWRITEENABLE, FALSE}})},
        {"depth off", D3DFMT_X8R8G8B8, false, with(over, {{D3DRS_ZENABLE, D3DZB_FALSE}})},
        {"stencil",
         D3DFMT_X8R8G8B8,
         false,
         {{D3DRS_STENCILENABLE, TRUE},
          {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
          {D3DRS_STENCILPASS, D3DSTENCILOP_INCR},
          {D3DRS_STENCILZFAIL, D3DSTENCILOP_INVERT}}},
        {"additive",
         D3DFMT_A8R8G8B8,
         false,
         {{D3DRS_ALPHABLENDENABLE, TRUE},
          {D3DRS_SRCBLEND, D3DBLEND_ONE},
          {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
        {"separate alpha", D3DFMT_A8R8G8B8, false,
         with(over, {{D3DRS_SEPARATEALPHABLENDENABLE, TRUE},
                     {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
                     {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO}})},
        {"over, red and alpha written", D3DFMT_A8R8G8B8, false,
         with(over, {{D3DRS_COLORWRITEENABLE, 0x9u}})},
        {"opaque, green written", D3DFMT_X8R8G8B8, false, {{D3DRS_COLORWRITEENABLE, 0x2u}}},
        {"nothing written", D3DFMT_X8R8G8B8, false, {{D3DRS_COLORWRITEENABLE, 0}}},
        {"over, fog", D3DFMT_X8R8G8B8, false,
         with(over, {{D3DRS_FOGENABLE, TRUE},
                     {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
                     {D3DRS_FOGSTART, F2D(0.2f)},
                     {D3DRS_FOGEND, F2D(0.9f)},
                     {D3DRS_FOGCOLOR, 0xFF3080C0u}})},
        {"over, alpha test", D3DFMT_X8R8G8B8, true,
         with(over, {{D3DRS_ALPHATESTENABLE, TRUE},
                     {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                     {D3DRS_ALPHAREF, 0x60}})},
    };
    // What every case starts from; the background is drawn with these.
    const States defaults = {
        {D3DRS_ZENABLE, D3DZB_TRUE},      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ZWRITEENABLE, TRUE},       {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, FALSE},  {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
        {D3DRS_COLORWRITEENABLE, 0xF},    {D3DRS_FOGENABLE, FALSE},
        {D3DRS_ALPHATESTENABLE, FALSE},   {D3DRS_SCISSORTESTENABLE, FALSE}};
    // The edges at 3, 5 and 61 fall inside 2-pixel quads, so the scissor splits them.
    const RECT scissor{3, 5, 61, 58};
    ASSERT_EQ(device_->SetScissorRect(&scissor), D3D_OK);
    ComRef<IDirect3DTexture9> texture;
    std::vector<DWORD> texels;
    // Sixteen texels whose alpha and colour change with the index, so linear filtering mixes
    // distinct values.
    for (DWORD i = 0; i < 16; ++i) texels.push_back(0x11000000u * (i % 16) | i * 0x0F1D2Bu);
    MakeTexture(&texture, 4, 4, {texels});
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    // Two triangles over the whole target with differing depths, colours and alphas, so each case
    // tests and blends against varied content.
    const std::vector<TLVertex> background = {{0, 0, 0.4f, 1, 0xFF102030u, 0, 0},
                                              {64, 0, 0.9f, 1, 0x80F0E0D0u, 1, 0},
                                              {0, 64, 0.7f, 1, 0x40FF0000u, 0, 1},
                                              {64, 64, 0.2f, 1, 0x00FFFFFFu, 1, 1}};
    // The background has no perspective (one w over it), the triangles have.
    const std::vector<TLVertex> triangles = {{2.3f, 1.7f, 0.3f, 0.5f, 0x20FF8040u, 0, 0},
                                             {61.6f, 9.2f, 0.8f, 2.0f, 0xF040C0FFu, 1, 0},
                                             {17.5f, 60.4f, 0.55f, 1.25f, 0x9080FF20u, 0, 1},
                                             {40.2f, 3.1f, 0.7f, 0.8f, 0xC0FFFFFFu, 1, 0},
                                             {63.9f, 50.5f, 0.2f, 1.7f, 0x10000000u, 1, 1},
                                             {5.5f, 45.5f, 0.6f, 0.3f, 0x70FF00FFu, 0, 1},
                                             {30.25f, 30.75f, 0.45f, 1, 0xFF00FF80u, 0, 0},
                                             {33.0f, 31.0f, 0.5f, 1, 0x8000FFFFu, 1, 0},
                                             {31.5f, 36.0f, 0.65f, 1, 0x40FFFF00u, 1, 1}};
    struct Drawn {
        std::vector<BYTE> colour;
        std::vector<float> depth;
        std::vector<BYTE> stencil;
    };
    // Draws one case into a fresh target of the case's format. The background gets default states
    // and a diffuse-only stage 0, the triangles the case's states and optional texture. Returns
    // the target's bytes, depth and stencil.
    auto draw = [&](const Case& c, bool specialised) {
        SoftPixelPipeline::SetSpecialisedPaths(specialised);
        Drawn out;
        ComRef<IDirect3DSurface9> target;
        EXPECT_EQ(device_->CreateRenderTarget(kSide, kSide, c.format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                              target.Out(), nullptr),
                  D3D_OK);
        EXPECT_EQ(device_->SetRenderTarget(0, target.Get()), D3D_OK);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                 0x80406080u, 0.6f, 0),
                  D3D_OK);
        // Restoring every default first keeps the previous case's states from reaching this
        // background.
        for (const auto& [state, value] : defaults) SetRS(state, value);
        device_->SetTexture(0, nullptr);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        DrawTL(D3DPT_TRIANGLESTRIP, background, 2);
        for (const auto& [state, value] : c.states) SetRS(state, value);
        if (c.textured) {
            device_->SetTexture(0, texture.Get());
            device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        }
        // Twice: the second draw meets depths the first one wrote.
        for (int pass = 0; pass < 2; ++pass) DrawTL(D3DPT_TRIANGLELIST, triangles, 3);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Only width × bytes per pixel is kept from each row, so padding beyond it in the pitch
        // never enters the comparison.
        const UINT row = kSide * D3D9Format::Find(c.format)->bytesPerPixel;
        for (UINT y = 0; y < kSide; ++y) {
            const BYTE* bits = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch;
            out.colour.insert(out.colour.end(), bits, bits + row);
        }
        target->UnlockRect();
        // The same depth-stencil surface serves every new target, so it is read right after this
        // case's draw.
        const SoftSurface9* ds = DepthStencil();
        out.depth.assign(ds->Depth(), ds->Depth() + kSide * kSide);
        out.stencil.assign(ds->Stencil(), ds->Stencil() + kSide * kSide);
        return out;
    };
    // Both switches are set through static calls and outlive the test. The destructor restores
    // specialised paths and the widest sampler paths however the test ends.
    struct Restore {
        ~Restore() {
            SoftPixelPipeline::SetSpecialisedPaths(true);
            SoftSampler::UsePaths(SoftSampler::Widest());
        }
    } restore;
    // The specialised paths come in SSE2 and, where the processor has it, AVX2.
    for (SoftSampler::Paths paths : {SoftSampler::Paths::Sse2, SoftSampler::Widest()}) {
        SoftSampler::UsePaths(paths);
        for (const Case& c : cases) {
            const Drawn general = draw(c, false), specialised = draw(c, true);
            const int set = static_cast<int>(paths);
            EXPECT_EQ(specialised.colour, general.colour) << c.name << " " << set;
            // memcmp compares depths bit for bit, so differences that == would miss, such as -0
            // against +0, also fail.
            EXPECT_EQ(0, std::memcmp(specialised.depth.data(), general.depth.data(),
                                     general.depth.size() * sizeof(float)))
                << c.name << " " << set;
            EXPECT_EQ(specialised.stencil, general.stencil) << c.name << " " << set;
        }
    }
}

TEST_F(Raster, CullingFollowsScreenWinding) {
    struct Case {
        DWORD cull;
        bool clockwise, counterClockwise;
    };
    const Case cases[] = {
        {D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        SetRS(D3DRS_CULLMODE, c.cull);
        // (0, 0), (20, 0), (0, 20) turns clockwise with y down. CW culling removes it, and CCW
        // culling removes the other one.
        Triangle(0, 0, 20, 0, 0, 20, 0xFFFF0000u);    // clockwise with y down
        Triangle(30, 0, 30, 20, 50, 0, 0xFF00FF00u);  // counter-clockwise
        EXPECT_EQ(Pixel(2, 2) == 0xFFFF0000u, c.clockwise) << c.cull;
        EXPECT_EQ(Pixel(32, 2) == 0xFF00FF00u, c.counterClockwise) << c.cull;
    }
    // Strips alternate their order so that every triangle keeps the strip's winding.
    SetRS(D3DRS_CULLMODE, D3DCULL_CCW);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    // Triangle k uses vertices k, k + 1, k + 2, with every second one reordered. The first, (0,
    // 30), (10, 30), (0, 40), is clockwise, so CCW culling keeps all four and column 5 is white
    // from row 30 to 49.
    DrawTL(D3DPT_TRIANGLESTRIP,
           {V(0, 30, ~0u), V(10, 30, ~0u), V(0, 40, ~0u), V(10, 40, ~0u), V(0, 50, ~0u),
            V(10, 50, ~0u)},
           4);
    for (UINT y = 30; y < 50; ++y) EXPECT_EQ(Pixel(5, y), 0xFFFFFFFFu) << y;
    // A camera-facing untransformed quad; the default CCW culls the mirrored one.
    ASSERT_EQ(device_->SetFVF(kLFvf), D3D_OK);
    // Clip y grows upwards, so (-1, 1), (1, 1), (-1, -1) land top-left, top-right and bottom-left
    // on screen: clockwise, and kept. back lists the same points in the opposite order.
    std::vector<LVertex> front = {
        {-1, 1, 0.5f, ~0u, 0, 0}, {1, 1, 0.5f, ~0u, 0, 0}, {-1, -1, 0.5f, ~0u, 0, 0}};
    std::vector<LVertex> back = {{-1, 1, 0.5f, 0xFFFF0000u, 0, 0},
                                 {-1, -1, 0.5f, 0xFFFF0000u, 0, 0},
                                 {1, 1, 0.5f, 0xFFFF0000u, 0, 0}};
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, back.data(), sizeof(LVertex)),
              D3D_OK);
    // (4, 4), near the top-left corner, lies inside both triangles.
    EXPECT_EQ(Pixel(4, 4), 0xFF000000u);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, front.data(), sizeof(LVertex)),
              D3D_OK);
    EXPECT_EQ(Pixel(4, 4), 0xFFFFFFFFu);
}

TEST_F(Raster, ScissorAndViewportLimitThePixels) {
    RECT scissor{10, 12, 20, 30};
    ASSERT_EQ(device_->SetScissorRect(&scissor), D3D_OK);
    SetRS(D3DRS_SCISSORTESTENABLE, TRUE);
    // A rectangle over the whole target leaves only the scissor's [10, 20) × [12, 30).
    Rect(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x)
            ASSERT_EQ(Pixel(x, y) == 0xFFFFFFFFu, x >= 10 && x < 20 && y >= 12 && y < 30)
                << x << "," << y;
    SetRS(D3DRS_SCISSORTESTENABLE, FALSE);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    // Fields are X, Y, Width, Height, so the full-target rectangle comes out only in [16, 48) ×
    // [8, 24).
    D3DVIEWPORT9 vp{16, 8, 32, 16, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    Rect(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x)
            ASSERT_EQ(Pixel(x, y) == 0xFFFFFFFFu, x >= 16 && x < 48 && y >= 8 && y < 24)
                << x << "," << y;
}

TEST_F(Raster, NearAndFarPlanesClip) {
    // Untransformed, identity matrices: clip space is the vertex. A triangle crossing z = 0 keeps
    // only its part in front; one beyond w is dropped.
    ASSERT_EQ(device_->SetFVF(kLFvf), D3D_OK);
    // Clip y = 1 is the top row, so z runs from -1 at the top to 1 at the bottom and crosses 0 at
    // row 32.
    std::vector<LVertex> crossing = {{-1, 1, -1.0f, ~0u, 0, 0},
                                     {1, 1, -1.0f, ~0u, 0, 0},
                                     {-1, -1, 1.0f, ~0u, 0, 0},
                                     {1, -1, 1.0f, ~0u, 0, 0}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, crossing.data(), sizeof(LVertex)),
              D3D_OK);
    // z runs from -1 at the top row to 1 at the bottom: only the lower half (z >= 0) remains.
    EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
    EXPECT_EQ(Pixel(10, 40), 0xFFFFFFFFu);
    EXPECT_GE(Depth(10, 63), 0.9f);
    std::vector<LVertex> far = {{-1, 1, 1.5f, 0xFFFF0000u, 0, 0},
                                {1, 1, 1.5f, 0xFFFF0000u, 0, 0},
                                {-1, -1, 1.5f, 0xFFFF0000u, 0, 0}};
    // With depth off, only clipping can keep the far triangle out; (2, 40) keeps the crossing
    // quad's white.
    SetRS(D3DRS_ZENABLE, D3DZB_FALSE);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, far.data(), sizeof(LVertex)), D3D_OK);
    EXPECT_EQ(Pixel(2, 40), 0xFFFFFFFFu);
    // A huge triangle is clipped to the guard band and still fills the screen.
    std::vector<LVertex> huge = {{-1e6f, -1e6f, 0.5f, 0xFF00FF00u, 0, 0},
                                 {0.0f, 1e6f, 0.5f, 0xFF00FF00u, 0, 0},
                                 {1e6f, -1e6f, 0.5f, 0xFF00FF00u, 0, 0}};
    // The vertices lie a million units out, far past the window. On screen they wind clockwise, so
    // the default culling keeps the triangle, and depth is still off.
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, huge.data(), sizeof(LVertex)),
              D3D_OK);
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(63, 63), 0xFF00FF00u);
}

// Wireframe draws a clipped triangle's own edges as far as they reach into the view, never the
// edge the clipper cut along the near plane: the triangle's remaining edges meet the cut at its
// ends, and the cut itself stays empty.
TEST_F(Raster, WireframeDrawsNoEdgeAlongTheNearPlaneCut) {
    ASSERT_EQ(device_->SetFVF(kLFvf), D3D_OK);
    SetRS(D3DRS_CULLMODE, D3DCULL_NONE);
    SetRS(D3DRS_ZENABLE, D3DZB_FALSE);
    SetRS(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    // Identity matrices: the apex lies behind the near plane (z < 0); the plane cuts the two
    // edges to it at y = 0, the window's row 32, from x = -0.4 to 0.4 (columns 19 to 44).
    std::vector<LVertex> crossing = {{-0.8f, -0.8f, 1.0f, ~0u, 0, 0},
                                     {0.8f, -0.8f, 1.0f, ~0u, 0, 0},
                                     {0.0f, 0.8f, -1.0f, ~0u, 0, 0}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, crossing.data(), sizeof(LVertex)),
              D3D_OK);
    // Rows 30 to 34 bracket the cut at row 32 over columns 24 to 39, inside its span. The base, at
    // clip y = -0.8, sits near row 57.6, so rows 56 to 59 catch it, and 16 columns of it give at
    // least 16 pixels.
    int cut = 0, base = 0;
    for (UINT x = 24; x < 40; ++x) {
        for (UINT y = 30; y <= 34; ++y) cut += Pixel(x, y) == 0xFFFFFFFFu;
        for (UINT y = 56; y <= 59; ++y) base += Pixel(x, y) == 0xFFFFFFFFu;
    }
    EXPECT_EQ(cut, 0) << "pixels drawn along the near plane's cut";
    EXPECT_GE(base, 16) << "the triangle's own edge in view";
}

// Fog factors and texture levels take e^x and log2 without the library per pixel; each stays
// within its stated bound of the library over the range it promises: e^x within 2^-21 relative
// on [-87, 88.7], log2 within one unit in the last place of the library's value or 2^-22
// absolute, whichever is larger, over every normal float (every 97th bit pattern).
TEST(SoftMathTest, ExpAndLog2StayWithinTheirBoundOfTheLibrary) {
    double worst = 0.0;
    for (int i = 0; i <= 2000000; ++i) {
        // 2,000,001 evenly spaced points from -87 to 88.7; each error is taken relative to the
        // double-precision exp.
        const float x = -87.0f + (88.7f + 87.0f) * static_cast<float>(i) / 2000000.0f;
        const double want = std::exp(static_cast<double>(x));
        worst = std::max(worst, std::fabs(SoftMath::Exp(x) - want) / want);
    }
    EXPECT_LE(worst, std::ldexp(1.0, -21));
    struct Edge {
        float x, low, high;
    };
    // exp(-1000) must underflow to between 0 and 1e-38 and exp(1000) overflow to infinity, while
    // both zeros give exactly 1.
    for (Edge e : {Edge{0.0f, 1.0f, 1.0f}, Edge{-0.0f, 1.0f, 1.0f}, Edge{-1000.0f, 0.0f, 1e-38f},
                   Edge{1000.0f, INFINITY, INFINITY}}) {
        EXPECT_GE(SoftMath::Exp(e.x), e.low) << e.x;
        EXPECT_LE(SoftMath::Exp(e.x), e.high) << e.x;
    }
    EXPECT_TRUE(std::isnan(SoftMath::Exp(std::nanf(""))));

    // Log2Positive works on an SSE vector: the value is broadcast to every lane and lane 0 is read
    // back.
    auto log2 = [](float x) { return _mm_cvtss_f32(SoftMath::Log2Positive(_mm_set1_ps(x))); };
    double worstLog = 0.0;
    // From the smallest normal float's bits up to just below infinity's, every 97th pattern.
    for (std::uint32_t bits = 0x00800000u; bits < 0x7F800000u; bits += 97) {
        const float x = std::bit_cast<float>(bits);
        const float want = std::log2(x);
        // The spacing of floats at the library's result. Near x = 1 the result is near 0 and this
        // spacing is tiny, so the 2^-22 floor takes over.
        const float ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
        const double allowed = std::max<double>(ulp, std::ldexp(1.0, -22));
        worstLog = std::max(worstLog, std::fabs(log2(x) - want) / allowed);
    }
    EXPECT_LE(worstLog, 1.0);
    // Powers of two must give exact integer logarithms, down to -126 for the smallest normal.
    for (float x : {1.0f, 2.0f, 0.5f, 1024.0f, 0x1p-126f}) EXPECT_EQ(log2(x), std::log2(x)) << x;
}

}  // namespace
