// The system's DXT block encoder against NVIDIA Texture Tools' fastest mode on the same
// 1024 x 1024 image (a smooth, mildly noisy picture with an alpha ramp, or an opaque sky with soft
// clouds), in the same iterations in alternating order; both run on one thread. The counters give
// both medians, the speed ratio (nvtt's time over the encoder's: above 1 the encoder is faster),
// each side's RMSE against the source (R, G, B, and alpha for DXT5) and the RMSE between the two
// decoded pictures. A row fails when either side's picture is far from the source or from the
// other's.
//
// Run: build/rel/bench/DxtEncodeBench [--benchmark_repetitions=N].
#include <benchmark/benchmark.h>

#include "BenchRun.h"
#include <nvtt/nvtt.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Entity/Image/DxtEncoder.h"
#include "Device/PixelFormat.h"
#include "NvttCollect.h"
#include "PairedTiming.h"
#include "fixtures/DxtReference.h"
#include "fixtures/ImageFixtures.h"

namespace {

using ZelFixtures::Bytes;
constexpr std::uint32_t kSide = 1024;

using BenchNvtt::Collect;

// RMSEs (of 255) above which a decoded picture is broken rather than merely coarse: both encoders
// stay under 3 on these images, a block decoded in the wrong mode or with swapped endpoints does
// not.
constexpr double kSaneRmse = 6.0;

bool Nvtt(const Bytes& bgra, bool dxt5, Collect& output) {
    output.bytes.clear();
    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, kSide, kSide, 1);
    input.setMipmapData(bgra.data(), kSide, kSide, 1, 0, 0);
    input.setMipmapGeneration(false);
    nvtt::OutputOptions options;
    options.setOutputHandler(&output);
    options.setOutputHeader(false);
    nvtt::CompressionOptions compression;
    compression.setFormat(dxt5 ? nvtt::Format_DXT5 : nvtt::Format_DXT1);
    compression.setQuality(nvtt::Quality_Fastest);
    return nvtt::Compressor().process(input, compression, options);
}

// Arguments: 0 for DXT1, 1 for DXT5; 0 for the smooth picture, 1 for the sky.
void DxtEncode(benchmark::State& state) {
    const bool dxt5 = state.range(0) != 0;
    const ZelFixtures::RgbaImage image = state.range(1) == 0
                                             ? ZelFixtures::MakeSmoothImage(kSide, kSide)
                                             : ZelFixtures::MakeSkyImage(kSide, kSide);
    const Bytes bgra = image.Bgra();
    Bytes blocks(std::size_t(kSide) * kSide / (dxt5 ? 1 : 2));
    Collect output;
    bool ok = true;
    BenchPair::Times times;
    for (auto _ : state) {
        times.Run(
            state,
            [&] {
                Zel::DxtEncodeImage(1, bgra.data(), kSide, kSide,
                                    dxt5 ? Zel::PF_DXT5 : Zel::PF_DXT1, blocks.data());
                benchmark::DoNotOptimize(blocks.data());
            },
            [&] { ok = Nvtt(bgra, dxt5, output) && ok; });
    }
    if (!ok || output.bytes.size() != blocks.size()) {
        state.SkipWithError("nvtt failed");
        return;
    }
    times.Report(state, "nvtt_ms");
    const int version = dxt5 ? 5 : 1;
    const auto own = ZelFixtures::DecodeDxtImage(version, blocks.data(), kSide, kSide);
    const auto theirs = ZelFixtures::DecodeDxtImage(version, output.bytes.data(), kSide, kSide);
    const double rmse[3] = {ZelFixtures::RgbaRmse(own, image, dxt5),
                            ZelFixtures::RgbaRmse(theirs, image, dxt5),
                            ZelFixtures::RgbaRmse(own, theirs, dxt5)};
    state.counters["rmse"] = rmse[0];
    state.counters["nvtt_rmse"] = rmse[1];
    state.counters["rmse_between"] = rmse[2];
    static constexpr const char* kNames[3] = {"own to source", "nvtt to source", "own to nvtt"};
    for (int k = 0; k < 3; ++k) {
        if (rmse[k] > kSaneRmse) {
            std::fprintf(stderr, "DXT%d image %d: RMSE %s is %.3f (at most %.1f is sane)\n",
                         version, int(state.range(1)), kNames[k], rmse[k], kSaneRmse);
            state.SkipWithError("a decoded picture is far from the source or the other side's");
            return;
        }
    }
}
BENCHMARK(DxtEncode)
    ->ArgNames({"dxt5", "sky"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

ZEL_BENCHMARK_MAIN();
