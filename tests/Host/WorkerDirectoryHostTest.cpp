// The host's current directory while the library reads a material library (on the loading thread
// as a step of queued work, or on the host's own thread): the process has one current directory,
// and the host's own files (and every relative name the host opens meanwhile) are found through
// it, so no load may move it. The names a library holds are taken from the data root all the
// same, wherever the host works.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Core/TextureLoadFlags.h"
#include "Entity/Geometry/GeometryActor.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IGeometry.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IShader.h"
#include "Interface/ITexture.h"
#include "Interface/ZelEngine.h"
#include "Platform/Win32/Win32.h"
#include "demo/DemoDataTree.h"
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
// directory is the one it set, whatever the step does meanwhile.
TEST_F(OpenWindowTest, TheHostsCurrentDirectoryHoldsWhileAStepLoadsALibrary) {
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

// The process's current directory each time a material is made: the material manager tells its
// create listener on the thread that reads the library (the loading thread for a queued step),
// from inside the library's load.
std::mutex g_seenMutex;
std::vector<std::filesystem::path> g_seen;

void OnMaterialMade(const char*, std::uint32_t) {
    const std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seen.push_back(std::filesystem::current_path());
}

// The side of the demo's library textures; the stand-in for a texture whose file was not found
// is smaller.
constexpr int kLibraryTextureSide = 64;

// A host working in folders of its own below the data root and beside it. The demo's models and
// level name their material libraries, and the libraries their textures, relative to the data
// root ("../data/...", "../resources/..."): from the host's folders those names lead nowhere.
class HostFolderTest : public OpenWindowTest {
protected:
    HostFolderTest() : factory_(CreateIProxyFactory()), dataRoot_(std::filesystem::current_path()) {
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        materials_ = factory_->GetGlobalEnvironment()->GetMaterialManager();
        listener_ = materials_->AddCreateListener(&OnMaterialMade);
    }
    ~HostFolderTest() override {
        materials_->RemoveCreateListener(listener_);
        materials_->Release();
        Zel::SetQueueMode(0);
        std::filesystem::current_path(dataRoot_);
    }

    // Moves the host into the folder (made when missing).
    void Enter(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }
    // Nothing of an earlier load stays: the next one reads its library afresh.
    void Forget() {
        DrainWorker(*Render());
        factory_->GetGlobalEnvironment()->CollectResources();
        const std::lock_guard<std::mutex> lock(g_seenMutex);
        g_seen.clear();
    }
    // A level as a host loads it inside a frame: made at once, or queued and waited for.
    ZelI::IObject* LevelAtOnce(const std::string& name) {
        Render()->FrameBegin();
        ZelI::ILevel* made = Render()->CreateAndLoadLevel(name.c_str());
        Render()->FrameEnd();
        return made;
    }
    ZelI::IObject* QueuedLevel(const std::string& name) {
        ZelI::ILevel* slot = nullptr;
        Render()->FrameBegin();
        ZelI::ILevel* made =
            Render()->CreateAndLoadLevelEx(name.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
        Render()->FrameEnd();
        DrainWorker(*Render());
        if (made && slot != made) {
            made->Release();
            return nullptr;
        }
        return made;
    }
    // The material's first texture was read from its file, and the library's materials were made
    // while the process's current directory was the host's folder.
    void ExpectReadFromTheDataRootWhileTheHostStayed(const char* material,
                                                     const std::filesystem::path& host) {
        ZelI::IMaterial* found = Render()->FindMaterial(material);
        ASSERT_NE(found, nullptr) << material;
        ZelI::ITexture* texture = found->GetPassTexture(0, 0);
        ASSERT_NE(texture, nullptr) << material;
        EXPECT_EQ(texture->GetWidth(), kLibraryTextureSide)
            << material << "'s texture was not read from the data root";
        const std::lock_guard<std::mutex> lock(g_seenMutex);
        EXPECT_FALSE(g_seen.empty()) << "no material was made";
        for (const std::filesystem::path& seen : g_seen)
            EXPECT_EQ(seen, host) << "a material was made with the process moved out of "
                                     "the host's folder";
        EXPECT_EQ(std::filesystem::current_path(), host);
    }

    ProxyFactoryPtr factory_;
    ZelI::IResMngProxy* materials_ = nullptr;
    std::uint32_t listener_ = 0;
    const std::filesystem::path dataRoot_;
};

// The model's file is named from the host's folder, as a host names its own files; its library
// and textures come from the data root. Each road a host takes to load one.
TEST_F(HostFolderTest, LibrariesReadFromTheDataRootWhileTheHostWorksInItsOwnFolder) {
    const std::filesystem::path host = dataRoot_ / "host_own";
    const std::string cube = "../../resources/models/textured_cube.dm3";
    // The level names its library beside itself; the host names the level by its whole path and
    // from its own folder.
    const std::string level = (dataRoot_.parent_path() / "resources/level/grid.xml").string();
    const std::string levelHere = "../../resources/level/grid.xml";
    const std::string textured = ZelDemo::DemoNames().texturedMaterial;
    struct Road {
        const char* what;
        bool queued;
        std::string material;  // one the library holds
        std::function<ZelI::IObject*()> load;
    };
    const Road roads[] = {
        {"a model made at once", false, textured,
         [&] { return Render()->CreateModel(cube.c_str(), 0); }},
        {"a model the host waits for in queued mode", true, textured,
         [&] { return Render()->CreateModel(cube.c_str(), 0); }},
        {"a queued model", true, textured,
         [&]() -> ZelI::IObject* {
             ZelI::IModel* slot = nullptr;
             if (Render()->CreateModelAsyn(cube.c_str(), &slot, 0) != 0)
                 DrainWorker(*Render());
             return slot;
         }},
        {"a level loaded at once", false, "grid_floor0", [&] { return LevelAtOnce(level); }},
        {"a queued level", true, "grid_floor0", [&] { return QueuedLevel(level); }},
        // The library is named beside the level, which the host names from its own folder.
        {"a level named from the host's folder, loaded at once", false, "grid_floor0",
         [&] { return LevelAtOnce(levelHere); }},
        {"a queued level named from the host's folder", true, "grid_floor0",
         [&] { return QueuedLevel(levelHere); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        Forget();
        Queued(road.queued);
        Enter(host);
        ZelI::IObject* made = road.load();
        EXPECT_NE(made, nullptr);
        ExpectReadFromTheDataRootWhileTheHostStayed(road.material.c_str(), host);
        if (made)
            made->Release();
        Queued(false);
        std::filesystem::current_path(dataRoot_);
    }
    // A library the host loads by its name from the data root.
    Forget();
    Enter(host);
    EXPECT_TRUE(Render()->LoadMaterialLib(ZelDemo::DemoNames().litLibrary.c_str(), 0));
    ExpectReadFromTheDataRootWhileTheHostStayed(ZelDemo::DemoNames().boardMaterial.c_str(), host);
}

// Libraries read with the immediate-load bit off leave each stage's texture to its first use: the
// host pinning the material, or a frame drawing the model. The texture is still read from the data
// root, though the host works in its own folder by then.
TEST_F(HostFolderTest, TexturesLoadedOnFirstUseComeFromTheDataRoot) {
    const std::filesystem::path host = dataRoot_ / "host_own";
    const std::string cube = "../../resources/models/textured_cube.dm3";
    const std::string textured = ZelDemo::DemoNames().texturedMaterial;
    struct FirstUse {
        const char* what;
        std::function<void(ZelI::IModel&, ZelI::IMaterial&)> use;
    };
    const FirstUse uses[] = {
        {"the host pins the material",
         [](ZelI::IModel&, ZelI::IMaterial& material) {
             material.Pin();
             material.Unpin();
         }},
        {"a frame draws the model",
         [this](ZelI::IModel& model, ZelI::IMaterial&) {
             SetView();
             PipeFrame([&] { Render()->PushToPipe(&model); });
         }},
    };
    const std::uint32_t savedFlags = Zel::GetTextureLoadFlags();
    struct RestoreFlags {
        std::uint32_t flags;
        ~RestoreFlags() { Zel::SetTextureLoadFlags(flags); }
    } restore{savedFlags};
    for (const FirstUse& use : uses) {
        SCOPED_TRACE(use.what);
        Forget();
        Zel::SetTextureLoadFlags(savedFlags & ~std::uint32_t(Zel::TEXTURE_LOAD_IMMEDIATE));
        Enter(host);
        ZelI::IModel* model = Render()->CreateModel(cube.c_str(), 0);
        ASSERT_NE(model, nullptr);
        ZelI::IMaterial* material = Render()->FindMaterial(textured.c_str());
        ASSERT_NE(material, nullptr);
        use.use(*model, *material);
        ExpectReadFromTheDataRootWhileTheHostStayed(textured.c_str(), host);
        model->Release();
        std::filesystem::current_path(dataRoot_);
    }
}

// The error dialogs shown meanwhile.
std::vector<std::string> g_dialogs;

int RecordingDialog(HWND, LPCSTR text, LPCSTR, UINT) {
    const std::lock_guard<std::mutex> lock(g_seenMutex);
    g_dialogs.push_back(text ? text : "");
    return IDOK;
}

// An actor made and dressed after the host moved into its own folder: the effects its parts'
// materials are given are written below the data root and read back from there, so no error is
// shown and the actor is drawn.
TEST_F(HostFolderTest, AnActorDressedFromTheHostsFolderFindsItsEffects) {
    WriteActorRecipe();
    const std::string actorFile = (dataRoot_ / "actor.act").string();
    const std::string part = (dataRoot_ / "part0.bp3").string();
    Forget();
    Enter(dataRoot_ / "host_own");
    g_dialogs.clear();
    Render()->GetGlobalConfig()->SetValue(82, 1);  // errors shown as dialogs
    const MessageBoxSink previous = SetMessageBoxSink(RecordingDialog);
    ZelI::IActor* actor = Render()->CreateActor(actorFile.c_str(), 0, 0);
    const bool worn = actor && actor->SetBodyPart(0, part.c_str());
    if (actor) {
        SetView();
        PipeFrame([&] { actor->PushToPipe(); });
    }
    SetMessageBoxSink(previous);
    Render()->GetGlobalConfig()->SetValue(82, 0);
    EXPECT_TRUE(worn);
    for (const std::string& dialog : g_dialogs) ADD_FAILURE() << dialog;
    if (actor)
        actor->Release();
}

// A host that moves between loads, to a folder as deep as the data root, to one deeper and back:
// each load reads the library's textures from the data root as the first did.
TEST_F(HostFolderTest, AHostMovingBetweenLoadsLeavesTheLibrariesWhereTheyWere) {
    const std::filesystem::path folders[] = {dataRoot_.parent_path() / "host_side",
                                             dataRoot_.parent_path() / "host_side" / "deeper",
                                             dataRoot_};
    const std::string cube =
        (dataRoot_.parent_path() / "resources/models/textured_cube.dm3").string();
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "at once");
        Queued(queued);
        for (const std::filesystem::path& folder : folders) {
            SCOPED_TRACE(folder.string());
            Forget();
            Enter(folder);
            ZelI::IModel* model = nullptr;
            if (queued) {
                ASSERT_NE(Render()->CreateModelAsyn(cube.c_str(), &model, 0), 0u);
                DrainWorker(*Render());
            } else {
                model = Render()->CreateModel(cube.c_str(), 0);
            }
            ASSERT_NE(model, nullptr);
            ExpectReadFromTheDataRootWhileTheHostStayed(
                ZelDemo::DemoNames().texturedMaterial.c_str(), folder);
            model->Release();
        }
    }
}

// The files the engine names itself, read in place of the host's under the default-file switches:
// the default model and character, the default level and a figure's base-body part. Their names
// lead from the data root ("../resources/..."), so a host working in its own folder gets them as
// a host that never moved does, at once and in queued mode.
TEST_F(HostFolderTest, TheEnginesDefaultFilesComeFromTheDataRoot) {
    namespace fs = std::filesystem;
    const fs::path resources = dataRoot_.parent_path() / "resources";
    const fs::path role = resources / "media/shaders/role";
    const fs::path scenes = resources / "media/shaders/cart/Scenes/jiaoxue";
    const auto copy = [](const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    };
    copy(resources / "models/textured_cube.dm3", role / "link/4010001/4010001001/4010001001.dm3");
    copy(resources / "skinned/skinned.ch3", role / "pet/2031100/2031100.ch3");
    for (const char* name : {"grid.mesh", "grid_mat.xml"})
        copy(resources / "level" / name, scenes / name);
    copy(resources / "level/grid.xml", scenes / "jiaoxue_gfx.xml");
    for (const char* figure : {"100000000.BP3", "110000000.BP3"})
        copy(resources / "actor/part0.bp3", role / "output" / figure);
    WriteActorRecipe();
    const std::string actorFile = (dataRoot_ / "actor.act").string();
    const std::string textured = ZelDemo::DemoNames().texturedMaterial;

    // What a row made, held until the row has been looked at.
    ZelI::IObject* held = nullptr;
    const auto modelWithMeshes = [&](const char* name) {
        ZelI::IModel* model = Render()->CreateModel(name, 0);
        held = model;
        return model && model->GetGeometry() && model->GetGeometry()->GetMeshCount() > 0;
    };
    struct Default {
        const char* what;
        std::uint32_t configSwitch;
        // A material of the library the default names; null when none is looked at.
        const char* material;
        // Makes what falls back on the default from a name that leads nowhere; true when made.
        std::function<bool()> make;
    };
    const Default defaults[] = {
        {"the default model", 35, textured.c_str(),
         [&] { return modelWithMeshes("no_such_model.dm3"); }},
        {"the default character", 34, nullptr,
         [&] { return modelWithMeshes("no_such_model.chr"); }},
        {"the default level", 36, "grid_floor0",
         [&] {
             held = LevelAtOnce("no_such_level.xml");
             return held != nullptr;
         }},
        {"the base-body part", Zel::GeometryActor::kBaseBodySwitch, nullptr,
         [&] {
             ZelI::IActor* actor = Render()->CreateActor(actorFile.c_str(), 0, 0);
             held = actor;
             return actor && actor->SetBodyPart(0, "no_such_part.bp3");
         }},
    };
    for (const Default& d : defaults) {
        for (const bool queued : {false, true}) {
            for (const fs::path& folder : {dataRoot_, dataRoot_ / "host_own"}) {
                SCOPED_TRACE(std::string(d.what) + (queued ? ", queued, " : ", at once, ") +
                             folder.string());
                Forget();
                Queued(queued);
                Enter(folder);
                G()->GetConfigManager()->SetValue(d.configSwitch, 1);
                EXPECT_TRUE(d.make());
                if (d.material)
                    ExpectReadFromTheDataRootWhileTheHostStayed(d.material, folder);
                if (held)
                    held->Release();
                held = nullptr;
                G()->GetConfigManager()->SetValue(d.configSwitch, 0);
                EXPECT_EQ(fs::current_path(), folder);
                Queued(false);
                fs::current_path(dataRoot_);
            }
        }
    }
}

}  // namespace
}  // namespace ZelTest
