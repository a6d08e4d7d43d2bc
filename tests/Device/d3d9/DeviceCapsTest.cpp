// The capability report: the record it fills, the texture scale level chosen from video memory,
// the drawing mode, the multisample probe, the processor record and the summaries for the host.
#include <array>
#include <cstring>
#include <map>
#include <thread>

#include "Core/DeviceCaps.h"
#include "Core/ProcessorCaps.h"
#include "Entity/Texture/TextureManager.h"
#include "Core/TextureScale.h"
#include "Interface/SystemInfo.h"
#include "Math/CPUInfo.h"
#include "Math/CpuidSource.h"
#include "Device/AdapterInfoBlock.h"
#include "tests/Device/d3d9/DeviceFixture.h"

namespace {

using Zel::DeviceCaps;
using ZelTest::DeviceTest;

// One mebibyte (2^20 bytes), the unit of the video-memory thresholds and of the MB summaries.
constexpr DWORD kMB = 1u << 20;

// A processor that reports a brand string, and hyper-threading when asked.
class BrandCpuid final : public Zel::CpuidSource {
public:
    // Stores answers for the basic leaf, leaf 1 and the extended leaves 0x80000000 to 0x80000004.
    // Any other leaf reads as zeros through Query.
    BrandCpuid(const char* brand, bool hyperThreading) {
        leaves_[0] = {1, 0x756E6547, 0x6C65746E, 0x49656E69};  // "GenuineIntel"
        // EAX 0x0F29 encodes family 0xF, model 2 and stepping 9. EDX bits 23 and 25 are the
        // standard MMX and SSE bits and bit 28 is the hyper-threading bit, while bit 26 for SSE2
        // stays clear.
        leaves_[1] = {0x0F29, 0, 0, (1u << 23) | (1u << 25) | (hyperThreading ? 1u << 28 : 0u)};
        // A highest extended leaf of 0x80000004 lets a reader fetch all three brand leaves.
        leaves_[0x80000000u] = {0x80000004u, 0, 0, 0};
        // At most 47 characters are copied into 48 zeroed bytes, so the text stays terminated even
        // when the brand fills all three 16-byte leaves.
        char text[48] = {};
        std::strncpy(text, brand, sizeof text - 1);
        for (std::uint32_t i = 0; i < 3; ++i)
            std::memcpy(leaves_[0x80000002u + i].data(), text + 16 * i, 16);
    }
    bool Available() override { return true; }
    // Registers come out in the stored order EAX, EBX, ECX, EDX. A leaf never stored answers four
    // zeros.
    void Query(std::uint32_t leaf, std::uint32_t regs[4]) override {
        const auto it = leaves_.find(leaf);
        for (int k = 0; k < 4; ++k) regs[k] = it == leaves_.end() ? 0 : it->second[k];
    }
    bool TestFeature(std::uint32_t) override { return true; }

private:
    // Register values per leaf, in the order EAX, EBX, ECX, EDX.
    std::map<std::uint32_t, std::array<std::uint32_t, 4>> leaves_;
};

class DeviceCapsTest : public DeviceTest {
protected:
    // The CPUID source and the texture scale level are process-wide. Both are put back before the
    // base tear-down, so the next test starts with no injected source and level 0.
    void TearDown() override {
        Zel::SetCpuidSource(nullptr);
        Zel::SetTextureScaleLevel(0);
        DeviceTest::TearDown();
    }
    // Init and one report into a zeroed record.
    DeviceCaps Report() {
        *G()->GetDeviceCaps() = DeviceCaps{};
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a void
        // function.
        EXPECT_TRUE(Init(Settings()));
        Device().ReportCaps(*G()->GetDeviceCaps(), Settings());
        return *G()->GetDeviceCaps();
    }
};

TEST_F(DeviceCapsTest, VideoMemoryChoosesTheTextureScaleLevelAndCompression) {
    struct Case {
        DWORD bytes;
        int level;
        bool compress;
        const char* line;
    };
    // The rows trace the cut-offs. Up to 32 MB gives level 2, and one byte more up to 64 MB gives
    // level 1. 75 MB gives level 0 with its own log line, and 76 MB gives level 0 with no line and
    // compression switched off.
    const Case cases[] = {
        {32 * kMB, 2, true, "Force texture scale 1/16"},
        {32 * kMB + 1, 1, true, "Force texture scale 1/4"},
        {64 * kMB, 1, true, "Force texture scale 1/4"},
        {75 * kMB, 0, true, "No texture scale"},
        {76 * kMB, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SoftDirectDraw::Current().localTotal = c.bytes;
        // The level and the compression switch are preset to the opposite of the expected result.
        // Each row therefore proves the report writes them in both directions rather than leaving
        // them as they were.
        Zel::SetTextureScaleLevel(c.level == 2 ? 0 : 2);
        Config().SetCompressToDDS(!c.compress);
        // Only the log written during this row's report is searched, so lines from earlier rows
        // cannot satisfy the checks.
        const std::size_t logBefore = LogText().size();
        const DeviceCaps caps = Report();
        const std::string log = LogText().substr(logBefore);
        EXPECT_EQ(caps.totalVideoMemoryBytes, c.bytes);
        EXPECT_EQ(Zel::GetTextureScaleLevel(), c.level);
        EXPECT_EQ(Config().CompressToDDS(), c.compress);
        // Each of the three lines must appear if and only if it is the row's line. The 76 MB row,
        // whose line is null, expects none of them.
        for (const char* line :
             {"Force texture scale 1/16", "Force texture scale 1/4", "No texture scale"})
            EXPECT_EQ(log.find(line) != std::string::npos, c.line && !std::strcmp(line, c.line))
                << line;
        Zel::TextureManager* textures = G()->GetTextureManager();
        // The budget is the byte count times 0.8f, computed in double and truncated. For 64 MB,
        // 67108864 × 0.8f is exactly 53687092, one more than 67108864 × 0.8 truncated would give.
        EXPECT_EQ(textures->GetVideoMemoryBudget(),
                  static_cast<std::uint32_t>(static_cast<double>(c.bytes) * double(0.8f)));
        // Destroying the device lets the next row's Report build a new one that reads the changed
        // DirectDraw memory.
        device_.reset();
    }
    // Five rows give five loads, one texture-pool configuration read per report.
    EXPECT_EQ(G()->GetTextureManager()->GetTexturePoolConfigLoads(), 5u);
}

TEST_F(DeviceCapsTest, VideoMemoryFallsBackToTextureMemory) {
    // DirectDraw cannot be reached: the texture memory, with an error report.
    SoftDirectDraw::Current().coCreateFails = true;
    // 48 MB plus 12345 bytes is cut down to whole megabytes, giving 48 MB. That lies between 32
    // and 64 MB, so the level is 1.
    SoftAdapter::Current().textureMemoryBytes = 48ull * kMB + 12345;
    DeviceCaps caps = Report();
    EXPECT_EQ(caps.totalVideoMemoryBytes, 48 * kMB);
    EXPECT_EQ(Zel::GetTextureScaleLevel(), 1);
    std::string log = LogText();
    // When DirectDraw cannot be created, both the COM failure and an error record naming
    // GetAvailableVideoMemory2 are logged.
    EXPECT_NE(log.find("CoCreateInstance() Failed"), std::string::npos);
    EXPECT_NE(log.find(":ERROR:GetAvailableVideoMemory2"), std::string::npos);
    device_.reset();

    // An Intel adapter always takes the texture memory; 4095 MB stays exact in 64 bits.
    SoftDirectDraw::Restore();
    SoftAdapter::Current().identifier.VendorId = 0x8086;
    // 0xFFFFFFFF bytes is 4095 MB plus 1048575 bytes. Rounded down, that is 4095 MB or 4293918720
    // bytes, which still fits the 32-bit field.
    SoftAdapter::Current().textureMemoryBytes = 0xFFFFFFFFull;
    caps = Report();
    EXPECT_EQ(caps.vendorId, 0x8086u);
    EXPECT_EQ(caps.totalVideoMemoryBytes, 4095u * kMB);
    // The budget is computed in double as above. 4293918720 × 0.8f is about 3.44e9, within the
    // 32-bit range of the cast.
    EXPECT_EQ(G()->GetTextureManager()->GetVideoMemoryBudget(),
              static_cast<std::uint32_t>(4095.0 * kMB * double(0.8f)));
    EXPECT_EQ(G()->GetSystemInfo()->videoMemoryMB, 4095u);
}

// With the default adapter caps, all eleven feature flags come out set. The record copies the
// texture, stage, target and blend limits straight from D3DCAPS9.
TEST_F(DeviceCapsTest, RecordTakesTheDevicesCapabilities) {
    const DeviceCaps caps = Report();
    const D3DCAPS9& d3d = SoftAdapter::Current().caps;
    EXPECT_EQ(caps.maxTextureWidth, d3d.MaxTextureWidth);
    EXPECT_EQ(caps.textureStageCount, d3d.MaxTextureBlendStages);
    EXPECT_EQ(caps.simultaneousRenderTargets, d3d.NumSimultaneousRTs);
    EXPECT_EQ(caps.maxVertexBlendMatrices, d3d.MaxVertexBlendMatrices);
    EXPECT_EQ(caps.vendorId, SoftAdapter::Current().identifier.VendorId);
    const std::uint32_t all = Zel::DEVICE_VS_1_1 | Zel::DEVICE_VS_2_0 | Zel::DEVICE_VS_3_0 |
                              Zel::DEVICE_PS_1_1 | Zel::DEVICE_PS_1_2 | Zel::DEVICE_PS_1_3 |
                              Zel::DEVICE_PS_1_4 | Zel::DEVICE_PS_2_0 | Zel::DEVICE_PS_3_0 |
                              Zel::DEVICE_INDEX_32 | Zel::DEVICE_DYNAMIC_TEXTURES;
    EXPECT_EQ(caps.featureFlags, all);
    EXPECT_EQ(caps.nonPowerOfTwo, 1u);
    // These masks are what the default caps give. The multisample test below adds bits beside the
    // same 0x1.
    EXPECT_EQ(caps.anisotropyMask, 0x1Fu);
    EXPECT_EQ(caps.multisampleMask, 0x1u);
    EXPECT_EQ(caps.filled, 1u);
    EXPECT_GT(caps.totalPhysicalMB, 0u);
    EXPECT_EQ(Device().GetFixedFunctionMode(), Zel::MODE_SHADER);
    EXPECT_STREQ(Device().GetAdapterDescription(), "Zel Software Rasterizer");
    const std::string log = LogText();
    // Product, Version, SubVersion and Build are the parts the host summary later joins as
    // 9.18.13.2049.
    for (const char* line :
         {"Description : Zel Software Rasterizer", "Product : 9", "Version : 18", "SubVersion : 13",
          "Build : 2049", "NonePow2 Texture Support : NoneConditional", "INFO : switch to DX9 mode",
          "D3D9 EX:  on", "Max Texture Stages : 8"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(DeviceCapsTest, ShaderVersionsSetAndClearTheirFlags) {
    D3DCAPS9& d3d = SoftAdapter::Current().caps;
    d3d.VertexShaderVersion = D3DVS_VERSION(1, 1);
    d3d.PixelShaderVersion = D3DPS_VERSION(1, 4);
    d3d.MaxVertexIndex = 0xFFFF;
    d3d.Caps2 = 0;
    d3d.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    // Every bit is preset, so the expected value shows what the report clears. Within the low 13
    // bits, only the listed shader flags and bits 0x200 and 0x4 remain.
    G()->GetDeviceCaps()->featureFlags = 0xFFFFFFFF;
    ASSERT_TRUE(Init(Settings()));
    DeviceCaps& caps = *G()->GetDeviceCaps();
    Device().ReportCaps(caps, Settings());
    EXPECT_EQ(
        caps.featureFlags & 0x1FFF,
        static_cast<std::uint32_t>(Zel::DEVICE_VS_1_1 | Zel::DEVICE_PS_1_1 | Zel::DEVICE_PS_1_2 |
                                   Zel::DEVICE_PS_1_3 | Zel::DEVICE_PS_1_4 | 0x200 | 0x4));
    // POW2 together with NONPOW2CONDITIONAL reports 0. The default caps report 1, and POW2 with
    // SQUAREONLY reports 2.
    EXPECT_EQ(caps.nonPowerOfTwo, 0u);
    // Asked for shader drawing without shader model 2.0: fixed-function drawing.
    EXPECT_EQ(Device().GetFixedFunctionMode(), Zel::MODE_FIXED_FUNCTION);
    EXPECT_NE(LogText().find("INFO : switch to DX7 mode"), std::string::npos);
}

// Both texture faults are logged as errors and non-power-of-two becomes 2. The report still
// completes, with filled set.
TEST_F(DeviceCapsTest, MissingAlphaAndSquareOnlyTexturesAreReportedAndTheReportGoesOn) {
    D3DCAPS9& d3d = SoftAdapter::Current().caps;
    d3d.TextureCaps = (d3d.TextureCaps & ~D3DPTEXTURECAPS_ALPHA) | D3DPTEXTURECAPS_SQUAREONLY |
                      D3DPTEXTURECAPS_POW2;
    const DeviceCaps caps = Report();
    EXPECT_EQ(caps.nonPowerOfTwo, 2u);
    const std::string log = LogText();
    EXPECT_NE(log.find(":ERROR:致命兼容性错误：显卡的纹理不支持alpha（D3DPTEXTURECAPS_ALPHA=no）"),
              std::string::npos);
    EXPECT_NE(log.find(":ERROR:致命兼容性错误：显卡只支持正方形纹理"), std::string::npos);
    EXPECT_EQ(caps.filled, 1u);
}

TEST_F(DeviceCapsTest, MultisampleModesNeedBothFormats) {
    SoftAdapter& adapter = SoftAdapter::Current();
    // Bit n of each mask allows n samples. The back buffer offers 2, 4 and 8 and the depth format
    // offers 2, 8 and 10, so only 2 and 8 survive. These give 0x2 and 0x10 beside the 0x1 of the
    // default report.
    adapter.multisampleTypes[D3DFMT_X8R8G8B8] = (1u << 2) | (1u << 4) | (1u << 8);
    adapter.multisampleTypes[D3DFMT_D24S8] = (1u << 2) | (1u << 8) | (1u << 10);
    const DeviceCaps caps = Report();
    EXPECT_EQ(caps.multisampleMask, 0x1u | 0x2u | 0x10u);
    const std::string log = LogText();
    EXPECT_NE(log.find("\t\t2xAA Supported. "), std::string::npos);
    EXPECT_NE(log.find("\t\t8xAA Supported. "), std::string::npos);
    // 4xAA is absent because the depth format lacks it, even though the back buffer offers it.
    EXPECT_EQ(log.find("\t\t4xAA Supported."), std::string::npos);
}

TEST_F(DeviceCapsTest, GeForce5200IsForcedToFixedFunctionBesideAModernProcessorOnly) {
    SoftAdapter::Current().SetDescription("NVIDIA GeForce FX 5200");
    struct Case {
        const char* brand;
        bool hyperThreading;
        std::int32_t mode;
    };
    // Only the Core 2 and the unrecognised brand are forced to fixed-function, while both Pentium
    // brands keep shader drawing. The unrecognised brand is forced even with hyper-threading, so
    // that bit does not decide these rows.
    const Case cases[] = {
        {"Intel(R) Pentium(R) 4 CPU 3.00GHz", true, Zel::MODE_SHADER},
        {"Intel(R) Pentium(R) III CPU", false, Zel::MODE_SHADER},
        {"Intel(R) Core(TM)2 CPU", false, Zel::MODE_FIXED_FUNCTION},
        {"Some Processor", true, Zel::MODE_FIXED_FUNCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brand);
        BrandCpuid cpu(c.brand, c.hyperThreading);
        Zel::SetCpuidSource(&cpu);
        // The force switch is cleared on every row, so each row starts from the same setting.
        Config().SetForceDX7(false);
        Report();
        EXPECT_EQ(Device().GetFixedFunctionMode(), c.mode);
        // The brand reaches both the processor record and the host summary.
        EXPECT_STREQ(G()->GetProcessorCaps()->brand, c.brand);
        EXPECT_STREQ(G()->GetSystemInfo()->processorBrand, c.brand);
        // Cleared before cpu goes out of scope at the end of the iteration, so the global source
        // never points at a destroyed object.
        Zel::SetCpuidSource(nullptr);
        device_.reset();
    }
}

TEST_F(DeviceCapsTest, ProcessorRecordFromCpuid) {
    BrandCpuid cpu("Test Brand", true);
    Zel::SetCpuidSource(&cpu);
    Zel::ProcessorCaps record;
    // Read through BrandCpuid: the vendor from leaf 0, and family, model and stepping from 0x0F29.
    // MMX and SSE are set and SSE2 is clear from EDX, and the brand comes from the three extended
    // leaves.
    Zel::ReadCpuInfo(&record);
    EXPECT_EQ(record.cpuidAvailable, 1u);
    EXPECT_STREQ(record.vendor, "GenuineIntel");
    EXPECT_STREQ(record.brand, "Test Brand");
    EXPECT_EQ(record.mmx, 1u);
    EXPECT_EQ(record.sse, 1u);
    EXPECT_EQ(record.sse2, 0u);
    EXPECT_EQ(record.hyperThreading, 1u);
    EXPECT_EQ(record.family, 0xFu);
    EXPECT_EQ(record.model, 2u);
    EXPECT_EQ(record.stepping, 9u);
    EXPECT_EQ(record.highestExtendedLeaf, 0x80000004u);
    // Both come out 1 here. Every leaf BrandCpuid does not store answers zeros.
    EXPECT_EQ(record.logicalPerCache, 1u);
    EXPECT_EQ(record.coresPerPackage, 1u);
    struct NoCpuid final : Zel::CpuidSource {
        bool Available() override { return false; }
        void Query(std::uint32_t, std::uint32_t*) override {}
        bool TestFeature(std::uint32_t) override { return false; }
    } none;
    Zel::SetCpuidSource(&none);
    Zel::ProcessorCaps untouched;
    // A marker value. With no CPUID, cpuidAvailable becomes 0 and mmx keeps its 7, so the reader
    // does not clear the record.
    untouched.mmx = 7;
    Zel::ReadCpuInfo(&untouched);
    EXPECT_EQ(untouched.cpuidAvailable, 0u);
    EXPECT_EQ(untouched.mmx, 7u);
}

TEST_F(DeviceCapsTest, SummariesForTheHost) {
    Report();
    const ZelI::SystemInfo& info = *G()->GetSystemInfo();
    // The description is joined to the four version parts from the report's log, using a semicolon
    // and dots.
    EXPECT_STREQ(info.adapter, "Zel Software Rasterizer;9.18.13.2049");
    EXPECT_EQ(info.screenWidth, 1024u);
    EXPECT_EQ(info.screenHeight, 768u);
    EXPECT_EQ(info.videoMemoryMB, 256u);
    EXPECT_GE(info.processorCount, 1u);
    EXPECT_EQ(info.filled, 1u);
    // The OS text is compared verbatim, spelling included.
    EXPECT_STREQ(info.operatingSystem, "Unknow OS , majorVer=10,MinVer=0,buildNum=19041");
    const Zel::AdapterInfoBlock& block = Zel::GetAdapterInfoBlock();
    // The adapter block mirrors the summary: the same adapter and OS text, the same video memory,
    // and the screen size written as width*height.
    EXPECT_STREQ(block.adapter, info.adapter);
    EXPECT_STREQ(block.screenSize, "1024*768");
    EXPECT_EQ(block.videoMemoryMB, 256u);
    EXPECT_STREQ(block.operatingSystem, info.operatingSystem);
}

TEST_F(DeviceCapsTest, AFullSizeScopeHoldsForItsOwnThreadOnly) {
    // Level 2 with compression on are the process-wide settings that any thread sees outside a
    // scope.
    Zel::SetTextureScaleLevel(2);
    Config().SetCompressToDDS(true);
    {
        // The scope swaps in full-size settings, level 0 and no compression, for texture reads on
        // this thread.
        const Zel::TextureSettingsScope fullSize(Zel::FullSizeTextureReadSettings());
        EXPECT_EQ(Zel::LoadTextureScaleLevel(), 0);
        EXPECT_FALSE(Zel::LoadCompressToDds());
        EXPECT_EQ(Zel::GetTextureScaleLevel(), 2) << "the process-wide level is left alone";
        EXPECT_TRUE(Config().CompressToDDS()) << "the switch is left alone";
        Zel::TextureReadSettings other;
        // A thread run while the scope is alive still reads the process-wide values, so the scope
        // does not reach other threads.
        std::thread([&] { other = Zel::CurrentTextureReadSettings(); }).join();
        EXPECT_EQ(other.scaleLevel, 2) << "another thread's loads";
        EXPECT_TRUE(other.compressToDds) << "another thread's loads";
    }
    // Leaving the scope brings this thread back to the process-wide level and switch.
    EXPECT_EQ(Zel::LoadTextureScaleLevel(), 2);
    EXPECT_TRUE(Zel::LoadCompressToDds());
}

}  // namespace
