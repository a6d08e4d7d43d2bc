// Object creation through the root interface in direct and queued mode: the model loading task
// gives the model the direct road gives, the asynchronous forms fill their slots when the host
// pumps, refuse names their task record cannot hold, and fail the kinds they cannot make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/SceneManager.h"
#include "Core/TextureScale.h"
#include "Interface/IActor.h"
#include "Interface/ILevel.h"
#include "Interface/IGeometry.h"
#include "Interface/IMesh.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Interface/ISpecialEffectManager.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/DescriptionFiles.h"
#include "modelgen/Recipes.h"
#include "support/LogCapture.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

int Occurrences(const std::string& text, const std::string& needle) {
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

class ObjectCreationTest : public OpenWindowTest {
protected:
    ~ObjectCreationTest() override {
        Zel::SetQueueMode(0);
        for (ZelI::IObject* object : kept_) object->Release();
    }
    template <class T>
    T* Keep(T* object) {
        if (object)
            kept_.push_back(object);
        return object;
    }
    // Pumps until the task has left the worker's lists; answers its last state (0 done, a
    // failure code, or 9 for an id no list holds).
    int Finish(std::uint32_t id) {
        for (int cycle = 0; cycle < 100000; ++cycle) {
            const int state = Render()->GetTaskState(id);
            if (state == 0 || state > 10 || state == 9)
                return state;
            Render()->WaitForIOTasks(0);
        }
        return -1;
    }
    std::size_t RegisteredEntities() { return G()->GetSceneManager()->GetEntityCount(); }
    void DrainWorker() { ZelTest::DrainWorker(*Render()); }

private:
    std::vector<ZelI::IObject*> kept_;
};

TEST_F(ObjectCreationTest, AQueuedModelEqualsTheDirectOne) {
    ZelI::IModel* direct = Keep(Render()->CreateModel(kCube, 0));
    ASSERT_NE(direct, nullptr);
    Zel::SetQueueMode(1);
    ZelI::IModel* queued = Keep(Render()->CreateModel(kCube, 0));
    ASSERT_NE(queued, nullptr);
    EXPECT_NE(queued, direct);
    EXPECT_EQ(queued->GetMaterialCount(), direct->GetMaterialCount());
    EXPECT_EQ(queued->GetChildEntityCount(), direct->GetChildEntityCount());
    // The first form places the queued model by its local matrix as well.
    const float matrix[16] = {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1};
    ZelI::IModel* placed = Keep(Render()->CreateModel(kCube, matrix, 0, 0));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->GetLocalMatrix()[7], 5.0f);
}

TEST_F(ObjectCreationTest, AnAsynchronousModelFillsItsSlotOnceThePumpHasRunItsTask) {
    ZelI::IModel* slot = reinterpret_cast<ZelI::IModel*>(this);  // cleared at once
    const std::uint32_t id = Render()->CreateModelAsyn(kCube, &slot, 0);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Finish(id), 0);
    ASSERT_NE(Keep(slot), nullptr);
    EXPECT_EQ(slot->GetMaterialCount(), 1u);
    EXPECT_EQ(Render()->GetTaskState(id), 9);  // collected
}

TEST_F(ObjectCreationTest, TheModelTaskFailsNamesItCannotMakeAndLeavesTheSlotEmpty) {
    struct Case {
        const char* name;
        int result;
        const char* reported;
    };
    const Case cases[] = {
        // The kind search is case-sensitive: an upper-case extension is no character file.
        {"models/HERO.CHR", 15, "不被支持的资源文件格式！file="},
        {"models/walk.act", 15, "model_loader OnTask ,不能用于异步创建人物"},
        {"../resources/models/missing.dm3", 15, nullptr},
    };
    for (const Case& c : cases) {
        const std::size_t before = RegisteredEntities();
        const int reportsBefore = c.reported ? Occurrences(Log(), c.reported) : 0;
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(c.name, &slot, 0);
        ASSERT_NE(id, 0u) << c.name;
        EXPECT_EQ(Finish(id), c.result) << c.name;
        EXPECT_EQ(slot, nullptr) << c.name;
        if (c.reported) {
            // Reported from loading thread 0, into the log.
            EXPECT_EQ(Occurrences(Log(), c.reported), reportsBefore + 1) << c.name;
        }
        // What did not load was released, not left in the scene.
        EXPECT_EQ(RegisteredEntities(), before) << c.name;
    }
}

// A task that has finished, not yet asked for, gives its result to RunTaskSync whatever else the
// queue holds, and is collected by it.
TEST_F(ObjectCreationTest, RunTaskSyncOfAFinishedTaskGivesItsResult) {
    const struct {
        const char* name;
        int result;
        bool otherQueued;
    } cases[] = {
        {kCube, 0, false},
        {kCube, 0, true},
        {"../resources/models/missing.dm3", 15, false},
        {"../resources/models/missing.dm3", 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.otherQueued ? ", another task queued" : ""));
        ZelI::IModel* slot = nullptr;
        const std::uint32_t id = Render()->CreateModelAsyn(c.name, &slot, 0);
        ASSERT_NE(id, 0u);
        DrainWorker();  // finished, and waiting to be asked for
        Keep(slot);
        ZelI::IModel* otherSlot = nullptr;
        if (c.otherQueued) {
            ASSERT_NE(Render()->CreateModelAsyn(kCube, &otherSlot, 0), 0u);
        }
        const int reports = Occurrences(Log(), "同步执行的任务在队列中不存在");
        EXPECT_EQ(Render()->RunTaskSync(id, 0), c.result);
        EXPECT_EQ(Render()->GetTaskState(id), 9);  // collected
        EXPECT_EQ(Occurrences(Log(), "同步执行的任务在队列中不存在"), reports);
        DrainWorker();
        Keep(otherSlot);
    }
}

// A host that polls only GetTaskState (0 finished, 9 gone) finds the result where it looks.
TEST_F(ObjectCreationTest, ATaskReportedFinishedHasFilledItsSlot) {
    struct Case {
        const char* what;
        std::uint32_t (*queue)(ZelI::IRender&, void*);
    };
    const Case cases[] = {
        {"model", [](ZelI::IRender& r, void* s) { return r.CreateModelAsyn(kCube, s, 0); }},
        {"actor",
         [](ZelI::IRender& r, void* s) {
             return r.CreateActorAsyn("../resources/actor/actor.act", s, 0, 0);
         }},
        {"new actor",
         [](ZelI::IRender& r, void* s) {
             return r.CreateNewActorAsyn("../resources/actor/actor.act", s, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        ZelI::IObject* slot = nullptr;
        const std::uint32_t id = c.queue(*Render(), &slot);
        ASSERT_NE(id, 0u) << c.what;
        // Between two polls the host lets the worker go on, as a host's frame does.
        int state = -1;
        for (int round = 0; round < 100000; ++round) {
            state = Render()->GetTaskState(id);
            if (state == 0 || state == 9 || state > 10)
                break;
            Render()->WaitForIOTasks(0);
        }
        EXPECT_EQ(state, 0) << c.what;
        EXPECT_NE(Keep(slot), nullptr) << c.what << ": finished, yet the slot is empty";
        EXPECT_EQ(Render()->GetTaskState(id), 9) << c.what << ": collected by the first answer";
    }
}

// A failed queued load is seen alike for models, actors and levels: the slot stays null and the
// last error holds the task's failure code.
TEST_F(ObjectCreationTest, AFailedQueuedLoadLeavesTheSlotNullAndTheLastError) {
    const std::filesystem::path corrupt = "../resources/level/corrupt.xml";
    std::ofstream(corrupt, std::ios::binary) << "<Level><Mesh count=\"9999\">\x01\x02garbage";
    struct Case {
        const char* what;
        std::function<void(void*)> queue;
        int code;
    };
    const Case cases[] = {
        {"missing model",
         [&](void* s) { Render()->CreateModelAsyn("../resources/models/missing.dm3", s, 0); }, 15},
        {"missing actor",
         [&](void* s) { Render()->CreateActorAsyn("../resources/actor/missing.act", s, 0, 0); },
         17},
        {"missing level",
         [&](void* s) {
             Keep(Render()->CreateAndLoadLevelEx("../resources/level/missing.xml",
                                                 reinterpret_cast<std::intptr_t>(s), 0));
         },
         12},
        {"corrupt level",
         [&](void* s) {
             Keep(Render()->CreateAndLoadLevelEx(corrupt.string().c_str(),
                                                 reinterpret_cast<std::intptr_t>(s), 0));
         },
         12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Render()->GetLastErrorCode(), 0) << c.what;
        ZelI::IObject* slot = reinterpret_cast<ZelI::IObject*>(this);
        c.queue(&slot);
        EXPECT_EQ(slot, nullptr) << c.what << ": cleared at once";
        DrainWorker();
        EXPECT_EQ(slot, nullptr) << c.what;
        EXPECT_EQ(Render()->GetLastErrorCode(), c.code) << c.what;
        EXPECT_EQ(Render()->GetLastErrorCode(), 0) << c.what << ": taken by the first call";
    }
    // A level that loads fills its slot and leaves no error.
    ZelI::ILevel* slot = nullptr;
    ZelI::ILevel* level = Keep(Render()->CreateAndLoadLevelEx(
        "../resources/level/grid.xml", reinterpret_cast<std::intptr_t>(&slot), 0));
    ASSERT_NE(level, nullptr);
    DrainWorker();
    EXPECT_EQ(slot, level);
    EXPECT_EQ(Render()->GetLastErrorCode(), 0);
}

// A skinned model whose skin file holds no mesh (empty or not a scene at all) is refused with an
// error, on both roads, instead of coming out as a model of nothing.
TEST_F(ObjectCreationTest, ASkinnedModelWhoseSkinHoldsNoMeshIsRefusedWithAnError) {
    namespace fs = std::filesystem;
    const struct {
        const char* folder;
        const char* skin;
    } cases[] = {{"skin_empty", ""}, {"skin_garbage", "\x7f\x01 not a scene {{{ *MESH"}};
    for (const auto& c : cases) {
        const fs::path folder = fs::path("../resources") / c.folder;
        fs::create_directories(folder);
        // The text model without its binary twin, which would be preferred to it.
        for (const fs::directory_entry& entry : fs::directory_iterator("../resources/skinned"))
            if (entry.path().extension() != ".ch3")
                fs::copy_file(entry.path(), folder / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        std::ofstream(folder / "skinned_skin.ase", std::ios::binary | std::ios::trunc) << c.skin;
        const std::string name = (folder / "skinned.chr").string();
        for (std::uint32_t mode : {0u, 1u}) {
            Zel::SetQueueMode(mode);
            const int errors = Occurrences(Log(), ":ERROR:");
            EXPECT_EQ(Keep(Render()->CreateModel(name.c_str(), 0)), nullptr) << c.folder << mode;
            EXPECT_GT(Occurrences(Log(), ":ERROR:"), errors) << c.folder << mode;
        }
    }
    Zel::SetQueueMode(0);
    EXPECT_NE(Keep(Render()->CreateModel("../resources/skinned/skinned.chr", 0)), nullptr)
        << "the skin the tree holds loads";
}

// Loading a skinned model names its geometry in the log before the load reports what it took.
TEST_F(ObjectCreationTest, ASkinnedModelsGeometryIsNamedInTheLogBeforeItsLoadReport) {
    LogCapture log;
    ASSERT_NE(Keep(Render()->CreateModel("../resources/skinned/skinned.chr", 0)), nullptr);
    std::vector<std::string> lines;
    for (const LogRecord& record : log.Records())
        if (record.text.find("读取GeomSkin : ") != std::string::npos ||
            record.text.find("占用内存") != std::string::npos)
            lines.push_back(record.text);
    ASSERT_EQ(log.Count("读取GeomSkin : "), 1) << ::testing::PrintToString(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("读取GeomSkin : "), std::string::npos)
        << ::testing::PrintToString(lines);
    EXPECT_NE(lines.front().find("skinned"), std::string::npos) << lines.front();
}

TEST_F(ObjectCreationTest, AQueuedModelWithoutANameIsAnEmptyEntity) {
    Zel::SetQueueMode(1);
    ZelI::IModel* empty = Keep(Render()->CreateModel(nullptr, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetMaterialCount(), 0u);
}

// Names that would not fit a task record with their terminator are refused whole: a cut name
// would load another file.
TEST_F(ObjectCreationTest, NamesLongerThanTheTaskRecordAreRefusedWithOneLogLine) {
    const std::string fits = "../" + std::string(248, 'a') + ".dm3";  // 255 characters
    const std::string tooLong = fits + "x";
    ASSERT_EQ(fits.size(), 255u);
    void* slot = this;
    struct Case {
        const char* operation;
        std::uint32_t (*queue)(ZelI::IRender&, const char*, void*);
    };
    const Case cases[] = {
        {"CreateModelAsyn",
         [](ZelI::IRender& r, const char* n, void* s) { return r.CreateModelAsyn(n, s, 0); }},
        {"CreateActorAsyn",
         [](ZelI::IRender& r, const char* n, void* s) { return r.CreateActorAsyn(n, s, 0, 0); }},
        {"CreateNewActorAsyn",
         [](ZelI::IRender& r, const char* n, void* s) { return r.CreateNewActorAsyn(n, s, 0, 0); }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        slot = this;
        EXPECT_EQ(c.queue(*Render(), tooLong.c_str(), &slot), 0u) << c.operation;
        EXPECT_EQ(slot, nullptr) << c.operation;
        EXPECT_EQ(log.Count(std::string(c.operation) + ": name longer than 255 characters"), 1)
            << c.operation;
        const std::uint32_t id = c.queue(*Render(), fits.c_str(), &slot);
        EXPECT_NE(id, 0u) << c.operation;
        Finish(id);  // the file does not exist: it fails, but it was tried
        EXPECT_EQ(slot, nullptr) << c.operation;
    }
    // The synchronous forms answer null.
    Zel::SetQueueMode(1);
    EXPECT_EQ(Render()->CreateModel(tooLong.c_str(), 0), nullptr);
    EXPECT_EQ(Render()->CreateActor(tooLong.c_str(), 0, 0), nullptr);
    EXPECT_EQ(Render()->CreateNewActor(tooLong.c_str(), 0), nullptr);
}

// An actor whose description names no file is not made, on either road: nothing is left behind.
TEST_F(ObjectCreationTest, AnActorOfAMissingDescriptionLeavesNothingBehindOnEitherRoad) {
    const std::size_t before = RegisteredEntities();
    for (std::uint32_t mode : {0u, 1u}) {
        Zel::SetQueueMode(mode);
        EXPECT_EQ(Render()->CreateActor("../actors/missing.act", 0, 0), nullptr) << mode;
        EXPECT_EQ(Render()->CreateNewActor("../actors/missing.act", 0), nullptr) << mode;
        EXPECT_EQ(RegisteredEntities(), before) << mode;
    }
}

TEST_F(ObjectCreationTest, AMaterialLibraryLoadsAlikeOnBothRoadsWhileLibrariesAreSwitchedOn) {
    ZelFixtures::LibMaterial material;
    material.name = "creation_mat";
    const std::string library =
        dir_.Write("mats/creation.xml", ZelFixtures::WriteMaterialLibrary({material}));
    const std::string missing = (dir_.Path() / "mats/missing.xml").string();
    Zel::GlobalConfigManager& config = *G()->GetConfigManager();
    Zel::MaterialManager& materials = *G()->GetMaterialManager();
    struct Case {
        std::uint32_t mode;
        std::int32_t librariesOn;
        const std::string* name;
        bool loaded;
    };
    const Case cases[] = {
        {0, 1, &library, true},  {1, 1, &library, true},  {0, 1, &missing, false},
        {1, 1, &missing, false}, {0, 0, &library, false}, {1, 0, &library, false},
    };
    for (const Case& c : cases) {
        config.SetValue(59, c.librariesOn);
        Zel::SetQueueMode(c.mode);
        EXPECT_EQ(Render()->LoadMaterialLib(c.name->c_str(), 0), c.loaded)
            << c.mode << " " << *c.name << " " << c.librariesOn;
    }
    Zel::SetQueueMode(0);
    EXPECT_NE(materials.FindMaterial("creation_mat", false), nullptr);
}

// Both roads read the same file for a library name: an ".xm3" name as the binary library, and
// the ".xm3" sibling of an ".xml" name while binary files are preferred, whether the XML file
// exists or not.
TEST_F(ObjectCreationTest, BothRoadsReadTheSameFileOfAMaterialLibrary) {
    Zel::GlobalConfigManager& config = *G()->GetConfigManager();
    Zel::MaterialManager& materials = *G()->GetMaterialManager();
    config.SetValue(59, 1);
    config.SetPreferBinaryFiles(true);
    const auto binary = [](const std::string& name) {
        ZelFixtures::Xm3Library library;
        library.materials.resize(1);
        library.materials[0].name = name;
        const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(library);
        return std::string(bytes.begin(), bytes.end());
    };
    const auto xml = [](const std::string& name) {
        ZelFixtures::LibMaterial material;
        material.name = name;
        return ZelFixtures::WriteMaterialLibrary({material});
    };
    for (std::uint32_t mode : {0u, 1u}) {
        const std::string m = std::to_string(mode);
        struct Case {
            std::string asked;      // the name handed to LoadMaterialLib
            std::string material;   // the material the library holds
            bool withXml;           // an XML library beside the binary one
        };
        const Case cases[] = {
            {"only" + m + ".xml", "only" + m, false},
            {"both" + m + ".xml", "both" + m, true},
            {"bin" + m + ".xm3", "bin" + m, true},
        };
        for (const Case& c : cases) {
            const std::string stem = "mats/" + c.material;
            dir_.Write(stem + ".xm3", binary(c.material));
            if (c.withXml)
                dir_.Write(stem + ".xml", xml(c.material));
            const std::string asked = (dir_.Path() / "mats" / c.asked).string();
            Zel::SetQueueMode(mode);
            EXPECT_TRUE(Render()->LoadMaterialLib(asked.c_str(), 0)) << mode << " " << c.asked;
            Zel::SetQueueMode(0);
            const Zel::Material* made = materials.FindMaterial(c.material, false);
            ASSERT_NE(made, nullptr) << mode << " " << c.asked;
            const std::string& from = made->GetLoadPath();
            EXPECT_EQ(from.substr(from.size() - 4), ".xm3") << mode << " " << c.asked;
        }
    }
    EXPECT_EQ(Log().find("rapidXml Error"), std::string::npos) << Log();
}

TEST_F(ObjectCreationTest, TheLibraryTaskPutsTheCompressionSwitchAndScaleLevelBack) {
    const std::string library =
        dir_.Write("mats/creation.xml", ZelFixtures::WriteMaterialLibrary({{}}));
    const std::string missing = (dir_.Path() / "mats/missing.xml").string();
    Zel::GlobalConfigManager& config = *G()->GetConfigManager();
    config.SetValue(59, 1);
    struct Case {
        const std::string* name;
        int result;
    };
    const Case cases[] = {{&library, 0}, {&missing, 14}};
    for (const Case& c : cases) {
        config.SetValue(6, 0);
        Zel::SetTextureScaleLevel(1);
        const std::uint32_t id = Render()->QueueNamedTask(c.name->c_str(), 2, 1, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(Finish(id), c.result) << *c.name;
        EXPECT_EQ(config.GetValue(6), 0) << *c.name;
        EXPECT_EQ(Zel::GetTextureScaleLevel(), 1) << *c.name;
    }
    Zel::SetTextureScaleLevel(0);
    // No name, no task.
    EXPECT_EQ(Render()->QueueNamedTask(nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(Render()->QueueNamedTask("", 0, 0, 0), 0u);
}

TEST_F(ObjectCreationTest, AnActorComesWithTheSkeletonOfItsFigure) {
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
        ASSERT_TRUE(f.file.Save(f.name)) << f.name;
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    // The references held on the skeletons the action library loaded.
    const auto held = [this] {
        std::int32_t sum = 0;
        G()->GetSkeletonManager()->ForEachActive([&](const std::string&, Zel::CResource* r) {
            sum += r->GetRefCount();
            return true;
        });
        return sum;
    };
    const std::int32_t before = held();
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(held(), before + 1) << "taken with the actor, not at its first use";
    actor->Release();
}

TEST_F(ObjectCreationTest, RoleActionsAreCountedOverTheFirstTreeAndBothFigureTrees) {
    std::string list;
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor")) {
        ASSERT_TRUE(f.file.Save(f.name)) << f.name;
        if (f.name == "actions.xml")
            list = f.name;
    }
    ASSERT_FALSE(list.empty());
    std::filesystem::copy_file(list, "role.xml");
    char output[16] = "untouched";
    Render()->DoCommand(7, ".", 0, output, 0);
    // Two actions in each tree: the first tree's (the boy's), the boy's and the girl's.
    EXPECT_STREQ(output, "6");

    // A directory without the list: logged, nothing written.
    std::strcpy(output, "untouched");
    const int before = Occurrences(Log(), "打开动作文件失败");
    Render()->DoCommand(7, "nowhere", 0, output, 0);
    EXPECT_STREQ(output, "untouched");
    EXPECT_EQ(Occurrences(Log(), "打开动作文件失败"), before + 1);

    // No input: ends at once, tries no list and writes nothing.
    Render()->DoCommand(7, nullptr, 0, output, 0);
    EXPECT_STREQ(output, "untouched");
    EXPECT_EQ(Occurrences(Log(), "打开动作文件失败"), before + 1);
}

TEST_F(ObjectCreationTest, ModelActionPreloadTriesTheCharacterNameFirstAndMakesOneModelPerName) {
    char output[16] = "untouched";
    Render()->DoCommand(8, nullptr, 0, output, 0);
    EXPECT_STREQ(output, "untouched");

    LogCapture log;
    // Too short for an extension: tried as given only.
    Render()->DoCommand(8, "ab", 0, output, 0);
    EXPECT_EQ(log.Count("CreateModel, ab"), 1);
    EXPECT_EQ(log.Count("CreateModel, ch3"), 0);

    // A static model is made once and kept for its name; it has no actions to preload.
    const std::size_t before = RegisteredEntities();
    for (int call = 0; call < 2; ++call) Render()->DoCommand(8, kCube, 0, output, 0);
    EXPECT_EQ(log.Count("CreateModel, ../resources/models/lit_cube.ch3"), 1);
    EXPECT_EQ(log.Count(std::string("CreateModel, ") + kCube), 1);
    EXPECT_EQ(RegisteredEntities(), before + 1);
    EXPECT_STREQ(output, "untouched");
}

// Each role starts afresh: the trees of the last role go before anything else is checked, even
// when the call then ends for want of a directory.
TEST_F(ObjectCreationTest, RolePreloadDropsTheLastRolesTreesFirst) {
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
        ASSERT_TRUE(f.file.Save(f.name)) << f.name;
    std::filesystem::copy_file("actions.xml", "role.xml");
    char output[16] = "untouched";
    Render()->DoCommand(7, ".", 0, output, 0);
    Zel::ActionManager& actions = *G()->GetActionManager();
    ASSERT_NE(actions.GetTreeAt(0), nullptr);
    std::strcpy(output, "untouched");
    Render()->DoCommand(7, nullptr, 0, output, 0);
    EXPECT_EQ(actions.GetTreeAt(0), nullptr);
    EXPECT_STREQ(output, "untouched");
}

// A skinned model's actions are counted; the model is kept for its name while the scene holds
// it, and made again once the scene has released it.
TEST_F(ObjectCreationTest, ModelActionPreloadCountsASkinnedModelsActionsAndOutlivesItsRelease) {
    std::vector<ZelModelGen::RecipeFile> files;
    std::string error;
    ASSERT_TRUE(ZelModelGen::SaveRecipe("skinned", "../resources/models", {}, files, error))
        << error;
    const std::string path = "../resources/models/skinned.ch3";
    LogCapture log;
    std::string expected;
    for (int round = 0; round < 3; ++round) {
        char output[16] = "untouched";
        Render()->DoCommand(8, path.c_str(), 0, output, 0);
        if (round == 0) {
            expected = output;
            ASSERT_GT(std::atoi(expected.c_str()), 0) << expected;
        }
        EXPECT_EQ(output, expected) << round;
        // Made once, then kept; made again after the release.
        EXPECT_EQ(log.Count("CreateModel, " + path), round < 2 ? 1 : 2) << round;
        if (round == 1)
            Render()->ReleaseAllEntities();
    }
}

// A renderer deleted with a task its host never asked for, then a new one made in the same
// process: the loading thread the new renderer finds holds nothing of the old one, and until its
// window starts that thread a queued release is carried out at once, queueing nothing.
TEST_F(ObjectCreationTest, ARendererMadeAfterAnotherWasDeletedFindsAnEmptyLoadingQueue) {
    const std::uint32_t id = Render()->QueueNamedTask("../data/Materials/demo.xml", 0, 0, 0);
    ASSERT_NE(id, 0u);
    DrainWorker();
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(worker->GetFinishedCount(), 1u);  // waits for the host to ask for it

    Zel::Globals::DeleteSingleton();
    ASSERT_NE(G(), nullptr);  // the next renderer, before its window
    ASSERT_EQ(Zel::threadmng::GetInstance()->GetThread(0), worker);
    EXPECT_FALSE(worker->IsStarted());
    const Zel::threadio::QueueSizes sizes = worker->GetQueueSizes();
    EXPECT_EQ(sizes.submitted + sizes.active + sizes.finished + sizes.cancelled, 0u);
    EXPECT_EQ(Render()->GetTaskState(id), 9);

    Zel::Camera* camera = G()->GetSceneManager()->CreateCamera();
    ZelI::IMoveObject* wrapper = camera->GetInterface();
    Zel::SetQueueMode(1);
    EXPECT_EQ(wrapper->Release(), 0);
    Zel::SetQueueMode(0);
    EXPECT_FALSE(wrapper->IsValid());
    EXPECT_EQ(worker->GetQueueSizes().submitted, 0u);
}

// Each model road a host names by extension gives a model whose geometry and meshes the host
// reaches through IModel::GetGeometry: the older binary form and the text description over an
// ASE file give the meshes the current binary form gives, and both morph forms load.
TEST_F(ObjectCreationTest, EachModelRoadGivesItsGeometryAndMeshesToTheHost) {
    std::filesystem::create_directories("../roads");
    ZelModelGen::RecipeOptions options;
    options.wide = false;
    for (const char* recipe : {"cube", "morph"})
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe(recipe, options))
            ASSERT_TRUE(f.file.Save("../roads/" + f.name)) << f.name;
    const std::uint32_t cubeMeshes = options.meshCount;
    const struct {
        const char* file;
        std::uint32_t meshes;  // 0: any number but none
    } cases[] = {{"cube.dm3", cubeMeshes},
                 {"cube.dm2", cubeMeshes},
                 {"cube.dml", cubeMeshes},
                 {"flag.anm", 0},
                 {"morph.an3", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ZelI::IModel* model =
            Keep(Render()->CreateModel((std::string("../roads/") + c.file).c_str(), 0));
        ASSERT_NE(model, nullptr);
        ZelI::IGeometry* geometry = model->GetGeometry();
        ASSERT_NE(geometry, nullptr);
        const std::uint32_t meshes = geometry->GetMeshCount();
        if (c.meshes) {
            EXPECT_EQ(meshes, c.meshes);
        } else {
            EXPECT_GT(meshes, 0u);
        }
        // A morph geometry may keep empty entries among its meshes.
        std::uint32_t wrapped = 0;
        for (std::uint32_t i = 0; i < meshes; ++i) {
            if (ZelI::IMesh* mesh = geometry->GetMesh(i)) {
                ++wrapped;
                mesh->Release();
            }
        }
        if (c.meshes) {
            EXPECT_EQ(wrapped, meshes);
        }
        EXPECT_GT(wrapped, 0u);
        EXPECT_EQ(geometry->GetMesh(meshes), nullptr);
        EXPECT_GT(geometry->GetSize(), 0u);
        geometry->Release();
    }
}

// A binary material library a model names loads with the model made in queued mode, and its
// materials are then found by name.
TEST_F(ObjectCreationTest, ABinaryMaterialLibraryLoadsWithTheModelThatNamesIt) {
    std::filesystem::create_directories("../binlib");
    ZelModelGen::RecipeOptions options;
    options.wide = false;
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("cube", options))
        ASSERT_TRUE(f.file.Save("../binlib/" + f.name)) << f.name;
    ZelFixtures::Xm3Library library;
    for (const char* name : {"bin_rock", "bin_sand"}) {
        ZelFixtures::Xm3Material material;
        material.name = name;
        material.passes.emplace_back();
        library.materials.push_back(material);
    }
    const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(library);
    std::ofstream("../binlib/binary.xm3", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ZelModelGen::DmlDesc dml;
    dml.meshFile = "cube.ase";
    dml.materialFiles = {"binary.xm3"};
    ASSERT_TRUE(ZelModelGen::WriteDmlFile(dml).Save("../binlib/binary.dml"));
    EXPECT_EQ(Render()->FindMaterial("bin_rock"), nullptr);
    Zel::SetQueueMode(1);
    ASSERT_NE(Keep(Render()->CreateModel("../binlib/binary.dml", 0)), nullptr);
    Zel::SetQueueMode(0);
    for (const char* name : {"bin_rock", "bin_sand"}) {
        ZelI::IMaterial* material = Render()->FindMaterial(name);
        ASSERT_NE(material, nullptr) << name;
        material->Release();
    }
    EXPECT_EQ(Render()->FindMaterial("bin_clay"), nullptr);
}

// The host's three effect operations run on the loading thread through the host's effect
// manager: a load hands the effect over, and each unload asks the manager for its own list.
TEST_F(ObjectCreationTest, TheEffectOperationsRunThroughTheHostsEffectManager) {
    struct CountingManager : HostEffectManager {
        void UnloadEffect(ZelI::EffectTaskBatch*) override { ++plain; }
        void UnloadEffectDeeply(ZelI::EffectTaskBatch*) override { ++deep; }
        int plain = 0, deep = 0;
    } manager;
    void* effect = this;  // cleared when the task is made
    // An effect task is collected as it finishes: its id then names no task.
    const auto finished = [&](std::uint32_t id) {
        const int state = Finish(id);
        return state == 0 || state == 9;
    };
    const std::uint32_t load = Render()->CreateEffectAsyn("spark", &effect, &manager, 0);
    ASSERT_NE(load, 0u);
    EXPECT_TRUE(finished(load));
    EXPECT_EQ(effect, static_cast<void*>(&manager));
    const std::uint32_t unload = Render()->UnloadEffectAsyn(effect, &manager, 0);
    ASSERT_NE(unload, 0u);
    EXPECT_TRUE(finished(unload));
    EXPECT_EQ(manager.plain, 1);
    const std::uint32_t deep = Render()->UnloadEffectDeeplyAsyn(effect, &manager, 0);
    ASSERT_NE(deep, 0u);
    EXPECT_TRUE(finished(deep));
    EXPECT_EQ(manager.deep, 1);
    EXPECT_EQ(manager.plain, 1);
}

}  // namespace
}  // namespace ZelTest
