/*
 * Checks every SIMD variant of the processor's audio routines on the same inputs: frame-repeating
 * upsampling of int16 and float sources to 44.1 kHz, the ramped-volume mixers for two and six
 * speakers, and the saturating float-to-int16 conversion. The mix tests go through RunMix, which
 * copies the buffers into aligned blocks at chosen float offsets. A result can then be checked
 * against values worked out here and against the same mix at other alignments. Guard values placed
 * just past each expected output show how many elements a routine wrote.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Math/ZelSIMDProcessor.h"
#include "SimdTestSupport.h"

namespace {

using Zel::ZelSIMDProcessor;
using ZelTest::AllSimdVariants;
using ZelTest::Bits;

// Frames in every mix buffer; the expected ramps below divide the volume change by 4096, the same
// number, so each mix call is taken to cover exactly this many frames.
constexpr int kFrames = 4096;
constexpr float kAudioNaN = std::numeric_limits<float>::quiet_NaN();

// 44100 / 11025 = 4, so at 11025 Hz each frame is written four times, and at 22050 Hz twice; the
// -9 fill left just past the expected run shows that nothing more was written.
TEST(SimdAudio, UpsamplingRepeatsFrames) {
    for (const auto& v : AllSimdVariants()) {
        const ZelSIMDProcessor& p = *v.processor;
        std::vector<float> out(20, -9.0f);
        const int16_t mono[] = {1, -2};
        // Two mono samples at 11025 Hz give 2 × 4 = 8 outputs, so out[8] must still hold -9.
        p.UpsampleInt16To44k(out.data(), mono, 2, 11025, 1);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 9),
                  (std::vector<float>{1, 1, 1, 1, -2, -2, -2, -2, -9}))
            << v.name;

        std::fill(out.begin(), out.end(), -9.0f);
        const int16_t stereo[] = {1, 2, 3, 4};
        // Four stereo samples are two frames; at 22050 Hz each frame's left/right pair is written
        // twice, still interleaved.
        p.UpsampleInt16To44k(out.data(), stereo, 4, 22050, 2);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 9),
                  (std::vector<float>{1, 2, 1, 2, 3, 4, 3, 4, -9}))
            << v.name;

        std::fill(out.begin(), out.end(), -9.0f);
        p.UpsampleInt16To44k(out.data(), stereo, 4, 11025, 2);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 17),
                  (std::vector<float>{1, 2, 1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4, 3, 4, -9}))
            << v.name;

        std::fill(out.begin(), out.end(), -9.0f);
        // A rate of 8000 Hz writes nothing at all, so out[0] keeps its fill.
        p.UpsampleInt16To44k(out.data(), stereo, 4, 8000, 1);
        EXPECT_EQ(out[0], -9.0f) << v.name;
        // At 44100 Hz the three samples are copied one for one with no repeating, so out[3] keeps
        // its fill.
        p.UpsampleInt16To44k(out.data(), stereo, 3, 44100, 2);  // whatever numChannels says
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4),
                  (std::vector<float>{1, 2, 3, -9}))
            << v.name;

        std::fill(out.begin(), out.end(), -9.0f);
        const float left[] = {1.0f, -0.5f};
        const float right[] = {0.25f, -1.0f};
        const float* channels[] = {left, right};
        // The float path interleaves the separate channel arrays and scales by 32768: 1.0 gives
        // 32768, 0.25 gives 8192 and -1.0 gives -32768.
        p.UpsampleFloatTo44k(out.data(), channels, 4, 44100, 2);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 5),
                  (std::vector<float>{32768, 8192, -16384, -32768, -9}))
            << v.name;
        // With one channel only the left array is read, and at 22050 Hz each of its two samples
        // comes out twice; the buffer is not refilled, but the previous call wrote only four
        // slots.
        p.UpsampleFloatTo44k(out.data(), channels, 2, 22050, 1);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 5),
                  (std::vector<float>{32768, 32768, -16384, -16384, -9}))
            << v.name;
    }
}

using MixFn = void (ZelSIMDProcessor::*)(float*, const float*, int, const float*,
                                         const float*) const;

// One mixer under test: how many speaker slots it writes per frame and how many interleaved input
// channels each input frame holds.
struct MixCase {
    const char* name;
    MixFn fn;
    int speakers;
    int channels;
    int source[6];  // which input value of its frame each speaker takes
};

// Six-speaker stereo sends the left input to speakers 0, 2, 3 and 4 and the right input to
// speakers 1 and 5.
const MixCase kMixCases[] = {
    {"MixTwoSpeakerMono", &ZelSIMDProcessor::MixTwoSpeakerMono, 2, 1, {0, 0}},
    {"MixTwoSpeakerStereo", &ZelSIMDProcessor::MixTwoSpeakerStereo, 2, 2, {0, 1}},
    {"MixSixSpeakerMono", &ZelSIMDProcessor::MixSixSpeakerMono, 6, 1, {0, 0, 0, 0, 0, 0}},
    {"MixSixSpeakerStereo", &ZelSIMDProcessor::MixSixSpeakerStereo, 6, 2, {0, 1, 0, 0, 0, 1}},
};

// Interleaved integer samples in [-1000, 1000], all exact in float; for i = 1, 7919 % 2001 = 1916,
// giving 916.
std::vector<float> Samples(int channels) {
    std::vector<float> s(static_cast<size_t>(kFrames * channels));
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(int(i * 7919 % 2001) - 1000);
    return s;
}

// Runs one mix with the buffers placed at float offsets; answers the mix block.
std::vector<float> RunMix(const ZelSIMDProcessor& p, const MixCase& c,
                          const std::vector<float>& samples, const std::vector<float>& mixStart,
                          const float* last, const float* current, int mixOffset,
                          int sampleOffset) {
    // Eight spare floats on each block leave room for the offsets of up to three floats used by
    // the alignment test.
    ZelTest::AlignedBlock<float> mix(mixStart.size() + 8), in(samples.size() + 8);
    std::memcpy(mix.data() + mixOffset, mixStart.data(), mixStart.size() * sizeof(float));
    std::memcpy(in.data() + sampleOffset, samples.data(), samples.size() * sizeof(float));
    (p.*c.fn)(mix.data() + mixOffset, in.data() + sampleOffset, 0, last, current);
    // Only the mixStart.size() floats from the offset are returned, so runs at different offsets
    // yield directly comparable vectors.
    return std::vector<float>(mix.data() + mixOffset, mix.data() + mixOffset + mixStart.size());
}

TEST(SimdAudio, ConstantVolumeAndTheZeroToOneRampAreExact) {
    const float half[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float zero[6] = {};
    const float one[6] = {1, 1, 1, 1, 1, 1};
    for (const MixCase& c : kMixCases) {
        const std::vector<float> samples = Samples(c.channels);
        // Every slot starts at 3.0, so the results show that the mixer adds into the existing
        // block rather than overwriting it.
        const std::vector<float> start(static_cast<size_t>(kFrames * c.speakers), 3.0f);
        for (const auto& v : AllSimdVariants()) {
            // The same volume at both ends must give exactly 3 + in × 0.5 in every slot.
            const auto constant = RunMix(*v.processor, c, samples, start, half, half, 0, 0);
            // A ramp from 0 to 1 steps by 1/4096 per frame, a power of two, so f × step is exact,
            // and an integer up to 1000 times it is exact too; frame 4095 gets 4095/4096 and never
            // the full 1.
            const auto ramp = RunMix(*v.processor, c, samples, start, zero, one, 0, 0);
            for (int f = 0; f < kFrames; ++f) {
                for (int s = 0; s < c.speakers; ++s) {
                    const float in = samples[f * c.channels + c.source[s]];
                    const size_t at = static_cast<size_t>(f * c.speakers + s);
                    ASSERT_EQ(constant[at], 3.0f + in * 0.5f) << c.name << " " << v.name;
                    ASSERT_EQ(ramp[at], 3.0f + in * (f / 4096.0f)) << c.name << " " << v.name;
                }
            }
        }
    }
}

TEST(SimdAudio, RampsStayCloseToTheExactRampWhateverTheAlignment) {
    const float last[6] = {0.9f, -0.3f, 0.1f, 1.7f, 0.0f, -1.1f};
    const float current[6] = {0.2f, 0.6f, 1.3f, -0.4f, 0.7f, 0.05f};
    for (const MixCase& c : kMixCases) {
        const std::vector<float> samples = Samples(c.channels);
        std::vector<float> start(static_cast<size_t>(kFrames * c.speakers));
        // Start values cycle through multiples of 0.37, so the additions themselves have to round.
        for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<float>(i % 13) * 0.37f;
        for (const auto& v : AllSimdVariants()) {
            const auto aligned = RunMix(*v.processor, c, samples, start, last, current, 0, 0);
            for (int f = 0; f < kFrames; ++f) {
                for (int s = 0; s < c.speakers; ++s) {
                    // Exact reference in double: the volume starts at last[s] and advances by
                    // (current - last) / 4096 each frame.
                    const double step = (double(current[s]) - last[s]) / 4096.0;
                    const double volume = last[s] + f * step;
                    const double in = samples[f * c.channels + c.source[s]];
                    const size_t at = static_cast<size_t>(f * c.speakers + s);
                    const double exact = start[at] + in * volume;
                    // The volume gathers one rounding per frame it advances.
                    const double tolerance =
                        4096 * 6e-8 * std::fabs(in) * 2.0 + 1e-6 * std::fabs(exact);
                    // For in = 1000 the volume term allows 4096 × 6e-8 × 1000 × 2 ≈ 0.49, plus
                    // 1e-6 of the result's size.
                    ASSERT_NEAR(aligned[at], exact, tolerance)
                        << c.name << " " << v.name << " frame " << f;
                }
            }
            // Moving either buffer by one to three floats must reproduce the aligned result bit
            // for bit, so a misaligned start may not change any rounding.
            for (int mixOffset = 0; mixOffset < 4; ++mixOffset)
                for (int sampleOffset = 0; sampleOffset < 4; ++sampleOffset)
                    ASSERT_EQ(RunMix(*v.processor, c, samples, start, last, current, mixOffset,
                                     sampleOffset),
                              aligned)
                        << c.name << " " << v.name << " offsets " << mixOffset << sampleOffset;
        }
    }
}

// True for variant names that begin with "SSE"; those are expected to round half to even, all
// others to truncate toward zero.
bool Rounds(const char* name) {
    return std::string(name).rfind("SSE", 0) == 0;
}

TEST(SimdAudio, FloatToInt16TruncatesOrRoundsToEvenAndSaturates) {
    struct Row {
        float in;
        int16_t truncated;
        int16_t rounded;
    };
    // 2.5 → 2 and 3.5 → 4 show ties to even; NaN gives 0, and out-of-range values, infinity
    // included, saturate to 32767 or -32768.
    const Row rows[] = {
        {40000.0f, 32767, 32767},
        {-40000.0f, -32768, -32768},
        {1.7f, 1, 2},
        {-1.7f, -1, -2},
        {-32768.0f, -32768, -32768},
        {32767.0f, 32767, 32767},
        {2.5f, 2, 2},
        {3.5f, 3, 4},
        {-2.5f, -2, -2},
        {32766.6f, 32766, 32767},
        {-32767.6f, -32767, -32768},
        {-0.4f, 0, 0},
        {1e20f, 32767, 32767},
        {-1e20f, -32768, -32768},
        {kAudioNaN, 0, 0},
        {0.5f, 0, 0},
        {1.5f, 1, 2},
        {-3e9f, -32768, -32768},
        {std::numeric_limits<float>::infinity(), 32767, 32767},
    };
    constexpr int kCount = sizeof(rows) / sizeof(rows[0]);
    for (const auto& v : AllSimdVariants()) {
        // Every count and every alignment of both arrays: results depend on neither.
        for (int count = 0; count <= kCount; ++count) {
            for (int srcOffset = 0; srcOffset < 4; ++srcOffset) {
                for (int dstOffset = 0; dstOffset < 8; ++dstOffset) {
                    // Sized for 19 values at the largest offsets: 3 + 19 floats fit in 23, and 7 +
                    // 19 int16 slots fit in 28.
                    ZelTest::AlignedBlock<float> src(kCount + 4);
                    ZelTest::AlignedBlock<int16_t> dst(kCount + 9);
                    for (int i = 0; i < kCount; ++i) src[srcOffset + i] = rows[i].in;
                    // 0x5A5A marks untouched slots; every slot outside [dstOffset, dstOffset +
                    // count) must still hold it after the call.
                    for (int i = 0; i < kCount + 9; ++i) dst[i] = 0x5A5A;
                    v.processor->FloatToInt16(dst.data() + dstOffset, src.data() + srcOffset,
                                              count);
                    for (int i = 0; i < kCount + 9; ++i) {
                        const int k = i - dstOffset;
                        const int16_t expected = k < 0 || k >= count ? int16_t(0x5A5A)
                                                 : Rounds(v.name)    ? rows[k].rounded
                                                                     : rows[k].truncated;
                        ASSERT_EQ(dst[i], expected)
                            << v.name << " count " << count << " element " << k;
                    }
                }
            }
        }
    }
}

}  // namespace
