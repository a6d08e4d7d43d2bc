// Every form a context runs a program in (each lane instruction set of the processor, with and
// without runs of multiply-adds, and the program compiled to native code) gives every program of
// the effect corpus (the generated material effect, the shadow casters and receiver, the engine's
// default effect) the same bits as the reference form (SSE2 lanes, one instruction at a time): the
// same parameters, inputs and texture answers, compared output by output and lane by lane, with the
// discarded lanes. A NaN result matches any NaN (payloads are not compared).
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Device/d3d9/DefaultEffectText.h"
#include "HlslTestEffects.h"
#include "Platform/D3DX9/Hlsl/EffectCompiler.h"
#include "Platform/D3DX9/Hlsl/Program.h"
#include "Platform/D3DX9/Hlsl/ProgramContext.h"
#include "Platform/D3DX9/Hlsl/ProgramNative.h"

namespace {

using namespace Hlsl;

// A small deterministic generator (the same sequence on every machine).
class Numbers {
public:
    explicit Numbers(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Mostly in [-range, range]; now and then one of the values programs meet at their edges
    // (infinities, NaNs and denormals among them).
    float Value(float range) {
        static const float kEdges[] = {0.0f,  -0.0f,  1.0f,   -1.0f,     0.5f,     1e-30f,
                                       3e20f, -7.25f, 1e-40f, -1.5e-42f, INFINITY, -INFINITY,
                                       NAN,   -NAN,   2.0f,   0.25f};
        std::uint32_t n = Next();
        if (n % 16 == 0)
            return kEdges[(n >> 4) % std::size(kEdges)];
        return (static_cast<float>(n >> 8) / 16777216.0f * 2.0f - 1.0f) * range;
    }

private:
    std::uint32_t state_;
};

// Texture answers made from the coordinates, their derivatives and the level value, so that
// every fetch input reaches the outputs.
class CoordinateSampler final : public ISampler {
public:
    void Sample(const SampleRequest& r) override {
        for (unsigned i = 0; i < kLanes; ++i) {
            float s = 0.0f;
            for (unsigned k = 0; k < r.coordinates; ++k) {
                s += r.coord[k][i] * static_cast<float>(k + 1);
                if (r.ddx[k] != nullptr)
                    s += 0.25f * r.ddx[k][i] - 0.125f * r.ddy[k][i];
            }
            if (r.lodValue != nullptr)
                s += r.lodValue[i];
            r.out[0][i] = s;
            r.out[1][i] = s - std::floor(s);
            r.out[2][i] = 0.5f * s + static_cast<float>(r.stage);
            r.out[3][i] = 1.0f - 0.25f * s;
        }
    }
};

struct Corpus {
    std::string name;
    std::string text;
};

// Every instruction the code generator makes, each texture fetch form, a discard, derivatives and
// arrays read with computed indices (parameters and locals), in one vertex and one pixel program.
std::string EveryOpEffect() {
    return R"(
float4 g_Table[6];
float4x4 g_World;
texture g_tex2D;
texture g_texCube;
texture g_tex3D;
sampler2D g_Flat = sampler_state { Texture = <g_tex2D>; };
samplerCUBE g_Cube = sampler_state { Texture = <g_texCube>; };
sampler3D g_Volume = sampler_state { Texture = <g_tex3D>; };

struct VsOut { float4 pos : POSITION; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; };

VsOut VS(float4 p : POSITION, float4 n : NORMAL, float4 w : BLENDWEIGHT) {
    VsOut o;
    o.pos = mul(p, g_World);
    float4 fetched = tex2Dlod(g_Flat, float4(n.xy, 0, w.x));
    o.t0 = fetched + g_Table[(int)w.y] * n;
    o.t1 = float4(sin(n.x), cos(n.y), tan(n.z), exp(n.w * 0.25));
    return o;
}

float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR0 {
    float4 r = abs(a) + min(a, b) - max(a, b) * saturate(b);
    r += floor(a) * ceil(b) + frac(a) - trunc(b) + round(a * 3);
    r += rcp(b) + rsqrt(abs(a)) + sqrt(abs(b));
    r += float4(exp(a.x), exp2(a.y), log(abs(a.z)), log2(abs(a.w)));
    r += float4(pow(abs(a.x), b.y), sin(a.y), cos(a.z), tan(a.w));
    r += float4(asin(a.x * 0.25), acos(a.y * 0.25), atan(a.z), atan2(a.w, b.x));
    r += fmod(a, b) + sign(a - b) + (a < b) + (a <= b) + (a == b) + (a != b);
    r += float4(a.x && b.x, a.y || b.y, !a.z, a.w > 0 ? b.w : b.z);
    r += ddx(a) * 3 + ddy(b) * 5 + fwidth(a.xxyy);
    float local[4] = { a.x, b.y, a.z * b.z, 0.5 };
    r.x += local[(int)abs(b.w)];
    r += g_Table[(int)(a.x * 2)];
    r += tex2D(g_Flat, a.xy) + tex2Dbias(g_Flat, float4(b.xy, 0, a.w));
    r += tex2Dproj(g_Flat, float4(a.xy, 0, b.z)) + texCUBE(g_Cube, a.xyz);
    r += texCUBElod(g_Cube, float4(b.xyz, a.w)) + tex3D(g_Volume, b.xyz);
    clip(r.w + 2.0);
    if (a.y > b.y * 2)
        discard;
    return r;
}

technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";
}

std::vector<Corpus> EffectCorpus() {
    return {
        {"EveryOp", EveryOpEffect()},
        {"Generated", HlslTest::GeneratedEffect()},
        {"StaticShadowCast", HlslTest::StaticShadowCastEffect()},
        {"SkeletalShadowCast", HlslTest::SkeletalShadowCastEffect()},
        {"ProjectiveShadowReceiver", HlslTest::ProjectiveShadowReceiverEffect()},
        {"Default", Zel::DefaultEffectText()},
    };
}

// The outputs and discarded lanes of one program run over a few batches in one form.
std::vector<std::uint32_t> RunBatches(const Program& program,
                                      const std::vector<std::uint32_t>& values,
                                      LaneInstructions set, bool runs, bool compiled = false) {
    ProgramContext context(program);
    context.UseInstructions(set);
    context.UseRuns(runs);
    context.UseCompiled(compiled);
    EXPECT_EQ(context.Instructions(), set);
    EXPECT_EQ(context.Compiled(), compiled && NativeAvailable());
    CoordinateSampler sampler;
    context.SetSampler(&sampler);
    context.BindConstants(values.data(), values.size());
    Numbers numbers(7);
    std::vector<std::uint32_t> results;
    for (int batch = 0; batch < 8; ++batch) {
        for (std::size_t in = 0; in < program.inputs.size(); ++in)
            for (unsigned c = 0; c < 4; ++c) {
                float* lanes = context.Input(in, c);
                for (unsigned i = 0; i < kLanes; ++i)
                    lanes[i] = numbers.Value(
                        program.inputs[in].usage == Usage::BlendIndices ? 80.0f : 4.0f);
            }
        context.Run();
        for (std::size_t out = 0; out < program.outputs.size(); ++out)
            for (unsigned c = 0; c < 4; ++c) {
                const float* lanes = context.Output(out, c);
                for (unsigned i = 0; i < kLanes; ++i)
                    results.push_back(std::isnan(lanes[i])
                                          ? 0x7fc00000u
                                          : std::bit_cast<std::uint32_t>(lanes[i]));
            }
        results.push_back(context.DiscardedLanes());
    }
    return results;
}

TEST(HlslLanesTest, EveryFormRunsTheEffectCorpusToTheBitsOfTheReference) {
    const LaneInstructions widest = ProgramContext::Widest();
    int programs = 0, runs = 0;
    for (const Corpus& effect : EffectCorpus()) {
        CompileOutput out = HlslTest::CompileText(effect.text);
        ASSERT_NE(out.effect, nullptr) << effect.name << "\n" << out.messages;
        // Parameters as numbers that light, bend and index: every word of the value store.
        std::vector<std::uint32_t> values = out.effect->values;
        Numbers numbers(3);
        for (std::uint32_t& word : values) word = std::bit_cast<std::uint32_t>(numbers.Value(2.0f));
        for (const auto& program : out.effect->programs) {
            SCOPED_TRACE(effect.name + " " + program->entry);
            const std::vector<std::uint32_t> reference =
                RunBatches(*program, values, LaneInstructions::Sse2, false);
            for (int set = 0; set <= static_cast<int>(widest); ++set)
                for (bool withRuns : {false, true}) {
                    const std::vector<std::uint32_t> form =
                        RunBatches(*program, values, static_cast<LaneInstructions>(set), withRuns);
                    ASSERT_EQ(form.size(), reference.size());
                    std::size_t differing = 0;
                    for (std::size_t i = 0; i < form.size(); ++i)
                        differing += form[i] != reference[i];
                    EXPECT_EQ(differing, 0u)
                        << "lane set " << set << (withRuns ? " with runs" : "");
                }
            const std::vector<std::uint32_t> native =
                RunBatches(*program, values, widest, true, true);
            ASSERT_EQ(native.size(), reference.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < native.size(); ++i) differing += native[i] != reference[i];
            EXPECT_EQ(differing, 0u) << "native code";
            const std::vector<Instruction>& code = program->code;
            for (std::size_t i = 1; i < code.size(); ++i)
                runs += code[i].op == Op::Mad && code[i].c == code[i - 1].dst &&
                        (code[i - 1].op == Op::Mul || code[i - 1].op == Op::Mad);
            ++programs;
        }
    }
    EXPECT_EQ(programs, 2 + 8 + 2 + 2 + 2 + 4);
    EXPECT_GT(runs, 100);  // the corpus is made mostly of such chains
}

// A process that turns the compiler off (ZEL_NO_JIT) runs every program in the instruction loop,
// to the same bits.
TEST(HlslLanesTest, WithoutTheCompilerContextsRunTheLoopToTheSameBits) {
    CompileOutput out = HlslTest::CompileText(EveryOpEffect());
    ASSERT_NE(out.effect, nullptr) << out.messages;
    std::vector<std::uint32_t> values = out.effect->values;
    Numbers numbers(5);
    for (std::uint32_t& word : values) word = std::bit_cast<std::uint32_t>(numbers.Value(2.0f));
    const char* before = std::getenv("ZEL_NO_JIT");
    const std::string kept = before != nullptr ? before : "";
    setenv("ZEL_NO_JIT", "1", 1);
    EXPECT_FALSE(NativeAvailable());
    for (const auto& program : out.effect->programs) {
        ProgramContext context(*program);
        EXPECT_FALSE(context.Compiled());
        EXPECT_EQ(RunBatches(*program, values, ProgramContext::Widest(), true, true),
                  RunBatches(*program, values, LaneInstructions::Sse2, false));
    }
    if (before != nullptr)
        setenv("ZEL_NO_JIT", kept.c_str(), 1);
    else
        unsetenv("ZEL_NO_JIT");
}

// The device's threads each make a context of the same programs and run them at once: the first
// to need a program's code compiles it, the others take the same code, and every thread gets the
// reference's bits.
TEST(HlslLanesTest, ThreadsRunningOneProgramShareItsCompilation) {
    CompileOutput out = HlslTest::CompileText(EveryOpEffect());
    ASSERT_NE(out.effect, nullptr) << out.messages;
    const std::vector<std::uint32_t>& values = out.effect->values;
    std::vector<std::vector<std::uint32_t>> reference;
    for (const auto& program : out.effect->programs)
        reference.push_back(RunBatches(*program, values, LaneInstructions::Sse2, false));
    constexpr int kThreads = 6;
    std::atomic<int> ready{0};
    std::vector<std::vector<std::vector<std::uint32_t>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (const auto& program : out.effect->programs)
                got[t].push_back(
                    RunBatches(*program, values, ProgramContext::Widest(), true, true));
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], reference) << "thread " << t;

    // As the device runs them: each thread's context compiles, or goes on with the loop while
    // another thread compiles, once it has run the program often enough.
    CompileOutput fresh = HlslTest::CompileText(EveryOpEffect());
    ASSERT_NE(fresh.effect, nullptr) << fresh.messages;
    const Program& program = *fresh.effect->programs.back();
    std::vector<std::uint32_t> discarded(kThreads);
    threads.clear();
    ready = 0;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ProgramContext context(program);
            context.BindConstants(values.data(), values.size());
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (unsigned run = 0; run < 2 * ProgramContext::kRunsBeforeCompiling; ++run) {
                context.Run();
                discarded[t] |= context.DiscardedLanes();
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(discarded[t], discarded[0]) << "thread " << t;
}

// A context made with the defaults, as the device's runners are, runs the instruction loop until
// it has run the program often enough to pay for compiling it, then the native code.
TEST(HlslLanesTest, AContextCompilesTheProgramOnceItHasRunItOften) {
    CompileOutput out = HlslTest::CompileText(HlslTest::StaticShadowCastEffect());
    ASSERT_NE(out.effect, nullptr) << out.messages;
    ProgramContext context(*out.effect->programs[0]);
    for (unsigned run = 1; run < ProgramContext::kRunsBeforeCompiling; ++run) {
        context.Run();
        EXPECT_FALSE(context.RanNative()) << "run " << run;
    }
    context.Run();
    EXPECT_EQ(context.RanNative(), NativeAvailable());
    // A second context of the program shares the code made for the first.
    ProgramContext second(*out.effect->programs[0]);
    EXPECT_EQ(second.Compiled(), NativeAvailable());
    context.UseCompiled(false);
    context.Run();
    EXPECT_FALSE(context.RanNative());
}

// A context starts in its fastest form; a wider set than the processor has is not taken.
TEST(HlslLanesTest, AContextStartsWithTheWidestSetAndRuns) {
    CompileOutput out = HlslTest::CompileText(HlslTest::StaticShadowCastEffect());
    ASSERT_NE(out.effect, nullptr) << out.messages;
    ProgramContext context(*out.effect->programs[0]);
    EXPECT_EQ(context.Instructions(), ProgramContext::Widest());
    EXPECT_TRUE(context.Runs());
    context.UseInstructions(LaneInstructions::Sse2);
    EXPECT_EQ(context.Instructions(), LaneInstructions::Sse2);
    context.UseInstructions(LaneInstructions::Avx2);
    EXPECT_EQ(context.Instructions(), ProgramContext::Widest());
}

}  // namespace
