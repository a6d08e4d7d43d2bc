// Every value a host hands the render interface's setters, before its render window or after it,
// reads back from the matching getter as the host chose it: through the window's creation and
// its configuration script, the display mode set again, a resize, a device reset and a reload of
// the script; a renderer made after DeleteRenderer reads what a renderer nobody changed reads.
// The configuration interface's switches hold the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalConfigProxy.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRender.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/ScriptReloadWindow.h"

namespace ZelTest {
namespace {

class HostSettersRoundTripTest : public RenderWindowTest {
protected:
    HostSettersRoundTripTest() {
        // The host's configuration script: it changes a switch none of the cases below sets.
        std::ofstream("EngineConfig.txt", std::ios::binary) << "draw actor off\n";
    }
    // The renderer a host makes after DeleteRenderer, its window not open yet.
    ZelI::IRender* FreshRenderer() {
        DeleteRenderer();
        Zel::Globals::DeleteSingleton();
        return CreateRenderer();
    }
};

// One setter and its getter; the value the host chooses is derived from what a renderer nobody
// changed reads, so that it differs from it.
struct SetterCase {
    const char* name;
    std::function<void(ZelI::IRender&, std::intptr_t)> set;
    std::function<std::intptr_t(ZelI::IRender&)> get;
    std::function<std::intptr_t(std::intptr_t)> otherThan;
    // Chosen in the window's life, the value is put in force by ApplyDisplaySettings, and a
    // display mode the host sets carries a value of its own.
    bool displaySetting = false;
};

std::intptr_t Flip(std::intptr_t v) { return v ? 0 : 1; }

#define ZEL_BOOL_SETTER(setter, getter)                                                   \
    SetterCase {                                                                          \
        #setter, [](ZelI::IRender& r, std::intptr_t v) { r.setter(v != 0); },             \
            [](ZelI::IRender& r) { return static_cast<std::intptr_t>(r.getter() ? 1 : 0); }, \
            Flip                                                                          \
    }

const SetterCase kSetters[] = {
    ZEL_BOOL_SETTER(SetUseActionLib, UseActionLib),
    ZEL_BOOL_SETTER(SetUseCloth, UseCloth),
    ZEL_BOOL_SETTER(SetStripToList, StripToList),
    ZEL_BOOL_SETTER(SetPreferBinaryFiles, PreferBinaryFiles),
    ZEL_BOOL_SETTER(SetCompressToDDS, CompressToDDS),
    ZEL_BOOL_SETTER(SetClothEnabled, IsClothEnabled),
    ZEL_BOOL_SETTER(SetGlobalRenderBit, GetGlobalRenderBit),
    {"SetPhysicsEnabled", [](ZelI::IRender& r, std::intptr_t v) { r.SetPhysicsEnabled(int(v)); },
     [](ZelI::IRender& r) { return std::intptr_t(r.IsPhysicsEnabled() ? 1 : 0); }, Flip},
    {"SetShadowQuality", [](ZelI::IRender& r, std::intptr_t v) { r.SetShadowQuality(int(v)); },
     [](ZelI::IRender& r) { return std::intptr_t(r.GetShadowQuality()); },
     [](std::intptr_t v) -> std::intptr_t { return v == 1 ? 2 : 1; }},
    {"SetTextureScaleLevel",
     [](ZelI::IRender& r, std::intptr_t v) { r.SetTextureScaleLevel(int(v)); },
     [](ZelI::IRender& r) { return std::intptr_t(r.GetTextureScaleLevel()); },
     [](std::intptr_t v) -> std::intptr_t { return v == 1 ? 2 : 1; }},
    {"SetUserWord", [](ZelI::IRender& r, std::intptr_t v) { r.SetUserWord(v); },
     [](ZelI::IRender& r) { return r.GetUserWord(); },
     [](std::intptr_t v) -> std::intptr_t { return v + 77; }},
    {"SetClearFlags", [](ZelI::IRender& r, std::intptr_t v) { r.SetClearFlags(int(v)); },
     [](ZelI::IRender& r) { return std::intptr_t(r.GetClearFlags()); },
     [](std::intptr_t v) -> std::intptr_t { return v == 1 ? 3 : 1; }},
    {"SetAnisotropy", [](ZelI::IRender& r, std::intptr_t v) { r.SetAnisotropy(int(v)); },
     [](ZelI::IRender& r) { return std::intptr_t(r.GetAnisotropy()); },
     [](std::intptr_t v) -> std::intptr_t { return v == 2 ? 4 : 2; }},
    {"SetDisplayFlag",
     [](ZelI::IRender& r, std::intptr_t v) { r.SetDisplayFlag(std::uint8_t(v)); },
     [](ZelI::IRender& r) { return std::intptr_t(r.GetDisplayFlag()); }, Flip, true},
    {"SetGravity",
     [](ZelI::IRender& r, std::intptr_t v) {
         const float g[3] = {0.0f, 0.0f, -float(v)};
         r.SetGravity(g);
     },
     [](ZelI::IRender& r) { return std::intptr_t(-r.GetGravity()[2] + 0.5f); },
     [](std::intptr_t v) -> std::intptr_t { return v == 3 ? 5 : 3; }},
};

TEST_F(HostSettersRoundTripTest, EverySetterReadsBackTheHostsChoiceThroughTheWindowsLife) {
    for (const SetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        ZelI::IRender* render = FreshRenderer();
        ASSERT_NE(render, nullptr);
        ASSERT_TRUE(OpenScriptWindow(*render));
        const std::intptr_t untouched = c.get(*render);
        const std::intptr_t chosen = c.otherThan(untouched);

        const struct {
            const char* when;
            std::function<void(ZelI::IRender&)> step;
            bool mode = false;
        } steps[] = {
            {"the display mode set again",
             [](ZelI::IRender& r) {
                 ZelI::RenderWindowParams params;
                 r.GetCreateParams(&params);
                 r.SetDisplayMode(&params);
             },
             true},
            {"a resize", [](ZelI::IRender& r) { r.ResizeWindow(80, 60); }},
            {"a device reset", [](ZelI::IRender& r) { r.ResetDevice(); }},
            {"the display settings applied", [](ZelI::IRender& r) { r.ApplyDisplaySettings(); }},
            {"the script reloaded", [](ZelI::IRender& r) { ReloadScriptByHotKey(r); }},
            {"a frame", [](ZelI::IRender& r) {
                 r.FrameBegin();
                 r.FrameEnd();
                 r.SwapBuffer();
             }},
        };
        for (const bool beforeWindow : {true, false}) {
            SCOPED_TRACE(beforeWindow ? "chosen before the window" : "chosen after the window");
            render = FreshRenderer();
            ASSERT_NE(render, nullptr);
            if (beforeWindow) {
                c.set(*render, chosen);
            }
            ASSERT_TRUE(OpenScriptWindow(*render));
            if (!beforeWindow) {
                c.set(*render, chosen);
                if (c.displaySetting) {
                    render->ApplyDisplaySettings();
                }
            }
            EXPECT_EQ(c.get(*render), chosen) << "once the window is open";
            for (const auto& s : steps) {
                if (c.displaySetting && s.mode) {
                    continue;
                }
                s.step(*render);
                EXPECT_EQ(c.get(*render), chosen) << "after " << s.when;
            }
        }
        render = FreshRenderer();
        ASSERT_NE(render, nullptr);
        ASSERT_TRUE(OpenScriptWindow(*render));
        EXPECT_EQ(c.get(*render), untouched) << "in the next renderer";
    }
}

// Each switch of the configuration interface the host sets before its window reads back as set
// once the window's script has run, and after a reload of the script; the next renderer reads
// what a renderer nobody changed reads.
TEST_F(HostSettersRoundTripTest, EverySwitchSetBeforeTheWindowHoldsThroughTheScript) {
    ZelI::IRender* render = FreshRenderer();
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(OpenScriptWindow(*render));
    std::int32_t untouched[86];
    for (std::uint32_t i = 0; i < 86; ++i)
        untouched[i] = render->GetGlobalConfig()->GetValue(i);
    for (std::uint32_t i = 0; i < 86; ++i) {
        if (i == kDrawActorSwitch) {
            continue;  // the script's own
        }
        SCOPED_TRACE("switch " + std::to_string(i));
        const std::int32_t chosen =
            untouched[i] == 0 || untouched[i] == 1 ? 1 - untouched[i] : untouched[i] + 5;
        render = FreshRenderer();
        ASSERT_NE(render, nullptr);
        render->GetGlobalConfig()->SetValue(i, chosen);
        ASSERT_TRUE(OpenScriptWindow(*render));
        EXPECT_EQ(render->GetGlobalConfig()->GetValue(i), chosen) << "once the window is open";
        EXPECT_EQ(render->GetGlobalConfig()->GetValue(kDrawActorSwitch), 0) << "the script ran";
        ReloadScriptByHotKey(*render);
        EXPECT_EQ(render->GetGlobalConfig()->GetValue(i), chosen) << "after the reload";
    }
    render = FreshRenderer();
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(OpenScriptWindow(*render));
    for (std::uint32_t i = 0; i < 86; ++i) {
        EXPECT_EQ(render->GetGlobalConfig()->GetValue(i), untouched[i]) << "switch " << i;
    }
}


// A switch the render interface's setter (or a tool's named value) and the configuration
// interface both reach: whichever road the host took last, before the window or after it, is
// what both roads read back once the window's script has run and after a reload of the script.
TEST_F(HostSettersRoundTripTest, TheLastRoadTakenToASwitchHolds) {
    // A tool's named values, through the factory of the renderer of the moment.
    ProxyFactoryPtr tools;
    ZelI::IGlobalConfigProxy* named = nullptr;
    const struct {
        const char* name;
        std::uint32_t index;
        std::function<void(ZelI::IRender&, bool)> set;
        std::function<bool(ZelI::IRender&)> get;
    } switches[] = {
        {"use the action library", 0, [](ZelI::IRender& r, bool v) { r.SetUseActionLib(v); },
         [](ZelI::IRender& r) { return r.UseActionLib(); }},
        {"use cloth", 1, [](ZelI::IRender& r, bool v) { r.SetUseCloth(v); },
         [](ZelI::IRender& r) { return r.UseCloth(); }},
        {"strips to lists", 2, [](ZelI::IRender& r, bool v) { r.SetStripToList(v); },
         [](ZelI::IRender& r) { return r.StripToList(); }},
        {"prefer binary files", 3, [](ZelI::IRender& r, bool v) { r.SetPreferBinaryFiles(v); },
         [](ZelI::IRender& r) { return r.PreferBinaryFiles(); }},
        {"compress to DDS", 6, [](ZelI::IRender& r, bool v) { r.SetCompressToDDS(v); },
         [](ZelI::IRender& r) { return r.CompressToDDS(); }},
        {"physics", 79, [](ZelI::IRender& r, bool v) { r.SetPhysicsEnabled(v ? 1 : 0); },
         [](ZelI::IRender& r) { return r.IsPhysicsEnabled(); }},
        {"prefer an Ex device", 62,
         [&named](ZelI::IRender&, bool v) { named->SetValue("EnableD3D9Ex", v ? 1 : 0); },
         [&named](ZelI::IRender&) { return named->GetValue("EnableD3D9Ex") != 0; }},
    };
    for (const auto& sw : switches) {
        for (const bool beforeWindow : {true, false}) {
            for (const bool namedLast : {true, false}) {
                for (const bool last : {true, false}) {
                    SCOPED_TRACE(std::string(sw.name) +
                                 (beforeWindow ? ", before the window" : ", after the window") +
                                 (namedLast ? ", the named road last" : ", the configuration last") +
                                 (last ? ", on" : ", off"));
                    tools.reset();
                    ZelI::IRender* render = FreshRenderer();
                    ASSERT_NE(render, nullptr);
                    tools.reset(CreateIProxyFactory());
                    named = tools->GetGlobalEnvironment()->GetGlobalConfig();
                    ASSERT_NE(named, nullptr);
                    const auto choose = [&] {
                        if (namedLast) {
                            render->GetGlobalConfig()->SetValue(sw.index, last ? 0 : 1);
                            sw.set(*render, last);
                        } else {
                            sw.set(*render, !last);
                            render->GetGlobalConfig()->SetValue(sw.index, last ? 1 : 0);
                        }
                    };
                    if (beforeWindow) {
                        choose();
                    }
                    ASSERT_TRUE(OpenScriptWindow(*render));
                    if (!beforeWindow) {
                        choose();
                    }
                    EXPECT_EQ(sw.get(*render), last) << "once the window is open";
                    EXPECT_EQ(render->GetGlobalConfig()->GetValue(sw.index), last ? 1 : 0)
                        << "once the window is open";
                    ReloadScriptByHotKey(*render);
                    EXPECT_EQ(sw.get(*render), last) << "after the reload";
                    EXPECT_EQ(render->GetGlobalConfig()->GetValue(sw.index), last ? 1 : 0)
                        << "after the reload";
                }
            }
        }
    }
}

}  // namespace
}  // namespace ZelTest
