// Damaged model files loaded through the loading queue while the host keeps drawing: between each
// pump the host draws a frame of the model it already has. The queued load answers as the direct
// one does (refused, or made with the same meshes and the same picture), and the model already
// there draws the same frame before and after.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/IGeometry.h"
#include "Interface/ILevel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "Interface/IModel.h"
#include "modelgen/FaultPlan.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

namespace mg = ZelModelGen;

constexpr const char* kQueuedFolder = "../resources/dqframes";

// Where to cut a file: at its start, at every section it holds, half way and one byte short of
// its end.
std::set<std::size_t> CutPlaces(const mg::WrittenFile& file) {
    std::set<std::size_t> cuts = {0, file.bytes.size() / 2, file.bytes.size() - 1};
    for (const mg::Section& section : file.sections)
        if (section.offset < file.bytes.size())
            cuts.insert(section.offset);
    return cuts;
}

class DamagedQueuedFramesTest : public OpenWindowTest {
protected:
    DamagedQueuedFramesTest() {
        std::filesystem::create_directories(kQueuedFolder);
        SetView({.eye = {3.0f, 2.0f, 14.0f}, .at = {3.0f, 0.0f, 0.0f}});
        SetBackdrop(0.1f, 0.1f, 0.15f);
    }
    ~DamagedQueuedFramesTest() override { Zel::SetQueueMode(0); }

    // What the host sees of a model it was given: made or not, its mesh count and its frame.
    struct Seen {
        bool made = false;
        std::uint32_t meshes = 0;
        std::vector<DWORD> frame;
        bool operator==(const Seen&) const = default;
    };
    Seen Look(ZelI::IModel* model) {
        Seen seen;
        seen.made = model != nullptr;
        if (model) {
            ZelI::IGeometry* geometry = model->GetGeometry();
            seen.meshes = geometry ? geometry->GetMeshCount() : 0;
        }
        PipeFrame([&] {
            if (model)
                Render()->PushToPipe(model);
        });
        seen.frame = Window()->Frame();
        return seen;
    }
    std::vector<DWORD> FrameOf(ZelI::IModel* model) {
        model->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(model); });
        return Window()->Frame();
    }
    // Made at once.
    Seen Direct(const std::string& name) {
        ZelI::IModel* model = Render()->CreateModel(name.c_str(), 0);
        Seen seen = Look(model);
        if (model)
            model->Release();
        Render()->CollectResources();
        return seen;
    }
    // Queued, a frame of the model already there drawn before each pump; the task's answer is
    // the one its slot shows.
    Seen Queued(const std::string& name, ZelI::IModel* there, int& frames) {
        ZelI::IModel* model = nullptr;
        const std::uint32_t task = Render()->CreateModelAsyn(name.c_str(), &model, 0);
        EXPECT_NE(task, 0u) << name;
        int state = 1;
        frames = 0;
        for (int pump = 0; pump < 100000 && state >= 1 && state <= 6; ++pump) {
            there->UpdateFrame(0.02f);
            PipeFrame([&] { Render()->PushToPipe(there); });
            ++frames;
            state = Render()->GetTaskState(task);
        }
        EXPECT_EQ(state, model ? 0 : 15) << name;
        Seen seen = Look(model);
        if (model)
            model->Release();
        DrainWorker(*Render());
        Render()->CollectResources();
        return seen;
    }
};

struct Entry {
    const char* recipe;
    const char* model;  // the file the host names
};

TEST_F(DamagedQueuedFramesTest, ADamagedModelLoadedWhileFramesDrawAnswersAsAtOnce) {
    const Entry entries[] = {
        {"cube", "cube.dm3"},   {"cube", "cube.dm2"},       {"cube", "cube.dml"},
        {"strip", "strip.dm3"}, {"skinned", "skinned.chr"}, {"skinned", "skinned.ch3"},
        {"morph", "morph.an3"}, {"morph", "flag.anm"},
    };
    mg::RecipeOptions options;
    options.wide = false;
    const std::string baseFolder = std::string(kQueuedFolder) + "/base";
    std::vector<mg::RecipeFile> baseFiles;
    std::string error;
    ASSERT_TRUE(mg::SaveRecipe("cube", baseFolder, options, baseFiles, error)) << error;
    ZelI::IModel* there = Render()->CreateModel((baseFolder + "/cube.dm3").c_str(), 0);
    ASSERT_NE(there, nullptr);
    const std::vector<DWORD> before = FrameOf(there);
    int serial = 0;
    for (const Entry& entry : entries) {
        std::vector<mg::RecipeFile> files = mg::MakeRecipe(entry.recipe, options);
        for (std::size_t f = 0; f < files.size(); ++f) {
            const mg::WrittenFile& whole = files[f].file;
            for (const std::size_t cut : CutPlaces(whole)) {
                const std::string what = std::string(entry.model) + " over " + files[f].name +
                                         " cut at " + std::to_string(cut);
                Seen seen[2];
                int frames = 0;
                for (const int queued : {0, 1}) {
                    const std::string folder =
                        std::string(kQueuedFolder) + "/c" + std::to_string(serial++);
                    std::vector<mg::RecipeFile> saved;
                    ASSERT_TRUE(mg::SaveRecipe(entry.recipe, folder, options, saved, error));
                    mg::WrittenFile damaged = whole;
                    damaged.bytes.resize(cut);
                    ASSERT_TRUE(damaged.Save(folder + "/" + files[f].name));
                    const std::string name = folder + "/" + entry.model;
                    seen[queued] = queued ? Queued(name, there, frames) : Direct(name);
                }
                EXPECT_EQ(seen[0].made, seen[1].made) << what;
                EXPECT_EQ(seen[0].meshes, seen[1].meshes) << what;
                EXPECT_TRUE(seen[0].frame == seen[1].frame) << what;
                EXPECT_TRUE(FrameOf(there) == before) << what << " (" << frames << " frames)";
            }
        }
    }
    there->Release();
}

// A level's files cut at each place, loaded at once and through the queue while the host draws
// the intact level and pushes the level being loaded every frame: the queued slot is filled
// exactly when the direct road makes the level, both draw alike, and the intact level draws the
// same before and after.
TEST_F(DamagedQueuedFramesTest, ADamagedLevelLoadedWhileFramesDrawAnswersAsAtOnce) {
    SetView({.eye = {0.0f, 3.0f, 0.01f}, .up = {0.0f, 0.0f, -1.0f}, .nearPlane = 0.1f});
    mg::RecipeOptions options;
    options.tiles = 2;
    options.levelOrigin = {-1.0f, 0.0f, -1.0f};
    const auto save = [&](const std::string& folder) {
        std::vector<mg::RecipeFile> files;
        std::string error;
        EXPECT_TRUE(mg::SaveRecipe("level", folder, options, files, error)) << error;
        std::ofstream(folder + "/grid_mat.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial("grid_mat0", "../resources/textures/checker.png",
                                                  false),
                    ZelFixtures::TexturedMaterial("grid_mat1", "../resources/textures/checker.png",
                                                  false)});
        return folder + "/grid.xml";
    };
    const auto frameOf = [&](ZelI::ILevel* a, ZelI::ILevel* b) {
        PipeFrame([&] {
            if (a)
                Render()->PushNodeWithCamera(a);
            if (b)
                Render()->PushNodeWithCamera(b);
        });
        return Window()->Frame();
    };
    ZelI::ILevel* intact =
        Render()->CreateAndLoadLevel(save(std::string(kQueuedFolder) + "/lv").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = frameOf(intact, nullptr);
    SetView({.eye = {0.0f, 3.0f, 0.01f}, .up = {0.0f, 0.0f, -1.0f}, .nearPlane = 0.1f});
    int serial = 0;
    for (const mg::RecipeFile& file : mg::MakeRecipe("level", options)) {
        for (const std::size_t cut : CutPlaces(file.file)) {
            const std::string what = file.name + " cut at " + std::to_string(cut);
            std::vector<DWORD> frames[2];
            bool made[2] = {};
            for (const int queued : {0, 1}) {
                const std::string folder =
                    std::string(kQueuedFolder) + "/lv" + std::to_string(serial++);
                const std::string description = save(folder);
                mg::WrittenFile damaged = file.file;
                damaged.bytes.resize(cut);
                ASSERT_TRUE(damaged.Save(folder + "/" + file.name));
                ZelI::ILevel* level = nullptr;
                if (queued) {
                    ZelI::ILevel* slot = nullptr;
                    level = Render()->CreateAndLoadLevelEx(
                        description.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
                    for (int pump = 0; pump < 100000 && Render()->GetWorkerTaskCount(0) > 0;
                         ++pump) {
                        frameOf(intact, level);
                        Render()->GetTaskState(0);
                    }
                    made[1] = slot != nullptr;
                    EXPECT_TRUE(slot == nullptr || slot == level) << what;
                } else {
                    level = Render()->CreateAndLoadLevel(description.c_str());
                    made[0] = level != nullptr;
                }
                frames[queued] = frameOf(level, nullptr);
                if (level)
                    level->Release();
                Render()->CollectResources();
            }
            EXPECT_EQ(made[0], made[1]) << what;
            EXPECT_TRUE(frames[0] == frames[1]) << what;
            EXPECT_TRUE(frameOf(intact, nullptr) == drawn) << what;
        }
    }
    intact->Release();
}

// Each name a model's binary files hold written without its terminator, with a length of none,
// of more than the file or negative, or with its head only: the model is made or refused alike
// at once and through the queue while the host draws, and the model already there draws as before.
TEST_F(DamagedQueuedFramesTest, ANameWrittenWrongAnswersAlikeWhileFramesDraw) {
    mg::RecipeOptions options;
    options.wide = false;
    struct Written {
        const char* recipe;
        const char* file;
        const char* model;
        std::function<mg::WrittenFile(const mg::FaultPlan&)> write;
    };
    const Written written[] = {
        {"cube", "cube.dm3", "cube.dm3",
         [&](const mg::FaultPlan& p) {
             return mg::WriteGeometryFile(mg::CubeGeometry(options), p);
         }},
        {"skinned", "skinned.ch3", "skinned.chr",
         [](const mg::FaultPlan& p) {
             return mg::WriteSkinnedGeometryFile(mg::SkinnedModel(), p);
         }},
        {"skinned", "skinned_walk.at6", "skinned.chr",
         [](const mg::FaultPlan& p) {
             return mg::WritePlainActionFile(mg::PlainActionOf(mg::SkinnedModel().actions[0]), p);
         }},
        {"morph", "morph.an3", "morph.an3",
         [](const mg::FaultPlan& p) { return mg::WriteMorphGeometryFile(mg::MorphModel(), p); }},
    };
    const mg::StringFault faults[] = {
        {.dropNul = true},        {.length = 0u},   {.length = 0x7FFFFFFFu},
        {.length = 0xFFFFFFFFu},  {.nullFlag = 1u}, {.reserved = 0xFFFFFFFFu},
        {.omitCharacters = true},
    };
    const std::string baseFolder = std::string(kQueuedFolder) + "/sbase";
    std::vector<mg::RecipeFile> baseFiles;
    std::string error;
    ASSERT_TRUE(mg::SaveRecipe("cube", baseFolder, options, baseFiles, error)) << error;
    ZelI::IModel* there = Render()->CreateModel((baseFolder + "/cube.dm3").c_str(), 0);
    ASSERT_NE(there, nullptr);
    const std::vector<DWORD> before = FrameOf(there);
    int serial = 0;
    for (const Written& w : written) {
        const mg::WrittenFile whole = w.write(mg::FaultPlan());
        for (const mg::Section& section : whole.sections) {
            if (section.kind != mg::SectionKind::String)
                continue;
            for (std::size_t f = 0; f < std::size(faults); ++f) {
                const std::string what =
                    std::string(w.file) + " " + section.path + " fault " + std::to_string(f);
                Seen seen[2];
                int frames = 0;
                for (const int queued : {0, 1}) {
                    const std::string folder =
                        std::string(kQueuedFolder) + "/s" + std::to_string(serial++);
                    std::vector<mg::RecipeFile> saved;
                    ASSERT_TRUE(mg::SaveRecipe(w.recipe, folder, options, saved, error));
                    ASSERT_TRUE(w.write(mg::FaultPlan().String(section.path, faults[f]))
                                    .Save(folder + "/" + w.file));
                    const std::string name = folder + "/" + w.model;
                    seen[queued] = queued ? Queued(name, there, frames) : Direct(name);
                }
                EXPECT_EQ(seen[0].made, seen[1].made) << what;
                EXPECT_EQ(seen[0].meshes, seen[1].meshes) << what;
                EXPECT_TRUE(seen[0].frame == seen[1].frame) << what;
                EXPECT_TRUE(FrameOf(there) == before) << what;
            }
        }
    }
    there->Release();
}

}  // namespace
}  // namespace ZelTest
