// Every form a context runs a program in (each lane instruction set of the processor, with and
// without runs of multiply-adds) gives every program of the effect corpus (the generated material
// effect, the shadow casters and receiver, the engine's default effect) the same bits as the
// reference form (SSE2 lanes, one instruction at a time): the same parameters, inputs and texture
// answers, compared output by output and lane by lane, with the discarded lanes. A NaN result
// matches any NaN (payloads are not compared).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Device/d3d9/DefaultEffectText.h"
#include "HlslTestEffects.h"
#include "Platform/D3DX9/Hlsl/EffectCompiler.h"
#include "Platform/D3DX9/Hlsl/Program.h"
#include "Platform/D3DX9/Hlsl/ProgramContext.h"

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
    // Mostly in [-range, range]; now and then one of the values programs meet at their edges.
    float Value(float range) {
        static const float kEdges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, 3e20f, -7.25f};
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

std::vector<Corpus> EffectCorpus() {
    return {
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
                                      LaneInstructions set, bool runs) {
    ProgramContext context(program);
    context.UseInstructions(set);
    context.UseRuns(runs);
    EXPECT_EQ(context.Instructions(), set);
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
            const std::vector<Instruction>& code = program->code;
            for (std::size_t i = 1; i < code.size(); ++i)
                runs += code[i].op == Op::Mad && code[i].c == code[i - 1].dst &&
                        (code[i - 1].op == Op::Mul || code[i - 1].op == Op::Mad);
            ++programs;
        }
    }
    EXPECT_EQ(programs, 8 + 2 + 2 + 2 + 4);
    EXPECT_GT(runs, 100);  // the corpus is made mostly of such chains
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
