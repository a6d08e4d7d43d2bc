// What a host sets stays set: a switch chosen through any of its roads (the render interface's
// setter, the configuration interface, a command line or command file) reads back as the host's
// last choice after the window's configuration script and every later reload; and bytes a text
// editor leaves in a command script (a UTF-8 byte-order mark, blanks or a tab at a line's end)
// change nothing the script does.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "Core/GlobalConfigManager.h"
#include "Interface/ICommandSystem.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRender.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/ScriptReloadWindow.h"

namespace ZelTest {
namespace {

constexpr std::uint32_t kPhysicsSwitch = 79;

class HostSettingsTest : public RenderWindowTest {
protected:
    ZelI::IGlobalConfig* Config() { return Render()->GetGlobalConfig(); }
    ZelI::ICommandSystem* Commands() { return factory_->GetCommandSystem(); }
    bool OpenWindow() { return OpenScriptWindow(*Render()); }
    void ReloadByHotKey() { ReloadScriptByHotKey(*Render()); }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
};

// The host's roads to the switches.
struct Roads {
    ZelI::IRender* render;
    ZelI::IGlobalConfig* config;
    ZelI::ICommandSystem* commands;
};

struct ChoiceCase {
    const char* roads;
    std::function<void(const Roads&)> choose;  // the host's calls before the window
    bool physics;                                    // the host's last choice
};

class HostSwitchChoiceTest : public HostSettingsTest,
                             public ::testing::WithParamInterface<ChoiceCase> {};

// The window's script leaves the physics switch alone; each reload would put it back to its
// default (on) but for the host's choice.
TEST_P(HostSwitchChoiceTest, TheHostsLastChoiceHoldsThroughTheWindowAndReloads) {
    std::ofstream("EngineConfig.txt", std::ios::binary) << "draw actor off\n";
    GetParam().choose({Render(), Config(), Commands()});
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(G()->GetConfigManager()->IsConfigLoaded());
    const int expected = GetParam().physics ? 1 : 0;
    EXPECT_EQ(Render()->IsPhysicsEnabled(), GetParam().physics);
    EXPECT_EQ(Config()->GetValue(kPhysicsSwitch), expected);
    EXPECT_EQ(Config()->GetValue(kDrawActorSwitch), 0);  // the script ran
    ReloadByHotKey();
    EXPECT_EQ(Config()->GetValue(kPhysicsSwitch), expected);
    EXPECT_EQ(Config()->GetValue(kDrawActorSwitch), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, HostSwitchChoiceTest,
    ::testing::Values(
        ChoiceCase{"render interface off",
                   [](const Roads& t) { t.render->SetPhysicsEnabled(0); }, false},
        ChoiceCase{"configuration off, render interface on",
                   [](const Roads& t) {
                       t.config->SetValue(kPhysicsSwitch, 0);
                       t.render->SetPhysicsEnabled(1);
                   },
                   true},
        ChoiceCase{"render interface off, configuration on",
                   [](const Roads& t) {
                       t.render->SetPhysicsEnabled(0);
                       t.config->SetValue(kPhysicsSwitch, 1);
                   },
                   true},
        ChoiceCase{"command line off",
                   [](const Roads& t) {
                       EXPECT_TRUE(t.commands->ExecuteCommand("set globalphyx off"));
                   },
                   false},
        ChoiceCase{"configuration off, command line on",
                   [](const Roads& t) {
                       t.config->SetValue(kPhysicsSwitch, 0);
                       EXPECT_TRUE(t.commands->ExecuteCommand("set globalphyx on"));
                   },
                   true},
        ChoiceCase{"command file off",
                   [](const Roads& t) {
                       std::ofstream("Host.txt", std::ios::binary) << "set globalphyx off\n";
                       EXPECT_TRUE(t.commands->ExecuteCommandFile("Host.txt"));
                   },
                   false}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) {
        std::string name;
        for (const char* c = info.param.roads; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

// A list set by a command line is the host's too: the script does not take it back.
TEST_F(HostSettingsTest, AListSetByACommandLineOutlivesTheScript) {
    std::ofstream("EngineConfig.txt", std::ios::binary) << "set nochrpartial npc\n";
    EXPECT_TRUE(Commands()->ExecuteCommand("set nochrpartial monster"));
    ASSERT_TRUE(OpenWindow());
    EXPECT_TRUE(Config()->IsPathBlocked(1, "chr\\monster\\a.chr"));
    EXPECT_FALSE(Config()->IsPathBlocked(1, "chr\\npc\\a.chr"));
}

// Scripts as editors save them: each switches the actor and model drawing off, whatever bytes
// surround the commands.
TEST_F(HostSettingsTest, InvisibleBytesAroundTheCommandsOfAScriptChangeNothing) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"plain", "draw actor off\ndraw model off\n"},
        {"byte-order mark", "\xEF\xBB\xBF" "draw actor off\ndraw model off\n"},
        {"tab after the value", "draw actor off\t\ndraw model off\t"},
        {"blanks after the value", "draw actor off  \r\ndraw model off \r\n"},
        {"all of them", "\xEF\xBB\xBF" "draw actor off \t\r\ndraw model off\t\r\n"},
        {"aligned columns", "draw actor    off\ndraw model    off\n"},
        {"tabs between the words", "draw\tactor\toff\ndraw model\t\toff\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Commands()->ExecuteCommand("draw actor on"));
        ASSERT_TRUE(Commands()->ExecuteCommand("draw model on"));
        std::ofstream("Script.txt", std::ios::binary) << c.text;
        EXPECT_TRUE(Commands()->ExecuteCommandFile("Script.txt"));
        EXPECT_EQ(Config()->GetValue(kDrawActorSwitch), 0);
        EXPECT_EQ(Config()->GetValue(kDrawModelSwitch), 0);
    }
    // A line typed with a tab at its end reads the same.
    EXPECT_TRUE(Commands()->ExecuteCommand("draw actor on"));
    EXPECT_TRUE(Commands()->ExecuteCommand("draw actor off\t"));
    EXPECT_EQ(Config()->GetValue(kDrawActorSwitch), 0);
}

// The window's "EngineConfig.txt" is read the same way.
TEST_F(HostSettingsTest, TheWindowsScriptSavedWithAByteOrderMarkAndTabsRuns) {
    std::ofstream("EngineConfig.txt", std::ios::binary)
        << "\xEF\xBB\xBF" "draw actor off\t\r\ndraw model off\t\r\n";
    ASSERT_TRUE(OpenWindow());
    EXPECT_TRUE(G()->GetConfigManager()->IsConfigLoaded());
    EXPECT_EQ(Config()->GetValue(kDrawActorSwitch), 0);
    EXPECT_EQ(Config()->GetValue(kDrawModelSwitch), 0);
}

// The character move scale multiplies the root's planar displacement of every character action
// played: a value that is no number would put the characters nowhere. On either road it is
// refused with a line in the log, and the host's last scale holds.
TEST_F(HostSettingsTest, AMoveScaleThatIsNoNumberIsRefusedAndTheLastOneHolds) {
    const float noNumbers[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    const struct {
        const char* road;
        std::function<void(ZelI::IRender&, float)> set;
    } roads[] = {
        {"IRender::SetActorMoveScale", [](ZelI::IRender& r, float v) { r.SetActorMoveScale(v); }},
        {"IGlobalConfig::SetFloatValue",
         [](ZelI::IRender& r, float v) { r.GetGlobalConfig()->SetFloatValue(0, v); }},
    };
    for (const auto& road : roads)
        for (const float value : noNumbers) {
            SCOPED_TRACE(std::string(road.road) + " " + std::to_string(value));
            road.set(*Render(), 0.5f);
            road.set(*Render(), value);
            EXPECT_EQ(Config()->GetFloatValue(0), 0.5f);
        }
    EXPECT_NE(Log().find("is no number"), std::string::npos);
}

}  // namespace
}  // namespace ZelTest
