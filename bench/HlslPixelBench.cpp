// Per-pixel program throughput of the effect compiler's programs: a pixel-lighting program
// (a texture fetch and a Phong term per pixel) run over a 1024x768 frame's worth of pixels in
// batches of kLanes, the way the rasteriser runs it; and the same frame run as a context runs it
// by default against the reference form (SSE2 lanes, one instruction at a time) and against the
// instruction loop in its fastest form; and the time to compile one program to native code.
#include <benchmark/benchmark.h>

#include "BenchRun.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DX9/Hlsl/EffectCompiler.h"
#include "Platform/D3DX9/Hlsl/Program.h"
#include "Platform/D3DX9/Hlsl/ProgramContext.h"
#include "Platform/D3DX9/Hlsl/ProgramNative.h"
#include "PairedTiming.h"

namespace {

const char* const kEffect = R"(
float4 g_vecLightColorDiffuse = {1, 0.9, 0.8, 1};
float4 g_vecLightColorSpecular = {1, 1, 1, 1};
float4 g_vecLightSpecularParam = {16, 0, 0, 0};
float4 g_vecLightColorAmbient = {0.2, 0.2, 0.2, 1};
float g_fTransparencyTune = 1;
texture g_texDiffuse;
sampler2D g_DiffuseSampler = sampler_state { Texture = <g_texDiffuse>; MinFilter = Linear; };
struct PSIn
{
	float4 C0 : COLOR0;
	float2 UV0 : TEXCOORD0;
	float3 N : TEXCOORD1;
	float3 L : TEXCOORD2;
	float3 V : TEXCOORD3;
};
struct PSOut
{
	float4 Color : COLOR0;
};
void phong_shading(float3 LightDiffuseColor, float3 LightSpecularColor, float3 Nn, float3 Ln, float3 Vn, out float3 DiffuseContrib, out float3 SpecularContrib)
{
	float3 Hn = normalize(Vn + Ln);
	float4 litV = saturate(lit(dot(Ln,Nn),dot(Hn,Nn),g_vecLightSpecularParam.x));
	DiffuseContrib = litV.y * LightDiffuseColor;
	SpecularContrib = litV.y * litV.z * LightSpecularColor;
}
PSOut PSLighting(PSIn psin)
{
	PSOut psout;
	float3 DiffuseContrib, SpecularContrib;
	phong_shading(g_vecLightColorDiffuse, g_vecLightColorSpecular, normalize(psin.N), normalize(psin.L), normalize(psin.V), DiffuseContrib, SpecularContrib);
	float4 t1 = tex2D(g_DiffuseSampler, psin.UV0);
	float4 t2 = t1 * psin.C0;
	t2.rgb = t2.rgb * saturate(DiffuseContrib + g_vecLightColorAmbient.rgb) + SpecularContrib;
	psout.Color.rgb = t2.rgb;
	psout.Color.a = t2.a * g_fTransparencyTune;
	return psout;
}
technique PixelLighting { pass P0 { PixelShader = compile ps_2_0 PSLighting(); } }
)";

// A 256x256 point-sampled, wrapped RGBA texture: enough work to stand for a real fetch.
class TextureSampler : public Hlsl::ISampler {
public:
    TextureSampler() : texels_(256 * 256 * 4) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                float* t = &texels_[static_cast<std::size_t>((y * 256 + x) * 4)];
                t[0] = static_cast<float>(x) / 255.0f;
                t[1] = static_cast<float>(y) / 255.0f;
                t[2] = static_cast<float>((x ^ y) & 255) / 255.0f;
                t[3] = 1.0f;
            }
    }
    void Sample(const Hlsl::SampleRequest& r) override {
        for (unsigned i = 0; i < Hlsl::kLanes; ++i) {
            int x = static_cast<int>(r.coord[0][i] * 256.0f) & 255;
            int y = static_cast<int>(r.coord[1][i] * 256.0f) & 255;
            const float* t = &texels_[static_cast<std::size_t>((y * 256 + x) * 4)];
            for (int c = 0; c < 4; ++c) r.out[c][i] = t[c];
        }
    }

private:
    std::vector<float> texels_;
};

// The compiled pixel-lighting program with its constants bound and its texture set.
struct LightingProgram {
    Hlsl::CompileOutput out = Hlsl::EffectCompiler::Compile("bench.fx", kEffect, {}, nullptr);
    TextureSampler sampler;

    bool Made() const { return out.effect != nullptr; }
    const Hlsl::Program& Program() const { return *out.effect->programs[0]; }
    void Prepare(Hlsl::ProgramContext& context) {
        context.SetSampler(&sampler);
        context.BindConstants(out.effect->values.data(), out.effect->values.size());
    }
};

constexpr int kWidth = 1024, kHeight = 768;

// Runs the program over one frame of interpolated inputs as a rasteriser would hand them over
// (4x4 blocks of quads); returns a checksum of the outputs.
double Frame(Hlsl::ProgramContext& context) {
    const Hlsl::Program& program = context.GetProgram();
    const auto color = static_cast<std::size_t>(program.FindInput(Hlsl::Usage::Color, 0));
    const auto uv = static_cast<std::size_t>(program.FindInput(Hlsl::Usage::TexCoord, 0));
    const auto n = static_cast<std::size_t>(program.FindInput(Hlsl::Usage::TexCoord, 1));
    const auto l = static_cast<std::size_t>(program.FindInput(Hlsl::Usage::TexCoord, 2));
    const auto v = static_cast<std::size_t>(program.FindInput(Hlsl::Usage::TexCoord, 3));
    const int batches = kWidth * kHeight / static_cast<int>(Hlsl::kLanes);
    double checksum = 0.0;
    for (int b = 0; b < batches; ++b) {
        float bx = static_cast<float>((b * 4) % kWidth),
              by = static_cast<float>(((b * 4) / kWidth) * 4);
        for (unsigned i = 0; i < Hlsl::kLanes; ++i) {
            float x = bx + static_cast<float>((i / 4) * 2 + (i & 1)),
                  y = by + static_cast<float>((i >> 1) & 1);
            float u = x / static_cast<float>(kWidth), w = y / static_cast<float>(kHeight);
            for (unsigned c = 0; c < 4; ++c) context.Input(color, c)[i] = 1.0f;
            context.Input(uv, 0)[i] = u;
            context.Input(uv, 1)[i] = w;
            context.Input(n, 0)[i] = u - 0.5f;
            context.Input(n, 1)[i] = w - 0.5f;
            context.Input(n, 2)[i] = 1.0f;
            context.Input(l, 0)[i] = 0.3f;
            context.Input(l, 1)[i] = 0.4f;
            context.Input(l, 2)[i] = 0.8f;
            context.Input(v, 0)[i] = 0.0f;
            context.Input(v, 1)[i] = 0.0f;
            context.Input(v, 2)[i] = 1.0f;
        }
        context.Run();
        for (unsigned i = 0; i < Hlsl::kLanes; ++i)
            checksum += context.Output(0, 0)[i] + 2.0f * context.Output(0, 3)[i];
    }
    return checksum;
}

void BM_PixelLightingProgram(benchmark::State& state) {
    LightingProgram lighting;
    if (!lighting.Made()) {
        state.SkipWithError(lighting.out.messages.c_str());
        return;
    }
    Hlsl::ProgramContext context(lighting.Program());
    lighting.Prepare(context);
    double checksum = 0.0;
    for (auto _ : state) {
        checksum += Frame(context);
        benchmark::DoNotOptimize(checksum);
    }
    state.counters["checksum"] = checksum / static_cast<double>(state.iterations());
    state.counters["instructions"] = static_cast<double>(lighting.Program().code.size());
    state.counters["Mpixels/s"] = benchmark::Counter(
        static_cast<double>(kWidth * kHeight) * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PixelLightingProgram)->Unit(benchmark::kMillisecond);

// The same frame as a context runs it by default (the widest lane set of this processor, runs of
// multiply-adds) against the reference form as the anchor, alternating in each iteration; both
// must give the same checksum. Threads run one frame each side by side, as the rasteriser's tile
// threads do (wide vector units may slow the clock when every core uses them). Ratio: reference
// time over default time.
void BM_DefaultAgainstReference(benchmark::State& state) {
    LightingProgram lighting;
    if (!lighting.Made()) {
        state.SkipWithError(lighting.out.messages.c_str());
        return;
    }
    Hlsl::ProgramContext fast(lighting.Program()), reference(lighting.Program());
    lighting.Prepare(fast);
    lighting.Prepare(reference);
    reference.UseInstructions(Hlsl::LaneInstructions::Sse2);
    reference.UseRuns(false);
    reference.UseCompiled(false);
    BenchPair::Times times;
    bool same = true;
    for (auto _ : state) {
        double own = 0, anchor = 0;
        times.Run(
            state, [&] { own = Frame(fast); }, [&] { anchor = Frame(reference); });
        same = same && own == anchor;
    }
    times.Report(state, "reference_ms");
    state.counters["same_output"] = same ? 1 : 0;
    state.counters["lane_set"] = static_cast<double>(fast.Instructions());
    state.counters["compiled"] = fast.Compiled() ? 1 : 0;
    for (auto& [name, counter] : state.counters) counter.flags = benchmark::Counter::kAvgThreads;
    if (!same)
        state.SkipWithError("the default form and the reference gave different outputs");
}
BENCHMARK(BM_DefaultAgainstReference)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->ThreadRange(1, 8);

// The native code against the instruction loop's fastest form (the widest lane set, with runs),
// alternating in each iteration. Ratio: loop time over native time.
void BM_CompiledAgainstLoop(benchmark::State& state) {
    LightingProgram lighting;
    if (!lighting.Made()) {
        state.SkipWithError(lighting.out.messages.c_str());
        return;
    }
    Hlsl::ProgramContext native(lighting.Program()), loop(lighting.Program());
    lighting.Prepare(native);
    lighting.Prepare(loop);
    loop.UseCompiled(false);
    // Without the compiler (counter compiled 0) both sides run the loop.
    state.counters["compiled"] = native.Compiled() ? 1 : 0;
    BenchPair::Times times;
    bool same = true;
    for (auto _ : state) {
        double own = 0, anchor = 0;
        times.Run(
            state, [&] { own = Frame(native); }, [&] { anchor = Frame(loop); });
        same = same && own == anchor;
    }
    times.Report(state, "loop_ms");
    state.counters["same_output"] = same ? 1 : 0;
    for (auto& [name, counter] : state.counters) counter.flags = benchmark::Counter::kAvgThreads;
    if (!same)
        state.SkipWithError("the native code and the instruction loop gave different outputs");
}
BENCHMARK(BM_CompiledAgainstLoop)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->ThreadRange(1, 8);

// Compiling the lighting program to native code (a program made afresh each time: a program
// keeps its code once made).
void BM_CompileProgram(benchmark::State& state) {
    // Without the compiler (counter compiled 0) there is nothing to time.
    const bool available = Hlsl::NativeAvailable();
    state.counters["compiled"] = available ? 1 : 0;
    for (auto _ : state) {
        if (!available)
            continue;
        state.PauseTiming();
        auto lighting = std::make_unique<LightingProgram>();
        state.ResumeTiming();
        const bool compiled = Hlsl::ProgramContext(lighting->Program()).Compiled();
        state.PauseTiming();
        lighting.reset();
        state.ResumeTiming();
        if (!compiled) {
            state.SkipWithError("the program did not compile");
            return;
        }
    }
    state.counters["instructions"] = static_cast<double>(LightingProgram().Program().code.size());
}
BENCHMARK(BM_CompileProgram)->Unit(benchmark::kMillisecond);

}  // namespace

ZEL_BENCHMARK_MAIN();
