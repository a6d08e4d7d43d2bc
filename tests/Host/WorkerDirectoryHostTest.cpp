// The host's current directory while the loading thread runs a step of queued work: the process
// has one current directory, and the host's own files (and every relative name the host's
// thread opens meanwhile) are found through it, so a step must not move it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "Interface/IGlobalConfig.h"
#include "Interface/IModel.h"
#include "Platform/Win32/Win32.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// The error dialog the step shows (the error switch on) holds the loading thread inside the
// step until the host's thread has looked at its current directory.
std::atomic<bool> g_inDialog{false};
std::atomic<bool> g_hostLooked{false};

int HoldingDialog(HWND, LPCSTR, LPCSTR, UINT) {
    if (!g_inDialog.exchange(true))
        while (!g_hostLooked.load()) std::this_thread::yield();
    return IDOK;
}

// A queued model whose material library is missing: the step that opens the library reports the
// failure from inside the library's load while the host's thread goes on. The host's current
// directory is the one it set, whatever the step does meanwhile. Disabled: the library loads make
// the data root the process's current directory for their length (DataRootDirectory), also on
// the loading thread, so the host's thread finds itself in the data root until the step ends.
TEST_F(OpenWindowTest, DISABLED_TheHostsCurrentDirectoryHoldsWhileAStepLoadsALibrary) {
    ZelModelGen::RecipeOptions options;
    options.wide = false;
    ZelModelGen::GeometryDesc cube = ZelModelGen::CubeGeometry(options);
    cube.materialFiles = {"no_such_library.xml"};
    const std::filesystem::path model = std::filesystem::current_path() / "library_cube.dm3";
    ASSERT_TRUE(ZelModelGen::WriteGeometryFile(cube).Save(model.string()));
    // The host works in a folder of its own.
    const std::filesystem::path hosts = std::filesystem::current_path() / "host_own";
    std::filesystem::create_directories(hosts);
    std::filesystem::current_path(hosts);
    Render()->GetGlobalConfig()->SetValue(82, 1);  // errors shown as dialogs
    const MessageBoxSink previous = SetMessageBoxSink(HoldingDialog);
    g_inDialog = false;
    g_hostLooked = false;
    ZelI::IModel* slot = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(model.string().c_str(), &slot, 0);
    EXPECT_NE(id, 0u);
    for (int pump = 0; id != 0 && pump < 1000000 && !g_inDialog.load(); ++pump) {
        Render()->GetTaskState(id);
        std::this_thread::yield();
    }
    const bool held = g_inDialog.load();
    const std::filesystem::path seen = std::filesystem::current_path();
    g_hostLooked = true;
    DrainWorker(*Render());
    SetMessageBoxSink(previous);
    Render()->GetGlobalConfig()->SetValue(82, 0);
    std::filesystem::current_path(hosts.parent_path());
    EXPECT_TRUE(held) << "the step reported nothing";
    EXPECT_EQ(seen, hosts) << "the host's current directory moved under it";
    if (slot)
        slot->Release();
}

}  // namespace
}  // namespace ZelTest
