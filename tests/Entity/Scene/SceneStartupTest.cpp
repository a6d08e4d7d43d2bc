// The scene's start-up in a temporary install tree ("<root>/Bin" as working directory, "data",
// "resources" beside it): the render system's creation, the count of running instances through
// their lock files, the effect cache of the first and of a later instance, the run mode, and the
// two numbered reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Core/EnginePaths.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Device/PixelFormat.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Texture/RenderTarget.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"
#include "Device/RenderCodes.h"
#include "Entity/Scene/SceneManager.h"
#include "Platform/Vfs/Vfs.h"
#include "Platform/Win32/Win32.h"
#include "Pipeline/RenderSystem.h"
#include "tests/Device/d3d9/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;

class SceneStartupTest : public ZelTest::DeviceTest {
protected:
    // The working directory moves into Bin, so that roots such as "../Data/Effects/..." and the
    // data root "<root>/Bin/" resolve inside the temporary tree.
    void SetUp() override {
        ZelTest::DeviceTest::SetUp();
        root_ = dir_.Path();
        // The include and material files are the minimum start-up needs to find.
        dir_.Write("data/include/common.fxh", "float4 c;\n");
        dir_.Write("data/include/common.fx", "float4 c;\n");
        dir_.Write("data/Materials/basic.xml", "<Materials/>\n");
        fs::create_directories(root_ / "resources");
        fs::create_directories(root_ / "Bin");
        fs::current_path(root_ / "Bin");
    }
    void TearDown() override {
        // Closing the held descriptors releases the locks that HoldInstanceFile took. Shutdown
        // then runs while the working directory is still Bin.
        for (int fd : held_) ::close(fd);
        G()->Shutdown();
        // The working directory leaves Bin before the base fixture's teardown runs.
        fs::current_path(root_);
        ZelTest::DeviceTest::TearDown();
    }
    Zel::SceneManager& Scene() { return *G()->GetSceneManager(); }

    // Another running instance: its lock file, locked for the rest of the test.
    void HoldInstanceFile(const std::string& name) {
        // Opened under the install root, where the scene looks for instance lock files.
        const int fd = ::open((root_ / name).c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // LOCK_NB makes a failed lock fail the test at once instead of blocking it. The descriptor
        // stays open in held_, so the lock outlasts this call.
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        held_.push_back(fd);
    }

    fs::path root_;
    std::vector<int> held_;
};

TEST_F(SceneStartupTest, TheFirstInstanceClearsOldCachesAndIgnoresACrashedInstancesFile) {
    // A subdirectory named like another instance's cache, plus a file at the shared cache's top
    // that is not a valid effect.
    dir_.Write("data/Effects/Legacy5/4242/old.fx", "stale");
    dir_.Write("data/Effects/Legacy5/broken.fx", "this is not an effect");
    // Left by an instance that ended without its shutdown: nobody holds its lock.
    dir_.Write("RuqMultiRunCount.4242", "");

    // A render system must exist before Init, so every start-up test creates one first.
    ASSERT_NE(Scene().CreateRenderSystem(Settings()), nullptr);
    Scene().Init(nullptr);

    // As the only running instance, it uses the shared cache root with no per-process
    // subdirectory.
    EXPECT_EQ(Zel::GetEngineEffectRoot(), "../Data/Effects/Legacy5/");
    // The unlocked lock file and its instance's cache directory are both removed, and the instance
    // count ignores them.
    EXPECT_FALSE(fs::exists(root_ / "data/Effects/Legacy5/4242"));
    EXPECT_FALSE(fs::exists(root_ / "RuqMultiRunCount.4242"));
    EXPECT_EQ(Zel::SceneManager::GetRunningInstanceCount(), 1u);
    EXPECT_TRUE(fs::exists(root_ / "data/Effects/Legacy"));
    // The roots come from the working directory.
    const std::string parent = root_.string();
    EXPECT_EQ(Zel::GetEngineDataRoot(), parent + "/Bin/");
    EXPECT_EQ(Zel::GetEffectIncludeRoot(), parent + "/data/");
    EXPECT_EQ(Zel::GetIncludeRoot(), parent + "/data/include/");
    EXPECT_EQ(Zel::GetResourcesRoot(), parent + "/resources/");
    // Built-in materials exist and a cached effect that does not compile is reported.
    EXPECT_NE(G()->GetMaterialManager()->FindMaterial("Simple", false), nullptr);
    // The log must show the single-instance answer, the failed preload of broken.fx and the end of
    // initialisation.
    const std::string log = LogText();
    EXPECT_NE(log.find("引擎是否多开：否"), std::string::npos);
    EXPECT_NE(log.find("预加载Fx失败：../Data/Effects/Legacy5/broken.fx"), std::string::npos);
    EXPECT_NE(log.find("SM初始化结束."), std::string::npos);
}

TEST_F(SceneStartupTest, ASecondInstanceKeepsItsOwnCacheAndLeavesTheSharedOne) {
    dir_.Write("data/Effects/Legacy5/4242/old.fx", "in use by the first instance");
    // The lock is held through the whole test, so start-up sees a second live instance.
    HoldInstanceFile("RuqMultiRunCount.4242");

    ASSERT_NE(Scene().CreateRenderSystem(Settings()), nullptr);
    Scene().Init(nullptr);

    const std::string pid = std::to_string(GetCurrentProcessId());
    // Another instance is running, so this one caches under its own process id. That root ends in
    // a backslash, unlike the shared root.
    EXPECT_EQ(Zel::GetEngineEffectRoot(), "../Data/Effects/Legacy5/" + pid + "\\");
    // The other instance's cached file survives this start-up.
    EXPECT_TRUE(fs::exists(root_ / "data/Effects/Legacy5/4242/old.fx"));
    EXPECT_TRUE(fs::is_directory(root_ / "data/Effects/Legacy5" / pid));
    EXPECT_EQ(Zel::SceneManager::GetRunningInstanceCount(), 2u);
    EXPECT_NE(LogText().find("引擎是否多开：是"), std::string::npos);

    // Shutdown gives the instance's file back.
    G()->Shutdown();
    // Shutdown removes this process's lock file only. The one still locked by the other instance
    // stays.
    EXPECT_FALSE(fs::exists(root_ / ("RuqMultiRunCount." + pid)));
    EXPECT_TRUE(fs::exists(root_ / "RuqMultiRunCount.4242"));
}

TEST_F(SceneStartupTest, TheSceneStartsTheFileSystemAndItsEndStopsIt) {
    ASSERT_NE(Scene().CreateRenderSystem(Settings()), nullptr);
    Scene().Init(nullptr);
    EXPECT_TRUE(VFS::IsStarted());
    G()->Shutdown();
    EXPECT_FALSE(VFS::IsStarted());
}

TEST_F(SceneStartupTest, TheRenderSystemStartsWorkerZeroAndTheUnloadStepStopsIt) {
    ASSERT_NE(Scene().CreateRenderSystem(Settings()), nullptr);
    // A second call answers the same system.
    EXPECT_EQ(Scene().CreateRenderSystem(Settings()), Scene().GetRenderSystem());
    // Creating the render system also starts worker 0 of the thread manager.
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(worker->IsStarted());
    // What the library's unload runs before its static destructors.
    Zel::threadmng::StopWorkers();
    EXPECT_FALSE(worker->IsStarted());
}

// The device goes last among what touches it: a live window, a render target bound to a slot
// and a managed texture bound to a material stage at shutdown, which AddressSanitizer checks.
TEST_F(SceneStartupTest, ShutsDownWithALiveWindowTargetAndBoundTexture) {
    Zel::RenderSystem* system = Zel::AsRenderSystem(Scene().CreateRenderSystem(Settings()));
    ASSERT_NE(system, nullptr);
    Scene().Init(nullptr);
    ASSERT_NE(system->GetMainWindow(), nullptr);
    Zel::TextureManager* textures = G()->GetTextureManager();
    Zel::RenderTarget* target = textures->CreateRenderTarget(false);
    ASSERT_NE(target, nullptr);
    // Creation must succeed, so that a live device resource, and not an empty object, is bound at
    // shutdown.
    ASSERT_TRUE(target->Create(16, 16, 1, 0, Zel::PF_A8R8G8B8, 1, false));
    system->SetRenderTarget(1, target);
    Zel::TextureBase* texture = textures->CreateTexture(Zel::MP_MANAGED, 2);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->Create(8, 8, 1, 0, Zel::PF_A8R8G8B8, 1, false));
    Zel::Material* quad = G()->GetMaterialManager()->FindMaterial("DrawQuad", false);
    ASSERT_NE(quad, nullptr);
    quad->GetPass(0)->renderState.stages[0].SetTexture(texture);
    G()->Shutdown();
    // After shutdown the texture manager is gone from G().
    EXPECT_EQ(G()->GetTextureManager(), nullptr);
}

TEST_F(SceneStartupTest, WithoutADeviceCreateRenderSystemFailsWithAMessageBox) {
    // With the device library reported missing, the render system cannot be created.
    SetModuleMissing("d3d9.dll", TRUE);
    EXPECT_EQ(Scene().CreateRenderSystem(Settings()), nullptr);
    EXPECT_EQ(Scene().GetRenderSystem(), nullptr);
    // Two message boxes appear, and the last one has the caption "ERROR".
    ASSERT_EQ(Boxes().size(), 2u);  // the device's own box, then the render core's
    EXPECT_EQ(Boxes().back().caption, "ERROR");
    EXPECT_NE(LogText().find("Creating RenderSystem Failed"), std::string::npos);
}

TEST_F(SceneStartupTest, TheOptionTextSetsTheRunMode) {
    // A local system is attached for Init and detached at the end, so the scene never keeps a
    // pointer to it after it is destroyed.
    Zel::RenderSystem system(&Scene());
    Scene().SetRenderSystem(&system);
    struct Case {
        const char* options;
        std::int32_t mode;
    };
    // Init runs repeatedly on one scene, so each case starts from the previous mode. "test" and
    // "normal" without a key, or null, leave the mode as it was (0 stays 0, 1 stays 1). Spaces
    // around '=' are accepted.
    const Case cases[] = {{"mode=test", 1},    {"mode=normal", 0}, {"test", 0},
                          {"mode=test", 1},    {"normal", 1},      {nullptr, 1},
                          {"mode = normal", 0}};
    for (const Case& c : cases) {
        Scene().Init(c.options);
        EXPECT_EQ(Scene().GetRunMode(), c.mode) << (c.options ? c.options : "(null)");
    }
    Scene().SetRenderSystem(nullptr);
}

// Returns the sorted names in directory that start with prefix, or none when the directory does
// not exist.
std::vector<std::string> FilesStartingWith(const fs::path& directory, const std::string& prefix) {
    std::vector<std::string> names;
    if (!fs::exists(directory))
        return names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // rfind(prefix, 0) == 0 tests whether the name starts with the prefix.
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    // Sorting makes the indices follow the numbers, which holds while those numbers stay single
    // digits.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SceneStartupTest, ReportsAreNumberedPerKindAndNeedTheirDirectory) {
    // Reports are written only into Bin/ResInfo, which start-up does not create.
    fs::create_directories(root_ / "Bin/ResInfo");
    Zel::SceneManager::WriteResourceReport();
    Zel::SceneManager::WriteResourceReport();
    Zel::SceneManager::WriteInstanceReport();
    Zel::SceneManager::WriteInstanceReport();
    const auto resources = FilesStartingWith(root_ / "Bin/ResInfo", "ResInfo_");
    const auto instances = FilesStartingWith(root_ / "Bin/ResInfo", "Instance_");
    ASSERT_EQ(resources.size(), 2u);
    ASSERT_EQ(instances.size(), 2u);
    // The two resource reports take numbers 0 and 1.
    EXPECT_EQ(resources[0].rfind("ResInfo_0_", 0), 0u);
    EXPECT_EQ(resources[1].rfind("ResInfo_1_", 0), 0u);
    // The two instance reports come out as 0 and 2.
    EXPECT_EQ(instances[0].rfind("Instance_0_", 0), 0u);
    EXPECT_EQ(instances[1].rfind("Instance_2_", 0), 0u);

    std::ifstream in(root_ / "Bin/ResInfo" / instances[0]);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The instance report lists the scene-node pool and the scene's entity list, which is empty
    // because no scene was started.
    EXPECT_NE(text.find("SceneNodeFactory : Used="), std::string::npos);
    EXPECT_NE(text.find("SceneManager::EntityList=0,total=0"), std::string::npos);
    // The wrapper pools' real counts are the host tests' to check; here their lines' form.
    EXPECT_NE(text.find("IAnimationChannelImplRCFactory Used="), std::string::npos);
    EXPECT_NE(text.find("ITextureImplRCFactory Used="), std::string::npos);
    EXPECT_NE(text.find("实例大小: "), std::string::npos);
    std::ifstream resourceIn(root_ / "Bin/ResInfo" / resources[0]);
    const std::string resourceText((std::istreambuf_iterator<char>(resourceIn)), {});
    // The resource report has a total line and a row of 68 asterisks.
    EXPECT_NE(resourceText.find("资源大小 total="), std::string::npos);
    EXPECT_NE(resourceText.find(std::string(68, '*')), std::string::npos);

    // Without the directory nothing is written anywhere.
    fs::remove_all(root_ / "Bin/ResInfo");
    // Entries in Bin are counted before and after. Equal counts show that no file and no directory
    // was created in Bin itself.
    const auto before = std::distance(fs::directory_iterator(root_ / "Bin"), {});
    Zel::SceneManager::WriteResourceReport();
    Zel::SceneManager::WriteInstanceReport();
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "Bin"), {}), before);
    EXPECT_FALSE(fs::exists(root_ / "Bin/ResInfo"));
}

}  // namespace
