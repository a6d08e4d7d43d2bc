// The pixel half of a software-device draw: for each batch of covered quads, depth, stencil and
// the occlusion count, attribute interpolation, the fixed-function texture stages (or a bound
// pixel program), specular, fog, alpha test, blending and the colour write mask, into render
// target 0 and the depth-stencil surface, in Direct3D 9's order. Depth and stencil are tested
// before shading when nothing in between can drop a pixel.
//
// Prepare runs on the host thread when a draw is issued and keeps everything the draw's pixels
// need (its states, targets, texture units and its program's constants), so that Shade may run
// later, after other draws were issued, on the device's rendering threads, each with its own
// Scratch, touching only the pixels of the batch it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3D9/SoftProgram.h"
#include "Platform/D3D9/SoftRasterizer.h"

struct SoftDeviceState;
struct SoftVertices;
class SoftSurface9;

class SoftPixelPipeline {
public:
    static constexpr UINT kStages = 8;
    static constexpr UINT kMaxVaryings = 16;

    // An attribute the pixel half reads: which vertex slot feeds it (-1: none, it reads
    // (0, 0, 0, 1)), how many of its components, and where they start among the triangle's
    // attribute planes.
    struct Varying {
        SoftSemantic semantic;
        int slot;
        UINT components;
        UINT offset;
    };

    // What one rendering thread keeps: shading buffers, its pixel-program runners and the samples
    // it counted as passing the depth test.
    struct Scratch {
        alignas(64) float var[kMaxVaryings * 4][kSoftLanes];
        alignas(64) float color[4][kSoftLanes];
        alignas(64) float z[kSoftLanes];
        ULONGLONG samplesPassed = 0;
        // One runner per program, with the draw whose constants it holds (null: none yet).
        struct ProgramRunner {
            std::shared_ptr<const SoftProgram> program;
            std::unique_ptr<SoftProgramRunner> runner;
            const SoftPixelPipeline* draw;
        };
        std::vector<ProgramRunner> runners;
        // The draw being shaded and its runner (null without a program).
        const SoftPixelPipeline* draw = nullptr;
        SoftProgramRunner* runner = nullptr;
        // The runner's colour output by component, taken once per draw (null: none written).
        const float* colour[4] = {};
        // Where that draw's attributes go in the runner's inputs: each component the program
        // reads is interpolated there (attribute: its plane among the triangle's), or filled with
        // value where no vertex slot feeds it.
        struct Feed {
            int attribute;  // -1: filled
            float value;
            float* to;
        };
        std::vector<Feed> feeds;
        // The simple textured stage's request, built once: only its coordinates and outputs
        // change between batches.
        SoftSampleRequest simpleRequest;
    };

    SoftPixelPipeline() = default;
    SoftPixelPipeline(const SoftPixelPipeline&) = delete;
    SoftPixelPipeline& operator=(const SoftPixelPipeline&) = delete;

    // Takes the draw's state. vertices tells what the vertex stage produced; program is the bound
    // pixel program (null: the fixed-function stages); units samples the bound textures.
    // fixedVertex: the vertices came from the fixed function (its texture coordinates are per
    // stage). False when nothing can be drawn (no render target).
    bool Prepare(const SoftDeviceState& state, const SoftVertices& vertices,
                 std::shared_ptr<const SoftProgram> program, const SoftTextureUnits* units,
                 bool fixedVertex);

    const std::vector<Varying>& Varyings() const { return varyings_; }
    UINT AttributeFloats() const { return attributeFloats_; }
    // The inclusive pixel rectangle draws may touch (viewport, targets and scissor).
    const RECT& Bounds() const { return bounds_; }
    float DepthBias() const { return depthBias_; }
    float SlopeBias() const { return slopeBias_; }
    DWORD Cull() const { return cull_; }
    bool FlatShading() const { return flat_; }

    // Whether draws prepared from now on take the paths specialised for common states (on unless
    // switched off). Each gives the bits of the general path; off, every draw takes the general
    // one, which is how the two are compared.
    static void SetSpecialisedPaths(bool on);

    // Drops what Prepare kept of the program once the draw is shaded.
    void Release();
    // Readies a thread's scratch for a run of draws (host thread): zeroes its count and forgets
    // which draws its runners were loaded for. Each draw of the run is a distinct object.
    static void BeginRun(Scratch& scratch);
    // Makes sure the scratch has a runner for this draw's program (host thread, after BeginRun).
    void AddRunner(Scratch& scratch) const;
    // Makes this draw the one the scratch shades (its thread, before Shade): loads the draw's
    // constants into its program's runner unless they are there already.
    void Use(Scratch& scratch) const;
    void Shade(const SoftRasterizer::Triangle& triangle, const SoftRasterizer::Plane* planes,
               const SoftRasterizer::QuadBatch& batch, Scratch& scratch) const;
    // For the draws whose state allows it, rasterises the triangle inside the inclusive
    // rectangle [x0, x1] × [y0, y1] and shades its pixels (after Use) in one pass that keeps each
    // batch in registers from depth to the written colour, with the bits Shade gives; false
    // (nothing done) for the others.
    bool ShadeInOnePass(const SoftRasterizer::Triangle& triangle,
                        const SoftRasterizer::Plane* planes, int x0, int y0, int x1, int y1,
                        Scratch& scratch) const;

    // What the one-pass shading of a Gouraud-coloured draw reads: the targets, the depth range
    // and the first of the colour's planes among a triangle's attributes.
    struct GouraudDraw {
        BYTE* target;
        std::size_t targetPitch;
        float* depth;
        std::size_t depthWidth;
        float depthMin, depthMax;
        bool depthWrite;
        UINT colourPlane;
    };
    using GouraudRun = void (*)(const GouraudDraw& draw, const SoftRasterizer::Triangle& triangle,
                                const SoftRasterizer::Plane* planes, int x0, int y0, int x1, int y1,
                                ULONGLONG* samplesPassed);

private:
    // Runners a scratch keeps across runs, at most (one per program a run draws with).
    static constexpr std::size_t kKeptRunners = 32;

    Scratch::ProgramRunner* FindRunner(Scratch& scratch) const;
    unsigned DepthStencil(unsigned mask, const int* x, const int* y, const float* z, bool ccw,
                          Scratch& scratch) const;
    // Depth test and write without stencil; test(incoming, stored) passes a sample.
    template <class Test>
    unsigned DepthOnly(unsigned mask, const int* x, const int* y, const float* z, Test test) const;
    // The same a quad at a time; test(incoming, stored) compares four lanes.
    template <class Test>
    unsigned DepthQuads(unsigned mask, const int* x, const int* y, const float* z, Test test) const;
    void ShadeFixed(Scratch& s) const;
    // One stage of the two kinds most draws use, without the general stages' passes.
    enum class SimpleStage { None, Diffuse, ModulateTexture };
    SimpleStage SimpleStageOf() const;
    void ShadeSimple(Scratch& s) const;
    unsigned ShadeProgram(Scratch& s) const;
    void Merge(unsigned mask, const int* x, const int* y, Scratch& s) const;
    // Merge for a 32-bit target written whole, a quad at a time in registers: the colour alone,
    // or source alpha over the destination; X8: the target has no alpha.
    template <bool Over, bool X8>
    void MergeWords(unsigned mask, const int* x, const int* y, const Scratch& s) const;
    BYTE* PixelAt(int x, int y) const {
        return target_ + static_cast<std::size_t>(y) * targetPitch_ +
               static_cast<std::size_t>(x) * targetBpp_;
    }

    struct Stage {
        DWORD colorOp, colorArg[3];
        DWORD alphaOp, alphaArg[3];
        DWORD result;
        float constant[4];
        bool textured;
        int coordVarying;  // -1: no coordinates
        UINT coordCount;
        int projectDivide;  // component to divide by, or -1
        bool cube;
    };

    std::vector<Varying> varyings_;
    UINT attributeFloats_ = 0;
    RECT bounds_{};
    DWORD cull_ = D3DCULL_NONE;
    bool flat_ = false;
    float depthBias_ = 0.0f;
    float slopeBias_ = 0.0f;

    // Targets.
    BYTE* target_ = nullptr;
    UINT targetPitch_ = 0;
    D3DFORMAT targetFormat_ = D3DFMT_UNKNOWN;
    UINT targetBpp_ = 0;
    float* depth_ = nullptr;
    BYTE* stencil_ = nullptr;
    UINT depthWidth_ = 0;

    // Depth, stencil, alpha test.
    bool depthTest_ = false;
    bool depthWrite_ = false;
    DWORD depthFunc_ = D3DCMP_LESSEQUAL;
    float depthMin_ = 0.0f, depthMax_ = 1.0f;
    bool stencilTest_ = false;
    bool twoSided_ = false;
    DWORD stencilFunc_[2] = {}, stencilFail_[2] = {}, stencilDepthFail_[2] = {},
          stencilPass_[2] = {};
    DWORD stencilRef_ = 0, stencilMask_ = 0xFF, stencilWriteMask_ = 0xFF;
    bool alphaTest_ = false;
    DWORD alphaFunc_ = D3DCMP_ALWAYS;
    DWORD alphaRef_ = 0;
    bool earlyDepth_ = true;

    // Shading.
    std::shared_ptr<const SoftProgram> program_;
    std::shared_ptr<const SoftProgramConstants> constants_;
    const SoftTextureUnits* units_ = nullptr;
    std::vector<int> programInputs_;  // varying per program input
    int colorOutput_ = -1, depthOutput_ = -1;
    Stage stages_[kStages]{};
    UINT stageCount_ = 0;
    int diffuseVarying_ = -1, specularVarying_ = -1, fogVarying_ = -1;
    float tfactor_[4] = {};
    bool specularAdd_ = false;
    bool usesTemp_ = false;  // a stage reads D3DTA_TEMP (which starts at 0)
    SimpleStage simpleStage_ = SimpleStage::None;

    // Fog.
    bool fog_ = false;
    DWORD fogTable_ = D3DFOG_NONE;
    bool fogFromW_ = false;
    float fogColor_[3] = {};
    float fogStart_ = 0.0f, fogEnd_ = 1.0f, fogDensity_ = 1.0f;

    // Blending and writes.
    bool blend_ = false;
    DWORD srcBlend_ = D3DBLEND_ONE, destBlend_ = D3DBLEND_ZERO, blendOp_ = D3DBLENDOP_ADD;
    DWORD srcBlendAlpha_ = D3DBLEND_ONE, destBlendAlpha_ = D3DBLEND_ZERO,
          blendOpAlpha_ = D3DBLENDOP_ADD;
    float blendFactor_[4] = {};
    DWORD writeMask_ = 0xF;
    // Source alpha over the destination, colour and alpha alike, into a 32-bit RGB target.
    bool overBlend_ = false;

    // The specialised paths this draw takes (all off when they are switched off).
    bool quadDepth_ = false;  // depth without stencil, a quad at a time
    enum class WordMerge { None, Opaque, Over };
    WordMerge wordMerge_ = WordMerge::None;
    bool unfedVaryings_ = false;  // a varying no vertex slot feeds
    // The first attribute of the diffuse colour a simple stage starts from, interpolated
    // straight into the pixel's colour, saturated (-1: none).
    int diffuseIsColour_ = -1;
    // The shaded colour is saturated before fog, blending and the write (the simple stages').
    bool colourSaturated_ = false;
    // The one-pass shading this draw takes (null: none).
    GouraudDraw gouraud_{};
    GouraudRun gouraudRun_ = nullptr;
};
