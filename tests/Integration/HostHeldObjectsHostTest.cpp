// The objects a host is handed as its own (proxy factories and what they make, material proxy
// tables, text boxes, widget boxes, window proxies), held over DeleteRenderer: given back after it,
// or never. The library is loaded with dlopen as a host loads it, and unloaded and loaded again
// for a new renderer that draws. Each case runs in a child that ends through exit, so the leak
// check of the test build looks at what the library left allocated.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Interface/IActor.h"
#include "Interface/IActionInfo.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IModelProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRender.h"
#include "Interface/IRenderProxy.h"
#include "Interface/IRenderWndProxy.h"
#include "Interface/IWidget.h"
#include "Interface/IWidgetRender.h"
#include "Interface/IZelTextBox.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Integration/LoadedLibraryHost.h"

namespace fs = std::filesystem;

// The leak check leaves thread-local storage out of its roots in this program. The library is
// unloaded and loaded again in one process, and the sanitizer runtime's record of the dynamic
// thread-local blocks it handed out keeps the unloaded library's block with a range it can no
// longer read: walking it at the exit check crashes the checker, which then reports nothing.
// Left out, the check is only stricter: a block reachable from thread-local storage alone would
// show as a leak.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}

namespace {

using ZelTest::DrawFrames;
using ZelTest::LibraryMapped;
using ZelTest::MakeModel;

// How a child ended: 0 when every step held, else the step that failed.
enum HeldFailure : int {
    kHeldOk = 0,
    kNoTree = 30,
    kNoLibrary,
    kNoRenderer,
    kNoWindow,
    kNotMade,
    kStillMapped,
    kNoSecondRenderer,
    kNoSecondWindow,
    kNoSecondFrame,
};

struct Library {
    void* module = nullptr;
    PFN_CreateRenderer create = nullptr;
    PFN_DeleteRenderer destroy = nullptr;
    PFN_CreateIProxyFactory proxies = nullptr;
};

bool Open(Library* library) {
    library->module = dlopen(ZEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library->module)
        return false;
    library->create = reinterpret_cast<PFN_CreateRenderer>(dlsym(library->module, "CreateRenderer"));
    library->destroy =
        reinterpret_cast<PFN_DeleteRenderer>(dlsym(library->module, "DeleteRenderer"));
    library->proxies =
        reinterpret_cast<PFN_CreateIProxyFactory>(dlsym(library->module, "CreateIProxyFactory"));
    return library->create && library->destroy && library->proxies;
}

bool OpenWindow(ZelI::IRender& render) {
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    return render.CreateRenderWindow(&params) == 100;
}

// Makes the held object with the renderer alive (through the factory given, which the host
// deletes before DeleteRenderer) and answers how the host gives it back; empty when not made.
using GiveBack = std::function<void()>;
using MakeHeld = std::function<GiveBack(ZelI::IRender&, ZelI::IProxyFactory&, PFN_CreateIProxyFactory)>;

GiveBack MakeProxyFactory(ZelI::IRender&, ZelI::IProxyFactory&, PFN_CreateIProxyFactory proxies) {
    ZelI::IProxyFactory* factory = proxies();
    if (!factory || !factory->GetGlobalEnvironment() || !factory->GetRenderProxy() ||
        !factory->GetWidgetRender())
        return {};
    return [factory] { delete factory; };
}

GiveBack MakeTextBox(ZelI::IRender& render, ZelI::IProxyFactory& factory,
                     PFN_CreateIProxyFactory) {
    ZelI::IZelTextBox* box = factory.CreateTextBox(4, 4, 40, 0);
    if (!box)
        return {};
    box->SetText("held", true);
    // Drawn once, so that its font is in use on the device.
    render.FrameBegin();
    render.Clear();
    box->Draw();
    render.FrameEnd();
    render.SwapBuffer();
    return [box] { box->Release(); };
}

GiveBack MakeWidgetBox(ZelI::IRender&, ZelI::IProxyFactory& factory, PFN_CreateIProxyFactory) {
    const float low[3] = {-1, -1, -1}, high[3] = {1, 1, 1};
    ZelI::IWidgetAABB* box = factory.CreateWidgetAABB(low, high);
    if (!box)
        return {};
    return [box] { box->Release(); };
}

GiveBack MakeModelTable(ZelI::IRender& render, ZelI::IProxyFactory&, PFN_CreateIProxyFactory) {
    ZelI::IModel* model = MakeModel(render);
    ZelI::IMatProxyTable* table = model ? model->CreateMatProxyTable() : nullptr;
    if (model)
        model->Release();
    if (!table || table->GetCount() < 1)
        return {};
    return [table] { table->Release(); };
}

GiveBack MakeEmptyTable(ZelI::IRender& render, ZelI::IProxyFactory&, PFN_CreateIProxyFactory) {
    ZelI::IMatProxyTable* table = render.CreateMatProxyTable();
    if (!table)
        return {};
    return [table] { table->Release(); };
}

GiveBack MakeModelProxy(ZelI::IRender& render, ZelI::IProxyFactory& factory,
                        PFN_CreateIProxyFactory) {
    // The model stays the host's too: the renderer takes it back when it goes.
    ZelI::IModel* model = MakeModel(render);
    ZelI::IModelProxy* proxy = model ? factory.CreateModelProxy(model) : nullptr;
    if (!proxy || proxy->GetMaterialCount() < 1)
        return {};
    return [proxy] { proxy->Release(); };
}

GiveBack MakeActorProxy(ZelI::IRender& render, ZelI::IProxyFactory& factory,
                        PFN_CreateIProxyFactory) {
    ZelI::IActor* actor = render.CreateActor("../resources/actor/actor.act", 0, 0);
    ZelI::IActorProxy* proxy = actor ? factory.CreateActorProxy(actor) : nullptr;
    if (!proxy)
        return {};
    proxy->GetMaterialCount();
    return [proxy] { proxy->Release(); };
}

GiveBack MakeActionInfo(ZelI::IRender&, ZelI::IProxyFactory& factory, PFN_CreateIProxyFactory) {
    ZelI::IActionInfo* info = factory.CreateActionInfo(nullptr);
    if (!info)
        return {};
    return [info] { info->Release(); };
}

GiveBack MakeWindowProxy(ZelI::IRender&, ZelI::IProxyFactory& factory, PFN_CreateIProxyFactory) {
    ZelI::IRenderProxy* render = factory.GetRenderProxy();
    ZelI::IRenderWndProxy* window = render ? render->GetMainWindow() : nullptr;
    if (!window)
        return {};
    return [window] { delete window; };
}

// The host's life with one held object, then a second renderer in the same process.
int HoldOverDeleteRenderer(const fs::path& root, const MakeHeld& make, bool giveBackAfter) {
    std::string error;
    if (!ZelDemo::WriteDataTree(root, &error))
        return kNoTree;
    fs::current_path(ZelDemo::WorkingDirectoryOf(root));
    Library first;
    if (!Open(&first))
        return kNoLibrary;
    ZelI::IRender* render = first.create();
    if (!render)
        return kNoRenderer;
    if (!OpenWindow(*render))
        return kNoWindow;
    ZelI::IProxyFactory* factory = first.proxies();
    if (!factory)
        return kNotMade;
    GiveBack giveBack = make(*render, *factory, first.proxies);
    delete factory;
    if (!giveBack)
        return kNotMade;
    first.destroy();
    if (giveBackAfter)
        giveBack();
    giveBack = nullptr;
    dlclose(first.module);
    if (LibraryMapped())
        return kStillMapped;

    Library second;
    if (!Open(&second))
        return kNoLibrary;
    ZelI::IRender* next = second.create();
    if (!next)
        return kNoSecondRenderer;
    if (!OpenWindow(*next))
        return kNoSecondWindow;
    if (!DrawFrames(*next))
        return kNoSecondFrame;
    second.destroy();
    dlclose(second.module);
    return kHeldOk;
}

TEST(HostHeldObjectsHostTest, AnObjectHeldOverDeleteRendererIsFreedAndTheNextRendererDraws) {
    struct Case {
        const char* kind;
        MakeHeld make;
    };
    const Case cases[] = {
        {"proxy factory", MakeProxyFactory},
        {"text box", MakeTextBox},
        {"widget box", MakeWidgetBox},
        {"material proxy table of a model", MakeModelTable},
        {"material proxy table of the renderer", MakeEmptyTable},
        {"model proxy", MakeModelProxy},
        {"actor proxy", MakeActorProxy},
        {"action info", MakeActionInfo},
        {"window proxy", MakeWindowProxy},
    };
    for (const Case& c : cases)
        for (const bool giveBackAfter : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + (giveBackAfter ? ", given back after" : ", never given back"));
            char pattern[] = "/tmp/zelheldXXXXXX";
            ASSERT_NE(::mkdtemp(pattern), nullptr);
            const fs::path root = pattern;
            // In a child that ends through exit: its leak check sees what the library left.
            const pid_t child = ::fork();
            ASSERT_NE(child, -1);
            if (child == 0)
                std::exit(HoldOverDeleteRenderer(root, c.make, giveBackAfter));
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), kHeldOk);
            }
            fs::remove_all(root);
        }
}

}  // namespace
