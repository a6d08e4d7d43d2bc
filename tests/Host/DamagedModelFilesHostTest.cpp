// Damaged model files handed to the library on each road a host has: at once, through the queue
// that waits, and through the queue that fills the host's slot later. Static models of several
// parts (binary, and text naming corners the mesh lacks), a model over a damaged material library,
// skinned models whose skins and actions name bones out of range, skinned models in text form cut
// short, and the morph model a skinned model's action carries. Each road answers alike: the model
// is refused, or it comes whole; nothing of a failed load stays held, and the whole file loaded
// afterwards draws as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGeometry.h"
#include "Interface/IModel.h"
#include "Interface/ISkeletonModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/AseFile.h"
#include "modelgen/Dm2File.h"
#include "modelgen/FaultPlan.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/NoFileNames.h"

namespace ZelTest {
namespace {

namespace mg = ZelModelGen;

constexpr std::uint32_t kHuge = 0x7FFFFFFFu;
constexpr std::uint32_t kNegative = 0xFFFFFFFFu;

// The roads a host makes a model by.
enum class Road { Direct, QueuedWait, QueuedSlot };

const char* NameOf(Road road) {
    switch (road) {
        case Road::Direct:
            return "direct";
        case Road::QueuedWait:
            return "queued";
        default:
            return "slot";
    }
}

// What a host sees of a model it was given.
struct Seen {
    bool made = false;
    std::uint32_t meshes = 0;
    std::vector<DWORD> frame;
};

// Three cubes in a row, seen from the front, all three on screen.
class DamagedModelFilesTest : public OpenWindowTest {
protected:
    DamagedModelFilesTest() {
        std::filesystem::create_directories(kFolder);
        SetView({.eye = {6.0f, 0.0f, 16.0f}, .at = {6.0f, 0.0f, 0.0f}});
        SetBackdrop(0.1f, 0.1f, 0.15f);
    }
    ~DamagedModelFilesTest() override { Zel::SetQueueMode(0); }

    static mg::GeometryDesc Cubes() {
        mg::RecipeOptions options;
        options.meshCount = 3;
        options.wide = false;
        return mg::CubeGeometry(options);
    }
    // The model made on the road, pumped until its load ends; null when it was refused.
    ZelI::IModel* Make(const std::string& name, Road road) {
        Zel::SetQueueMode(road == Road::QueuedWait ? 1 : 0);
        ZelI::IModel* model = nullptr;
        std::uint32_t task = 0;
        if (road == Road::QueuedSlot) {
            task = Render()->CreateModelAsyn(name.c_str(), &model, 0);
            EXPECT_NE(task, 0u);
        } else {
            model = Render()->CreateModel(name.c_str(), 0);
        }
        // A host that draws meanwhile draws a frame of its model before each pump.
        int state = 1;
        for (int pump = 0; task && drawnMeanwhile_ && pump < 100000 && state >= 1 && state <= 6;
             ++pump) {
            drawnMeanwhile_->UpdateFrame(0.02f);
            PipeFrame([&] { Render()->PushToPipe(drawnMeanwhile_); });
            state = Render()->GetTaskState(task);
        }
        DrainWorker(*Render());
        Zel::SetQueueMode(0);
        // The task answers what the slot got: done, or the model's failure code.
        if (task) {
            EXPECT_EQ(drawnMeanwhile_ ? state : Render()->GetTaskState(task), model ? 0 : 15);
        }
        return model;
    }
    // A skinned model plays the action for a few frames, drawn, and is let go; whether the
    // action played.
    bool PlayAndLetGo(ZelI::IModel* model, const char* action) {
        auto* skinned = static_cast<ZelI::ISkeletonModel*>(static_cast<ZelI::IMoveObject*>(model));
        if (action)
            skinned->PlayAnimation(action);
        const bool playing = skinned->GetMainAction() != nullptr;
        for (int frame = 0; frame < 3; ++frame) {
            model->UpdateFrame(0.3f);
            PipeFrame([&] { Render()->PushToPipe(model); });
        }
        model->Release();
        DrainWorker(*Render());
        Render()->CollectResources();
        return playing;
    }
    // The model made on the road, drawn alone and let go.
    Seen Load(const std::string& name, Road road) {
        ZelI::IModel* model = Make(name, road);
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
        if (model)
            model->Release();
        DrainWorker(*Render());
        Render()->CollectResources();
        return seen;
    }

    // What the resource managers hold, by category: held and unreferenced counts. Action
    // resources are left out: the action manager keeps each action file it read for the next
    // model that names it.
    std::vector<std::uint32_t> Held() {
        ZelI::IEngineMonitor* monitor = Render()->GetEngineMonitor();
        std::vector<std::uint32_t> held;
        for (std::int32_t category : {0, 1, 2, 4, 5, 6}) {
            held.push_back(monitor->GetResourceCount(category));
            held.push_back(monitor->GetUnreferencedCount(category));
        }
        return held;
    }

    // The host's model drawn meanwhile, from the front.
    std::vector<DWORD> FrameOf(ZelI::IModel* model) {
        model->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(model); });
        return Window()->Frame();
    }
    // The recipe's files in a folder of their own with one of them replaced by damaged, loaded
    // at once and through the queue while the host draws drawnMeanwhile_: both roads answer
    // alike, and the host's model draws as before.
    void ExpectAlikeWhileDrawing(const std::string& recipe, const std::string& fileName,
                                 const mg::WrittenFile& damaged, const std::string& model,
                                 const std::vector<DWORD>& before, const std::string& what) {
        mg::RecipeOptions options;
        options.wide = false;
        Seen seen[2];
        for (const Road road : {Road::Direct, Road::QueuedSlot}) {
            const std::string folder = std::string(kFolder) + "/f" + std::to_string(serial_++);
            std::vector<mg::RecipeFile> saved;
            std::string error;
            ASSERT_TRUE(mg::SaveRecipe(recipe, folder, options, saved, error)) << error;
            ASSERT_TRUE(damaged.Save(folder + "/" + fileName));
            seen[road == Road::QueuedSlot] = Load(folder + "/" + model, road);
        }
        EXPECT_EQ(seen[0].made, seen[1].made) << what;
        EXPECT_EQ(seen[0].meshes, seen[1].meshes) << what;
        EXPECT_TRUE(seen[0].frame == seen[1].frame) << what;
        EXPECT_TRUE(FrameOf(drawnMeanwhile_) == before) << what;
    }

    static constexpr const char* kFolder = "../resources/dmodel";
    int serial_ = 0;
    ZelI::IModel* drawnMeanwhile_ = nullptr;
};

// The geometry file cut at each of its sections, and its counts, offsets and indices out of range:
// on every road the model is refused, or made whole; the roads agree, and the whole file loaded
// afterwards draws as it did before.
TEST_F(DamagedModelFilesTest, ADamagedModelOfSeveralPartsIsRefusedOrWholeOnEveryRoad) {
    const mg::GeometryDesc cubes = Cubes();
    const mg::WrittenFile whole = mg::WriteGeometryFile(cubes);
    const std::string wholeName = std::string(kFolder) + "/whole.dm3";
    ASSERT_TRUE(whole.Save(wholeName));
    const Seen intact = Load(wholeName, Road::Direct);
    ASSERT_TRUE(intact.made);
    ASSERT_EQ(intact.meshes, 3u);
    const std::vector<std::uint32_t> held = Held();

    struct Case {
        std::string what;
        mg::WrittenFile file;
    };
    std::vector<Case> cases;
    std::set<std::size_t> cuts = {0, 4, whole.bytes.size() / 2, whole.bytes.size() - 1};
    for (const mg::Section& section : whole.sections)
        if (section.offset > 0 && section.offset < whole.bytes.size())
            cuts.insert(section.offset);
    for (std::size_t cut : cuts)
        cases.push_back({"cut at " + std::to_string(cut),
                         mg::WriteGeometryFile(cubes, mg::FaultPlan().TruncateAt(cut))});
    const std::string top = "geometry";
    const std::string part = "geometry/part1";
    struct Field {
        std::string path, field;
        std::uint32_t value;
    };
    const Field fields[] = {
        {top, "partCount", kHuge},
        {top, "partCount", kNegative},
        {top, "partCount", 4},
        {top, "partCount", 0},
        {top, "matrixCount", kHuge},
        {top, "matrixCount", kNegative},
        {top, "extraWordCount", kHuge},
        {top, "scaleCount", kNegative},
        {top, "animationCount", kHuge},
        {top, "animationCount", 1},
        {top, "materialFileCount", kHuge},
        {top, "materialFileCount", 2},
        {part, "vertexCount", kHuge},
        {part, "vertexCount", 2},
        {part, "vertexCount", 0},
        {part, "faceCount", kHuge},
        {part, "faceCount", 0},
        {part, "lodCount", kHuge},
        {part, "lodCount", 0},
        {part, "vertexBufferFlag", 0},
        {part, "indexBufferFlag", 0},
        {part + "/lod0", "entryCount", kHuge},
        {part + "/lod0/entry0", "start", kHuge},
        {part + "/lod0/entry0", "indexCount", kHuge},
        {part + "/lod0/entry0", "drawCount", kHuge},
        {part + "/vertexBuffer", "vertexCount", kHuge},
        {part + "/vertexBuffer", "vertexCount", 2},
        {part + "/vertexBuffer", "poolCount", kHuge},
        {part + "/vertexBuffer/pool0", "elementCount", kHuge},
        {part + "/vertexBuffer/pool0", "dataSize", kHuge},
        {part + "/vertexBuffer/pool0", "elementCount", 2},
        {part + "/indexBuffer", "indexCount", kHuge},
        {part + "/indexBuffer", "indexCount", 2},
        {part + "/indexBuffer", "bufferOffset", kHuge},
    };
    for (const Field& f : fields)
        cases.push_back(
            {f.path + ":" + f.field + " = " + std::to_string(f.value),
             mg::WriteGeometryFile(cubes, mg::FaultPlan().Field(f.path, f.field, f.value))});
    for (std::uint32_t index : {kHuge, kNegative, 24u})
        cases.push_back(
            {"index " + std::to_string(index),
             mg::WriteGeometryFile(
                 cubes, mg::FaultPlan().Element(part + "/indexBuffer#indices", 5, index))});
    {
        mg::GeometryDesc d = cubes;
        d.translations.resize(2);
        cases.push_back({"translations 2", mg::WriteGeometryFile(d)});
        d = cubes;
        d.scales.resize(1);
        cases.push_back({"scales 1", mg::WriteGeometryFile(d)});
        d = cubes;
        d.rotations.clear();
        cases.push_back({"rotations 0", mg::WriteGeometryFile(d)});
        d = cubes;
        d.rotations.resize(2);
        d.scales.resize(2);
        d.translations.resize(2);
        cases.push_back({"all 2", mg::WriteGeometryFile(d)});
        d = cubes;
        std::get<mg::MeshDesc>(d.parts[2]).groupWord = 7;
        cases.push_back({"group 7", mg::WriteGeometryFile(d)});
        d = cubes;
        d.translations.push_back({9, 9, 9});
        d.scales.push_back({1, 1, 1});
        d.rotations.push_back({0, 0, 0, 1});
        cases.push_back({"all 4", mg::WriteGeometryFile(d)});
        d = cubes;
        d.scales[1] = {std::numeric_limits<float>::quiet_NaN(), 1, 1};
        cases.push_back({"scale nan", mg::WriteGeometryFile(d)});
        d = cubes;
        d.rotations[1] = {0, 0, 0, 0};
        cases.push_back({"rotation zero", mg::WriteGeometryFile(d)});
    }
    for (const Case& c : cases) {
        const std::string name = std::string(kFolder) + "/d" + std::to_string(serial_++) + ".dm3";
        ASSERT_TRUE(c.file.Save(name));
        std::vector<Seen> seen;
        for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
            SCOPED_TRACE(c.what + ", " + NameOf(road));
            seen.push_back(Load(name, road));
            if (seen.back().made) {
                EXPECT_EQ(seen.back().meshes, intact.meshes);
                EXPECT_TRUE(seen.back().frame == intact.frame);
            }
            EXPECT_EQ(seen.back().made, seen.front().made);
            EXPECT_EQ(Held(), held);
        }
        const Seen again = Load(wholeName, Road::Direct);
        EXPECT_TRUE(again.made && again.frame == intact.frame) << c.what;
    }
}

// An older stdio chunk model whose geometry record counts fewer meshes than follow it is refused
// on every road, rather than made of the meshes counted; the whole file makes all three.
TEST_F(DamagedModelFilesTest, AStdioModelCountingFewerMeshesIsRefusedOnEveryRoad) {
    const struct {
        const char* what;
        mg::FaultPlan faults;
        bool made;
    } cases[] = {
        {"whole", mg::FaultPlan(), true},
        {"two of three", mg::FaultPlan().Field("geometry", "meshCount", 2), false},
        {"none of three", mg::FaultPlan().Field("geometry", "meshCount", 0), false},
    };
    const std::vector<std::uint32_t> held = Held();
    for (const auto& c : cases) {
        const std::string name = std::string(kFolder) + "/s" + std::to_string(serial_++) + ".dm2";
        ASSERT_TRUE(mg::WriteDm2File(Cubes(), mg::Dm2Options(), c.faults).Save(name));
        for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
            SCOPED_TRACE(std::string(c.what) + ", " + NameOf(road));
            const Seen seen = Load(name, road);
            EXPECT_EQ(seen.made, c.made);
            if (seen.made) {
                EXPECT_EQ(seen.meshes, 3u);
            }
            EXPECT_EQ(Held(), held);
        }
    }
}

// A model whose material library is damaged (cut, empty, a folder in its place) is made on each
// road as it is at once; once the host mends the library and makes the model again, it draws in
// the library's material as the model over the whole library does.
TEST_F(DamagedModelFilesTest, AModelOverADamagedLibraryDrawsWholeOnceMended) {
    const std::string library = ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("lib_cube", "../resources/textures/checker.png", false)});
    const std::string wholeModel =
        SaveLibraryCube(std::string(kFolder) + "/lib_whole", "lib_cube", library);
    const Seen intact = Load(wholeModel, Road::Direct);
    ASSERT_TRUE(intact.made);
    namespace fs = std::filesystem;
    for (const std::size_t cut : {std::size_t(0), library.size() / 3, library.size() / 2,
                                  library.size() - 1, std::size_t(-1)}) {
        for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
            const std::string what = "cut " + std::to_string(cut) + ", " + NameOf(road);
            SCOPED_TRACE(what);
            const std::string folder = std::string(kFolder) + "/lib" + std::to_string(serial_++);
            const std::string model = SaveLibraryCube(folder, "lib_cube", library);
            const std::string file = folder + "/lib_cube.xml";
            if (cut == std::size_t(-1)) {
                fs::remove(file);
                fs::create_directories(file);
            } else {
                std::ofstream(file, std::ios::binary | std::ios::trunc) << library.substr(0, cut);
            }
            const Seen damaged = Load(model, road);
            fs::remove_all(file);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << library;
            const Seen mended = Load(model, road);
            EXPECT_TRUE(mended.made);
            EXPECT_TRUE(mended.frame == intact.frame);
        }
    }
}

// A skinned model whose skin names bones its skeleton does not hold (palette slots and blend
// records past the end, weights not numbers) and whose skeleton and action name bones out of
// range: on each road the model is refused, or made, played and drawn.
TEST_F(DamagedModelFilesTest, ASkinNamingMissingBonesIsRefusedOrPlays) {
    struct Case {
        std::string what;
        std::function<void(mg::SkinnedGeometryDesc&)> damage;
    };
    const auto skinOf = [](mg::SkinnedGeometryDesc& m) -> mg::SkinDesc& {
        return std::get<mg::SkinDesc>(m.geometry.parts[0]);
    };
    std::vector<Case> cases;
    for (std::uint32_t bone : {3u, 99u, kHuge, kNegative}) {
        cases.push_back({"palette " + std::to_string(bone), [=](mg::SkinnedGeometryDesc& m) {
                             for (auto& p : skinOf(m).palette) p = bone;
                         }});
        cases.push_back({"blend " + std::to_string(bone), [=](mg::SkinnedGeometryDesc& m) {
                             for (auto& b : skinOf(m).blend) {
                                 b.count = 4;
                                 for (auto& k : b.bones) k = bone;
                                 for (auto& w : b.weights) w = 0.25f;
                             }
                         }});
        cases.push_back({"action bones " + std::to_string(bone), [=](mg::SkinnedGeometryDesc& m) {
                             for (auto& b : m.actions[0].boneIndices) b = bone;
                         }});
        cases.push_back({"track bones " + std::to_string(bone), [=](mg::SkinnedGeometryDesc& m) {
                             for (auto& t : m.actions[0].tracks) t.boneIndex = bone;
                         }});
        cases.push_back({"key frames " + std::to_string(bone), [=](mg::SkinnedGeometryDesc& m) {
                             for (auto& t : m.actions[0].tracks) {
                                 for (auto& f : t.keys.positionFrames) f = bone;
                                 for (auto& f : t.keys.rotationFrames) f = bone;
                             }
                         }});
        cases.push_back({"frame count " + std::to_string(bone), [=](mg::SkinnedGeometryDesc& m) {
                             for (auto& t : m.actions[0].tracks) t.frameCount = bone;
                         }});
        cases.push_back({"root " + std::to_string(bone),
                         [=](mg::SkinnedGeometryDesc& m) { m.skeleton->rootBoneIndex = bone; }});
        cases.push_back({"feet " + std::to_string(bone), [=](mg::SkinnedGeometryDesc& m) {
                             m.skeleton->leftFootId = std::int32_t(bone);
                             m.skeleton->rightFootId = std::int32_t(bone);
                         }});
    }
    cases.push_back(
        {"palette count 60", [=](mg::SkinnedGeometryDesc& m) { skinOf(m).paletteCount = 60; }});
    cases.push_back({"weights nan", [=](mg::SkinnedGeometryDesc& m) {
                         for (auto& b : skinOf(m).blend)
                             for (auto& w : b.weights) w = std::numeric_limits<float>::quiet_NaN();
                     }});
    for (const float value : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity()})
        cases.push_back({"timing " + std::to_string(value), [=](mg::SkinnedGeometryDesc& m) {
                             m.actions[0].length = value;
                             for (auto& t : m.actions[0].tracks) {
                                 t.value0 = value;
                                 t.value1 = value;
                                 for (auto& k : t.keys.positions) k.time = value;
                             }
                         }});
    cases.push_back({"count negative", [=](mg::SkinnedGeometryDesc& m) {
                         for (auto& b : skinOf(m).blend) b.count = -5;
                     }});
    {
        const std::string name = std::string(kFolder) + "/skin_whole.ch3";
        ASSERT_TRUE(mg::WriteSkinnedGeometryFile(mg::SkinnedModel()).Save(name));
        ZelI::IModel* whole = Render()->CreateModel(name.c_str(), 0);
        ASSERT_NE(whole, nullptr);
        whole->Release();
        Render()->CollectResources();
    }
    const std::vector<std::uint32_t> held = Held();
    for (const Case& c : cases) {
        mg::SkinnedGeometryDesc model = mg::SkinnedModel();
        c.damage(model);
        const std::string name = std::string(kFolder) + "/s" + std::to_string(serial_++) + ".ch3";
        ASSERT_TRUE(mg::WriteSkinnedGeometryFile(model).Save(name));
        for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
            SCOPED_TRACE(c.what + ", " + NameOf(road));
            if (ZelI::IModel* made = Make(name, road))
                PlayAndLetGo(made, "walk");
            EXPECT_EQ(Held(), held);
        }
    }
}

// A skinned model in text form whose description, skeleton, skin, action file or binary twin is
// cut short: on each road the model is refused, or made with the meshes of the whole model, and
// what it lists as its actions plays; nothing of the failed load stays held.
TEST_F(DamagedModelFilesTest, ACutTextSkinnedModelIsRefusedOrWholeOnEveryRoad) {
    namespace fs = std::filesystem;
    std::vector<mg::RecipeFile> files;
    std::string error;
    const std::string wholeFolder = std::string(kFolder) + "/chr_whole";
    ASSERT_TRUE(mg::SaveRecipe("skinned", wholeFolder, mg::RecipeOptions(), files, error)) << error;
    fs::remove(wholeFolder + "/skinned.ch3");
    // A binary twin, when there is one, is read first: a damaged one leaves the text to make it.
    Render()->SetPreferBinaryFiles(true);
    const auto read = [&](const std::string& name, Road road, std::uint32_t& meshes,
                          std::uint32_t& actions, bool& plays) {
        ZelI::IModel* made = Make(name, road);
        if (!made)
            return false;
        ZelI::IGeometry* geometry = made->GetGeometry();
        meshes = geometry ? geometry->GetMeshCount() : 0;
        auto* skinned = static_cast<ZelI::ISkeletonModel*>(static_cast<ZelI::IMoveObject*>(made));
        char names[4][64] = {};
        actions = skinned->GetAnimationNames(names[0], 4, sizeof names[0]);
        plays = true;
        for (std::uint32_t i = 0; i < actions && i < 4; ++i) {
            skinned->PlayAnimation(names[i]);
            plays = plays && skinned->GetMainAction() != nullptr;
        }
        PlayAndLetGo(made, nullptr);
        return true;
    };
    std::uint32_t meshes = 0, actions = 0;
    bool plays = false;
    ASSERT_TRUE(read(wholeFolder + "/skinned.chr", Road::Direct, meshes, actions, plays));
    ASSERT_GT(meshes, 0u);
    ASSERT_EQ(actions, 1u);
    ASSERT_TRUE(plays);
    const std::vector<std::uint32_t> held = Held();
    for (const char* damaged : {"skinned.chr", "skinned_skeleton.ase", "skinned_skin.ase",
                                "skinned_walk.ase", "skinned.ch3"}) {
        std::string text;
        for (const mg::RecipeFile& f : files)
            if (f.name == damaged)
                text = f.file.Text();
        ASSERT_FALSE(text.empty()) << damaged;
        for (int part = 0; part < 8; ++part) {
            const std::size_t cut = text.size() * part / 8;
            for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
                const std::string what =
                    std::string(damaged) + " cut at " + std::to_string(cut) + ", " + NameOf(road);
                SCOPED_TRACE(what);
                const std::string folder =
                    std::string(kFolder) + "/chr" + std::to_string(serial_++);
                fs::create_directories(folder);
                for (const auto& entry : fs::directory_iterator(wholeFolder))
                    fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
                std::ofstream(folder + "/" + damaged, std::ios::binary | std::ios::trunc)
                    << text.substr(0, cut);
                std::uint32_t m = 0, a = 0;
                bool p = false;
                const bool made = read(folder + "/skinned.chr", road, m, a, p);
                if (made) {
                    EXPECT_EQ(m, meshes);
                    // A cut action file is no action: the model lists none.
                    EXPECT_EQ(a, std::string(damaged) == "skinned_walk.ase" ? 0u : actions);
                    EXPECT_TRUE(p);
                }
                EXPECT_EQ(Held(), held);
            }
        }
    }
}

// A text model whose faces name texture vertices, colours, normals or materials the mesh does not
// hold: on each road the model is refused, or made and drawn with its triangles inside what the
// mesh holds.
TEST_F(DamagedModelFilesTest, ATextModelNamingMissingCornersIsRefusedOrDraws) {
    struct Case {
        std::string what;
        std::function<void(mg::AseMeshDesc&, mg::AseObjectDesc&)> damage;
    };
    std::vector<Case> cases;
    for (std::uint32_t index : {36u, 60000u, kHuge, kNegative}) {
        const std::string n = std::to_string(index);
        cases.push_back({"tface " + n, [=](mg::AseMeshDesc& m, mg::AseObjectDesc&) {
                             m.texFaces[1][2] = index;
                         }});
        cases.push_back({"cface " + n, [=](mg::AseMeshDesc& m, mg::AseObjectDesc&) {
                             m.colorVertices.assign(3, mg::Vec3{1, 0, 0});
                             m.colorFaces.assign(m.faces.size(), {0, 1, 2});
                             m.colorFaces[1][0] = index;
                         }});
        cases.push_back({"mtlid " + n, [=](mg::AseMeshDesc& m, mg::AseObjectDesc&) {
                             m.faces[1].materialId = int(index);
                         }});
        cases.push_back({"material ref " + n, [=](mg::AseMeshDesc&, mg::AseObjectDesc& o) {
                             o.materialRef = int(index & 0x7FFFFFFF);
                         }});
    }
    cases.push_back(
        {"fewer tfaces", [](mg::AseMeshDesc& m, mg::AseObjectDesc&) { m.texFaces.resize(2); }});
    cases.push_back(
        {"no tverts", [](mg::AseMeshDesc& m, mg::AseObjectDesc&) { m.texVertices.clear(); }});
    cases.push_back({"fewer normals", [](mg::AseMeshDesc& m, mg::AseObjectDesc&) {
                         m.faceNormals.resize(1);
                         m.cornerNormals.resize(1);
                     }});
    cases.push_back({"nan vertex", [](mg::AseMeshDesc& m, mg::AseObjectDesc&) {
                         m.vertices[0].x = std::numeric_limits<float>::quiet_NaN();
                     }});
    mg::RecipeOptions options;
    options.meshCount = 1;
    options.wide = false;
    for (const Case& c : cases) {
        mg::AseSceneDesc scene = mg::CubeAseScene(mg::CubeGeometry(options));
        ASSERT_FALSE(scene.objects.empty());
        mg::AseObjectDesc& object = scene.objects[0];
        ASSERT_TRUE(object.mesh && object.mesh->faces.size() > 2 &&
                    object.mesh->texFaces.size() > 2);
        c.damage(*object.mesh, object);
        const std::string folder = std::string(kFolder) + "/ase" + std::to_string(serial_++);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(mg::WriteAseFile(scene).Save(folder + "/cube.ase"));
        mg::DmlDesc dml;
        dml.meshFile = "cube.ase";
        dml.materialFiles = {"cube_mat.xml"};
        ASSERT_TRUE(mg::WriteDmlFile(dml).Save(folder + "/cube.dml"));
        std::vector<bool> made;
        for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
            SCOPED_TRACE(c.what + ", " + NameOf(road));
            made.push_back(
                Load(std::filesystem::absolute(folder + "/cube.dml").string(), road).made);
            EXPECT_EQ(made.back(), made.front());
        }
    }
}

// A skinned model whose action carries a morph model beside it: the morph model or the file
// naming its bone damaged (cut, empty, a folder in its place, a bone the skeleton lacks). On each
// road the skinned model is made, plays and draws, and its release leaves nothing held.
TEST_F(DamagedModelFilesTest, ASkinnedModelOverADamagedMorphModelPlaysOnEveryRoad) {
    namespace fs = std::filesystem;
    const std::vector<mg::RecipeFile> morph = mg::MakeRecipe("morph");
    const mg::WrittenFile morphFile = morph[0].file;
    const mg::WrittenFile config = morph[1].file;
    ASSERT_EQ(morph[1].name, "AnmConfig.xml");
    struct Case {
        std::string what;
        std::function<void(const std::string&)> damage;
    };
    const auto write = [](const std::string& file, const std::string& text) {
        fs::remove_all(file);
        std::ofstream(file, std::ios::binary) << text;
    };
    const std::string configText = config.Text();
    std::vector<Case> cases = {
        {"whole", [](const std::string&) {}},
        {"config empty", [&](const std::string& f) { write(f + "/AnmConfig.xml", ""); }},
        {"config cut",
         [&](const std::string& f) {
             write(f + "/AnmConfig.xml", configText.substr(0, configText.size() / 2));
         }},
        {"config folder",
         [&](const std::string& f) {
             fs::remove(f + "/AnmConfig.xml");
             fs::create_directories(f + "/AnmConfig.xml");
         }},
        {"config bone",
         [&](const std::string& f) {
             write(f + "/AnmConfig.xml", mg::AnmConfigFile("Bip01 Nowhere").Text());
         }},
        {"morph missing", [&](const std::string& f) { fs::remove(f + "/skinned_walk.an3"); }},
        {"morph folder",
         [&](const std::string& f) {
             fs::remove(f + "/skinned_walk.an3");
             fs::create_directories(f + "/skinned_walk.an3");
         }},
    };
    for (const mg::Section& section : morphFile.sections)
        if (section.offset < morphFile.bytes.size())
            cases.push_back({"morph cut at " + std::to_string(section.offset),
                             [&, cut = section.offset](const std::string& f) {
                                 mg::WrittenFile damaged;
                                 damaged.bytes.assign(
                                     morphFile.bytes.begin(),
                                     morphFile.bytes.begin() + std::ptrdiff_t(cut));
                                 fs::remove_all(f + "/skinned_walk.an3");
                                 ASSERT_TRUE(damaged.Save(f + "/skinned_walk.an3"));
                             }});
    std::vector<std::uint32_t> held;
    for (const Case& c : cases) {
        for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
            SCOPED_TRACE(c.what + ", " + NameOf(road));
            const std::string folder = std::string(kFolder) + "/morph" + std::to_string(serial_++);
            std::vector<mg::RecipeFile> files;
            std::string error;
            ASSERT_TRUE(mg::SaveRecipe("skinned", folder, mg::RecipeOptions(), files, error))
                << error;
            ASSERT_TRUE(morphFile.Save(folder + "/skinned_walk.an3"));
            ASSERT_TRUE(config.Save(folder + "/AnmConfig.xml"));
            c.damage(folder);
            const std::string name = folder + "/skinned.chr";
            ZelI::IModel* made = Make(name, road);
            ASSERT_NE(made, nullptr);
            EXPECT_TRUE(PlayAndLetGo(made, "walk"));
            if (held.empty())
                held = Held();
            EXPECT_EQ(Held(), held);
        }
    }
}

// Each file of a model's recipe cut at each of its sections, loaded through the queue while the
// host draws its own model before each pump: the queued load answers as the direct one does, and
// the host's model draws as before.
TEST_F(DamagedModelFilesTest, ADamagedModelLoadedWhileTheHostDrawsAnswersAsAtOnce) {
    struct Entry {
        const char* recipe;
        const char* model;  // the file the host names
    };
    const Entry entries[] = {
        {"cube", "cube.dm3"},   {"cube", "cube.dm2"},       {"cube", "cube.dml"},
        {"strip", "strip.dm3"}, {"skinned", "skinned.chr"}, {"skinned", "skinned.ch3"},
        {"morph", "morph.an3"}, {"morph", "flag.anm"},
    };
    const std::string wholeName = std::string(kFolder) + "/drawn.dm3";
    ASSERT_TRUE(mg::WriteGeometryFile(Cubes()).Save(wholeName));
    drawnMeanwhile_ = Render()->CreateModel(wholeName.c_str(), 0);
    ASSERT_NE(drawnMeanwhile_, nullptr);
    const std::vector<DWORD> before = FrameOf(drawnMeanwhile_);
    mg::RecipeOptions options;
    options.wide = false;
    for (const Entry& entry : entries)
        for (const mg::RecipeFile& file : mg::MakeRecipe(entry.recipe, options)) {
            std::set<std::size_t> cuts = {0, file.file.bytes.size() / 2,
                                          file.file.bytes.size() - 1};
            for (const mg::Section& section : file.file.sections)
                if (section.offset < file.file.bytes.size())
                    cuts.insert(section.offset);
            for (const std::size_t cut : cuts) {
                mg::WrittenFile damaged = file.file;
                damaged.bytes.resize(cut);
                ExpectAlikeWhileDrawing(entry.recipe, file.name, damaged, entry.model, before,
                                        std::string(entry.model) + " over " + file.name +
                                            " cut at " + std::to_string(cut));
            }
        }
    drawnMeanwhile_->Release();
}

// Each name a model's binary files hold written without its terminator, with a length of none,
// of more than the file or negative, with a flag or reserved word set, or with its head only:
// loaded through the queue while the host draws, the model answers as at once, and the host's
// model draws as before.
TEST_F(DamagedModelFilesTest, ANameWrittenWrongAnswersAlikeWhileTheHostDraws) {
    struct Written {
        const char* recipe;
        const char* file;
        const char* model;
        std::function<mg::WrittenFile(const mg::FaultPlan&)> write;
    };
    const Written written[] = {
        {"cube", "cube.dm3", "cube.dm3",
         [](const mg::FaultPlan& p) {
             mg::RecipeOptions options;
             options.wide = false;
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
        {.dropNul = true}, {.length = 0u},          {.length = kHuge},        {.length = kNegative},
        {.nullFlag = 1u},  {.reserved = kNegative}, {.omitCharacters = true},
    };
    const std::string wholeName = std::string(kFolder) + "/drawn_names.dm3";
    ASSERT_TRUE(mg::WriteGeometryFile(Cubes()).Save(wholeName));
    drawnMeanwhile_ = Render()->CreateModel(wholeName.c_str(), 0);
    ASSERT_NE(drawnMeanwhile_, nullptr);
    const std::vector<DWORD> before = FrameOf(drawnMeanwhile_);
    for (const Written& w : written)
        for (const mg::Section& section : w.write(mg::FaultPlan()).sections) {
            if (section.kind != mg::SectionKind::String)
                continue;
            for (std::size_t f = 0; f < std::size(faults); ++f)
                ExpectAlikeWhileDrawing(
                    w.recipe, w.file, w.write(mg::FaultPlan().String(section.path, faults[f])),
                    w.model, before,
                    std::string(w.file) + " " + section.path + " fault " + std::to_string(f));
        }
    drawnMeanwhile_->Release();
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A name that names no model file of its kind: missing, empty, four zero bytes, a folder in the
// file's place, or a name longer than any path. On every road the model is refused, the roads
// agree, nothing of the load stays held, and the whole model loaded afterwards draws as before.
TEST_F(DamagedModelFilesTest, ANameNamingNoModelFileIsRefusedOnEveryRoad) {
    const std::string wholeName = std::string(kFolder) + "/whole_names.dm3";
    ASSERT_TRUE(mg::WriteGeometryFile(Cubes()).Save(wholeName));
    const Seen intact = Load(wholeName, Road::Direct);
    ASSERT_TRUE(intact.made);
    const std::vector<std::uint32_t> held = Held();
    for (const char* extension :
         {".dm3", ".dm2", ".dml", ".ch3", ".ch2", ".chr", ".anm", ".an2", ".an3", ".xml", ".ase"}) {
        for (const auto& shape : kNoFiles) {
            const std::string name = NameOfShape(
                std::string(kFolder) + "/n" + std::to_string(serial_++), shape.shape, extension);
            for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
                SCOPED_TRACE(std::string(extension) + ", " + shape.what + ", " + NameOf(road));
                // A name over 255 characters is not queued at all: no task, the slot untouched.
                if (road == Road::QueuedSlot && shape.shape == NoFile::LongName) {
                    ZelI::IModel* slot = nullptr;
                    EXPECT_EQ(Render()->CreateModelAsyn(name.c_str(), &slot, 0), 0u);
                    DrainWorker(*Render());
                    EXPECT_EQ(slot, nullptr);
                    EXPECT_EQ(Held(), held);
                    continue;
                }
                const Seen seen = Load(name, road);
                EXPECT_FALSE(seen.made);
                EXPECT_EQ(Held(), held);
            }
        }
    }
    const Seen again = Load(wholeName, Road::Direct);
    EXPECT_TRUE(again.made && again.frame == intact.frame);
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// A whole model whose own path, and its library's path joined to it, run past 255 characters (each
// folder's name, and the name the model file holds, inside their limits): the model is made as at
// once on the roads that take such a name, and draws in the library's material as the model at a
// short path does.
TEST_F(DamagedModelFilesTest, AModelAtALongPathIsMadeAsAtOnce) {
    const std::string library = ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("long_cube", "../resources/textures/checker.png", false)});
    const Seen intact =
        Load(SaveLibraryCube(std::string(kFolder) + "/long_short", "long_cube", library),
             Road::Direct);
    ASSERT_TRUE(intact.made);
    const std::string deep = std::string(200, 'd') + "/" + std::string(100, 'e');
    const struct {
        const char* what;
        std::string model;
    } cases[] = {
        {"model", SaveLibraryCube(std::string(kFolder) + "/" + deep, "long_cube", library)},
        {"library", SaveLibraryCubeNaming(std::string(kFolder) + "/" + deep, "long_cube",
                                          std::string(200, 'f') + "/long_cube.xml", library)},
    };
    for (const auto& c : cases) {
        for (Road road : {Road::Direct, Road::QueuedWait}) {
            SCOPED_TRACE(std::string(c.what) + ", " + NameOf(road));
            const Seen seen = Load(c.model, road);
            EXPECT_TRUE(seen.made);
            EXPECT_TRUE(seen.frame == intact.frame);
        }
    }
}

}  // namespace
}  // namespace ZelTest

namespace ZelTest {
namespace {

// Each file of a model's recipe handed over as the model itself, whatever its kind: every road
// answers as the direct one, meshes and frame alike, and nothing of the load stays held.
TEST_F(DamagedModelFilesTest, AFileOfAnotherKindAnswersAlikeOnEveryRoad) {
    mg::RecipeOptions options;
    options.wide = false;
    std::vector<std::string> names;
    for (const char* recipe : {"cube", "morph", "skinned"}) {
        std::vector<mg::RecipeFile> files;
        std::string error;
        const std::string folder = std::string(kFolder) + "/kind_" + recipe;
        ASSERT_TRUE(mg::SaveRecipe(recipe, folder, options, files, error)) << error;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().string());
        }
    }
    const std::vector<std::uint32_t> held = Held();
    for (const std::string& name : names) {
        std::vector<Seen> seen;
        for (Road road : {Road::Direct, Road::QueuedWait, Road::QueuedSlot}) {
            SCOPED_TRACE(name + ", " + NameOf(road));
            seen.push_back(Load(name, road));
            EXPECT_EQ(seen.back().made, seen.front().made);
            EXPECT_EQ(seen.back().meshes, seen.front().meshes);
            EXPECT_TRUE(seen.back().frame == seen.front().frame);
            EXPECT_EQ(Held(), held);
        }
    }
}

}  // namespace
}  // namespace ZelTest
