// A host's settings hold: every setting a host can set and read back (the root interface's
// setter and getter pairs, the configuration interface's switches, values and lists, the
// console's variables, the numbered commands' device settings, the host tools' actor flag)
// answers the host's last value, whichever road set it (the root interface's setter, the effect
// module's render object, the configuration interface, a typed command, a command file, the host
// tools' environment), across the render window's creation and its configuration script, a lost
// and reset device, the display mode set again, a second call to create the window, a reload of
// the script, a resize, a lost and reset device the host tells of, a tool's window drawn into,
// releasing every entity and a trip through queued mode. What the host set on its own lights,
// cameras, models and materials holds across the same events. Sequences of roads and events are
// generated from seeds; a failing seed is printed with the shortest sequence that still fails.
// The setter and getter pairs are read from the interface headers, so a pair added later is
// judged too: it must be listed below, as a setting or as a pair that is not one, with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/Shadow.h"
#include "Host/ProxyFactory.h"
#include "Interface/ICamera.h"
#include "Interface/ICommandSystem.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGlobalConfigProxy.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRenderProxy.h"
#include "Interface/IRenderStateManager.h"
#include "Interface/IRenderWndProxy.h"
#include "Interface/IShader.h"
#include "Interface/ZelEngine.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/ScriptReloadWindow.h"
#include "tests/Oracle/OracleScene.h"
#include "support/LogCapture.h"

namespace ZelTest {
namespace {

// ---- The pairs the headers declare -------------------------------------------------------------

// "Interface::SetX~Interface::Getter" for every setter SetX of the root and configuration
// interfaces that has a getter GetX, IsX, HasX or X in the same interface.
std::set<std::string> HeaderPairs() {
    // The headers are read from the source tree, from the Interface folder beside the folder
    // ZEL_TESTS_SOURCE_DIR names, so the pairs come from the declarations as written and a new
    // setter and getter is picked up without editing this file.
    const std::filesystem::path folder =
        std::filesystem::path(ZEL_TESTS_SOURCE_DIR).parent_path() / "Interface";
    // Captures the name just before the first '(' after "virtual" on a line; the (?!~) lookahead
    // drops destructors. For example, "virtual void SetUseCloth(bool on) = 0;" yields
    // "SetUseCloth". Only a declaration whose "virtual", name and '(' share one line is seen.
    const std::regex operation(R"(\bvirtual\s+(?!~)[^;(]*?\b(\w+)\s*\()");
    std::set<std::string> pairs;
    // The header's name is also the interface prefix written into each pair, so a pair always
    // joins two operations of the same header.
    for (const char* name : {"IRender", "IGlobalConfig", "IGlobalConfigProxy"}) {
        std::ifstream in(folder / (std::string(name) + ".h"));
        // A header that cannot be opened fails the check but the loop goes on; that header then
        // adds no pairs.
        EXPECT_TRUE(in.good()) << name;
        // Collected per header, so a setter is matched only with getters of its own interface.
        std::set<std::string> operations;
        std::string line;
        std::smatch match;
        while (std::getline(in, line))
            if (std::regex_search(line, match, operation))
                operations.insert(match[1]);
        // Each operation named "Set..." is paired with every getter candidate that exists. For
        // example, "SetUseCloth" gives rest "UseCloth" and tries GetUseCloth, IsUseCloth,
        // HasUseCloth and UseCloth; finding UseCloth adds
        // "IRender::SetUseCloth~IRender::UseCloth". One setter can yield more than one pair.
        for (const std::string& op : operations) {
            // A bare "Set" is skipped: its rest would be empty, and "Get", "Is" or "Has" alone
            // would be taken as its getter.
            if (op.rfind("Set", 0) != 0 || op.size() == 3)
                continue;
            const std::string rest = op.substr(3);
            for (const std::string& getter : {"Get" + rest, "Is" + rest, "Has" + rest, rest})
                if (operations.count(getter))
                    pairs.insert(std::string(name) + "::" + op + "~" + name + "::" + getter);
        }
    }
    return pairs;
}

// Pairs whose two halves are no host setting, and why.
const std::map<std::string, const char*> kNotSettings = {
    {"IRender::SetViewport~IRender::GetViewport",
     "the viewport of the bound target: every target binding and window size sets it"},
    {"IRender::SetProjectionMatrix~IRender::GetProjectionMatrix",
     "the current camera's matrix, which the camera rewrites whenever it moves"},
    {"IRender::SetViewMatrix~IRender::GetViewMatrix",
     "the current camera's matrix, which the camera rewrites whenever it moves"},
    {"IRender::SetCameraFov~IRender::GetCameraFov",
     "a property of the current main camera object, which the host swaps with SetMainCamera"},
    {"IRender::SetMainCamera~IRender::GetMainCamera", "an object the host hands over, not a value"},
    {"IRender::SetSecondCamera~IRender::GetSecondCamera",
     "an object the host hands over, not a value"},
};

// ---- The settings and their roads --------------------------------------------------------------

// The device of the render window, where the host's device settings end up; null before it.
Zel::RenderDevice* WindowRenderDevice() {
    // Each link of the chain (singleton's scene manager, its render system, that system's device)
    // may be missing; any missing link gives null, and the readings built on this return "none"
    // instead of dereferencing it.
    const Zel::SceneManager* scene = Zel::Globals::GetSingleton()->GetSceneManager();
    Zel::RenderSystem* system = scene ? Zel::AsRenderSystem(scene->GetRenderSystem()) : nullptr;
    return system ? system->GetRenderDevice() : nullptr;
}

// The soft device behind the window's D3D9 device, whose recorded render states and clip planes
// the readings query; null when there is no device or it is not a D3D9 one.
SoftDevice9* WindowDevice() {
    auto* device = dynamic_cast<Zel::RenderDeviceD3D9*>(WindowRenderDevice());
    return device ? SoftDevice9::From(device->GetD3DDevice()) : nullptr;
}

// The five interfaces the roads write through and the readings read through. Roads copy it by
// value and swap one member (the render object or the command system) to reach the same setting
// another way.
struct Host {
    ZelI::IRender* render;
    ZelI::IGlobalConfig* config;
    ZelI::ICommandSystem* commands;
    ZelI::IGlobalConfigProxy* named;  // the host tools' configuration values by name
    // The host tools' environment: the actor flag's road, and the lost and reset notices of the
    // HostLostAndReset event.
    ZelI::IGlobalEnvironment* environment;
};

// The keys of Setting::roads. Since the map is ordered by this enumeration, the order here decides
// which road an index picks in Generate and in NoSettingOutlivesItsRendererBeforeTheNextWindow.
enum class Road {
    Render,
    Config,
    Command,
    CommandFile,
    OpenedFile,
    Named,
    EffectRender,
    Environment
};
// Used only to word step descriptions, failure messages and scoped traces.
const char* RoadName(Road road) {
    switch (road) {
        case Road::Render: return "root interface";
        case Road::Config: return "configuration interface";
        case Road::Command: return "typed command";
        case Road::CommandFile: return "command file";
        case Road::OpenedFile:
            return "command file the console's open command runs";
        case Road::Named: return "named configuration value";
        case Road::EffectRender:
            return "effect module's render object (GetEffRender)";
        case Road::Environment:
            return "host tools' environment";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// A setting is a small list of choices indexed from 0. Every road writes choice i, shown[i] is the
// exact text read must return afterwards, and Run compares the two after every step for each
// setting the host has set so far.
struct Setting {
    std::string name;
    std::vector<std::string> pairs;  // the header pairs it stands for
    bool needsWindow = false;        // only settable once the render window exists
    std::vector<std::string> shown;  // what the host reads back after choice i
    // Every entry writes choice i through one road; a road absent from the map is never generated
    // for this setting.
    std::map<Road, std::function<void(const Host&, int)>> roads;
    // Must return text in exactly the format of shown, since the two are compared as strings.
    std::function<std::string(const Host&)> read;
    // Whether the device can take choice i at all (null: every choice); others are not asked.
    std::function<bool(const Host&, int)> offered;
    // A value of the render object the host gives it to (its own word, its clear, its cameras):
    // the effect module's render object keeps one of its own.
    bool perRenderObject = false;
    // The choice the library holds for choice i where the device draws it otherwise (null: i).
    std::function<int(int)> heldAs;
    // What choice i also changes in the settings the host chose before (null: nothing), by the
    // setting's position in the list.
    std::function<void(int, std::map<std::size_t, int>&)> alsoChanges;
};

// Three decimals make float and double values compare equal as text: 0.5f gives "0.500" and -20
// gives "-20.000". Several values are concatenated without a separator, so the eye {1,2,3} reads
// "1.0002.0003.000".
std::string Text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.3f", v);
    return buffer;
}

// A command the console refuses is recorded as a failure naming the line, yet true is always
// returned, so the sequence goes on and the read-back check still reports what the refusal left.
bool RunLine(const Host& host, const std::string& line) {
    EXPECT_TRUE(host.commands->ExecuteCommand(line.c_str())) << line;
    return true;
}

// The file holds the single line and is rewritten on every call in the working directory; binary
// mode keeps the "\n" as written. The console then runs it from that file.
bool RunFile(const Host& host, const std::string& line) {
    std::ofstream("hostcommands.txt", std::ios::binary) << line << "\n";
    EXPECT_TRUE(host.commands->ExecuteCommandFile("hostcommands.txt")) << line;
    return true;
}

// The console's commands, its files run by its own "open" command.
class OpenedByConsole final : public ZelI::ICommandSystem {
public:
    // Borrows the console without owning it; an instance lives only for one road call.
    explicit OpenedByConsole(ZelI::ICommandSystem* console) : console_(console) {}
    // Typed lines go straight to the console.
    bool ExecuteCommand(const char* line) override { return console_->ExecuteCommand(line); }
    bool ExecuteCommandFile(const char* fileName) override {
        return console_->ExecuteCommand((std::string("open command ") + fileName).c_str());
    }

private:
    ZelI::ICommandSystem* console_;
};

// An integer switch: the configuration interface's road, the console's when it has a command
// ("set globalphyx"), the root interface's setter (and getter) when it has one.
Setting Switch(std::uint32_t index, const char* command, const char* pair = nullptr,
               void (*set)(ZelI::IRender*, bool) = nullptr,
               bool (*get)(ZelI::IRender*) = nullptr) {
    // Builds one switch with its configuration road, its console roads when a command is given,
    // and its root road when a setter is given.
    Setting s;
    // For example, index 79 with "set globalphyx" is named "switch 79 (set globalphyx)"; without a
    // command just "switch 79".
    s.name = "switch " + std::to_string(index) + (command ? std::string(" (") + command + ")" : "");
    if (pair)
        s.pairs.push_back(pair);
    // Every switch also stands for the configuration interface's SetValue and GetValue pair.
    s.pairs.push_back("IGlobalConfig::SetValue~IGlobalConfig::GetValue");
    // With a root getter, each choice reads "config/root", so choice 1 is "1/1"; without one it is
    // just "1".
    for (int v = 0; v < 2; ++v)
        s.shown.push_back(get ? std::to_string(v) + "/" + std::to_string(v) : std::to_string(v));
    // The configuration road writes the choice, 0 or 1, straight into the switch at this index.
    s.roads[Road::Config] = [index](const Host& h, int v) { h.config->SetValue(index, v); };
    // Both console roads append " on" or " off", so choice 1 of "set globalphyx" runs "set
    // globalphyx on".
    if (command) {
        const std::string line = command;
        s.roads[Road::Command] = [line](const Host& h, int v) {
            RunLine(h, line + (v ? " on" : " off"));
        };
        s.roads[Road::CommandFile] = [line](const Host& h, int v) {
            RunFile(h, line + (v ? " on" : " off"));
        };
    }
    // The root setter takes a bool, so the choice is turned into one.
    if (set)
        s.roads[Road::Render] = [set](const Host& h, int v) { set(h.render, v != 0); };
    // Reads the configuration value and, with a getter, the root interface's too, so a value
    // written through one interface that the other does not see reads, say, "1/0" and fails.
    s.read = [index, get](const Host& h) {
        std::string text = std::to_string(h.config->GetValue(index));
        if (get)
            text += "/" + std::to_string(get(h.render) ? 1 : 0);
        return text;
    };
    return s;
}

// A blocked-directory list: the configuration interface's road and the console's.
Setting BlockedList(std::uint32_t list, const char* command) {
    // The two choices: one directory, or two joined by ';'. The shown readings below expect the
    // second to block both named directories.
    static const char* const kChoices[] = {"monster", "npc;boss"};
    // Four paths probed in this order; read gives one digit per path, 1 when the list blocks it,
    // and the last path is in neither choice.
    static const char* const kProbes[] = {"chr\\monster\\a.chr", "chr\\npc\\a.chr",
                                          "chr\\boss\\a.chr", "chr\\other\\a.chr"};
    Setting s;
    s.name = std::string("blocked list ") + std::to_string(list) + " (" + command + ")";
    s.pairs = {"IGlobalConfig::SetBlockedDirs~IGlobalConfig::HasBlockedDirs"};
    // "1:" says the list is not empty. Choice 0 must block only the monster path ("1000"); choice
    // 1 the npc and boss paths ("0110").
    s.shown = {"1:1000", "1:0110"};
    s.roads[Road::Config] = [list](const Host& h, int v) {
        h.config->SetBlockedDirs(list, kChoices[v]);
    };
    // Both console roads run "set <command> <choice>", e.g. "set nospepartial npc;boss".
    const std::string line = std::string("set ") + command + " ";
    s.roads[Road::Command] = [line](const Host& h, int v) { RunLine(h, line + kChoices[v]); };
    s.roads[Road::CommandFile] = [line](const Host& h, int v) { RunFile(h, line + kChoices[v]); };
    // The presence flag, then one digit per probe, in the format of shown.
    s.read = [list](const Host& h) {
        std::string text = h.config->HasBlockedDirs(list) ? "1:" : "0:";
        for (const char* probe : kProbes) text += h.config->IsPathBlocked(list, probe) ? '1' : '0';
        return text;
    };
    return s;
}

// A value only the root interface keeps: its setter and getter, the host's choices given.
template <class Value>
Setting RenderValue(const char* name, const char* pair, bool needsWindow,
                    std::vector<Value> choices, void (*set)(ZelI::IRender*, Value),
                    Value (*get)(ZelI::IRender*)) {
    // Builds a setting kept only by the root interface, with its setter as the single road and its
    // getter as the reading.
    Setting s;
    s.name = name;
    s.pairs = {pair};
    s.needsWindow = needsWindow;
    // Each value goes through Text as a double, so the int 3 is expected to read "3.000".
    for (const Value& v : choices) s.shown.push_back(Text(static_cast<double>(v)));
    // The choices are captured by value; the road picks the value at index v, so choice 1 of
    // {1,3,7} sets 3.
    s.roads[Road::Render] = [set, choices](const Host& h, int v) { set(h.render, choices[v]); };
    s.read = [get](const Host& h) { return Text(static_cast<double>(get(h.render))); };
    return s;
}

// Where the main camera stands, once the window exists: the host's two eyes, each put there by
// place through the root interface.
Setting MainCameraPlace(const char* name, const float (&eyes)[2][3],
                        void (*place)(const Host&, const float* eye)) {
    // Marked per render object, so no road through the effect module's render object is added and
    // that object is not read.
    Setting s;
    s.name = name;
    s.needsWindow = true;
    s.perRenderObject = true;
    for (const auto& e : eyes) s.shown.push_back(Text(e[0]) + Text(e[1]) + Text(e[2]));
    // Captures eyes by reference, so the arrays passed in must outlive the Setting; both callers
    // pass static arrays.
    s.roads[Road::Render] = [&eyes, place](const Host& h, int v) { place(h, eyes[v]); };
    // Reads the main camera's position through the root interface, the same way for both camera
    // settings.
    s.read = [](const Host& h) {
        float eye[3] = {};
        h.render->GetCameraPosition(eye);
        return Text(eye[0]) + Text(eye[1]) + Text(eye[2]);
    };
    return s;
}

std::vector<Setting> Settings() {
    // Positions in this vector are the setting indices Steps, expected values and alsoChanges use.
    std::vector<Setting> all;
    // The switches the root interface reaches.
    all.push_back(Switch(
        0, nullptr, "IRender::SetUseActionLib~IRender::UseActionLib",
        [](ZelI::IRender* r, bool on) { r->SetUseActionLib(on); },
        [](ZelI::IRender* r) { return r->UseActionLib(); }));
    // Each of these switches has its root setter and getter but no console command.
    all.push_back(Switch(
        1, nullptr, "IRender::SetUseCloth~IRender::UseCloth",
        [](ZelI::IRender* r, bool on) { r->SetUseCloth(on); },
        [](ZelI::IRender* r) { return r->UseCloth(); }));
    all.push_back(Switch(
        2, nullptr, "IRender::SetStripToList~IRender::StripToList",
        [](ZelI::IRender* r, bool on) { r->SetStripToList(on); },
        [](ZelI::IRender* r) { return r->StripToList(); }));
    all.push_back(Switch(
        3, nullptr, "IRender::SetPreferBinaryFiles~IRender::PreferBinaryFiles",
        [](ZelI::IRender* r, bool on) { r->SetPreferBinaryFiles(on); },
        [](ZelI::IRender* r) { return r->PreferBinaryFiles(); }));
    all.push_back(Switch(
        6, nullptr, "IRender::SetCompressToDDS~IRender::CompressToDDS",
        [](ZelI::IRender* r, bool on) { r->SetCompressToDDS(on); },
        [](ZelI::IRender* r) { return r->CompressToDDS(); }));
    // The only switch with all four roads: configuration, typed command, command file and root
    // setter; the setter takes an int here.
    all.push_back(Switch(
        79, "set globalphyx", "IRender::SetPhysicsEnabled~IRender::IsPhysicsEnabled",
        [](ZelI::IRender* r, bool on) { r->SetPhysicsEnabled(on ? 1 : 0); },
        [](ZelI::IRender* r) { return r->IsPhysicsEnabled(); }));
    // Preferring an Ex device at the window's creation: the host tools' named value too.
    {
        // Built without command or getter, then given the named road; its reading and shown texts
        // are replaced below.
        Setting s = Switch(62, nullptr);
        s.pairs.push_back("IGlobalConfigProxy::SetValue~IGlobalConfigProxy::GetValue");
        // The named value is written by its name string, so the proxy's value must reach switch 62
        // too.
        s.roads[Road::Named] = [](const Host& h, int v) { h.named->SetValue("EnableD3D9Ex", v); };
        // Reads the switch and the named value, so whichever road set one must show in both.
        s.read = [](const Host& h) {
            return std::to_string(h.config->GetValue(62)) + "/" +
                   std::to_string(h.named->GetValue("EnableD3D9Ex"));
        };
        // Replaces the single-value texts Switch produced to match the two-part reading.
        s.shown = {"0/0", "1/1"};
        all.push_back(std::move(s));
    }
    // The console's variables.
    const std::pair<std::uint32_t, const char*> commands[] = {
        {71, "set cullspe"},        {72, "set levelculltriangle"}, {73, "set cameracullentity"},
        {74, "set useskin"},        {75, "set submitgpu"},         {76, "set drawcall"},
        {77, "set setrenderstate"}, {78, "set ignoretransport"},   {80, "set spliceactortex"},
        {51, "set noactor"},        {49, "set noaction"},          {52, "set nomodel"},
        {50, "set nolevel"},        {57, "set nolevelmat"},        {58, "set nolevelmesh"},
        {53, "set nochr"},          {54, "set nodml"},             {55, "set nospe"},
        {56, "set noactoraction"},  {81, "set binfileinpak"},      {82, "set viewmsgbox"},
        {85, "set userendereff"},   {15, "draw actor"},            {18, "draw model"},
        {13, "draw spe"},           {19, "draw shadow"},           {26, "update actor"},
        {27, "update action"},      {39, "load defaluttex"},       {33, "load donotloadactorcloth"},
        {9, "draw level"},           {10, "draw cloth"},           {11, "draw index"},
        {12, "draw particle"},       {16, "draw trans"},           {17, "draw soild"},
        {20, "draw defaultmaterial"}, {21, "draw defaulttexture"}, {22, "draw segment"},
        {24, "update scene"},        {25, "update model"},         {28, "update spe"},
        {29, "update animationtrack"}, {30, "update bonematrix"},  {31, "update particle"},
        {32, "load defalutactor"},   {34, "load defalutchr"},      {35, "load defalutdml"},
        {36, "load defalutlevel"},   {37, "load defalutaction"},   {38, "load donotloadchraction"},
        {40, "load defalutmat"},     {41, "load defalutspe"},      {42, "load defalutparticle"},
        {43, "load defaluteffchr"},  {44, "load defalutefftex"},   {45, "load defalutcteatetex"},
        {46, "load multithread"},    {47, "load emptylevel"},
    };
    // Each pair becomes a switch with configuration, typed command and command file roads, the
    // command text used as given.
    for (const auto& [index, command] : commands) all.push_back(Switch(index, command));
    // The two blocked lists, numbered 0 and 1, each with configuration and console roads.
    all.push_back(BlockedList(0, "nospepartial"));
    all.push_back(BlockedList(1, "nochrpartial"));
    // The actor move scale: the root interface's setter, the configuration's value.
    {
        // Set through the root setter or the configuration's float 0, but always read from the
        // configuration, so the root setter must land there.
        Setting s;
        s.name = "actor move scale";
        s.pairs = {"IGlobalConfig::SetFloatValue~IGlobalConfig::GetFloatValue"};
        // The array is copied into each lambda, so it need not outlive this block.
        const float choices[] = {0.5f, 2.0f};
        s.shown = {Text(0.5), Text(2.0)};
        s.roads[Road::Render] = [choices](const Host& h, int v) {
            h.render->SetActorMoveScale(choices[v]);
        };
        s.roads[Road::Config] = [choices](const Host& h, int v) {
            h.config->SetFloatValue(0, choices[v]);
        };
        s.read = [](const Host& h) { return Text(h.config->GetFloatValue(0)); };
        all.push_back(std::move(s));
    }
    // What only the root interface keeps.
    all.push_back(RenderValue<int>(
        "clear flags", "IRender::SetClearFlags~IRender::GetClearFlags", false, {1, 3, 7},
        [](ZelI::IRender* r, int v) { r->SetClearFlags(v); },
        [](ZelI::IRender* r) { return r->GetClearFlags(); }));
    // The effect module's render object keeps its own clear flags, so this setting gets no road
    // through it and is not read through it.
    all.back().perRenderObject = true;
    all.push_back(RenderValue<int>(
        "texture scale level", "IRender::SetTextureScaleLevel~IRender::GetTextureScaleLevel",
        false, {0, 1, 2}, [](ZelI::IRender* r, int v) { r->SetTextureScaleLevel(v); },
        [](ZelI::IRender* r) { return r->GetTextureScaleLevel(); }));
    // The display settings the host asks for take effect when it applies them.
    {
        // Anti-aliasing is applied right after it is set, so the reading shows the applied value.
        Setting s = RenderValue<int>(
            "anti-aliasing", "IRender::SetAntiAliasing~IRender::GetAntiAliasing", true, {1, 2, 4},
            [](ZelI::IRender* r, int v) {
                r->SetAntiAliasing(v);
                r->ApplyDisplaySettings();
            },
            [](ZelI::IRender* r) { return r->GetAntiAliasing(); });
        // Bit v of the caps is the choice index, not the value: choice 2 (value 4) is offered only
        // when bit 2 is set. A choice not offered is skipped in Run, leaving the expected value as
        // it was.
        s.offered = [](const Host& h, int v) {
            return (h.render->GetAntiAliasingCaps() & (1 << v)) != 0;
        };
        all.push_back(std::move(s));
    }
    {
        // Unlike anti-aliasing, no ApplyDisplaySettings follows; the getter must return the value
        // as set.
        Setting s = RenderValue<int>(
            "anisotropy", "IRender::SetAnisotropy~IRender::GetAnisotropy", true, {1, 2, 4},
            [](ZelI::IRender* r, int v) { r->SetAnisotropy(v); },
            [](ZelI::IRender* r) { return r->GetAnisotropy(); });
        // The same index-to-bit rule as anti-aliasing, against the anisotropy caps.
        s.offered = [](const Host& h, int v) {
            return (h.render->GetAnisotropyCaps() & (1 << v)) != 0;
        };
        all.push_back(std::move(s));
    }
    // Set and applied like anti-aliasing; the byte the getter returns is read as an int.
    all.push_back(RenderValue<int>(
        "display flag", "IRender::SetDisplayFlag~IRender::GetDisplayFlag", true, {0, 1},
        [](ZelI::IRender* r, int v) {
            r->SetDisplayFlag(static_cast<std::uint8_t>(v));
            r->ApplyDisplaySettings();
        },
        [](ZelI::IRender* r) { return static_cast<int>(r->GetDisplayFlag()); }));
    // Fixed-function drawing has no shadow maps: hard and soft shadows are held as fake ones.
    constexpr int kFakeShadows = 3;
    // Turns 1 or 2 into 3 and leaves 0 and 3 as they are. The choices of shadow quality are
    // {0,1,2,3}, so an index equals its value and this works on either.
    const auto mapShadowsHeldAsFake = [](int quality) {
        return quality == 1 || quality == 2 ? kFakeShadows : quality;
    };
    // The index shadow quality takes in the vector, kept before it is added so that drawing mode's
    // alsoChanges can find its expected value.
    const std::size_t shadowQuality = all.size();
    all.push_back(RenderValue<int>(
        "shadow quality", "IRender::SetShadowQuality~IRender::GetShadowQuality", true,
        {0, 1, 2, 3}, [](ZelI::IRender* r, int v) { r->SetShadowQuality(v); },
        [](ZelI::IRender* r) { return r->GetShadowQuality(); }));
    // Consulted when the choice is set: with a device in a mode other than MODE_SHADER, choice 2
    // is expected to read back as 3; with no device or in shader mode the choice is expected as
    // given.
    all.back().heldAs = [mapShadowsHeldAsFake](int quality) {
        const Zel::RenderDevice* device = WindowRenderDevice();
        const bool fixedFunction = device && device->GetFixedFunctionMode() != Zel::MODE_SHADER;
        return fixedFunction ? mapShadowsHeldAsFake(quality) : quality;
    };
    // Read as 0 or 1 so the int Text matches "0.000" or "1.000".
    all.push_back(RenderValue<int>(
        "cloth", "IRender::SetClothEnabled~IRender::IsClothEnabled", false, {0, 1},
        [](ZelI::IRender* r, int v) { r->SetClothEnabled(v != 0); },
        [](ZelI::IRender* r) { return r->IsClothEnabled() ? 1 : 0; }));
    // This bit is cleared again in the fixture's destructor, so a value set here does not reach
    // the next test.
    all.push_back(RenderValue<int>(
        "global render bit", "IRender::SetGlobalRenderBit~IRender::GetGlobalRenderBit", false,
        {0, 1}, [](ZelI::IRender* r, int v) { r->SetGlobalRenderBit(v != 0); },
        [](ZelI::IRender* r) { return r->GetGlobalRenderBit() ? 1 : 0; }));
    all.push_back(RenderValue<int>(
        "user word", "IRender::SetUserWord~IRender::GetUserWord", false, {5, 77},
        [](ZelI::IRender* r, int v) { r->SetUserWord(v); },
        [](ZelI::IRender* r) { return static_cast<int>(r->GetUserWord()); }));
    // The effect module's render object keeps its own word, so no road or reading goes through it.
    all.back().perRenderObject = true;
    // The queued mode: the numbered commands' switch (17 sets it, 18 reads it back).
    {
        // Stands for no header pair. Queued mode belongs to the process, which is why Run turns it
        // off at its start and the destructor turns it off at the end.
        Setting s;
        s.name = "queued mode";
        s.needsWindow = true;
        s.shown = {"false", "true"};
        s.roads[Road::Render] = [](const Host& h, int v) {
            // Command 17 takes the text "true" or "false".
            h.render->DoCommand(17, v ? "true" : "false", 0, nullptr, 0);
        };
        s.read = [](const Host& h) {
            // Zero-filled and eight long, enough for "false" and its terminator, so the answer of
            // command 18 always ends within the buffer.
            char answer[8] = {};
            h.render->DoCommand(18, nullptr, 0, answer, 0);
            return std::string(answer);
        };
        all.push_back(std::move(s));
    }
    {
        Setting s;
        s.name = "gravity";
        s.pairs = {"IRender::SetGravity~IRender::GetGravity"};
        s.needsWindow = true;
        // Static, so the capture-less lambdas can reach it.
        static const float kChoices[2][3] = {{0.0f, -4.0f, 0.0f}, {1.0f, 0.0f, -20.0f}};
        for (const auto& g : kChoices) s.shown.push_back(Text(g[0]) + Text(g[1]) + Text(g[2]));
        s.roads[Road::Render] = [](const Host& h, int v) { h.render->SetGravity(kChoices[v]); };
        s.read = [](const Host& h) {
            // A null result reads "none", which never matches a choice.
            const float* g = h.render->GetGravity();
            return g ? Text(g[0]) + Text(g[1]) + Text(g[2]) : std::string("none");
        };
        all.push_back(std::move(s));
    }
    // What the root interface hands to the render system, the device and the scene once the
    // window exists, read back where they keep it.
    {
        // Read from the render system's fog record, not through the root interface, so the value
        // must reach the render system; mode, start, end and the red component are compared.
        Setting s;
        s.name = "fog";
        s.needsWindow = true;
        static const float kColours[2][4] = {{0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.0f, 0.5f, 1.0f}};
        static const float kRanges[2][2] = {{10.0f, 50.0f}, {3.0f, 7.0f}};
        static const int kModes[2] = {1, 2};
        // Choice 0 is expected to read "1:10.000:50.000:0.250".
        for (int v = 0; v < 2; ++v)
            s.shown.push_back(std::to_string(kModes[v]) + ":" + Text(kRanges[v][0]) + ":" +
                              Text(kRanges[v][1]) + ":" + Text(kColours[v][0]));
        s.roads[Road::Render] = [](const Host& h, int v) {
            // The last argument, 0.5, is not part of the reading.
            h.render->SetFog(kModes[v], kColours[v], kRanges[v][0], kRanges[v][1], 0.5f);
        };
        // Ignores the host, so reading through the effect module's render object gives the same
        // text as the main reading.
        s.read = [](const Host&) {
            const Zel::SceneManager* scene = Zel::Globals::GetSingleton()->GetSceneManager();
            const Zel::RenderSystem* system =
                scene ? Zel::AsRenderSystem(scene->GetRenderSystem()) : nullptr;
            if (!system)
                return std::string("none");
            const Zel::FogRecord& f = system->GetFog();
            return std::to_string(f.mode) + ":" + Text(f.start) + ":" + Text(f.end) + ":" +
                   Text(f.colour[0]);
        };
        all.push_back(std::move(s));
    }
    {
        // Expected as the fill-mode state the soft device records: solid for choice 0, wireframe
        // for choice 1.
        Setting s;
        s.name = "fill mode";
        s.needsWindow = true;
        s.shown = {std::to_string(D3DFILL_SOLID), std::to_string(D3DFILL_WIREFRAME)};
        s.roads[Road::Render] = [](const Host& h, int v) {
            if (v)
                h.render->SetWireframe();
            else
                h.render->SetSolid();
        };
        s.read = [](const Host&) {
            // No soft device, or a failed query, reads "none".
            SoftDevice9* soft = WindowDevice();
            DWORD mode = 0;
            if (!soft || FAILED(soft->GetRenderState(D3DRS_FILLMODE, &mode)))
                return std::string("none");
            return std::to_string(mode);
        };
        all.push_back(std::move(s));
    }
    // The numbered commands' device settings: the user clip planes (5) and the drawing mode (1).
    {
        // Choice v switches on the first v planes: none, one, or two.
        Setting s;
        s.name = "clip planes";
        s.needsWindow = true;
        static const float kPlanes[3][2][4] = {
            {{}, {}},
            {{0.0f, 1.0f, 0.0f, -2.0f}, {}},
            {{1.0f, 0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 1.0f, 1.0f}}};
        // The switched-on mask, then each plane it switches on.
        const auto planes = [](DWORD mask, const std::function<void(int, float*)>& plane) {
            // The mask first, then six planes of four values; a plane that is off contributes
            // zeros, so a stray plane value left behind a cleared bit is not compared.
            std::string out = std::to_string(mask) + ":";
            for (int i = 0; i < 6; ++i) {
                float p[4] = {};
                if (mask & (1u << i))
                    plane(i, p);
                for (float c : p) out += Text(c);
            }
            return out;
        };
        // The mask is (1 << v) - 1: 0 for choice 0, 1 for choice 1 and 3 for choice 2, so choice 1
        // is expected as "1:" then "0.0001.0000.000-2.000" and twenty "0.000".
        for (int v = 0; v < 3; ++v)
            s.shown.push_back(planes((1u << v) - 1u, [v](int i, float* p) {
                // Only planes below v are copied, so i stays within the two planes kPlanes[v]
                // holds.
                std::memcpy(p, kPlanes[v][i], sizeof(kPlanes[v][i]));
            }));
        // Command 5's block: the first word holds the choice, which is also the number of planes,
        // then the two planes' eight floats; the remaining words stay zero.
        s.roads[Road::Render] = [](const Host& h, int v) {
            std::int32_t block[25] = {v};
            std::memcpy(block + 1, kPlanes[v], sizeof(kPlanes[v]));
            h.render->DoCommand(5, block, 0, nullptr, 0);
        };
        // Reads the switched-on mask and each switched-on plane back from the soft device and
        // formats them as shown was built.
        s.read = [planes](const Host&) {
            SoftDevice9* soft = WindowDevice();
            DWORD mask = 0;
            if (!soft || FAILED(soft->GetRenderState(D3DRS_CLIPPLANEENABLE, &mask)))
                return std::string("none");
            return planes(mask, [soft](int i, float* p) { soft->GetClipPlane(DWORD(i), p); });
        };
        all.push_back(std::move(s));
    }
    {
        // Choice 0 is expected to read "shader", choices 1 and 2 "fixed function"; the texts are
        // given to command 1 as they are.
        Setting s;
        s.name = "drawing mode";
        s.needsWindow = true;
        static const char* const kTexts[] = {"9", "7", "8"};
        s.shown = {"shader", "fixed function", "fixed function"};
        s.roads[Road::Render] = [](const Host& h, int v) {
            h.render->DoCommand(1, kTexts[v], 0, nullptr, 0);
        };
        // Entering fixed-function drawing turns map shadows into fake ones, which stay.
        s.alsoChanges = [shadowQuality, mapShadowsHeldAsFake](int v,
                                                              std::map<std::size_t, int>& held) {
            // After any choice other than 0, an expected shadow quality of 1 or 2 becomes 3.
            // Choosing 0 afterwards leaves it at 3. For example, quality 2 set in shader mode is
            // expected as 2; after drawing mode 1 it is expected as 3.
            if (const auto it = held.find(shadowQuality); v != 0 && it != held.end())
                it->second = mapShadowsHeldAsFake(it->second);
        };
        // Reads only whether the device's mode equals MODE_SHADER.
        s.read = [](const Host&) {
            const Zel::RenderDevice* device = WindowRenderDevice();
            if (!device)
                return std::string("none");
            return std::string(
                device->GetFixedFunctionMode() == Zel::MODE_SHADER ? "shader" : "fixed function");
        };
        all.push_back(std::move(s));
    }
    {
        // The reading compares the colour's components 0, 2 and 3 only, from the fake shadow
        // instance.
        Setting s;
        s.name = "shadow colour";
        s.needsWindow = true;
        static const float kColours[2][4] = {{0.25f, 0.5f, 0.75f, 0.5f}, {0.0f, 0.0f, 0.1f, 0.9f}};
        for (const auto& c : kColours) s.shown.push_back(Text(c[0]) + Text(c[2]) + Text(c[3]));
        s.roads[Road::Render] = [](const Host& h, int v) { h.render->SetShadowVector4(kColours[v]); };
        s.read = [](const Host&) {
            const Zel::Shadow* shadow = Zel::Shadow::GetShadowInstance(Zel::SHADOW_KIND_FAKE);
            const float* c = shadow ? shadow->GetColour() : nullptr;
            return c ? Text(c[0]) + Text(c[2]) + Text(c[3]) : std::string("none");
        };
        all.push_back(std::move(s));
    }
    {
        // Read from the shadow instance GetShadowInstance(0) returns; no instance or no direction
        // reads "none".
        Setting s;
        s.name = "shadow direction";
        s.needsWindow = true;
        static const float kDirections[2][3] = {{0.0f, 0.0f, -1.0f}, {1.0f, -1.0f, -2.0f}};
        for (const auto& d : kDirections) s.shown.push_back(Text(d[0]) + Text(d[1]) + Text(d[2]));
        s.roads[Road::Render] = [](const Host& h, int v) {
            h.render->SetShadowVector3(kDirections[v]);
        };
        s.read = [](const Host&) {
            const Zel::Shadow* shadow = Zel::Shadow::GetShadowInstance(0);
            const float* d = shadow ? shadow->GetDirection() : nullptr;
            return d ? Text(d[0]) + Text(d[1]) + Text(d[2]) : std::string("none");
        };
        all.push_back(std::move(s));
    }
    {
        // Choice 1 sets mode 3; read from the scene's main camera, not through the root interface.
        Setting s;
        s.name = "camera mode";
        s.needsWindow = true;
        s.perRenderObject = true;
        s.shown = {"0", "3"};
        s.roads[Road::Render] = [](const Host& h, int v) { h.render->SetCameraMode(v ? 3 : 0); };
        s.read = [](const Host&) {
            const Zel::SceneManager* scene = Zel::Globals::GetSingleton()->GetSceneManager();
            const Zel::Camera* camera = scene ? scene->GetMainCamera() : nullptr;
            return camera ? std::to_string(camera->GetMode()) : std::string("none");
        };
        all.push_back(std::move(s));
    }
    // The main camera's place and lens, while the host keeps that camera.
    {
        // Static, so the reference MainCameraPlace keeps stays valid.
        static const float kEyes[2][3] = {{1.0f, 2.0f, 3.0f}, {-4.0f, 0.5f, 9.0f}};
        all.push_back(
            MainCameraPlace("camera position", kEyes, [](const Host& h, const float* eye) {
                // Every eye looks at the origin with y up, so only the eye differs between
                // choices.
                const float at[3] = {}, up[3] = {0.0f, 1.0f, 0.0f};
                h.render->LookAt(eye, at, up);
            }));
    }
    {
        // Field of view, aspect, near and far, set together and read back together through the
        // root interface.
        Setting s;
        s.name = "camera lens";
        s.needsWindow = true;
        s.perRenderObject = true;
        static const float kLenses[2][4] = {{45.0f, 2.0f, 1.0f, 500.0f},
                                            {70.0f, 1.5f, 0.5f, 80.0f}};
        for (const auto& l : kLenses)
            s.shown.push_back(Text(l[0]) + Text(l[1]) + Text(l[2]) + Text(l[3]));
        s.roads[Road::Render] = [](const Host& h, int v) {
            const float* l = kLenses[v];
            h.render->SetCameraFov(l[0], l[1], l[2], l[3]);
        };
        s.read = [](const Host& h) {
            float fov = 0, aspect = 0, nearClip = 0, farClip = 0;
            h.render->GetCameraFov(&fov, &aspect, &nearClip, &farClip);
            return Text(fov) + Text(aspect) + Text(nearClip) + Text(farClip);
        };
        all.push_back(std::move(s));
    }
    // Which camera is the main one: a camera the host made and placed, handed over.
    {
        // Each use makes a new camera, places it and hands it over as main; the root interface's
        // camera position must then follow the camera handed over.
        static const float kEyes[2][3] = {{6.0f, 1.0f, -2.0f}, {-3.0f, 8.0f, 4.0f}};
        all.push_back(
            MainCameraPlace("main camera chosen", kEyes, [](const Host& h, const float* eye) {
                ZelI::ICamera* camera = h.render->CreateCamera();
                // In this lambda a failed assertion returns from the road, skipping the handover;
                // the failure is recorded.
                ASSERT_NE(camera, nullptr);
                const float at[3] = {}, up[3] = {0.0f, 1.0f, 0.0f};
                camera->LookAt(eye, at, up);
                h.render->SetMainCamera(camera);
            }));
    }
    {
        // The effect module's render object keeps its own clear colour, so it is neither a road
        // nor a reading here.
        Setting s;
        s.name = "clear colour";
        s.perRenderObject = true;
        static const float kColours[2][4] = {{0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.0f, 0.5f, 0.5f}};
        for (const auto& c : kColours) s.shown.push_back(Text(c[0]) + Text(c[1]) + Text(c[3]));
        s.roads[Road::Render] = [](const Host& h, int v) { h.render->SetClearColor(kColours[v]); };
        s.read = [](const Host& h) {
            // The reading passes null and takes the returned pointer as the current colour;
            // components 0, 1 and 3 are compared and a null return reads "none".
            const float* c = h.render->SetClearColor(nullptr);
            return c ? Text(c[0]) + Text(c[1]) + Text(c[3]) : std::string("none");
        };
        all.push_back(std::move(s));
    }
    // The host tools' actor flag: snapshot shaders stay installed after a snapshot.
    {
        // Reachable only through the host tools' environment; the reading needs both the actor
        // flag and the keep-snapshot-shaders switch to equal the choice.
        Setting s;
        s.name = "actor flag";
        s.shown = {"0/0", "1/1"};
        s.roads[Road::Environment] = [](const Host& h, int v) {
            h.environment->SetActorFlag(static_cast<std::uint8_t>(v));
        };
        s.read = [](const Host&) {
            return std::to_string(Zel::GetActorEnvironmentFlag()) + "/" +
                   std::to_string(Zel::ActorTemplates::GetKeepSnapshotShaders() ? 1 : 0);
        };
        all.push_back(std::move(s));
    }
    // A main camera handed over takes the place of the one the host placed and set the lens and
    // mode of: those are the new camera's from then on.
    {
        // Looks a setting up by the name given above, so these names must match those exactly.
        const auto at = [&all](const char* name) {
            return static_cast<std::size_t>(
                std::find_if(all.begin(), all.end(),
                             [name](const Setting& s) { return s.name == name; }) -
                all.begin());
        };
        const std::size_t placed[] = {at("camera position"), at("camera lens"), at("camera mode")};
        const std::size_t chosen = at("main camera chosen");
        // Handing over a new main camera drops any expected position, lens and mode: Run stops
        // checking them until the host sets them again on the new camera.
        all[chosen].alsoChanges = [placed](int, std::map<std::size_t, int>& held) {
            for (std::size_t n : placed) held.erase(n);
        };
        // Placing the main camera moves the one chosen.
        all[placed[0]].alsoChanges = [chosen](int, std::map<std::size_t, int>& held) {
            held.erase(chosen);
        };
    }
    // A command file runs as well when the console's "open" command runs it.
    for (Setting& s : all) {
        // Only settings with a command file road get the road that runs that file through the
        // console's open command.
        if (!s.roads.count(Road::CommandFile))
            continue;
        // The file road is copied and run with a Host whose command system is an OpenedByConsole
        // over the real console, so RunFile's ExecuteCommandFile becomes "open command
        // hostcommands.txt".
        s.roads[Road::OpenedFile] = [road = s.roads.at(Road::CommandFile)](const Host& h, int v) {
            OpenedByConsole opened(h.commands);
            Host there = h;
            there.commands = &opened;
            road(there, v);
        };
    }
    // The effect module's render object shares the first one's managers, scene and window: what
    // the host sets through it is the same setting, read back through either.
    for (Setting& s : all) {
        // Settings the effect module's render object keeps for itself, and those without a root
        // road, get no road through it.
        if (s.perRenderObject || !s.roads.count(Road::Render))
            continue;
        s.roads[Road::EffectRender] = [road = s.roads.at(Road::Render)](const Host& h, int v) {
            Host effect = h;
            // Only the render object is swapped; the configuration, console and environment stay
            // the host's.
            effect.render = h.render->GetEffRender();
            road(effect, v);
        };
    }
    return all;
}

// ---- Host sequences ----------------------------------------------------------------------------

enum class Event {
    // A Set step applies its setting, road and choice; every other event is something in the
    // window's life that Run performs, ignoring the step's other fields.
    Set,
    Window,
    Reset,
    Reload,
    DisplayMode,
    SecondWindow,
    ReleaseAll,
    QueuedTrip,
    Resize,
    HostLostAndReset,
    ToolWindow,
    WorkerRestart
};
// What a window's later life brings, whatever the host set before.
constexpr Event kLaterEvents[] = {Event::Reset,        Event::Reload,           Event::DisplayMode,
                                  Event::SecondWindow, Event::ReleaseAll,       Event::QueuedTrip,
                                  Event::Resize,       Event::HostLostAndReset, Event::ToolWindow,
                                  Event::WorkerRestart};

// setting indexes settings_, choice indexes that setting's shown texts, and both are read only for
// a Set step; Step{e} gives an event with the defaults.
struct Step {
    Event event = Event::Set;
    std::size_t setting = 0;
    Road road = Road::Config;
    int choice = 0;
};

// The window's script sets every console variable away from its default, and both lists.
const char* const kScript =
    "set globalphyx off\nset cullspe off\nset levelculltriangle off\nset cameracullentity off\n"
    "set useskin off\nset submitgpu off\nset drawcall off\nset setrenderstate off\n"
    "set ignoretransport on\nset spliceactortex off\nset noactor on\nset noaction on\n"
    "set nomodel on\nset nolevel on\nset nolevelmat on\nset nolevelmesh on\nset nochr on\n"
    "set nodml on\nset nospe on\nset noactoraction on\nset binfileinpak on\nset viewmsgbox on\n"
    "set userendereff on\ndraw actor off\ndraw model off\ndraw spe off\ndraw shadow off\n"
    "update actor off\nupdate action off\nload defaluttex on\nload donotloadactorcloth on\n"
    "draw level off\ndraw cloth off\ndraw index off\ndraw particle off\ndraw trans off\n"
    "draw soild off\ndraw defaultmaterial on\ndraw defaulttexture on\ndraw segment off\n"
    "update scene off\nupdate model off\nupdate spe off\nupdate animationtrack off\n"
    "update bonematrix off\nupdate particle off\nload defalutactor on\nload defalutchr on\n"
    "load defalutdml on\nload defalutlevel on\nload defalutaction on\n"
    "load donotloadchraction on\nload defalutmat on\nload defalutspe on\n"
    "load defalutparticle on\nload defaluteffchr on\nload defalutefftex on\n"
    "load defalutcteatetex on\nload multithread on\nload emptylevel on\n"
    "set nospepartial other\nset nochrpartial boss\n";

class SettingsHoldTest : public RenderWindowTest {
protected:
    // The settings are built afresh for every test by this fixture, so alsoChanges and heldAs
    // refer to this vector's positions.
    SettingsHoldTest() : settings_(Settings()) {}
    // What the process keeps beyond the renderer goes back as the next test expects it.
    ~SettingsHoldTest() override {
        // Command 17 with "false" leaves direct mode behind, whatever the last run chose.
        Render()->DoCommand(17, "false", 0, nullptr, 0);
        Render()->SetGlobalRenderBit(false);
    }

    // Wording for reports: a Set step reads, for example, "set switch 79 (set globalphyx) to 1/1
    // through the typed command".
    std::string Describe(const Step& step) const {
        switch (step.event) {
            case Event::Window: return "create the render window (its script runs)";
            case Event::Reset: return "lose the device, then reset it";
            case Event::Reload: return "reload the script (Ctrl+F8)";
            case Event::DisplayMode: return "set the display mode the window was made with again";
            case Event::SecondWindow: return "create the render window a second time";
            case Event::ReleaseAll:
                return "make a model, then release every entity";
            case Event::QueuedTrip:
                return "turn queued mode on, make and release a model, turn it back";
            case Event::Resize:
                return "resize the window, then back to its size";
            case Event::HostLostAndReset:
                return "tell the library's resources of a lost, then a reset device";
            case Event::ToolWindow:
                return "draw into a tool's window, then back to the main one";
            case Event::WorkerRestart:
                return "stop the loading thread, then create the window again to restart it";
            // Set falls out of the switch to the wording built below.
            case Event::Set: break;
        }
        const Setting& s = settings_[step.setting];
        return "set " + s.name + " to " + s.shown[static_cast<std::size_t>(step.choice)] +
               " through the " + RoadName(step.road);
    }

    // The same seed always yields the same steps for the same settings, which is what lets a
    // printed seed be replayed.
    std::vector<Step> Generate(std::uint32_t seed, int count) const {
        std::mt19937 random(seed);
        std::vector<Step> steps;
        bool window = false;
        for (int n = 0; n < count; ++n) {
            Step step;
            // kind 0 opens the window if none exists; kinds 1 to 4 pick window events once it
            // exists; every other case, including a kind that does not fit yet, makes a Set step.
            const int kind = static_cast<int>(random() % 10);
            if (kind == 0 && !window) {
                step.event = Event::Window;
                window = true;
            } else if (kind == 1 && window) {
                step.event = Event::Reset;
            } else if (kind == 2 && window) {
                step.event = Event::Reload;
            } else if (kind == 3 && window) {
                // Half the time the display mode is set again, half the time the window is created
                // a second time.
                step.event = random() % 2 ? Event::DisplayMode : Event::SecondWindow;
            } else if (kind == 4 && window) {
                const Event events[] = {Event::ReleaseAll, Event::QueuedTrip,
                                        Event::Resize,     Event::HostLostAndReset,
                                        Event::ToolWindow, Event::WorkerRestart};
                step.event = events[random() % std::size(events)];
            } else {
                // A setting picked at random; its road and choice below are too.
                step.setting = random() % settings_.size();
                const Setting& s = settings_[step.setting];
                // A setting that needs the window brings a Window step in front of it, so one pass
                // of the loop can add two steps and the sequence can be longer than count.
                if (s.needsWindow && !window) {
                    step.event = Event::Window;
                    window = true;
                    steps.push_back(step);
                    step = Step{};
                    // Recovers the setting's index from its address, since step was just reset.
                    step.setting = static_cast<std::size_t>(&s - settings_.data());
                }
                // A road picked uniformly among the setting's roads in map order. Whether the
                // device offers the choice is not checked here: Run skips a choice not offered.
                auto road = s.roads.begin();
                std::advance(road, static_cast<long>(random() % s.roads.size()));
                step.road = road->first;
                step.choice = static_cast<int>(random() % s.shown.size());
            }
            steps.push_back(step);
        }
        // The events a host's later life brings, whatever came before.
        if (!window)
            steps.push_back(Step{Event::Window});
        // Every sequence ends with all the later events in order, so each seed also covers the
        // whole later life.
        for (Event e : kLaterEvents) steps.push_back(Step{e});
        return steps;
    }

    // A renderer made afresh, its window's script written; the proxy factory the host's roads
    // take.
    ProxyFactoryPtr FreshRenderer() {
        // Deleting and recreating the singleton gives a renderer with none of the previous run's
        // state, and the script is written before any window reads it.
        Zel::Globals::DeleteSingleton();
        Zel::Globals::GetSingleton();
        std::ofstream("EngineConfig.txt", std::ios::binary) << kScript;
        // A new proxy factory, whose console, named values and environment the roads use.
        return ProxyFactoryPtr(CreateIProxyFactory());
    }
    Host HostThrough(ZelI::IProxyFactory& factory) {
        // The render object and its configuration come from the fixture; the console and
        // environment from the factory; the named values are the environment's configuration.
        return Host{Render(), Render()->GetGlobalConfig(), factory.GetCommandSystem(),
                    factory.GetGlobalEnvironment()->GetGlobalConfig(),
                    factory.GetGlobalEnvironment()};
    }

    // Runs the steps in a fresh renderer; the first setting that does not read back the host's
    // last value, or nothing.
    std::optional<std::string> Run(const std::vector<Step>& steps) {
        // Each run starts a fresh renderer, so earlier runs, including those of Shortest, leave
        // nothing behind.
        ProxyFactoryPtr factory = FreshRenderer();
        const Host host = HostThrough(*factory);
        // The queued mode is the process's: each run starts in direct mode.
        host.render->DoCommand(17, "false", 0, nullptr, 0);
        // Setting index to the choice the host expects to read back; only settings set so far are
        // checked.
        std::map<std::size_t, int> expected;
        bool window = false;
        for (std::size_t n = 0; n < steps.size(); ++n) {
            const Step& step = steps[n];
            switch (step.event) {
                case Event::Window:
                    // A Window step when the window already exists does nothing; SecondWindow is
                    // the event that creates it again.
                    if (!window && !OpenWindow())
                        return "the render window was not created";
                    window = true;
                    break;
                case Event::Reset:
                    // Window events before a window exists are skipped silently, like the other
                    // events guarded below.
                    if (window && !LoseAndReset())
                        return "the device was not reset";
                    break;
                case Event::Reload:
                    if (window)
                        ReloadScriptByHotKey(*Render());
                    break;
                case Event::DisplayMode:
                    if (window) {
                        // The display mode is set again from the parameters the window was created
                        // with.
                        ZelI::RenderWindowParams params;
                        host.render->GetCreateParams(&params);
                        host.render->SetDisplayMode(&params);
                    }
                    break;
                case Event::SecondWindow:
                    if (window && !OpenWindow())
                        return "the second CreateRenderWindow failed";
                    break;
                case Event::ReleaseAll:
                    // An empty model, where the switches let one be made, so that there is
                    // something to release.
                    host.render->CreateModel(nullptr, 0);
                    // Runs with or without a window; the model made above is not checked, since
                    // switches such as those the script sets may refuse it.
                    host.render->ReleaseAllEntities();
                    break;
                case Event::QueuedTrip:
                    if (window) {
                        // Queued mode is read before the trip and restored from that answer
                        // afterwards, so the trip leaves the mode as it found it.
                        char before[8] = {};
                        host.render->DoCommand(18, nullptr, 0, before, 0);
                        host.render->DoCommand(17, "true", 0, nullptr, 0);
                        ZelI::IModel* model = host.render->CreateModel(nullptr, 0);
                        // A refusal here ends the run with this message.
                        if (!model)
                            return "no empty model was made in queued mode";
                        model->Release();
                        host.render->DoCommand(17, before, 0, nullptr, 0);
                    }
                    break;
                case Event::Resize:
                    if (window) {
                        int width = 0, height = 0;
                        host.render->GetBackBufferSize(&width, &height);
                        // Grown by 16 by 8, then back to the size read before.
                        if (!host.render->ResizeWindow(width + 16, height + 8) ||
                            !host.render->ResizeWindow(width, height))
                            return "the window was not resized";
                    }
                    break;
                case Event::HostLostAndReset:
                    if (window) {
                        // The environment is told of a lost, then a reset device, with no real
                        // loss on the soft device.
                        host.environment->OnLostDevice();
                        host.environment->OnResetDevice();
                    }
                    break;
                case Event::WorkerRestart:
                    // StopWorker must return 0 and the window must open again, which restarts the
                    // loading thread.
                    if (window && (host.render->StopWorker(0) != 0 || !OpenWindow()))
                        return "the loading thread was not stopped and started again";
                    break;
                case Event::ToolWindow:
                    if (window) {
                        // A 32 by 24 tool window from the render proxy, deleted when the block
                        // ends.
                        std::unique_ptr<ZelI::IRenderWndProxy> tool(
                            factory->GetRenderProxy()->CreateWindow(nullptr, 32, 24));
                        if (!tool)
                            return "no tool window was made";
                        // The tool window is made current, drawn into with a clear between
                        // BeginDraw and EndDraw, then released back to the main window.
                        tool->MakeCurrent(true);
                        tool->SetEndDrawing(true);
                        tool->BeginDraw();
                        host.render->Clear();
                        tool->EndDraw();
                        tool->MakeCurrent(false);
                    }
                    break;
                case Event::Set: {
                    const Setting& s = settings_[step.setting];
                    // A setting needing the window before it exists, or a choice the device does
                    // not offer, is skipped and leaves the expected value as it was.
                    if ((s.needsWindow && !window) || (s.offered && !s.offered(host, step.choice)))
                        break;
                    s.roads.at(step.road)(host, step.choice);
                    // The value expected after this step; heldAs turns, for example, shadow
                    // quality 1 in fixed-function drawing into 3.
                    expected[step.setting] = s.heldAs ? s.heldAs(step.choice) : step.choice;
                    // Runs after the value is recorded, so it adjusts or drops other settings'
                    // expected values, e.g. handing over a main camera drops the camera's
                    // position, lens and mode.
                    if (s.alsoChanges)
                        s.alsoChanges(step.choice, expected);
                    break;
                }
            }
            // After every step, every setting the host has set is read again, so a failure names
            // the first step after which a value no longer held.
            for (const auto& [index, choice] : expected) {
                const Setting& s = settings_[index];
                const std::string& set = s.shown[static_cast<std::size_t>(choice)];
                const std::string shown = s.read(host);
                if (shown != set)
                    return "after step " + std::to_string(n + 1) + " (" + Describe(step) + ") " +
                           s.name + " reads " + shown + ", the host set " + set;
                // Read through the effect module's render object, it is the same setting.
                if (!s.roads.count(Road::EffectRender))
                    continue;
                // Where a setting has a road through the effect module's render object, it is also
                // read through that object and must read the same value.
                Host there = host;
                there.render = host.render->GetEffRender();
                const std::string shownThere = s.read(there);
                if (shownThere != set)
                    return "after step " + std::to_string(n + 1) + " (" + Describe(step) + ") " +
                           s.name + " reads " + shownThere + " through " +
                           RoadName(Road::EffectRender) + ", the host set " + set;
            }
        }
        // No setting read otherwise after any step.
        return std::nullopt;
    }

    // Steps taken out one by one while the sequence still fails.
    std::vector<Step> Shortest(std::vector<Step> steps) {
        // Removes one step at a time and keeps the removal whenever the shorter sequence still
        // fails, with any message; otherwise moves to the next step. Each trial runs a whole fresh
        // renderer.
        for (std::size_t n = 0; n < steps.size();) {
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(n));
            // The sequence is never shortened to nothing.
            if (!shorter.empty() && Run(shorter))
                steps = shorter;
            else
                ++n;
        }
        return steps;
    }

    // Opens the render window through the fixture's script window helper, which reads
    // EngineConfig.txt.
    bool OpenWindow() { return OpenScriptWindow(*Render()); }

    // The same chain as WindowDevice, reached through the fixture's G() instead of the singleton.
    SoftDevice9* Soft() {
        Zel::RenderSystem* system = Zel::AsRenderSystem(G()->GetSceneManager()->GetRenderSystem());
        auto* device =
            system ? dynamic_cast<Zel::RenderDeviceD3D9*>(system->GetRenderDevice()) : nullptr;
        return device ? SoftDevice9::From(device->GetD3DDevice()) : nullptr;
    }

    // One whole frame: begin, clear, end and swap, which is where the renderer checks the
    // cooperative level.
    void Frame() {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }

    // One refused frame on a lost device; the next frame resets it and draws.
    bool LoseAndReset() {
        // Forces the soft device to report the device lost, then not reset; the two frames take
        // the renderer through its lost, then reset handling. No soft device returns false, which
        // Run reports as a device not reset.
        SoftDevice9* soft = Soft();
        if (!soft)
            return false;
        soft->SetCooperativeLevelResult(D3DERR_DEVICELOST);
        Frame();
        soft->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
        Frame();
        return true;
    }

    // Built by Settings() in the constructor; the indices of every Step and expected value refer
    // to it.
    std::vector<Setting> settings_;
};

// Fails for any setter and getter pair of the headers that is neither a setting's pair nor a
// listed non-setting, and for any judged pair the headers no longer declare.
TEST_F(SettingsHoldTest, EveryPairOfTheHeadersIsJudged) {
    std::set<std::string> judged;
    for (const Setting& s : settings_) judged.insert(s.pairs.begin(), s.pairs.end());
    for (const auto& [pair, why] : kNotSettings) judged.insert(pair);
    const std::set<std::string> declared = HeaderPairs();
    // An empty set means no header was read or the pattern matched nothing, which would let every
    // other check pass.
    EXPECT_FALSE(declared.empty());
    for (const std::string& pair : declared)
        EXPECT_TRUE(judged.count(pair))
            << pair << " is a setter and getter of the headers that this test does not judge: "
            << "list it as a setting with its roads, or as a pair that is no setting and why";
    for (const std::string& pair : judged)
        EXPECT_TRUE(declared.count(pair)) << pair << " is no longer declared by the headers";
}

// Each road in turn sets every setting it reaches to each of its choices, those that need the
// window once it exists; then come the window, a reset and a reload.
TEST_F(SettingsHoldTest, EachRoadOfEachSettingHolds) {
    // For each road and choice 0 to 3, every setting with that road and that many choices is set;
    // the most choices any setting has is four.
    for (Road road : {Road::Render, Road::Config, Road::Command, Road::CommandFile,
                      Road::OpenedFile, Road::Named, Road::EffectRender, Road::Environment})
        for (int choice = 0; choice < 4; ++choice) {
            SCOPED_TRACE(std::string(RoadName(road)) + ", choice " + std::to_string(choice));
            std::vector<Step> before, after;
            for (std::size_t s = 0; s < settings_.size(); ++s) {
                const int count = static_cast<int>(settings_[s].shown.size());
                // Settings that need the window are set after the Window step, the others before
                // it, so both sides of window creation are covered.
                if (settings_[s].roads.count(road) && choice < count)
                    (settings_[s].needsWindow ? after : before)
                        .push_back(Step{Event::Set, s, road, choice});
            }
            // A road and choice that reach no setting run nothing.
            if (before.empty() && after.empty())
                continue;
            std::vector<Step> steps = before;
            steps.push_back(Step{Event::Window});
            steps.insert(steps.end(), after.begin(), after.end());
            for (Event e : kLaterEvents) steps.push_back(Step{e});
            if (const std::optional<std::string> failure = Run(steps))
                ADD_FAILURE() << *failure;
        }
}

// What the host sets before the render window exists and that has no place to live until then:
// after the window it reads back the host's value, or the library logged, naming the operation,
// that it did not keep it. Nothing is dropped without a word.
TEST_F(SettingsHoldTest, ASettingMadeBeforeTheWindowHoldsOrIsLogged) {
    // Each case is one operation made before the window, its reading once the window exists, and
    // the text that reading gives when the value held.
    struct Case {
        const char* operation;  // the name a log line gives
        std::function<void(ZelI::IRender&)> set;
        std::function<std::string()> read;
        std::string shown;  // what the host reads back when its value held
    };
    // Static, so the capture-less setter below can reach it.
    static const float kFogColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Like the fog setting's reading, but compares the blue component, so the case expects
    // "1:10.000:50.000:0.750".
    const auto fog = [this] {
        const Zel::RenderSystem* system =
            Zel::AsRenderSystem(G()->GetSceneManager()->GetRenderSystem());
        if (!system)
            return std::string("none");
        const Zel::FogRecord& f = system->GetFog();
        return std::to_string(f.mode) + ":" + Text(f.start) + ":" + Text(f.end) + ":" +
               Text(f.colour[2]);
    };
    const auto fillMode = [this] {
        DWORD mode = 0;
        SoftDevice9* soft = Soft();
        if (!soft || FAILED(soft->GetRenderState(D3DRS_FILLMODE, &mode)))
            return std::string("none");
        return std::to_string(mode);
    };
    // The operation string is what log.Count looks for, so it must match the name the library
    // logs.
    const Case cases[] = {
        {"IRender::SetFog", [](ZelI::IRender& r) { r.SetFog(1, kFogColour, 10.0f, 50.0f, 0.5f); },
         fog, "1:" + Text(10.0) + ":" + Text(50.0) + ":" + Text(0.75)},
        {"IRender::EnableFog", [](ZelI::IRender& r) { r.EnableFog(); },
         [fog] { return fog().substr(0, 1); }, "3"},
        {"IRender::SetWireframe", [](ZelI::IRender& r) { r.SetWireframe(); }, fillMode,
         std::to_string(D3DFILL_WIREFRAME)},
        {"IRender::SetViewport",
         [](ZelI::IRender& r) {
             // A viewport given before the window, expected as "8,4,32,24" afterwards.
             const std::uint16_t rect[4] = {8, 4, 32, 24};
             r.SetViewport(rect);
         },
         [this] {
             std::uint16_t rect[4] = {};
             Render()->GetViewport(rect);
             return std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," +
                    std::to_string(rect[2]) + "," + std::to_string(rect[3]);
         },
         "8,4,32,24"},
        {"IRender::SetAntiAliasing",
         [](ZelI::IRender& r) {
             // Applied right after it is set, like the anti-aliasing setting.
             r.SetAntiAliasing(4);
             r.ApplyDisplaySettings();
         },
         [this] { return std::to_string(Render()->GetAntiAliasing()); }, "4"},
        {"IRender::SetAnisotropy", [](ZelI::IRender& r) { r.SetAnisotropy(4); },
         [this] { return std::to_string(Render()->GetAnisotropy()); }, "4"},
        {"IRender::SetDisplayFlag",
         [](ZelI::IRender& r) {
             r.SetDisplayFlag(1);
             r.ApplyDisplaySettings();
         },
         [this] { return std::to_string(Render()->GetDisplayFlag()); }, "1"},
        {"IRender::SetShadowQuality", [](ZelI::IRender& r) { r.SetShadowQuality(1); },
         [this] { return std::to_string(Render()->GetShadowQuality()); }, "1"},
        {"IRender::SetGravity",
         [](ZelI::IRender& r) {
             // The gravity set before the window, compared component by component.
             const float g[3] = {1.0f, 0.0f, -20.0f};
             r.SetGravity(g);
         },
         [this] {
             const float* g = Render()->GetGravity();
             return Text(g[0]) + Text(g[1]) + Text(g[2]);
         },
         Text(1.0) + Text(0.0) + Text(-20.0)},
        {"IRender::SetCameraFov",
         [](ZelI::IRender& r) { r.SetCameraFov(45.0f, 2.0f, 1.0f, 500.0f); },
         [this] {
             float fov = 0, aspect = 0, nearClip = 0, farClip = 0;
             Render()->GetCameraFov(&fov, &aspect, &nearClip, &farClip);
             return Text(fov) + Text(aspect) + Text(nearClip) + Text(farClip);
         },
         Text(45.0) + Text(2.0) + Text(1.0) + Text(500.0)},
        {"IRender::SetShadowVector4",
         [](ZelI::IRender& r) {
             // All four colour components are compared here, not three as in the shadow colour
             // setting.
             const float colour[4] = {0.25f, 0.5f, 0.75f, 0.5f};
             r.SetShadowVector4(colour);
         },
         [] {
             const Zel::Shadow* shadow = Zel::Shadow::GetShadowInstance(Zel::SHADOW_KIND_FAKE);
             const float* c = shadow ? shadow->GetColour() : nullptr;
             return c ? Text(c[0]) + Text(c[1]) + Text(c[2]) + Text(c[3]) : std::string("none");
         },
         Text(0.25) + Text(0.5) + Text(0.75) + Text(0.5)},
        {"IRender::LookAt",
         [](ZelI::IRender& r) {
             // Placed before any window exists; the position must survive the camera the window
             // sets up.
             const float eye[3] = {1.0f, 2.0f, 3.0f}, at[3] = {}, up[3] = {0.0f, 1.0f, 0.0f};
             r.LookAt(eye, at, up);
         },
         [this] {
             float eye[3] = {};
             Render()->GetCameraPosition(eye);
             return Text(eye[0]) + Text(eye[1]) + Text(eye[2]);
         },
         Text(1.0) + Text(2.0) + Text(3.0)},
        {"IRender::SetCameraMode", [](ZelI::IRender& r) { r.SetCameraMode(3); },
         [this] {
             const Zel::Camera* camera = G()->GetSceneManager()->GetMainCamera();
             return camera ? std::to_string(camera->GetMode()) : std::string("none");
         },
         "3"},
        {"IRender::SetCameraFarPlane", [](ZelI::IRender& r) { r.SetCameraFarPlane(321.0f); },
         [this] {
             // Only the far value is asked for.
             float farClip = 0;
             Render()->GetCameraFov(nullptr, nullptr, nullptr, &farClip);
             return Text(farClip);
         },
         Text(321.0)},
        {"IRender::DoCommand(1)", [](ZelI::IRender& r) { r.DoCommand(1, "7", 0, nullptr, 0); },
         [] {
             // The device's mode is compared as a number with MODE_FIXED_FUNCTION.
             const Zel::RenderDevice* device = WindowRenderDevice();
             return device ? std::to_string(device->GetFixedFunctionMode()) : std::string("none");
         },
         std::to_string(Zel::MODE_FIXED_FUNCTION)},
        {"IRender::DoCommand(5)",
         [](ZelI::IRender& r) {
             // One plane switched on through command 5, laid out as in the clip planes setting.
             std::int32_t block[25] = {1};
             const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
             std::memcpy(block + 1, plane, sizeof(plane));
             r.DoCommand(5, block, 0, nullptr, 0);
         },
         [] {
             SoftDevice9* soft = WindowDevice();
             DWORD on = 0;
             float plane[4] = {};
             if (!soft || FAILED(soft->GetRenderState(D3DRS_CLIPPLANEENABLE, &on)) ||
                 FAILED(soft->GetClipPlane(0, plane)))
                 return std::string("none");
             // The mask, then the plane's second and fourth components: "1:1.000-2.000" when it
             // held.
             return std::to_string(on) + ":" + Text(plane[1]) + Text(plane[3]);
         },
         "1:" + Text(1.0) + Text(-2.0)},
        {"IRender::SetRenderStatePreset", [](ZelI::IRender& r) { r.SetRenderStatePreset(1); },
         [] {
             // Expected to read 1 << 3 after the preset, read from the soft device's colour write
             // mask.
             SoftDevice9* soft = WindowDevice();
             DWORD mask = 0;
             if (!soft || FAILED(soft->GetRenderState(D3DRS_COLORWRITEENABLE, &mask)))
                 return std::string("none");
             return std::to_string(mask);
         },
         std::to_string(1u << 3)},  // alpha only
    };
    // Each case runs on a fresh singleton with the script written, and the log capture starts
    // before the operation, so a line logged during the operation or the window's creation counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        Zel::Globals::DeleteSingleton();
        Zel::Globals::GetSingleton();
        std::ofstream("EngineConfig.txt", std::ios::binary) << kScript;
        LogCapture log;
        c.set(*Render());
        // A window that fails to open stops the whole test.
        ASSERT_TRUE(OpenWindow());
        const std::string shown = c.read();
        // A case passes when its value held; otherwise only when the log names the operation at
        // least once.
        if (shown != c.shown) {
            EXPECT_GT(log.Count(c.operation), 0)
                << "reads " << shown << " after the window where the host set " << c.shown
                << ", and nothing was logged";
        }
    }
}

// A renderer made after another reads every setting, before its window, as the first renderer
// of the run read it before its own: what a host set on one renderer (through each of the
// setting's roads in turn, one renderer after another, before the window and once it exists)
// dies with it.
TEST_F(SettingsHoldTest, NoSettingOutlivesItsRendererBeforeTheNextWindow) {
    // The readings of renderer 1 before its window, the start every later renderer is compared
    // with.
    std::vector<std::string> first;
    for (int renderer = 0; renderer < 4; ++renderer) {
        SCOPED_TRACE("renderer " + std::to_string(renderer + 1));
        // Each renderer is a fresh singleton with the script written again, and is read before its
        // window.
        ProxyFactoryPtr factory = FreshRenderer();
        const Host host = HostThrough(*factory);
        std::vector<std::string> readings;
        for (const Setting& s : settings_) readings.push_back(s.read(host));
        if (first.empty())
            first = readings;
        // Each later renderer must read every setting as the first did, so a value set on an
        // earlier renderer fails here.
        for (std::size_t n = 0; n < settings_.size(); ++n)
            EXPECT_EQ(readings[n], first[n])
                << "renderer " << renderer + 1 << " reads " << settings_[n].name << " as "
                << readings[n] << ", the first read " << first[n];
        // Each setting to a choice that reads otherwise than the first renderer's start.
        const auto setAll = [&](bool window) {
            for (std::size_t n = 0; n < settings_.size(); ++n) {
                const Setting& s = settings_[n];
                // Picks the first choice whose text differs from the first renderer's reading, or
                // the last choice when none does, so the host's value is a change wherever one is
                // possible.
                int choice = static_cast<int>(s.shown.size()) - 1;
                for (int c = 0; c < static_cast<int>(s.shown.size()); ++c)
                    if (s.shown[static_cast<std::size_t>(c)] != first[n]) {
                        choice = c;
                        break;
                    }
                // The flag splits the settings into those set before the window and those set
                // after it; a choice the device does not offer is skipped.
                if (s.needsWindow != window || (s.offered && !s.offered(host, choice)))
                    continue;
                auto road = s.roads.begin();
                // Renderer r uses road r modulo the setting's road count, in map order, so
                // successive renderers cycle through the roads.
                std::advance(road, static_cast<long>(renderer) % static_cast<long>(s.roads.size()));
                road->second(host, choice);
            }
        };
        // Set before the window, then after it, both through this renderer's road.
        setAll(false);
        ASSERT_TRUE(OpenWindow());
        setAll(true);
    }
}

// The user clip planes switched off through the render-state manager after the numbered command
// switched them on stay off: the host's last word, whichever event of the window's life follows.
TEST_F(SettingsHoldTest, ClipPlanesSwitchedOffByTheStateManagerStayOff) {
    const std::pair<const char*, std::function<bool()>> events[] = {
        {"lose the device, then reset it", [this] { return LoseAndReset(); }},
        {"set the display mode again",
         [this] {
             ZelI::RenderWindowParams params;
             Render()->GetCreateParams(&params);
             Render()->SetDisplayMode(&params);
             return true;
         }},
        {"create the render window again", [this] { return OpenWindow(); }},
        {"resize the window and back",
         [this] {
             int width = 0, height = 0;
             Render()->GetBackBufferSize(&width, &height);
             return Render()->ResizeWindow(width + 16, height + 8) &&
                    Render()->ResizeWindow(width, height);
         }},
    };
    for (const auto& [event, happen] : events) {
        SCOPED_TRACE(event);
        Zel::Globals::DeleteSingleton();
        Zel::Globals::GetSingleton();
        // An empty script, so nothing the script would set touches the planes.
        std::ofstream("EngineConfig.txt", std::ios::binary) << "";
        ASSERT_TRUE(OpenWindow());
        // Plane 0 switched on through command 5, in the same layout as the clip planes setting.
        std::int32_t block[25] = {1};
        const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
        std::memcpy(block + 1, plane, sizeof(plane));
        Render()->DoCommand(5, block, 0, nullptr, 0);
        // State 5 of the render-state manager is written 0 after the command; the check below
        // expects the device's clip-plane mask to read 0 after the event.
        Render()->GetRenderStateManager()->SetState(5, 0);
        ASSERT_TRUE(happen());
        SoftDevice9* soft = WindowDevice();
        ASSERT_NE(soft, nullptr);
        DWORD mask = 0;
        // The mask is read from the soft device itself, after the event.
        ASSERT_TRUE(SUCCEEDED(soft->GetRenderState(D3DRS_CLIPPLANEENABLE, &mask)));
        EXPECT_EQ(mask, 0u) << "the planes the host switched off are on again";
    }
}

// What the host set on its own objects (a light's colours, range and place; a camera it made and
// placed; a model's place, scale, word and highlight) reads back after each event of the window's
// life, and after another object of each kind was changed, released and made again from the
// pool. Releasing every entity takes the models, never the lights or the cameras.
TEST_F(SettingsHoldTest, AnObjectsSettingsHoldOverTheWindowsLife) {
    // One kind of object the host makes: how it is made, set to choice i, and read back.
    struct Kind {
        const char* name;
        std::function<ZelI::IMoveObject*(ZelI::IRender&)> make;
        std::function<void(ZelI::IMoveObject&, int)> set;  // the host's choice i
        std::function<std::string(ZelI::IMoveObject&)> read;
        bool isEntity;                 // released with every entity
        bool sharedByItsKind = false;  // every object of the kind has the one setting
    };
    // count values through Text, or "none" for each one when the pointer is null.
    const auto text = [](const float* v, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += v ? Text(v[i]) : std::string("none");
        return out;
    };
    // The object's position, filled into a four-slot buffer and read as three values.
    const auto place = [text](ZelI::IMoveObject& o) {
        float v[4] = {};
        return text(o.GetPosition(v), 3);
    };
    const Kind kinds[] = {
        {"light", [](ZelI::IRender& r) { return r.CreateLight(1); },
         [](ZelI::IMoveObject& o, int v) {
             auto& light = static_cast<ZelI::ILight&>(o);
             // Every colour, the range and the position depend on the choice, so choice 0 and
             // choice 1 read differently.
             const float f = static_cast<float>(v + 1);
             const float diffuse[4] = {0.25f * f, 0.5f, 0.125f, 1.0f};
             const float ambient[4] = {0.5f, 0.125f * f, 1.0f, 1.0f};
             const float specular[4] = {0.125f, 1.0f, 0.25f * f, 1.0f};
             light.SetDiffuse(diffuse);
             light.SetAmbient(ambient);
             light.SetSpecular(specular);
             light.SetRange(10.0f + static_cast<float>(v));
             const float position[3] = {1.0f + static_cast<float>(v), 2.0f, 3.0f};
             light.SetPosition(position);
         },
         [text, place](ZelI::IMoveObject& o) {
             auto& light = static_cast<ZelI::ILight&>(o);
             float c[4] = {};
             std::string out = text(light.GetDiffuse(c), 3);
             out += text(light.GetAmbient(c), 3) + text(light.GetSpecular(c), 3);
             // Three components of each colour, then the range and the position.
             return out + Text(light.GetRange()) + place(o);
         },
         false},
        {"camera", [](ZelI::IRender& r) { return r.CreateCamera(); },
         [](ZelI::IMoveObject& o, int v) {
             const float eye[3] = {3.0f * static_cast<float>(v + 1), 1.0f, 5.0f}, at[3] = {},
                         up[3] = {0.0f, 1.0f, 0.0f};
             static_cast<ZelI::ICamera&>(o).LookAt(eye, at, up);
         },
         [text](ZelI::IMoveObject& o) {
             // The camera's whole view matrix, sixteen values, so any change of its place shows.
             return text(static_cast<ZelI::ICamera&>(o).GetViewMatrix(), 16);
         },
         false},
        {"model", [](ZelI::IRender& r) { return r.CreateModel(kCube, 0); },
         [](ZelI::IMoveObject& o, int v) {
             const float position[3] = {static_cast<float>(v), -1.0f, 2.0f};
             const float scale[3] = {1.5f + static_cast<float>(v), 1.0f, 0.5f};
             const float colour[4] = {0.5f, 0.25f * static_cast<float>(v), 1.0f, 1.0f};
             o.SetPosition(position);
             o.SetScale(scale);
             o.SetUserValue(40 + v);
             o.SetHighlight(colour, true);
         },
         [text, place](ZelI::IMoveObject& o) {
             float v[4] = {};
             // Position, scale, user value and the constant colour the highlight sets.
             return place(o) + text(o.GetScale(v), 3) + std::to_string(o.GetUserValue()) +
                    text(o.GetConstantColour(), 4);
         },
         true},
        // The material a model draws with, given a definition of the host's own: the same
        // material for every model of the file.
        {"model's material", [](ZelI::IRender& r) { return r.CreateModel(kCube, 0); },
         [](ZelI::IMoveObject& o, int v) {
             ZelI::IMaterial* material = static_cast<ZelI::IModel&>(o).GetMaterial(0);
             // A model without a material is left unchanged and reads "none" both times.
             if (!material)
                 return;
             ZelFixtures::LegacyShader shader;
             shader.name = material->GetName();
             // The pass count is the choice plus 2, so choice 0 reads two passes; the definition
             // reuses the material's own name.
             shader.passes.resize(static_cast<std::size_t>(v + 2));
             ZelFixtures::LegacyLibrary library;
             library.shaders.push_back(shader);
             EXPECT_TRUE(material->LoadFromXmlText(ZelFixtures::WriteLegacyLibrary(library).c_str(),
                                                   material->GetName()));
         },
         [](ZelI::IMoveObject& o) {
             // The material's name and pass count.
             ZelI::IMaterial* material = static_cast<ZelI::IModel&>(o).GetMaterial(0);
             return material ? std::string(material->GetName()) + ":" +
                                   std::to_string(material->GetPassCount())
                             : std::string("none");
         },
         true, true},
    };
    const std::pair<const char*, std::function<bool(ZelI::IGlobalEnvironment&)>> events[] = {
        {"another of each kind changed, released and made again",
         [&](ZelI::IGlobalEnvironment&) {
             // One more object of each kind is made, changed to choice 1, released, and made again
             // and changed; the host's own objects must not take those values. A kind whose
             // setting is shared by all its objects is only made and released, since changing it
             // would change the host's too.
             for (const Kind& kind : kinds) {
                 ZelI::IMoveObject* other = kind.make(*Render());
                 if (!other)
                     return false;
                 if (!kind.sharedByItsKind)
                     kind.set(*other, 1);
                 other->Release();
                 ZelI::IMoveObject* again = kind.make(*Render());
                 if (again && !kind.sharedByItsKind)
                     kind.set(*again, 1);
             }
             return true;
         }},
        {"lose the device, then reset it",
         [&](ZelI::IGlobalEnvironment&) { return LoseAndReset(); }},
        {"reload the script",
         [&](ZelI::IGlobalEnvironment&) {
             ReloadScriptByHotKey(*Render());
             return true;
         }},
        {"set the display mode again",
         [&](ZelI::IGlobalEnvironment&) {
             ZelI::RenderWindowParams params;
             Render()->GetCreateParams(&params);
             Render()->SetDisplayMode(&params);
             return true;
         }},
        {"create the render window again", [&](ZelI::IGlobalEnvironment&) { return OpenWindow(); }},
        {"resize the window and back",
         [&](ZelI::IGlobalEnvironment&) {
             int width = 0, height = 0;
             Render()->GetBackBufferSize(&width, &height);
             return Render()->ResizeWindow(width + 16, height + 8) &&
                    Render()->ResizeWindow(width, height);
         }},
        {"tell the resources of a lost and reset device",
         [](ZelI::IGlobalEnvironment& environment) {
             environment.OnLostDevice();
             environment.OnResetDevice();
             return true;
         }},
        {"a trip through queued mode",
         [&](ZelI::IGlobalEnvironment&) {
             // Queued mode is turned on and back off around making and releasing a cube model; a
             // refused model fails the event.
             Render()->DoCommand(17, "true", 0, nullptr, 0);
             ZelI::IModel* model = Render()->CreateModel(kCube, 0);
             if (model)
                 model->Release();
             Render()->DoCommand(17, "false", 0, nullptr, 0);
             return model != nullptr;
         }},
        {"release every entity",
         [&](ZelI::IGlobalEnvironment&) {
             Render()->ReleaseAllEntities();
             return true;
         }},
    };
    // Each event runs on a fresh singleton with an empty script and its own window and objects.
    for (const auto& [event, happen] : events) {
        SCOPED_TRACE(event);
        Zel::Globals::DeleteSingleton();
        Zel::Globals::GetSingleton();
        std::ofstream("EngineConfig.txt", std::ios::binary) << "";
        ProxyFactoryPtr factory(CreateIProxyFactory());
        ASSERT_TRUE(OpenWindow());
        std::vector<std::pair<const Kind*, ZelI::IMoveObject*>> held;
        std::vector<std::string> before;
        for (const Kind& kind : kinds) {
            // Each kind is made, set to choice 0 and read at once; those readings are what must
            // hold after the event.
            ZelI::IMoveObject* object = kind.make(*Render());
            ASSERT_NE(object, nullptr) << kind.name;
            kind.set(*object, 0);
            held.emplace_back(&kind, object);
            before.push_back(kind.read(*object));
        }
        ASSERT_TRUE(happen(*factory->GetGlobalEnvironment()));
        // After releasing every entity the models are gone, so only the lights and cameras are
        // read.
        const bool entitiesGone = std::string(event) == "release every entity";
        for (std::size_t n = 0; n < held.size(); ++n) {
            const auto& [kind, object] = held[n];
            if (entitiesGone && kind->isEntity)
                continue;
            EXPECT_EQ(kind->read(*object), before[n])
                << "the " << kind->name << " does not read back what the host set on it";
        }
    }
}

TEST_F(SettingsHoldTest, TheHostsLastValueHoldsOverGeneratedSequences) {
    // For each seed, a sequence of 24 picks is run; only the first failing seed is reported, then
    // the test stops.
    for (std::uint32_t seed : OracleSeeds(24)) {
        const std::vector<Step> steps = Generate(seed, 24);
        const std::optional<std::string> failure = Run(steps);
        if (!failure)
            continue;
        std::ostringstream report;
        report << "seed " << seed << ": " << *failure << "\nshortest failing sequence:";
        // Shrinking reruns the sequence many times on fresh renderers.
        const std::vector<Step> shortest = Shortest(steps);
        for (const Step& step : shortest) report << "\n  " << Describe(step);
        // The shortest sequence is run once more to print its own failure, or "(passes)" if it no
        // longer fails.
        report << "\n  -> " << Run(shortest).value_or("(passes)");
        ADD_FAILURE() << report.str();
        return;
    }
}

// What the window's start-up chose where the host chose nothing (the switches, from the script and
// from what the device measured, the actor move scale, the blocked lists and the texture scale
// level) reads the same after each event of the window's later life: the library's own choices
// are not undone by a reload of the script or a second creation of the window.
TEST_F(SettingsHoldTest, WhatTheWindowsStartUpChoseHoldsOverItsLaterLife) {
    // Every switch up to kSwitchCount, the actor move scale, whether each blocked list has
    // entries, the texture scale level and the DDS compression switch.
    const auto read = [this] {
        ZelI::IGlobalConfig* config = Render()->GetGlobalConfig();
        std::vector<std::string> values;
        for (std::uint32_t i = 0; i < Zel::GlobalConfigManager::kSwitchCount; ++i)
            values.push_back("switch " + std::to_string(i) + " = " +
                             std::to_string(config->GetValue(i)));
        values.push_back("actor move scale = " + Text(config->GetFloatValue(0)));
        for (std::uint32_t list = 0; list < 2; ++list)
            values.push_back("blocked list " + std::to_string(list) + " = " +
                             std::to_string(config->HasBlockedDirs(list)));
        values.push_back("texture scale level = " +
                         std::to_string(Render()->GetTextureScaleLevel()));
        values.push_back("compress to DDS = " + std::to_string(Render()->CompressToDDS()));
        return values;
    };
    // Run leaves its renderer in place, so reading after it gives what the window's start-up chose
    // with no host setting.
    ASSERT_EQ(Run({Step{Event::Window}}), std::nullopt);
    const std::vector<std::string> started = read();
    for (Event event : kLaterEvents) {
        const Step step{event};
        SCOPED_TRACE(Describe(step));
        // Each later event on a fresh renderer after its window; with no Set step Run checks
        // nothing itself, and the readings after it must equal the start-up's.
        ASSERT_EQ(Run({Step{Event::Window}, step}), std::nullopt);
        const std::vector<std::string> after = read();
        ASSERT_EQ(after.size(), started.size());
        for (std::size_t i = 0; i < started.size(); ++i) EXPECT_EQ(after[i], started[i]);
    }
}

}  // namespace
}  // namespace ZelTest
