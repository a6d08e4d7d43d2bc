/*
 * Turns checked draws into shaded pixels in two phases. Draw runs the vertex stage, then clips
 * each primitive against the near, far, guard-band, w and user planes and projects it to the
 * viewport. It sets each up as screen triangles (lines and points become quads), which are binned
 * by tile with the clears, still unshaded. Submit hands the issued batch to the Shading record,
 * and the tile pool shades each tile's entries in issue order. Wait finishes the batch, sums the
 * passed samples and recycles records and sampler banks; one batch runs at a time.
 */
#include "Platform/D3D9/SoftPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/D3D9/SoftDeviceState.h"
#include "Platform/D3D9/SoftShading.h"
#include "Platform/D3D9/SoftSurface9.h"

namespace {

// Planes a clip-space vertex must be inside of: near (z >= 0), far (z <= w), the guard band
// on x and y, and w above zero; the user planes follow them.
constexpr int kFixedPlanes = 7;
// With the seven fixed planes this gives at most 13, so one outcode bit per plane fits an
// unsigned.
constexpr int kUserPlanes = 6;
// Plane 6 keeps w at least this, so the 1/w taken in Project stays finite for every vertex that
// survives clipping.
constexpr float kMinW = 1e-7f;
// One rasteriser subpixel in pixels, the nudge ScreenLine gives lines drawn backwards.
constexpr float kSubpixelStep = 1.0f / SoftRasterizer::kSubpixel;

}  // namespace

SoftPipeline::SoftPipeline() = default;
// Waits for a batch still being shaded, so no tile thread reads the pipeline's state after it is
// gone.
SoftPipeline::~SoftPipeline() {
    Wait();
}

// Takes effect at the next Draw, which makes a new vertex runner only when the vertex program
// pointer differs from the one its runner was made for.
void SoftPipeline::SetPrograms(std::shared_ptr<const SoftProgram> vertex,
                               std::shared_ptr<const SoftProgram> pixel) {
    vertexProgram_ = std::move(vertex);
    pixelProgram_ = std::move(pixel);
}

// Waits first so the pool is never resized under a running batch; Submit later matches the scratch
// count to the new thread count.
void SoftPipeline::SetThreads(unsigned threads) {
    Wait();
    tiles_.SetThreads(threads);
}

// Rounds down to an even size of at least 2: 33 gives 32, 1 gives 2. It applies from the next
// batch, whose bins Begin sizes.
void SoftPipeline::SetTileSize(int pixels) {
    tileSize_ = std::max(2, pixels & ~1);
}

// Maps the i-th vertex of the draw to its row in vertices_: itself for unindexed draws, else the
// 2- or 4-byte index less minIndex, e.g. index 105 with minIndex 100 gives row 5.
UINT SoftPipeline::RowOf(const SoftDrawCall& call, UINT i) const {
    if (!call.indices)
        return i;
    DWORD index;
    if (call.indexSize == 2) {
        WORD w;
        std::memcpy(&w, call.indices + static_cast<std::size_t>(i) * 2, 2);
        index = w;
    } else {
        std::memcpy(&index, call.indices + static_cast<std::size_t>(i) * 4, 4);
    }
    return index - call.minIndex;  // validation kept every index in [minIndex, + numVertices)
}

// Copies the position, then each varying the pixel stage reads from its slot (4 floats per slot
// after the position) to its packed offset. A varying with no slot gets (0, 0, 0, 1).
void SoftPipeline::Gather(UINT row, ClipVertex* out) const {
    const float* r = vertices_.Row(row);
    std::memcpy(out->v, r, 4 * sizeof(float));
    for (const SoftPixelPipeline::Varying& v : pixels_->Varyings()) {
        for (UINT c = 0; c < v.components; ++c)
            out->v[4 + v.offset + c] = v.slot >= 0 ? r[4 + 4 * v.slot + c] : (c == 3 ? 1.0f : 0.0f);
    }
}

// Signed distance to a plane in clip space, at least 0 inside. The guard planes compare x or y
// with a bound times w, so for w > 0 they test x / w or y / w against guard_; user planes are a
// dot product with the vertex.
float SoftPipeline::Distance(const float* v, int plane) const {
    switch (plane) {
        case 0:
            return v[2];
        case 1:
            return v[3] - v[2];
        case 2:
            return v[0] - guard_[0] * v[3];
        case 3:
            return guard_[1] * v[3] - v[0];
        case 4:
            return v[1] - guard_[2] * v[3];
        case 5:
            return guard_[3] * v[3] - v[1];
        case 6:
            return v[3] - kMinW;
        default: {
            const float* u = userPlanes_[plane - kFixedPlanes];
            return u[0] * v[0] + u[1] * v[1] + u[2] * v[2] + u[3] * v[3];
        }
    }
}

// The inverse of a 4 x 4 matrix by cofactors; false when it has none.
static bool InvertClipMatrix(const D3DMATRIX& matrix, float out[4][4]) {
    const float* m = &matrix.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row of cofactors. A singular matrix, or one whose determinant
    // overflows or is NaN, has no usable inverse and answers false.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f || !std::isfinite(det))
        return false;
    for (int i = 0; i < 16; ++i) out[i / 4][i % 4] = inv[i] / det;
    return true;
}

// Rebuilds the enabled user planes for this draw after the seven fixed ones, counting them in
// clipPlanes_. When none are enabled, or view times projection has no inverse, only the fixed
// planes are used.
void SoftPipeline::PrepareUserPlanes(const SoftDeviceState& state) {
    clipPlanes_ = kFixedPlanes;
    const DWORD enabled = state.renderStates[D3DRS_CLIPPLANEENABLE];
    if (!enabled)
        return;
    // The fixed-function stage's planes are in world space: a world point p is inside when
    // plane . p >= 0, and p = clip . (view . projection)^-1 for row vectors, so the clip-space
    // plane is (view . projection)^-1 . plane.
    float toWorld[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // With a vertex program toWorld stays the identity, so its planes are applied to the
    // clip-space output as given.
    if (!vertexProgram_) {
        D3DMATRIX viewProjection{};
        const D3DMATRIX& view = state.transforms[D3DTS_VIEW];
        const D3DMATRIX& projection = state.transforms[D3DTS_PROJECTION];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) sum += view.m[r][k] * projection.m[k][c];
                viewProjection.m[r][c] = sum;
            }
        // A projection without an inverse flattens everything: the planes cannot be placed.
        if (!InvertClipMatrix(viewProjection, toWorld))
            return;
    }
    // Bit i of D3DRS_CLIPPLANEENABLE enables plane i: a value of 5 puts planes 0 and 2 in the
    // first two user slots, making clipPlanes_ 9.
    for (UINT i = 0; i < static_cast<UINT>(kUserPlanes) && i < SoftDeviceState::kClipPlanes; ++i) {
        if (!(enabled & (1u << i)))
            continue;
        const auto& plane = state.clipPlanes[i];
        float* out = userPlanes_[clipPlanes_ - kFixedPlanes];
        for (int r = 0; r < 4; ++r)
            out[r] = toWorld[r][0] * plane[0] + toWorld[r][1] * plane[1] +
                     toWorld[r][2] * plane[2] + toWorld[r][3] * plane[3];
        ++clipPlanes_;
    }
}

// Clips a convex polygon in place against every active plane and answers its new vertex count, 0
// when fewer than three vertices remain. The array needs room for 16 vertices.
UINT SoftPipeline::Clip(ClipVertex* polygon, UINT count) const {
    // Each vertex's outcode has a bit for every plane it is outside of. NaN distances count as
    // outside because of the negated comparison.
    unsigned outside = 0, common = (1u << clipPlanes_) - 1;
    for (UINT i = 0; i < count; ++i) {
        unsigned code = 0;
        for (int p = 0; p < clipPlanes_; ++p)
            if (!(Distance(polygon[i].v, p) >= 0.0f))
                code |= 1u << p;
        outside |= code;
        common &= code;
    }
    if (outside == 0)
        return count;
    // All vertices outside one same plane: nothing can be inside, so no clipping is done.
    if (common != 0)
        return 0;
    ClipVertex buffer[16];
    ClipVertex* in = polygon;
    ClipVertex* out = buffer;
    // Only planes some vertex is outside of are clipped against, ping-ponging between the polygon
    // and buffer.
    for (int p = 0; p < clipPlanes_ && count >= 3; ++p) {
        if (!(outside & (1u << p)))
            continue;
        UINT n = 0;
        for (UINT i = 0; i < count; ++i) {
            const ClipVertex& a = in[i];
            const ClipVertex& b = in[(i + 1) % count];
            float da = Distance(a.v, p), db = Distance(b.v, p);
            bool aIn = da >= 0.0f, bIn = db >= 0.0f;
            if (aIn)
                out[n++] = a;
            // The output never grows past 16 vertices; intersections beyond that are dropped.
            if (aIn != bIn && n < 16) {
                // The crossing lies the fraction da / (da - db) along the edge: distances 2 and -2
                // give 0.5, the midpoint, and every float of the vertex is interpolated.
                float t = da / (da - db);
                ClipVertex& m = out[n++];
                for (UINT k = 0; k < floats_; ++k) m.v[k] = a.v[k] + (b.v[k] - a.v[k]) * t;
                // Leaving the plane, the polygon runs along it to where it comes back in; coming
                // back in, it goes on along the edge it was cut from.
                m.edge = aIn ? false : a.edge;
            }
        }
        count = n;
        std::swap(in, out);
    }
    if (count < 3)
        return 0;
    // After an odd number of passes the result sits in buffer and is copied back.
    if (in != polygon)
        for (UINT i = 0; i < count; ++i) polygon[i] = in[i];
    return count;
}

// Divides by w and maps to the viewport, keeping 1/w in v[3]. With viewport (0, 0, 800, 600),
// depth 0 to 1, clip (1, 0.5, 0.5, 2) becomes (600, 225, 0.25, 0.5); y is flipped so clip +y goes
// up the screen.
void SoftPipeline::Project(ClipVertex* c) const {
    float invW = 1.0f / c->v[3];
    float x = c->v[0] * invW, y = c->v[1] * invW, z = c->v[2] * invW;
    c->v[0] = viewportX_ + (1.0f + x) * halfWidth_;
    c->v[1] = viewportY_ + (1.0f - y) * halfHeight_;
    c->v[2] = minZ_ + z * (maxZ_ - minZ_);
    c->v[3] = invW;
}

// Setup answers false for a triangle it drops, and nothing is recorded then. Otherwise the
// triangle is tagged with the index of the draw being issued (issued_ is only advanced later) and
// binned by its box.
void SoftPipeline::ScreenTriangle(const float* a, const float* b, const float* c, DWORD cull) {
    SoftRasterizer::Triangle t;
    RECT bounds = pixels_->Bounds();
    if (!SoftRasterizer::Setup(a, b, c, pixels_->AttributeFloats(), cull, bounds,
                               pixels_->DepthBias(), pixels_->SlopeBias(), &t, &planes_))
        return;
    UINT index = static_cast<UINT>(triangles_.size());
    triangles_.push_back(t);
    triangleDraws_.push_back(static_cast<UINT>(issued_));
    Bin(t.minX, t.minY, t.maxX, t.maxY, index);
}

// Adds the entry to every tile its box touches, with the overlap area as that tile's cost. With
// 32-pixel tiles, a box from x 30 to 33 on one row puts 2 pixels in tiles 0 and 1 and adds 4 to
// boxPixels_.
void SoftPipeline::Bin(int minX, int minY, int maxX, int maxY, UINT entry) {
    boxPixels_ += static_cast<ULONGLONG>(maxX - minX + 1) * static_cast<ULONGLONG>(maxY - minY + 1);
    for (int ty = minY / binSize_; ty <= maxY / binSize_; ++ty) {
        const int rows =
            std::min(maxY, ty * binSize_ + binSize_ - 1) - std::max(minY, ty * binSize_) + 1;
        for (int tx = minX / binSize_; tx <= maxX / binSize_; ++tx) {
            const int columns =
                std::min(maxX, tx * binSize_ + binSize_ - 1) - std::max(minX, tx * binSize_) + 1;
            const auto bin = static_cast<std::size_t>(ty * tilesX_ + tx);
            bins_[bin].push_back(entry);
            binCosts_[bin] += static_cast<ULONGLONG>(rows) * static_cast<ULONGLONG>(columns);
        }
    }
}

// Draws a line as a one-pixel-wide quad of two uncull triangles, widened half a pixel either side
// across its major axis. From (0, 0) to (10, 3) with the last pixel on, the corners are (0, -0.5),
// (11, 2.8), (11, 3.8) and (0, 0.5).
void SoftPipeline::ScreenLine(const float* a, const float* b) {
    float dx = b[0] - a[0], dy = b[1] - a[1];
    if (!(dx != 0.0f || dy != 0.0f))
        return;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    int major = xMajor ? 0 : 1;
    float length = std::fabs(xMajor ? dx : dy);
    ClipVertex q[4];
    for (int k = 0; k < 4; ++k) std::memcpy(q[k].v, (k == 0 || k == 3) ? a : b, floats_ * 4);
    // The fill rule keeps the start and drops the end along the major axis; a line drawn the
    // other way moves by a subpixel so that it does the same.
    float shift = (xMajor ? dx : dy) < 0.0f ? kSubpixelStep : 0.0f;
    for (int k = 0; k < 4; ++k) q[k].v[major] += shift;
    // Stretches the end by one pixel along the line, since the fill rule would otherwise drop the
    // last pixel.
    if (lastPixel_) {
        q[1].v[0] += dx / length;
        q[1].v[1] += dy / length;
        q[2].v[0] += dx / length;
        q[2].v[1] += dy / length;
    }
    int minor = 1 - major;
    q[0].v[minor] -= 0.5f;
    q[1].v[minor] -= 0.5f;
    q[2].v[minor] += 0.5f;
    q[3].v[minor] += 0.5f;
    ScreenTriangle(q[0].v, q[1].v, q[2].v, D3DCULL_NONE);
    ScreenTriangle(q[0].v, q[2].v, q[3].v, D3DCULL_NONE);
}

// Draws a point as an axis-aligned square of two uncull triangles. The size is clamped to the
// minimum and maximum, each at least 1: size 4 gives a square from 2 left and up to 2 right and
// down, and size 0.3 draws one pixel.
void SoftPipeline::ScreenPoint(const float* a, float size) {
    float half = std::clamp(size, std::max(pointMin_, 1.0f), std::max(pointMax_, 1.0f)) * 0.5f;
    ClipVertex q[4];
    static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        std::memcpy(q[k].v, a, floats_ * 4);
        q[k].v[0] += kCorner[k][0] * half;
        q[k].v[1] += kCorner[k][1] * half;
        // Point sprites get texture coordinates from the corner: (0, 0) at the top left up to (1,
        // 1) at the bottom right.
        for (UINT f : spriteFloats_) {
            q[k].v[4 + f] = kCorner[k][0] > 0 ? 1.0f : 0.0f;
            q[k].v[5 + f] = kCorner[k][1] > 0 ? 1.0f : 0.0f;
        }
    }
    ScreenTriangle(q[0].v, q[1].v, q[2].v, D3DCULL_NONE);
    ScreenTriangle(q[0].v, q[2].v, q[3].v, D3DCULL_NONE);
}

// Clips, projects and rasterises one triangle given by its vertex rows, or draws its vertices or
// edges for point and wireframe fill.
void SoftPipeline::Triangle(UINT r0, UINT r1, UINT r2) {
    ClipVertex poly[16];
    Gather(r0, &poly[0]);
    Gather(r1, &poly[1]);
    Gather(r2, &poly[2]);
    // Flat shading gives every vertex the first vertex's colour.
    for (UINT f : flatFloats_) poly[1].v[4 + f] = poly[2].v[4 + f] = poly[0].v[4 + f];
    UINT n = 3;
    // Pre-transformed vertices are already in screen space and skip clipping and projection.
    if (!screenSpace_) {
        n = Clip(poly, 3);
        for (UINT i = 0; i < n; ++i) Project(&poly[i]);
    }
    if (n < 3)
        return;
    DWORD cull = pixels_->Cull();
    // The clipped convex polygon is drawn as a fan: five vertices give (0, 1, 2), (0, 2, 3) and
    // (0, 3, 4).
    if (fillMode_ != D3DFILL_POINT && fillMode_ != D3DFILL_WIREFRAME) {
        for (UINT i = 1; i + 1 < n; ++i) ScreenTriangle(poly[0].v, poly[i].v, poly[i + 1].v, cull);
        return;
    }
    // Wireframe and point fill keep the solid triangle's culling.
    double area = 0.0;
    // Twice the polygon's signed area (the shoelace sum), in double, so wireframe and point fill
    // can cull with the rule a solid triangle uses.
    for (UINT i = 0; i < n; ++i) {
        const float* p = poly[i].v;
        const float* q = poly[(i + 1) % n].v;
        area += static_cast<double>(p[0]) * q[1] - static_cast<double>(q[0]) * p[1];
    }
    if (area == 0.0 || (cull == D3DCULL_CCW && area < 0.0) || (cull == D3DCULL_CW && area > 0.0))
        return;
    for (UINT i = 0; i < n; ++i) {
        // An edge the clipper made along the view's border is no edge of the triangle.
        if (fillMode_ != D3DFILL_WIREFRAME)
            ScreenPoint(poly[i].v, pointSize_);
        else if (poly[i].edge)
            ScreenLine(poly[i].v, poly[(i + 1) % n].v);
    }
}

// Clips a segment to the part inside every plane, then projects and rasterises it.
void SoftPipeline::Line(UINT r0, UINT r1) {
    ClipVertex a, b;
    Gather(r0, &a);
    Gather(r1, &b);
    for (UINT f : flatFloats_) b.v[4 + f] = a.v[4 + f];
    if (!screenSpace_) {
        // The segment's part inside every plane.
        float t0 = 0.0f, t1 = 1.0f;
        // Each plane moves the start forward or the end back to the crossing: distances -1 and 3
        // move the start to 0.25. A segment outside one plane at both ends is dropped.
        for (int p = 0; p < clipPlanes_; ++p) {
            float da = Distance(a.v, p), db = Distance(b.v, p);
            if (!(da >= 0.0f) && !(db >= 0.0f))
                return;
            if (!(da >= 0.0f))
                t0 = std::max(t0, da / (da - db));
            else if (!(db >= 0.0f))
                t1 = std::min(t1, da / (da - db));
        }
        // Cuts from different planes left nothing between start and end.
        if (t0 >= t1)
            return;
        ClipVertex c0 = a, c1 = b;
        for (UINT k = 0; k < floats_; ++k) {
            c0.v[k] = a.v[k] + (b.v[k] - a.v[k]) * t0;
            c1.v[k] = a.v[k] + (b.v[k] - a.v[k]) * t1;
        }
        a = c0;
        b = c1;
        Project(&a);
        Project(&b);
    }
    ScreenLine(a.v, b.v);
}

// A point is drawn whole or not at all: it is dropped when its centre lies outside any plane.
void SoftPipeline::Point(UINT r0) {
    ClipVertex a;
    Gather(r0, &a);
    // The vertex's own point size when its rows carry one, else the render state's.
    float size = pointSizeSlot_ >= 0 ? vertices_.Row(r0)[4 + 4 * pointSizeSlot_] : pointSize_;
    if (!screenSpace_) {
        for (int p = 0; p < clipPlanes_; ++p)
            if (!(Distance(a.v, p) >= 0.0f))
                return;
        Project(&a);
    }
    ScreenPoint(a.v, size);
}

// Picks the draw record for the draw being issued and gives it a sampler bank made from the
// current state. Answers the record's pixel stage and, through samplers, the bank.
SoftPixelPipeline& SoftPipeline::Issue(const SoftDeviceState& state,
                                       const SoftSamplerBank** samplers) {
    if (spareBanks_.empty())
        spareBanks_.push_back(std::make_shared<SoftSamplerBank>());
    std::shared_ptr<SoftSamplerBank> bank = std::move(spareBanks_.back());
    spareBanks_.pop_back();
    // Preparing the units may rebuild a texture's mip chain, which reads its pixels and so
    // shades the issued draws first.
    bank->Prepare(state);
    // When the new units sample like the last draw's, the new bank goes back to the spares and the
    // draw shares the last one, so a run of like draws holds one bank.
    if (lastBank_ && lastBank_->SamplesLike(*bank))
        spareBanks_.push_back(std::move(bank));
    else
        lastBank_ = std::move(bank);
    // Records past issued_ are reused, so a steady stream of draws allocates no new records.
    if (draws_.size() == issued_)
        draws_.push_back(std::make_unique<IssuedDraw>());
    IssuedDraw& draw = *draws_[issued_];
    draw.samplers = lastBank_;
    *samplers = draw.samplers.get();
    return draw.pixels;
}

// Issues one checked draw: binned triangles, not yet shaded. Answers the occlusion samples of
// every batch it finished on the way.
ULONGLONG SoftPipeline::Draw(const SoftDrawCall& call, const SoftDeviceState& state) {
    SoftSurface9* target = state.renderTargets[0].Get();
    SoftSurface9* depth = state.depthStencil.Get();
    ULONGLONG samples = Begin(target, depth);
    const SoftSamplerBank* samplers = nullptr;
    pixels_ = &Issue(state, &samplers);
    // The vertex runner follows the program: a new program gets a new runner, and the same program
    // keeps its runner across draws.
    if (vertexProgram_ && vertexRunnerProgram_ != vertexProgram_) {
        vertexRunner_ = vertexProgram_->NewRunner();
        vertexRunnerProgram_ = vertexProgram_;
    }
    vertexProcessor_.Process(call, state, vertexProgram_.get(), vertexRunner_.get(), *samplers,
                             pixelProgram_ != nullptr, &vertices_);
    // A draw the pixel stage cannot prepare draws nothing, and its record is given back.
    if (!pixels_->Prepare(state, vertices_, pixelProgram_, samplers, !vertexProgram_)) {
        Forget(*draws_[issued_]);
        pixels_ = nullptr;
        return samples;
    }

    const auto& rs = state.renderStates;
    const D3DVIEWPORT9& vp = state.viewport;
    // Position plus attributes; clipping, copies and interpolation touch only these floats.
    floats_ = 4 + pixels_->AttributeFloats();
    viewportX_ = static_cast<float>(vp.X);
    viewportY_ = static_cast<float>(vp.Y);
    halfWidth_ = static_cast<float>(vp.Width) * 0.5f;
    halfHeight_ = static_cast<float>(vp.Height) * 0.5f;
    minZ_ = vp.MinZ;
    maxZ_ = vp.MaxZ;
    // Half the rasteriser's range, leaving room for line and point extents.
    float g = SoftRasterizer::kGuardBand * 0.5f;
    // The guard planes in clip units, from solving the viewport mapping for screen coordinates -g
    // and g. For viewport X 0 and width 800 the x planes are -g / 400 - 1 and g / 400 - 1; y is
    // flipped, hence the different form.
    guard_[0] = (-g - viewportX_) / halfWidth_ - 1.0f;
    guard_[1] = (g - viewportX_) / halfWidth_ - 1.0f;
    guard_[2] = 1.0f - (g - viewportY_) / halfHeight_;
    guard_[3] = 1.0f + (g + viewportY_) / halfHeight_;
    screenSpace_ = vertices_.screenSpace;
    PrepareUserPlanes(state);
    lastPixel_ = rs[D3DRS_LASTPIXEL] != 0;
    fillMode_ = rs[D3DRS_FILLMODE];
    pointSize_ = SoftShading::StateFloat(rs[D3DRS_POINTSIZE]);
    pointMin_ = SoftShading::StateFloat(rs[D3DRS_POINTSIZE_MIN]);
    pointMax_ = SoftShading::StateFloat(rs[D3DRS_POINTSIZE_MAX]);
    pointSprite_ = rs[D3DRS_POINTSPRITEENABLE] != 0;
    // Negative when the vertices carry no point size.
    pointSizeSlot_ = vertices_.Find({D3DDECLUSAGE_PSIZE, 0});
    flatFloats_.clear();
    spriteFloats_.clear();
    // Flat shading lists the colour floats Triangle and Line copy from the first vertex. Point
    // sprites list each texture coordinate with at least two components for ScreenPoint to fill.
    for (const SoftPixelPipeline::Varying& v : pixels_->Varyings()) {
        if (pixels_->FlatShading() && v.semantic.usage == D3DDECLUSAGE_COLOR)
            for (UINT c = 0; c < v.components; ++c) flatFloats_.push_back(v.offset + c);
        if (pointSprite_ && v.semantic.usage == D3DDECLUSAGE_TEXCOORD && v.components >= 2)
            spriteFloats_.push_back(v.offset);
    }

    // Preparing the draw may have shaded what was pending.
    samples += Begin(target, depth);
    // Triangles past this count belong to this draw; none means the record is given back and
    // issued_ stays, so the next draw reuses it.
    const std::size_t before = triangles_.size();

    UINT n = call.primitiveCount;
    switch (call.type) {
        case D3DPT_TRIANGLELIST:
            for (UINT i = 0; i < n; ++i)
                Triangle(RowOf(call, 3 * i), RowOf(call, 3 * i + 1), RowOf(call, 3 * i + 2));
            break;
        // Odd strip triangles swap their last two vertices to keep one winding: i = 1 draws rows
        // 1, 3, 2.
        case D3DPT_TRIANGLESTRIP:
            for (UINT i = 0; i < n; ++i) {
                if (i % 2 == 0)
                    Triangle(RowOf(call, i), RowOf(call, i + 1), RowOf(call, i + 2));
                else
                    Triangle(RowOf(call, i), RowOf(call, i + 2), RowOf(call, i + 1));
            }
            break;
        // The centre is the last vertex: i = 0 draws rows 1, 2, 0.
        case D3DPT_TRIANGLEFAN:
            for (UINT i = 0; i < n; ++i)
                Triangle(RowOf(call, i + 1), RowOf(call, i + 2), RowOf(call, 0));
            break;
        case D3DPT_LINELIST:
            for (UINT i = 0; i < n; ++i) Line(RowOf(call, 2 * i), RowOf(call, 2 * i + 1));
            break;
        case D3DPT_LINESTRIP:
            for (UINT i = 0; i < n; ++i) Line(RowOf(call, i), RowOf(call, i + 1));
            break;
        case D3DPT_POINTLIST:
            for (UINT i = 0; i < n; ++i) Point(RowOf(call, i));
            break;
    }
    if (triangles_.size() == before)
        Forget(*draws_[issued_]);
    else
        ++issued_;
    pixels_ = nullptr;
    // A caller that never reads its targets still gets its draws shaded in bounded memory.
    if (issued_ >= kMaxIssuedDraws || planes_.size() >= kMaxIssuedPlanes)
        samples += Submit(nullptr, false);
    return samples;
}

// Starts a batch for the target and depth surface. A batch already issued for other surfaces is
// submitted first, and its samples are answered.
ULONGLONG SoftPipeline::Begin(SoftSurface9* target, SoftSurface9* depth) {
    ULONGLONG samples = 0;
    if (Issued() && (target != target_ || depth != depth_))
        samples = Submit(nullptr, false);
    if (!Issued()) {
        // The first draw or clear of these targets: tiles over the whole target (every draw's
        // pixels lie inside it).
        target_ = target;
        depth_ = depth;
        binSize_ = tileSize_;
        // Tiles cover the target: 800 by 600 with 64-pixel tiles gives 13 by 10, 130 bins.
        tilesX_ = static_cast<int>((target->Width() + binSize_ - 1) / binSize_);
        tilesY_ = static_cast<int>((target->Height() + binSize_ - 1) / binSize_);
        bins_.resize(static_cast<std::size_t>(tilesX_) * tilesY_);
        binCosts_.assign(bins_.size(), 0);
    }
    return samples;
}

// Records a clear of the bound target and depth-stencil surface as binned entries, shaded in order
// with the draws. Answers false with nothing recorded when there is no target, when another target
// is bound, or when the colour cannot be encoded. It does the same when depth or stencil flags
// come without a surface, or a non-empty rect reaches outside a surface.
bool SoftPipeline::ClearTargets(const SoftDeviceState& state, const RECT* rects, std::size_t count,
                                DWORD flags, D3DCOLOR colour, float depth, BYTE stencil,
                                ULONGLONG* samples) {
    SoftSurface9* target = state.renderTargets[0].Get();
    SoftSurface9* depthStencil = state.depthStencil.Get();
    if (!target)
        return false;
    for (std::size_t i = 1; i < std::size(state.renderTargets); ++i)
        if (state.renderTargets[i])
            return false;
    IssuedClear clear{};
    clear.flags = flags;
    clear.depth = SoftSurface9::FillDepthValue(depth);
    clear.stencil = stencil;
    if (flags & D3DCLEAR_TARGET) {
        clear.colourBytes = target->EncodeFill(colour, clear.colour);
        if (clear.colourBytes == 0)
            return false;
    }
    const bool depthToo = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
    if (depthToo && !depthStencil)
        return false;
    auto inside = [](const RECT& r, const SoftSurface9& s) {
        return r.left >= 0 && r.top >= 0 && r.right <= static_cast<LONG>(s.Width()) &&
               r.bottom <= static_cast<LONG>(s.Height());
    };
    auto empty = [](const RECT& r) { return r.left >= r.right || r.top >= r.bottom; };
    // Every rect is checked before any is recorded, so a refused clear leaves nothing half issued.
    for (std::size_t i = 0; i < count; ++i)
        if (!empty(rects[i]) &&
            (!inside(rects[i], *target) || (depthToo && !inside(rects[i], *depthStencil))))
            return false;
    *samples += Begin(target, depthStencil);
    for (std::size_t i = 0; i < count; ++i) {
        if (empty(rects[i]))
            continue;
        clear.rect = rects[i];
        // RECT edges are exclusive and Bin takes the last pixel: {0, 0, 64, 64} covers 0 to 63,
        // one 64-pixel tile. The high bit marks the entry as a clear rather than a triangle.
        Bin(clear.rect.left, clear.rect.top, clear.rect.right - 1, clear.rect.bottom - 1,
            kClearEntry | static_cast<UINT>(clears_.size()));
        clears_.push_back(clear);
    }
    if (clears_.size() >= kMaxIssuedDraws)
        *samples += Submit(nullptr, false);
    return true;
}

// Shades everything issued and waits, then calls finish for every tile of the target.
ULONGLONG SoftPipeline::Flush(const TileFinish* finish) {
    return Submit(finish, true);
}

// Hands what is issued to the shading batch and starts it. With wait or one thread it shades
// before returning; otherwise it returns at once, and its samples arrive at the next Wait.
ULONGLONG SoftPipeline::Submit(const TileFinish* finish, bool wait) {
    // Only one batch is shaded at a time; the previous one's samples are part of this answer.
    ULONGLONG samples = Wait();
    if (!Issued())
        return samples;
    Shading& s = shading_;
    // The issued records go to the batch; the rest stay, a draw being prepared now first.
    s.draws.insert(s.draws.begin(), std::make_move_iterator(draws_.begin()),
                   std::make_move_iterator(draws_.begin() + static_cast<std::ptrdiff_t>(issued_)));
    draws_.erase(draws_.begin(), draws_.begin() + static_cast<std::ptrdiff_t>(issued_));
    s.issued = issued_;
    s.target = target_;
    s.depth = depth_;
    s.binSize = binSize_;
    s.tilesX = tilesX_;
    // Swapping gives the batch the issued lists and the pipeline the batch's emptied ones, which
    // keep their capacity.
    s.triangles.swap(triangles_);
    s.triangleDraws.swap(triangleDraws_);
    s.planes.swap(planes_);
    s.bins.swap(bins_);
    s.clears.swap(clears_);
    s.finish = finish;
    // The tiles in screen order, so that the rendering threads' shares are bands of the target;
    // a tile to copy costs something even with nothing drawn in it.
    s.jobs.clear();
    s.costs.clear();
    // With a finish callback every tile is a job, since each tile rect must be finished. Each
    // job's cost is its overlap area plus the tile size, so an empty tile still counts.
    for (std::size_t b = 0; b < s.bins.size(); ++b)
        if (finish || !s.bins[b].empty()) {
            s.jobs.push_back(static_cast<UINT>(b));
            s.costs.push_back(binCosts_[b] + static_cast<ULONGLONG>(binSize_));
        }
    // One scratch per rendering thread (a pool made smaller keeps no runners for threads gone).
    if (scratch_.size() != tiles_.Threads())
        scratch_.resize(tiles_.Threads());
    // Each thread's scratch gets a runner for every issued draw, since any thread may shade any
    // tile.
    for (SoftPixelPipeline::Scratch& scratch : scratch_) {
        SoftPixelPipeline::BeginRun(scratch);
        for (std::size_t d = 0; d < s.issued; ++d) s.draws[d]->pixels.AddRunner(scratch);
    }
    // Waking a thread costs more than a little drawing takes on one already awake: a thread
    // takes part for every so many pixels (the caller alone for the smallest batches).
    const auto threads =
        static_cast<unsigned>(std::clamp<ULONGLONG>(boxPixels_ / kPixelsPerThread, 1, 64));
    // What is issued from now on starts afresh; no draw issued later may share the units of
    // the ones handed over (their textures may go once they are shaded).
    lastBank_.reset();
    issued_ = 0;
    target_ = depth_ = nullptr;
    std::fill(binCosts_.begin(), binCosts_.end(), 0);
    boxPixels_ = 0;
    s.running = true;
    s.target->NoteWritten();
    const auto count = static_cast<unsigned>(s.jobs.size());
    // For example, boxes covering fewer than kPixelsPerThread pixels in all give one thread, and
    // the batch is shaded on the caller's thread. Its samples are then collected at once.
    if (wait || threads == 1) {
        tiles_.Run(count, shadeTile_, s.costs.data(), threads);
        return samples + Wait();
    }
    tiles_.Start(count, shadeTile_, s.costs.data(), threads);
    return samples;
}

// Waits for the running batch and answers the samples that passed in it, summed over every
// thread's scratch. Afterwards the batch's lists are empty and its records are back in draws_.
ULONGLONG SoftPipeline::Wait() {
    Shading& s = shading_;
    if (!s.running)
        return 0;
    tiles_.Finish();
    ULONGLONG samples = 0;
    for (const SoftPixelPipeline::Scratch& scratch : scratch_) samples += scratch.samplesPassed;
    // The records go back for reuse behind those in use (a draw may be being prepared).
    for (std::size_t d = 0; d < s.issued; ++d) Forget(*s.draws[d]);
    // Appended after the records still in draws_, whose first may be a draw being prepared at
    // index 0.
    for (auto& draw : s.draws) draws_.push_back(std::move(draw));
    s.draws.clear();
    s.issued = 0;
    s.triangles.clear();
    s.triangleDraws.clear();
    s.planes.clear();
    for (auto& bin : s.bins) bin.clear();
    s.clears.clear();
    s.finish = nullptr;
    s.running = false;
    return samples;
}

// Shades one tile: its entries in issue order, each clipped to the tile, so clears and triangles
// land in the order the caller gave them. Tiles do not overlap, so threads write disjoint pixels.
void SoftPipeline::ShadeTile(unsigned job, unsigned worker) {
    const Shading& s = shading_;
    const UINT b = s.jobs[job];
    const int size = s.binSize;
    // Bins are numbered row by row: with 13 tiles across, bin 27 is tile (1, 2).
    const int tx = static_cast<int>(b) % s.tilesX, ty = static_cast<int>(b) / s.tilesX;
    SoftPixelPipeline::Scratch& scratch = scratch_[worker];
    const SoftPixelPipeline* pixels = nullptr;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    for (UINT index : s.bins[b]) {
        if (index & kClearEntry) {
            s.RunClear(s.clears[index & ~kClearEntry], tx, ty);
            continue;
        }
        const SoftPixelPipeline& draw = s.draws[s.triangleDraws[index]]->pixels;
        // Consecutive triangles of one draw share the setup; a new draw loads its runner into the
        // scratch and intersects its bounds with the tile. x1 and y1 are the last column and row,
        // inclusive.
        if (&draw != pixels) {
            pixels = &draw;
            draw.Use(scratch);
            const RECT& bounds = draw.Bounds();
            x0 = std::max<int>(bounds.left, tx * size);
            y0 = std::max<int>(bounds.top, ty * size);
            x1 = std::min<int>(bounds.right, tx * size + size - 1);
            y1 = std::min<int>(bounds.bottom, ty * size + size - 1);
        }
        const SoftRasterizer::Triangle& t = s.triangles[index];
        // Where the draw can shade the whole triangle in one pass, the quad rasteriser is skipped.
        if (draw.ShadeInOnePass(t, s.planes.data(), x0, y0, x1, y1, scratch))
            continue;
        SoftRasterizer::Rasterize(t, x0, y0, x1, y1, [&](const SoftRasterizer::QuadBatch& batch) {
            draw.Shade(t, s.planes.data(), batch, scratch);
        });
    }
    // Runs after every entry of the tile, so the callback sees the tile's final pixels.
    if (s.finish)
        (*s.finish)(s.TileRect(tx, ty));
}

// The tile's pixels, cut at the target's edge: 64-pixel tiles on 800 by 600 make tile (12, 9)
// {768, 576, 800, 600}.
RECT SoftPipeline::Shading::TileRect(int tx, int ty) const {
    return RECT{tx * binSize, ty * binSize,
                std::min<LONG>((tx + 1) * binSize, static_cast<LONG>(target->Width())),
                std::min<LONG>((ty + 1) * binSize, static_cast<LONG>(target->Height()))};
}

// Clears only the part of the rect inside this tile; other tiles clear the rest.
void SoftPipeline::Shading::RunClear(const IssuedClear& clear, int tx, int ty) const {
    const RECT tile = TileRect(tx, ty);
    const RECT part{std::max(clear.rect.left, tile.left), std::max(clear.rect.top, tile.top),
                    std::min(clear.rect.right, tile.right),
                    std::min(clear.rect.bottom, tile.bottom)};
    if (clear.flags & D3DCLEAR_TARGET)
        target->DrawFillColor(part, clear.colour, clear.colourBytes);
    if (clear.flags & D3DCLEAR_ZBUFFER)
        depth->DrawFillDepth(part, clear.depth);
    if (clear.flags & D3DCLEAR_STENCIL)
        depth->DrawFillStencil(part, clear.stencil);
}

// Counts runs of distinct sampler banks among the draws issued: banks A, A, B, A give 3.
std::size_t SoftPipeline::TextureUnitSets() const {
    std::size_t sets = 0;
    for (std::size_t d = 0; d < issued_; ++d)
        sets += d == 0 || draws_[d]->samplers != draws_[d - 1]->samplers;
    return sets;
}

// Drops everything issued without shading it, after the running batch is finished.
void SoftPipeline::Discard() {
    Wait();
    Clear();
}

// Releases the draw's pixel stage and sampler bank. When this record held the bank last, the bank
// becomes a spare for later draws.
void SoftPipeline::Forget(IssuedDraw& draw) {
    draw.pixels.Release();
    // The last holder of a bank gives it back for reuse.
    std::shared_ptr<SoftSamplerBank> bank = std::move(draw.samplers);
    if (bank && bank.use_count() == 1)
        spareBanks_.push_back(std::move(bank));
}

// Forgets the draws issued but not submitted and empties the bins. A running batch is not touched:
// Discard waits for it first.
void SoftPipeline::Clear() {
    // No draw issued later may share the units of the ones shaded (their textures may go).
    if (lastBank_.use_count() == 1)
        spareBanks_.push_back(std::move(lastBank_));
    lastBank_.reset();
    for (std::size_t d = 0; d < issued_; ++d) Forget(*draws_[d]);
    issued_ = 0;
    clears_.clear();
    target_ = depth_ = nullptr;
    triangles_.clear();
    triangleDraws_.clear();
    planes_.clear();
    for (auto& bin : bins_) bin.clear();
    std::fill(binCosts_.begin(), binCosts_.end(), 0);
    boxPixels_ = 0;
}
