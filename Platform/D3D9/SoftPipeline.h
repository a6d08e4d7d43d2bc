// What the software device does for a draw that passed its checks: vertex stage, primitive
// assembly (all six types, indexed or not), clipping in clip space against the near and far
// planes, the guard band and the enabled user clip planes (world space for the fixed-function
// vertex stage, clip space for a vertex program), projection through the viewport, culling,
// triangle setup, and the pixel stage over screen tiles rendered by a pool of threads. Lines are
// one pixel wide, x- or y-major, with the last pixel as D3DRS_LASTPIXEL says; points are squares of
// the point size; wireframe and point fill draw the edges and corners of the triangles that survive
// culling.
//
// Vertex and pixel programs replace the fixed-function halves while bound (SetPrograms); each
// half falls back to the fixed function on its own.
//
// Draws are issued and shaded apart: Draw runs the vertex stage and sets up the triangles at once,
// keeping what their pixels need (SoftPixelPipeline, the texture units and the programs'
// constants) and binning them to screen tiles; Flush then shades every tile once, its draws in
// the order they were issued, so the rendering threads wake once for many draws. When draws go
// to other targets, those issued before are handed to the rendering threads and shaded while the
// host thread issues the new ones (one such batch at a time, in order; any Flush waits for it).
// Clears of the targets wait in the tiles among the draws in the same way (ClearTargets). A draw or
// clear to other targets than the issued ones flushes them first; the device flushes before
// anything reads or writes a surface (SoftSurface9), ends a query or releases a surface, and a
// present may have each tile copied to the window as soon as it is shaded (Flush's finish).
//
// Owned by the device and called from one thread at a time: the host's, or any under the lock of
// a multithreaded device (it runs its own threads inside Flush).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Platform/D3D9/SoftDrawCall.h"
#include "Platform/D3D9/SoftPixelPipeline.h"
#include "Platform/D3D9/SoftProgram.h"
#include "Platform/D3D9/SoftRasterizer.h"
#include "Platform/D3D9/SoftSamplerBank.h"
#include "Platform/D3D9/SoftTileRenderer.h"
#include "Platform/D3D9/SoftVertexProcessor.h"
#include "Platform/D3D9/SoftVertices.h"

struct SoftDeviceState;
class SoftSurface9;

class SoftPipeline {
public:
    static constexpr int kDefaultTileSize = 64;

    SoftPipeline();
    ~SoftPipeline();
    SoftPipeline(const SoftPipeline&) = delete;
    SoftPipeline& operator=(const SoftPipeline&) = delete;

    // The programs draws run from now on (null: the fixed-function half). The pipeline keeps a
    // reference until they are replaced.
    void SetPrograms(std::shared_ptr<const SoftProgram> vertex,
                     std::shared_ptr<const SoftProgram> pixel);
    const std::shared_ptr<const SoftProgram>& VertexProgram() const { return vertexProgram_; }
    const std::shared_ptr<const SoftProgram>& PixelProgram() const { return pixelProgram_; }

    // Rendering threads (0: one per processor) and the side of the square screen tiles in pixels
    // (even, at least 2). Neither changes what is drawn.
    void SetThreads(unsigned threads);
    unsigned Threads() const { return tiles_.Threads(); }
    void SetTileSize(int pixels);

    // Issues a draw; answers the samples that passed the depth test in draws this had to shade
    // first (for occlusion queries).
    ULONGLONG Draw(const SoftDrawCall& call, const SoftDeviceState& state);
    // Issues a clear of the rectangles (inside the viewport and the scissor rectangle already) of
    // the state's target, depth or stencil (D3DCLEAR_* flags), run in the tiles in its place among
    // the draws. Answers false, having done nothing, when the clear must be done at once by the
    // caller: more than one render target, a target it cannot fill, or a rectangle outside the
    // target. samples: as for Draw.
    bool ClearTargets(const SoftDeviceState& state, const RECT* rects, std::size_t count,
                      DWORD flags, D3DCOLOR colour, float depth, BYTE stencil, ULONGLONG* samples);
    // Shades every issued draw (and runs the issued clears), the batch the rendering threads are
    // shading first; answers the samples that passed the depth test. finish, when given, runs for
    // every tile of the target (drawn to or not) once its pixels are final, on the thread that
    // shaded it, with the tile's rectangle.
    using TileFinish = std::function<void(const RECT& tile)>;
    ULONGLONG Flush(const TileFinish* finish = nullptr);
    // The target the waiting draws and clears write (null when none wait).
    SoftSurface9* Target() const { return Issued() ? target_ : nullptr; }
    // Forgets the issued draws without shading them (their targets are going away).
    void Discard();
    // Draws issued and not yet shaded.
    std::size_t Pending() const { return issued_; }
    // Whether draws or clears wait to be done or are being shaded.
    bool HasWork() const { return Issued() || shading_.running; }
    // The sets of texture units those draws hold: draws issued one after another that sample
    // alike share one.
    std::size_t TextureUnitSets() const;

private:
    // A vertex being clipped: clip-space position, then the pixel stage's attributes.
    static constexpr UINT kMaxFloats = 4 + SoftPixelPipeline::kMaxVaryings * 4;
    struct ClipVertex {
        float v[kMaxFloats];
        // The polygon's edge from this vertex to the next lies on an edge of the triangle drawn,
        // not along a clip plane (wireframe draws only those).
        bool edge = true;
    };

    // The row of the draw's i-th vertex.
    UINT RowOf(const SoftDrawCall& call, UINT i) const;
    void Gather(UINT row, ClipVertex* out) const;
    // Signed distance of a clip-space vertex to a clip plane (inside: not negative): the fixed
    // planes first, then the user planes in use.
    float Distance(const float* v, int plane) const;
    // The enabled user planes of the state, turned into clip space.
    void PrepareUserPlanes(const SoftDeviceState& state);
    // Clips a polygon in place; answers its vertex count (0: nothing left).
    UINT Clip(ClipVertex* polygon, UINT count) const;
    // Clip space to screen space, in place.
    void Project(ClipVertex* v) const;
    void Triangle(UINT r0, UINT r1, UINT r2);
    void Line(UINT r0, UINT r1);
    void Point(UINT r0);
    void ScreenTriangle(const float* a, const float* b, const float* c, DWORD cull);
    void ScreenLine(const float* a, const float* b);
    void ScreenPoint(const float* a, float size);
    // Takes a record for the next draw, its texture units prepared from the state (shared with
    // the draw before when they sample alike).
    SoftPixelPipeline& Issue(const SoftDeviceState& state, const SoftSamplerBank** samplers);
    // Shades what is pending for other targets, then, when nothing is pending, lays the tiles
    // over these targets. Answers the samples that passed the depth test in the draws shaded.
    ULONGLONG Begin(SoftSurface9* target, SoftSurface9* depth);
    // Adds a bin entry for every tile the box (inclusive pixel bounds inside the target)
    // touches, and what its pixels there cost.
    void Bin(int minX, int minY, int maxX, int maxY, UINT entry);
    // Forgets the issued draws' triangles and programs.
    void Clear();
    // Whether draws or clears have been issued since the last batch was handed over.
    bool Issued() const { return issued_ != 0 || !clears_.empty(); }
    // Hands the issued draws and clears to the rendering threads, once those have finished the
    // batch before; wait: returns only once they are shaded. Answers the samples that passed
    // the depth test in the batches finished.
    ULONGLONG Submit(const TileFinish* finish, bool wait);
    // Waits until the batch being shaded is done, and lets go of it; answers its samples.
    ULONGLONG Wait();
    // Shades one tile of the batch being shaded (a rendering thread's job).
    void ShadeTile(unsigned job, unsigned worker);

    // A draw issued and not yet shaded.
    struct IssuedDraw {
        SoftPixelPipeline pixels;
        std::shared_ptr<SoftSamplerBank> samplers;
    };
    // Lets go of one record's pixel state and texture units.
    void Forget(IssuedDraw& draw);

    std::shared_ptr<const SoftProgram> vertexProgram_;
    std::shared_ptr<const SoftProgram> pixelProgram_;
    std::unique_ptr<SoftProgramRunner> vertexRunner_;
    std::shared_ptr<const SoftProgram> vertexRunnerProgram_;

    SoftTileRenderer tiles_;
    int tileSize_ = kDefaultTileSize;
    SoftVertexProcessor vertexProcessor_;
    SoftVertices vertices_;
    std::vector<SoftPixelPipeline::Scratch> scratch_;

    // The issued draws (the first issued_ records; the rest are kept for reuse), the targets they
    // draw to and the tiles they were binned to.
    std::vector<std::unique_ptr<IssuedDraw>> draws_;
    std::size_t issued_ = 0;
    // The texture units of the last issued draw, and banks no draw holds, kept for reuse.
    std::shared_ptr<SoftSamplerBank> lastBank_;
    std::vector<std::shared_ptr<SoftSamplerBank>> spareBanks_;
    SoftSurface9* target_ = nullptr;
    SoftSurface9* depth_ = nullptr;
    int binSize_ = kDefaultTileSize;
    // The draw being set up.
    SoftPixelPipeline* pixels_ = nullptr;
    // Every issued triangle, the draw it belongs to, their planes, and each tile's triangles in
    // the order they were issued.
    std::vector<SoftRasterizer::Triangle> triangles_;
    std::vector<UINT> triangleDraws_;
    std::vector<SoftRasterizer::Plane> planes_;
    std::vector<std::vector<UINT>> bins_;
    // A clear issued among the draws; its bin entries are its index with kClearEntry set.
    struct IssuedClear {
        RECT rect;  // inside the target and the depth surface it clears
        DWORD flags;
        UINT colourBytes;
        BYTE colour[16];
        float depth;
        BYTE stencil;
    };
    static constexpr UINT kClearEntry = 0x80000000u;
    std::vector<IssuedClear> clears_;
    // A batch handed to the rendering threads: its draws (the first issued records; spare ones
    // follow), their targets, triangles and tiles, as they were issued, and the tiles to shade
    // with their costs.
    struct Shading {
        bool running = false;
        std::vector<std::unique_ptr<IssuedDraw>> draws;
        std::size_t issued = 0;
        SoftSurface9* target = nullptr;
        SoftSurface9* depth = nullptr;
        int binSize = kDefaultTileSize;
        int tilesX = 0;
        std::vector<SoftRasterizer::Triangle> triangles;
        std::vector<UINT> triangleDraws;
        std::vector<SoftRasterizer::Plane> planes;
        std::vector<std::vector<UINT>> bins;
        std::vector<IssuedClear> clears;
        std::vector<UINT> jobs;
        std::vector<ULONGLONG> costs;
        const TileFinish* finish = nullptr;
        // Tile (tx, ty)'s pixels of the target.
        RECT TileRect(int tx, int ty) const;
        // Runs the clear's part inside tile (tx, ty).
        void RunClear(const IssuedClear& clear, int tx, int ty) const;
    };
    Shading shading_;
    const SoftTileRenderer::Job shadeTile_ = [this](unsigned job, unsigned worker) {
        ShadeTile(job, worker);
    };
    // Per tile: the pixels of its triangles' bounding boxes inside it (what shading it costs).
    std::vector<ULONGLONG> binCosts_;
    // A flush has one rendering thread for every this many pixels its triangles' bounding boxes
    // cover (the calling thread alone below twice as many).
    static constexpr ULONGLONG kPixelsPerThread = 2048;
    // Issued draws and their triangles' planes are shaded once there are this many.
    static constexpr std::size_t kMaxIssuedDraws = 512;
    static constexpr std::size_t kMaxIssuedPlanes = std::size_t{1} << 20;
    ULONGLONG boxPixels_ = 0;
    int tilesX_ = 0, tilesY_ = 0;
    UINT floats_ = 4;  // per ClipVertex in use
    float viewportX_ = 0, viewportY_ = 0, halfWidth_ = 0, halfHeight_ = 0;
    float minZ_ = 0, maxZ_ = 1;
    float guard_[4] = {};  // x low, x high, y low, y high in normalised device units
    int clipPlanes_ = 7;   // the fixed planes and the user planes in use
    float userPlanes_[6][4] = {};
    bool screenSpace_ = false;
    bool lastPixel_ = true;
    DWORD fillMode_ = D3DFILL_SOLID;
    float pointSize_ = 1.0f, pointMin_ = 1.0f, pointMax_ = 64.0f;
    bool pointSprite_ = false;
    int pointSizeSlot_ = -1;
    std::vector<UINT> flatFloats_;    // attribute floats that take the first vertex's value
    std::vector<UINT> spriteFloats_;  // texture-coordinate floats (u, v pairs) of point sprites
};
