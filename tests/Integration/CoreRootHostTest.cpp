// The library as a host uses it: loaded with dlopen from a fresh working directory, the three
// exports found by name, the renderer created, its window opened and the renderer deleted (twice,
// as a careless host might), and the library unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRender.h"
#include "Interface/IRenderTarget.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ISkyBall.h"
#include "Interface/ITexture.h"
#include "Interface/IZelTextBox.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Integration/LoadedLibraryHost.h"

namespace fs = std::filesystem;

namespace {

using ZelTest::DrawFrames;
using ZelTest::LibraryMapped;
using ZelTest::MakeModel;

// Runs in a fresh temporary directory, so the config written here and the EngineLog directory read
// at the end belong to this run alone. The working directory is put back and the directory removed
// only after every assertion has passed.
TEST(CoreRootHostTest, LoadCreateOpenDeleteUnload) {
    char pattern[] = "/tmp/zelhostXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    // The stream is a temporary that closes and flushes at the end of this statement, so the file
    // is complete before the library is loaded.
    std::ofstream(dir / "EngineConfig.txt") << "draw actor off\r\n";

    // RTLD_NOW resolves every symbol now, so a missing one fails here and dlerror explains it.
    // RTLD_LOCAL keeps the library's symbols out of later loads.
    void* module = dlopen(ZEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto create = reinterpret_cast<PFN_CreateRenderer>(dlsym(module, "CreateRenderer"));
    auto destroy = reinterpret_cast<PFN_DeleteRenderer>(dlsym(module, "DeleteRenderer"));
    auto proxies = reinterpret_cast<PFN_CreateIProxyFactory>(dlsym(module, "CreateIProxyFactory"));
    // All three exports are checked before any is called, so a missing one never becomes a call
    // through a null pointer.
    ASSERT_TRUE(create && destroy && proxies);

    ZelI::IRender* render = create();
    ASSERT_NE(render, nullptr);
    ZelI::RenderWindowParams params;
    EXPECT_EQ(render->CreateRenderWindow(&params), -201);  // no data tree above the directory
    EXPECT_EQ(render->GetSystemInfo()->value0, 100u);
    ZelI::IProxyFactory* factory = proxies();
    ASSERT_NE(factory, nullptr);
    EXPECT_NE(factory->GetGlobalEnvironment(), nullptr);
    // The factory is deleted before DeleteRenderer, the order a host is expected to keep.
    delete factory;
    // DeleteRenderer works only once per load: it answers 1 the first time and 0 after, and the
    // later create and proxies calls answer null within this load.
    EXPECT_EQ(destroy(), 1);  // the compiler module was released
    EXPECT_EQ(destroy(), 0);
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(proxies(), nullptr) << "no factory over the deleted renderer's managers";
    dlclose(module);

    // Exactly one log is expected, and its last line must be the DeleteRenderer end marker, read
    // after dlclose has returned.
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(dir / "EngineLog"))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    std::ifstream in(logs[0]);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    EXPECT_NE(last.find(":ENGINE_INIT:DeleteRenderer End."), std::string::npos) << last;

    fs::current_path(previous);
    fs::remove_all(dir);
}

// Why the child below stopped; 0 when every step held.
enum ReloadFailure : int {
    kReloadOk = 0,
    // Numbering continues from 10, so the codes run 10 to 16; an exit status of 13, for example,
    // means the new handler was left behind.
    kFirstLoadFailed = 10,
    kFirstRendererMissing,
    kStillLoadedAfterClose,
    kHandlerLeftBehind,
    kSecondLoadFailed,
    kSecondRendererMissing,
    kStillLoadedAtTheEnd,
};

// One full life in a single load: load, create, open a window, delete, close. expectFresh only
// chooses between the first-pass and second-pass failure codes.
int CreateDeleteClose(bool expectFresh) {
    void* module = dlopen(ZEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return expectFresh ? kFirstLoadFailed : kSecondLoadFailed;
    auto create = reinterpret_cast<PFN_CreateRenderer>(dlsym(module, "CreateRenderer"));
    auto destroy = reinterpret_cast<PFN_DeleteRenderer>(dlsym(module, "DeleteRenderer"));
    // A library that stayed loaded keeps its shut-down state and answers null here.
    ZelI::IRender* render = create ? create() : nullptr;
    if (!render || !destroy)
        return expectFresh ? kFirstRendererMissing : kSecondRendererMissing;
    ZelI::RenderWindowParams params;
    render->CreateRenderWindow(&params);  // starts the worker, loads the compiler module
    destroy();
    dlclose(module);
    return kReloadOk;
}

// A dlopen with RTLD_NOLOAD returns a handle only when the library is still resident, and never
// loads it, so a non-null answer means dlclose did not unload it. The parent checks that no new
// handler exists before forking, so any handler found here was set during the library's life.
int LoadUnloadLoad() {
    if (int failure = CreateDeleteClose(true))
        return failure;
    if (dlopen(ZEL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD))
        return kStillLoadedAfterClose;
    if (std::get_new_handler())
        return kHandlerLeftBehind;
    if (int failure = CreateDeleteClose(false))
        return failure;
    return dlopen(ZEL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD) ? kStillLoadedAtTheEnd : kReloadOk;
}

TEST(CoreRootHostTest, DlcloseUnloadsTheLibraryAndTheNextLoadStartsAfresh) {
    char pattern[] = "/tmp/zelhostXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    // Baseline for the child's handler check.
    ASSERT_EQ(std::get_new_handler(), nullptr);
    // In a child, so that whatever the library leaves loaded does not reach this process.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        fs::current_path(dir);
        ::_exit(LoadUnloadLoad());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // When the child did not exit normally, a signal ended it, such as a crash during unload or
    // reload. The raw status is printed.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kReloadOk);
    fs::remove_all(dir);
}

// ---- Every family of host operations leaves the library unloadable ----------------------------

// One family of what a host does with an open window; answers false when a step failed.
using HostFamily = std::function<bool(ZelI::IRender&, PFN_CreateIProxyFactory)>;

// Makes one object of each of five kinds. A null one fails the family, but every non-null one is
// still released, so nothing is held over DeleteRenderer.
bool CreateDirect(ZelI::IRender& render) {
    std::vector<ZelI::IObject*> made;
    made.push_back(MakeModel(render));
    made.push_back(render.CreateActor("../resources/actor/actor.act", 0, 0));
    made.push_back(render.CreateLight(0));
    render.FrameBegin();
    made.push_back(render.CreateAndLoadLevel("../resources/level/grid.xml"));
    render.FrameEnd();
    const std::string sky = ZelDemo::HostModelName(ZelDemo::DemoNames().sky);
    made.push_back(render.CreateSkyBall(sky.c_str()));
    bool all = true;
    for (ZelI::IObject* object : made) {
        // Once false, all stays false, but the loop goes on so that the remaining objects are
        // still released.
        all = all && object;
        if (object)
            object->Release();
    }
    return all;
}

bool CreateQueued(ZelI::IRender& render) {
    render.DoCommand(17, "true", 0, nullptr, 0);
    ZelI::IModel* model = nullptr;
    ZelI::IActor* actor = nullptr;
    // Braced-list elements are evaluated in order, and each temporary name string lives until the
    // end of the full expression, so its c_str stays valid during the call.
    const std::uint32_t tasks[] = {
        render.CreateModelAsyn(ZelDemo::HostModelName(ZelDemo::DemoNames().models[0]).c_str(),
                               &model, 0),
        render.CreateActorAsyn("../resources/actor/actor.act", &actor, 0, 0)};
    // Each task is polled for at most 100000 rounds. A state of 0, 9 or above 10 ends the wait;
    // any other state waits for IO tasks again.
    for (std::uint32_t task : tasks)
        for (int round = 0; round < 100000; ++round) {
            const int state = render.GetTaskState(task);
            if (state == 0 || state == 9 || state > 10)
                break;
            render.WaitForIOTasks(0);
        }
    const bool made = model && actor;
    if (model)
        render.ReleaseObjectAsyn(model);
    if (actor)
        actor->Release();
    // Drains the worker queue, including the asynchronous model release, for at most 100000 rounds
    // before the command is switched back.
    for (int round = 0; render.GetWorkerTaskCount(0) > 0 && round < 100000; ++round)
        render.WaitForIOTasks(0);
    render.DoCommand(17, "false", 0, nullptr, 0);
    return made;
}

// The result depends only on the texture manager listing its resources; the text box is optional.
// The factory is deleted here, before OpenRunDelete calls DeleteRenderer.
bool UseProxies(ZelI::IRender&, PFN_CreateIProxyFactory makeFactory) {
    ZelI::IProxyFactory* factory = makeFactory();
    if (!factory)
        return false;
    ZelI::IGlobalEnvironment* environment = factory->GetGlobalEnvironment();
    ZelI::IResMngProxy* textures = environment ? environment->GetTextureManager() : nullptr;
    const bool listed = textures && textures->GetResList();
    if (ZelI::IZelTextBox* text = factory->CreateTextBox(4, 4, 0, 0)) {
        text->SetText("unload", false);
        text->Release();
    }
    delete factory;
    return listed;
}

// Always answers true: only the call sequence is exercised. The quad holds four xyz vertices (12
// floats), and the indices form two triangles.
bool Pick(ZelI::IRender& render) {
    const float quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    static const std::uint16_t kIndices[6] = {0, 2, 1, 0, 3, 2};
    // Inclusive corners 0..63 and 0..47 cover the 64 x 48 window opened in OpenRunDelete.
    const int rect[4] = {0, 0, 63, 47};
    int all = 0;
    render.SelectInRect(rect, &all);
    render.BeginPixelCountQuery(reinterpret_cast<std::intptr_t>(&render));
    render.DrawPicked(3, reinterpret_cast<std::intptr_t>(quad), 4, 12,
                      reinterpret_cast<std::intptr_t>(kIndices), 6, 0, 0, 0);
    void* results[2] = {};
    render.GetSelectResults(results, 2);
    return true;
}

// Width and height are passed by pointer, so they are set to 32 again before the second call in
// case the first wrote to them.
bool TexturesAndTargets(ZelI::IRender& render) {
    render.FrameBegin();
    int width = 32, height = 32;
    ZelI::ITexture* texture = render.CreateClientTexture(&width, &height, 0, 0);
    width = height = 32;
    ZelI::IRenderTarget* target = render.CreateClientRenderTarget(&width, &height, 0, 0);
    render.FrameEnd();
    const bool made = texture && target;
    if (texture)
        texture->Release();
    if (target)
        target->Release();
    return made;
}

// Both resizes must answer 1. The create parameters are then read back and applied as the display
// mode, whose result is not checked.
bool ResizeAndReset(ZelI::IRender& render) {
    const bool resized = render.ResizeWindow(32, 24) == 1 && render.ResizeWindow(64, 48) == 1;
    ZelI::RenderWindowParams params;
    render.GetCreateParams(&params);
    render.SetDisplayMode(&params);
    return resized;
}

// Why a child below stopped: 0 when every step held, else the step that failed.
enum UnloadFailure : int {
    // Codes continue from 20: kNoTree is 20 and kNoSecondWindow is 28.
    kUnloadOk = 0,
    kNoTree = 20,
    kNoLibrary,
    kNoRenderer,
    kNoWindow,
    kFamilyFailed,
    kStillMapped,
    kNoSecondLibrary,
    kNoSecondRenderer,
    kNoSecondWindow,
};

// A null family marks the second pass: the window is opened and the renderer deleted with nothing
// in between, and the kNoSecond codes are used. An early return leaves the library loaded, since
// the child exits right after.
int OpenRunDelete(const HostFamily* family) {
    void* module = dlopen(ZEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return family ? kNoLibrary : kNoSecondLibrary;
    auto create = reinterpret_cast<PFN_CreateRenderer>(dlsym(module, "CreateRenderer"));
    auto destroy = reinterpret_cast<PFN_DeleteRenderer>(dlsym(module, "DeleteRenderer"));
    auto proxies = reinterpret_cast<PFN_CreateIProxyFactory>(dlsym(module, "CreateIProxyFactory"));
    ZelI::IRender* render = create ? create() : nullptr;
    if (!render || !destroy || !proxies)
        return family ? kNoRenderer : kNoSecondRenderer;
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    if (render->CreateRenderWindow(&params) != 100)
        return family ? kNoWindow : kNoSecondWindow;
    // Because !family short-circuits, a null family is never called.
    const bool held = !family || (*family)(*render, proxies);
    destroy();
    dlclose(module);
    return held ? kUnloadOk : kFamilyFailed;
}

// Writes the demo data tree and moves into its working directory, so the relative ../resources
// paths used by the families resolve there.
int FamilyThenReload(const fs::path& root, const HostFamily& family) {
    std::string error;
    if (!ZelDemo::WriteDataTree(root, &error))
        return kNoTree;
    fs::current_path(ZelDemo::WorkingDirectoryOf(root));
    if (int failure = OpenRunDelete(&family))
        return failure;
    if (LibraryMapped())
        return kStillMapped;
    return OpenRunDelete(nullptr);
}

TEST(CoreRootHostTest, EveryFamilyOfHostOperationsLeavesTheLibraryUnloadable) {
    struct Case {
        const char* family;
        HostFamily run;
    };
    // Lambdas adapt the one-argument helpers to HostFamily; UseProxies already has that signature.
    const Case cases[] = {
        {"window only", [](ZelI::IRender&, PFN_CreateIProxyFactory) { return true; }},
        {"frames", [](ZelI::IRender& r, PFN_CreateIProxyFactory) { return DrawFrames(r); }},
        {"direct creation",
         [](ZelI::IRender& r, PFN_CreateIProxyFactory) { return CreateDirect(r); }},
        {"queued creation",
         [](ZelI::IRender& r, PFN_CreateIProxyFactory) { return CreateQueued(r); }},
        {"reports (command 28)",
         [](ZelI::IRender& r, PFN_CreateIProxyFactory) {
             // The command's result is ignored. The family holds when nothing crashes and the
             // unload and reload still succeed.
             r.DoCommand(28, nullptr, 0, nullptr, 0);
             return true;
         }},
        {"proxies and text boxes", UseProxies},
        {"picking", [](ZelI::IRender& r, PFN_CreateIProxyFactory) { return Pick(r); }},
        {"client textures and targets",
         [](ZelI::IRender& r, PFN_CreateIProxyFactory) { return TexturesAndTargets(r); }},
        {"resize and display mode",
         [](ZelI::IRender& r, PFN_CreateIProxyFactory) { return ResizeAndReset(r); }},
        {"physics",
         [](ZelI::IRender& r, PFN_CreateIProxyFactory) {
             // Results are not checked here either; the family is judged by the unload and reload
             // that follow.
             r.SetPhysicsEnabled(1);
             r.StepPhysics(16);
             return true;
         }},
    };
    for (const Case& c : cases) {
        char pattern[] = "/tmp/zelunloadXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const fs::path root = pattern;
        // In a child: what stays loaded there does not reach this process or the next case.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // Only the parent asserts; the child reports through its exit code alone.
        if (child == 0)
            ::_exit(FamilyThenReload(root, c.run));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.family << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), kUnloadOk) << c.family;
        fs::remove_all(root);
    }
}

}  // namespace
