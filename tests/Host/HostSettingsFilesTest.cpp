// Settings files a host ships beside the library, as odd as they come from editors and hands:
// the worker's pacing ("multithread.ini", read when the window starts the loading thread), command
// scripts whose lines end in a lone carriage return or hold a zero byte, and a capability list
// whose entries have an empty name or type.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Core/threadmng.h"
#include "Interface/HardwareCapsRecord.h"
#include "Interface/ICommandSystem.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/ScriptReloadWindow.h"

namespace ZelTest {
namespace {

class HostSettingsFilesTest : public RenderWindowTest {
protected:
    ZelI::IGlobalConfig* Config() { return Render()->GetGlobalConfig(); }
    ZelI::ICommandSystem* Commands() { return factory_->GetCommandSystem(); }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

// ---- The worker's pacing ------------------------------------------------------------------------

struct PacingCase {
    const char* name;
    const char* text;
    std::uint32_t time;
    std::int32_t maxnum, sleep;
};

class WorkerPacingFileTest : public HostSettingsFilesTest,
                             public ::testing::WithParamInterface<PacingCase> {};

// The file is read when the window starts the loading thread, by every renderer of the process
// (the cases share one, each with a file of its own). A value the wait cannot use keeps its
// default: a negative minimum time read as a huge one would keep every WaitForIOTasks pumping until
// all the work had ended.
TEST_P(WorkerPacingFileTest, TheWaitUsesTheValuesOfTheFileThatFitAndTheDefaultsForTheRest) {
    std::ofstream("multithread.ini", std::ios::binary) << GetParam().text;
    ASSERT_TRUE(OpenScriptWindow(*Render()));
    const Zel::threadmng::Settings& settings = Zel::threadmng::GetInstance()->GetSettings();
    EXPECT_EQ(settings.time, GetParam().time);
    EXPECT_EQ(settings.maxnum, GetParam().maxnum);
    EXPECT_EQ(settings.sleep, GetParam().sleep);
    // The wait comes back with nothing queued.
    EXPECT_EQ(Render()->WaitForIOTasks(0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WorkerPacingFileTest,
    ::testing::Values(PacingCase{"AllThree", "time=7, maxnum=5, sleep=2\n", 7, 5, 2},
                      PacingCase{"NegativeTime", "time=-5, maxnum=5, sleep=2\n", 3, 5, 2},
                      PacingCase{"TimeBeyond32Bits", "time=99999999999, maxnum=6, sleep=-1", 3,
                                 6, -1},
                      PacingCase{"MaxnumBeyond32Bits", "time=10, maxnum=99999999999, sleep=4",
                                 10, 800, 4},
                      PacingCase{"NegativeSleep", "time=0, maxnum=0, sleep=-7", 0, 0, -7},
                      PacingCase{"NoNumber", "time=, maxnum=5", 3, 800, -1}),
    [](const ::testing::TestParamInfo<PacingCase>& info) { return info.param.name; });

// ---- Command scripts ----------------------------------------------------------------------------

// Each script switches actor and model drawing (on before it) and answers whether every line ran.
TEST_F(HostSettingsFilesTest, ScriptLinesEndAtALoneCarriageReturnAndALineWithAZeroByteIsRefused) {
    const struct {
        const char* what;
        std::string text;
        bool answer;
        int actor, model;  // the switches afterwards
    } cases[] = {
        {"lone carriage returns", "draw actor off\rdraw model off\r", true, 0, 0},
        {"lone carriage return, no end", "draw actor off\rdraw model off", true, 0, 0},
        {"carriage return before a line feed pair", "draw actor off\r\r\ndraw model off\n", true,
         0, 0},
        {"zero byte inside the value", std::string("draw actor of\0f junk\ndraw model off\n", 36),
         false, 1, 0},
        {"zero byte after the value", std::string("draw actor off\0 junk\ndraw model off\n", 36),
         false, 1, 0},
        {"a line of only a zero byte", std::string("draw actor off\n\0\ndraw model off\n", 32),
         false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Commands()->ExecuteCommand("draw actor on"));
        ASSERT_TRUE(Commands()->ExecuteCommand("draw model on"));
        std::ofstream("Script.txt", std::ios::binary) << c.text;
        EXPECT_EQ(Commands()->ExecuteCommandFile("Script.txt"), c.answer);
        EXPECT_EQ(Config()->GetValue(kDrawActorSwitch), c.actor);
        EXPECT_EQ(Config()->GetValue(kDrawModelSwitch), c.model);
    }
}

// The window's own script reads its lines the same way.
TEST_F(HostSettingsFilesTest, TheWindowsScriptWithLoneCarriageReturnsRunsEveryLine) {
    std::ofstream("EngineConfig.txt", std::ios::binary) << "draw actor off\rdraw model off\r";
    ASSERT_TRUE(OpenScriptWindow(*Render()));
    EXPECT_EQ(Config()->GetValue(kDrawActorSwitch), 0);
    EXPECT_EQ(Config()->GetValue(kDrawModelSwitch), 0);
}

// A script that opens itself, or a file that opens it, on many lines (a line pasted over and
// over): each level of nesting would run every one of its opens, so the files run would grow as
// the opens per file to the power of the nesting depth. The window still opens, the script's own
// settings are taken and the failure is logged.
struct OpeningCase {
    const char* name;
    const char* opened;  // what the window's script opens on each of its middle lines
    const char* other;   // what "Other.txt" opens on each of its lines (empty: no such file)
};

class SelfOpeningScriptTest : public HostSettingsFilesTest,
                              public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(SelfOpeningScriptTest, TheWindowsScriptEndsWithItsOwnSettingsTaken) {
    std::string script = "draw actor off\n", other;
    for (int line = 0; line < 10; ++line) {
        script += std::string("open command ") + GetParam().opened + "\n";
        if (*GetParam().other)
            other += std::string("open command ") + GetParam().other + "\n";
    }
    script += "draw model off\n";
    std::ofstream("EngineConfig.txt", std::ios::binary) << script;
    if (!other.empty())
        std::ofstream("Other.txt", std::ios::binary) << other;
    ASSERT_TRUE(OpenScriptWindow(*Render()));
    EXPECT_EQ(Config()->GetValue(kDrawActorSwitch), 0);
    EXPECT_EQ(Config()->GetValue(kDrawModelSwitch), 0);
    EXPECT_NE(Log().find("加载EngineConfig失败!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SelfOpeningScriptTest,
    ::testing::Values(OpeningCase{"Itself", "EngineConfig.txt", ""},
                      OpeningCase{"AFileThatOpensIt", "Other.txt", "EngineConfig.txt"}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

// ---- The capability list ------------------------------------------------------------------------

// Vendor entries (each a name and one series with one info), written as a shipped list would hold
// them: an empty name is an attribute with no text, not a missing one.
std::string CapabilityList(const char* entries) {
    return std::string("<?xml version=\"1.0\"?>\r\n<ADAPTER>\r\n") + entries + "</ADAPTER>\r\n";
}

// The software device's description reads "Zel Software Rasterizer"; an empty name or type is
// held by every description and must match none.
TEST_F(HostSettingsFilesTest, ACapabilityEntryWithAnEmptyNameOrTypeMatchesNoAdapter) {
    ASSERT_TRUE(OpenScriptWindow(*Render()));
    const struct {
        const char* what;
        const char* entries;
        std::uint32_t performance;
    } cases[] = {
        {"empty vendor name only",
         "<Vender Name=\"\"><Series Name=\"software\"><Info Type=\"raster\" Perf=\"7\"/></Series>"
         "</Vender>",
         0xFF000001u},
        {"empty vendor name before the adapter's vendor",
         "<Vender Name=\"\"><Series Name=\"\"><Info Type=\"geforce\" Perf=\"5\"/></Series></Vender>"
         "<Vender Name=\"zel\"><Series Name=\"software\"><Info Type=\"raster\" Perf=\"7\"/>"
         "</Series></Vender>",
         0xFF000007u},
        {"empty series name before the adapter's series",
         "<Vender Name=\"zel\"><Series Name=\"\"><Info Type=\"geforce\" Perf=\"5\"/></Series>"
         "<Series Name=\"software\"><Info Type=\"raster\" Perf=\"7\"/></Series></Vender>",
         0xFF000007u},
        {"empty type before the adapter's type",
         "<Vender Name=\"zel\"><Series Name=\"software\"><Info Type=\"\" Perf=\"4\"/>"
         "<Info Type=\"raster\" Perf=\"7\"/></Series></Vender>",
         0xFF000007u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories("config");
        std::ofstream("config/hwcap.xml", std::ios::binary) << CapabilityList(c.entries);
        ZelI::HardwareCapsRecord record;
        Render()->LoadHardwareCaps(&record);
        EXPECT_EQ(record.performance, c.performance);
    }
}

}  // namespace
}  // namespace ZelTest
