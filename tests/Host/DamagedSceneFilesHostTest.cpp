// Damaged scene files loaded the way a host loads them: a level whose mesh file is cut or carries
// counts out of range, a morph model cut short. Each load is refused with a logged reason, the
// scene already loaded draws the same frame afterwards, and the mended file loads whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Interface/ILevel.h"
#include "Interface/IShader.h"
#include "Interface/IModel.h"
#include "Interface/ISkyBall.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/DescriptionFiles.h"
#include "modelgen/FaultPlan.h"
#include "modelgen/LevelMeshFile.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/GridLevelFiles.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/OneDecalReceiver.h"

namespace ZelTest {
namespace {

namespace mg = ZelModelGen;

// Values no position of a model or level has.
constexpr float kWildFloats[] = {std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::max(), 1e30f};

// Where to cut the file: at every section it holds, at its start and one byte short of its end,
// and half way.
std::set<std::size_t> CutsOf(const mg::WrittenFile& file) {
    std::set<std::size_t> cuts = {0, file.bytes.size() / 2, file.bytes.size() - 1};
    for (const mg::Section& section : file.sections)
        if (section.offset < file.bytes.size())
            cuts.insert(section.offset);
    return cuts;
}

// A floor of 2 x 2 tiles round the origin seen from straight above, beside which damaged files
// are loaded.
class DamagedSceneFilesTest : public OpenWindowTest {
protected:
    DamagedSceneFilesTest() {
        options_.tiles = 2;
        options_.levelOrigin = {-1.0f, 0.0f, -1.0f};
        SetView({.eye = {0.0f, 3.0f, 0.01f}, .up = {0.0f, 0.0f, -1.0f}, .nearPlane = 0.1f});
        SetBackdrop(0.1f, 0.1f, 0.15f);
    }

    // The level recipe's files in the folder, its mesh file replaced by mesh, and the tiles'
    // library beside them; the description's path.
    std::string SaveLevel(const std::string& folder, const mg::WrittenFile* mesh = nullptr) {
        return SaveGridLevel(folder, options_, mesh);
    }
    mg::WrittenFile LevelMesh(const mg::FaultPlan& faults = mg::FaultPlan()) {
        mg::LevelMeshDesc level = mg::LevelGrid(options_);
        return mg::WriteLevelMeshFile(level, faults);
    }
    // The frame of the level pushed with the camera; an empty frame without a level.
    std::vector<DWORD> LevelFrame(ZelI::ILevel* level) {
        PipeFrame([&] {
            if (level)
                Render()->PushNodeWithCamera(level);
        });
        return Window()->Frame();
    }
    // Loads the description through every road a host has, direct and simplified at once and
    // queued; each must be refused with the reason logged, leaving the intact level's frame. A
    // simplified level reads no occluders: damage confined to them leaves it whole, so it may
    // load then (simpleMayLoad).
    void ExpectRefusedOnEveryRoad(const std::string& description, ZelI::ILevel* intact,
                                  const std::vector<DWORD>& drawn, const std::string& what,
                                  bool simpleMayLoad = false) {
        ZelI::ILevel* level = Render()->CreateAndLoadLevel(description.c_str());
        EXPECT_EQ(level, nullptr) << what;
        if (level)
            level->Release();
        ZelI::ILevel* simple = Render()->CreateAndLoadSimpLevel(description.c_str());
        if (!simpleMayLoad) {
            EXPECT_EQ(simple, nullptr) << what;
        }
        if (simple)
            simple->Release();
        ZelI::ILevel* slot = nullptr;
        ZelI::ILevel* queued = Render()->CreateAndLoadLevelEx(
            description.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
        DrainWorker(*Render());
        EXPECT_EQ(slot, nullptr) << what;
        EXPECT_EQ(Render()->GetLastErrorCode(), 12) << what;
        EXPECT_TRUE(LoggedRefusal(description)) << what;
        EXPECT_EQ(LevelFrame(intact), drawn) << what;
        if (queued)
            queued->Release();
        Render()->CollectResources();
    }
    // The frame of the model pushed into a plain pipe; an empty frame without a model.
    std::vector<DWORD> ModelFrame(ZelI::IModel* model) {
        PipeFrame([&] {
            if (model)
                Render()->PushToPipe(model);
        });
        return Window()->Frame();
    }
    // A selection over the rectangle that tests the object, in ray mode when keep is 1; what it
    // found is let go.
    void Pick(ZelI::IMoveObject* object, std::array<int, 4> rect, int keep) {
        if (Render()->SelectInRect(rect.data(), &keep) != 1)
            return;
        Render()->TestObject(object, 7);
        void* results[2] = {};
        Render()->GetSelectResults(results, 2);
    }
    // The cube recipe in the folder without its binary twins, so that its description is read
    // over its text model, which is cut half way; answers the whole text (empty on failure).
    static std::string SaveCubeWithCutText(const std::string& folder) {
        mg::RecipeOptions options;
        options.wide = false;
        std::vector<mg::RecipeFile> files;
        std::string error;
        if (!mg::SaveRecipe("cube", folder, options, files, error))
            return std::string();
        for (const char* twin : {"/cube.dm3", "/cube.dm2"}) std::filesystem::remove(folder + twin);
        std::string text;
        for (const mg::RecipeFile& f : files)
            if (f.name == "cube.ase")
                text = f.file.Text();
        std::ofstream(folder + "/cube.ase", std::ios::binary | std::ios::trunc)
            << text.substr(0, text.size() / 2);
        return text;
    }
    // Whether the log names the level's mesh as not loaded.
    bool LoggedRefusal(const std::string& description) {
        return Log().find(" Can't Load Static Mesh : " + description) != std::string::npos;
    }

    mg::RecipeOptions options_;
};

// The level's mesh file cut at each of its sections, empty, or one byte short: both level kinds
// refuse it, the loaded level draws as before, and the same description mended loads the level
// that draws the intact frame.
TEST_F(DamagedSceneFilesTest, ALevelMeshCutAnywhereIsRefusedAndMendedLoadsWhole) {
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_whole").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    ASSERT_NE(drawn, LevelFrame(nullptr));

    const mg::WrittenFile whole = LevelMesh();
    const std::set<std::size_t> cuts = CutsOf(whole);
    int n = 0;
    for (const std::size_t cut : cuts) {
        const std::string folder = "../resources/dlv_cut" + std::to_string(n++);
        mg::WrittenFile damaged = whole;
        damaged.bytes.resize(cut);
        const std::string description = SaveLevel(folder, &damaged);
        const std::string what = "cut at " + std::to_string(cut);
        ExpectRefusedOnEveryRoad(description, intact, drawn, what,
                                 cut >= whole.Offset("occluder0"));

        ASSERT_TRUE(whole.Save(folder + "/grid.mesh"));
        Render()->CollectResources();
        ZelI::ILevel* mended = Render()->CreateAndLoadLevel(description.c_str());
        ASSERT_NE(mended, nullptr) << what;
        EXPECT_EQ(LevelFrame(mended), drawn) << what;
        mended->Release();
        Render()->CollectResources();
    }
    intact->Release();
}

// Counts and indices out of range in the level's mesh file, or that leave its last bytes unread,
// are refused as a cut file is.
TEST_F(DamagedSceneFilesTest, ALevelMeshWithCountsOutOfRangeIsRefused) {
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_base").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    struct Case {
        const char* name;
        mg::FaultPlan faults;
        bool inOccluders = false;
    };
    const std::uint32_t huge = 0x40000000u;
    const Case cases[] = {
        {"mesh_count", mg::FaultPlan().Field("meshes", "meshCount", huge)},
        {"mesh_count_more", mg::FaultPlan().Field("meshes", "meshCount", 5)},
        {"occluder_count", mg::FaultPlan().Field("meshes", "occluderCount", huge), true},
        {"face_count", mg::FaultPlan().Field("mesh1", "faceCount", huge)},
        {"vertex_count", mg::FaultPlan().Field("mesh1", "vertexCount", huge)},
        {"vertex_count_less", mg::FaultPlan().Field("mesh1", "vertexCount", 1)},
        {"colour_count", mg::FaultPlan().Field("mesh1", "colourCount", huge)},
        {"face_vectors", mg::FaultPlan().Field("mesh1", "faceVectorCount", huge)},
        {"point_count", mg::FaultPlan().Field("points", "pointCount", huge)},
        {"index_count", mg::FaultPlan().Field("indexWords", "indexCount", huge)},
        {"skip_count", mg::FaultPlan().Field("head", "skipCount", huge)},
        {"face_index", mg::FaultPlan().Element("mesh0#faces", 1, huge)},
        {"material_length", mg::FaultPlan().String("mesh0/material", {.nullFlag = {}, .length = huge, .reserved = {}})},
        {"scene_name_length", mg::FaultPlan().String("sceneName", {.nullFlag = {}, .length = 0xFFFFFFFFu, .reserved = {}})},
        // Counts that leave bytes unread at the end rather than running past it: the meshes or
        // occluders they drop would be lost from a level reported loaded.
        {"mesh_count_less", mg::FaultPlan().Field("meshes", "meshCount", 1)},
        {"occluder_count_none", mg::FaultPlan().Field("meshes", "occluderCount", 0)},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "../resources/dlv_field" + std::to_string(n++);
        const mg::WrittenFile damaged = LevelMesh(c.faults);
        const std::string description = SaveLevel(folder, &damaged);
        ExpectRefusedOnEveryRoad(description, intact, drawn, c.name, c.inOccluders);
    }
    intact->Release();
}

// Zero bytes after the occluders are padding a writer may leave: the level loads whole and draws
// as without them. Any other byte there is left over from a damaged count and is refused.
TEST_F(DamagedSceneFilesTest, ALevelMeshPaddedWithZerosLoadsAndOtherTrailingBytesAreRefused) {
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_pad").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);

    mg::WrittenFile padded = LevelMesh();
    padded.bytes.resize(padded.bytes.size() + 16, 0);
    ZelI::ILevel* loaded =
        Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_padded", &padded).c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(LevelFrame(loaded), drawn);
    loaded->Release();
    Render()->CollectResources();

    padded.bytes.back() = 1;
    ExpectRefusedOnEveryRoad(SaveLevel("../resources/dlv_trailing", &padded), intact, drawn,
                             "a non-zero byte after the padding", false);
    intact->Release();
}

// The description and the files it names damaged or replaced: a folder or nothing where the mesh
// file or the description should be, an empty or cut description. The level is refused; a
// description naming itself as its mesh is refused too.
TEST_F(DamagedSceneFilesTest, ALevelDescriptionNamingNoMeshIsRefused) {
    namespace fs = std::filesystem;
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_ref").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    std::ifstream in("../resources/dlv_ref/grid.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_NE(text.find("grid.mesh"), std::string::npos);
    struct Case {
        const char* name;
        void (*damage)(const std::string& folder, const std::string& text);
    };
    const Case cases[] = {
        {"mesh_missing", [](const std::string& f, const std::string&) { fs::remove(f + "/grid.mesh"); }},
        {"mesh_folder",
         [](const std::string& f, const std::string&) {
             fs::remove(f + "/grid.mesh");
             fs::create_directories(f + "/grid.mesh");
         }},
        {"mesh_empty",
         [](const std::string& f, const std::string&) {
             std::ofstream(f + "/grid.mesh", std::ios::binary | std::ios::trunc);
         }},
        {"description_empty",
         [](const std::string& f, const std::string&) {
             std::ofstream(f + "/grid.xml", std::ios::binary | std::ios::trunc);
         }},
        {"description_cut",
         [](const std::string& f, const std::string& t) {
             std::ofstream(f + "/grid.xml", std::ios::binary | std::ios::trunc)
                 << t.substr(0, t.find("grid.mesh"));
         }},
        {"description_folder",
         [](const std::string& f, const std::string&) {
             fs::remove(f + "/grid.xml");
             fs::create_directories(f + "/grid.xml");
         }},
        {"names_itself",
         [](const std::string& f, const std::string& t) {
             std::string self = t;
             self.replace(self.find("grid.mesh"), 9, "grid.xml");
             std::ofstream(f + "/grid.xml", std::ios::binary | std::ios::trunc) << self;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "../resources/dlv_desc" + std::to_string(n++);
        const std::string description = SaveLevel(folder);
        c.damage(folder, text);
        ExpectRefusedOnEveryRoad(description, intact, drawn, c.name);
    }
    intact->Release();
}

// A morph model cut at each of its sections is refused, or, when it loads, draws what the intact
// file draws; the mended file loads the model that draws the intact frame.
TEST_F(DamagedSceneFilesTest, AMorphModelCutAnywhereIsRefusedAndMendedLoadsWhole) {
    SetView({.eye = {1.25f, 1.25f, 6.0f}, .at = {1.25f, 1.25f, 0.0f}});
    std::filesystem::create_directories("../resources/dmorph");
    const mg::WrittenFile whole = mg::WriteMorphGeometryFile(mg::MorphModelOf({0.0f, 1.0f}, 2, true));
    ASSERT_TRUE(whole.Save("../resources/dmorph/whole.an3"));
    ZelI::IModel* intact = Render()->CreateModel("../resources/dmorph/whole.an3", 0);
    ASSERT_NE(intact, nullptr);
    intact->UpdateFrame(0.25f);
    const std::vector<DWORD> drawn = ModelFrame(intact);
    ASSERT_NE(drawn, ModelFrame(nullptr));
    const std::set<std::size_t> cuts = CutsOf(whole);
    int n = 0;
    for (const std::size_t cut : cuts) {
        const std::string file = "../resources/dmorph/cut" + std::to_string(n++) + ".an3";
        mg::WrittenFile damaged = whole;
        damaged.bytes.resize(cut);
        ASSERT_TRUE(damaged.Save(file));
        const std::string what = "cut at " + std::to_string(cut);
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        EXPECT_EQ(model, nullptr) << what;
        if (model) {
            model->UpdateFrame(0.25f);
            EXPECT_EQ(ModelFrame(model), drawn) << what;
            model->Release();
        }
        EXPECT_EQ(ModelFrame(intact), drawn) << what;

        ASSERT_TRUE(whole.Save(file));
        Render()->CollectResources();
        ZelI::IModel* mended = Render()->CreateModel(file.c_str(), 0);
        ASSERT_NE(mended, nullptr) << what;
        mended->UpdateFrame(0.25f);
        EXPECT_EQ(ModelFrame(mended), drawn) << what;
        mended->Release();
        Render()->CollectResources();
    }
    intact->Release();
}

// Counts and offsets out of range in a morph model's chunks: the model is refused, or, made, it
// draws what the intact file draws; the intact model draws as before.
TEST_F(DamagedSceneFilesTest, AMorphModelWithCountsOutOfRangeIsRefusedOrWhole) {
    SetView({.eye = {1.25f, 1.25f, 6.0f}, .at = {1.25f, 1.25f, 0.0f}});
    std::filesystem::create_directories("../resources/dmorphf");
    const mg::MorphGeometryDesc desc = mg::MorphModelOf({0.0f, 1.0f}, 2, true);
    ASSERT_TRUE(mg::WriteMorphGeometryFile(desc).Save("../resources/dmorphf/whole.an3"));
    ZelI::IModel* intact = Render()->CreateModel("../resources/dmorphf/whole.an3", 0);
    ASSERT_NE(intact, nullptr);
    intact->UpdateFrame(0.25f);
    const std::vector<DWORD> drawn = ModelFrame(intact);
    const std::string top = "morphGeometry", morph = "morphGeometry/morphMesh0";
    const std::string mesh = morph + "/mesh";
    const std::uint32_t huge = 0x40000000u;
    struct Case {
        const char* name;
        mg::FaultPlan faults;
    };
    const Case cases[] = {
        {"morph_meshes", mg::FaultPlan().Field(top, "morphMeshCount", huge)},
        {"morph_meshes_negative", mg::FaultPlan().Field(top, "morphMeshCount", 0xFFFFFFFFu)},
        {"morph_meshes_more", mg::FaultPlan().Field(top, "morphMeshCount", 3)},
        {"keys", mg::FaultPlan().Field(morph, "keyCount", huge)},
        {"keys_negative", mg::FaultPlan().Field(morph, "keyCount", 0xFFFFFFFFu)},
        {"keys_more", mg::FaultPlan().Field(morph, "keyCount", 3)},
        {"vertices", mg::FaultPlan().Field(mesh, "vertexCount", huge)},
        {"vertices_less", mg::FaultPlan().Field(mesh, "vertexCount", 2)},
        {"faces", mg::FaultPlan().Field(mesh, "faceCount", huge)},
        {"lods", mg::FaultPlan().Field(mesh, "lodCount", huge)},
        {"target_keys", mg::FaultPlan().Field(morph + "/key0/target", "keyCount", 1)},
        {"target_vertices", mg::FaultPlan().Field(morph + "/key1/target/mesh", "vertexCount", 5)},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = "../resources/dmorphf/field" + std::to_string(n++) + ".an3";
        ASSERT_TRUE(mg::WriteMorphGeometryFile(desc, c.faults).Save(file)) << c.name;
        // The face count is a figure the draws never read: a model may be made past it.
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        if (model) {
            model->UpdateFrame(0.25f);
            EXPECT_EQ(ModelFrame(model), drawn) << c.name;
            model->Release();
        }
        EXPECT_EQ(ModelFrame(intact), drawn) << c.name;
    }
    intact->Release();
}

// A description naming a text model cut inside one of its blocks: the static cube (".dml" over
// ".ase") and the morph flag (".anm" over ".ase") are refused, and the intact models draw as before.
TEST_F(DamagedSceneFilesTest, ADescriptionNamingACutTextModelIsRefused) {
    SetView({.eye = {0.0f, 0.0f, 8.0f}});
    struct Case {
        const char* recipe;
        const char* description;
        const char* text;
    };
    const Case cases[] = {{"cube", "cube.dml", "cube.ase"}, {"morph", "flag.anm", "flag.ase"}};
    int n = 0;
    for (const Case& c : cases) {
        mg::RecipeOptions options;
        options.wide = false;
        std::vector<mg::RecipeFile> files;
        std::string error;
        const std::string intactFolder = std::string("../resources/dtext_") + c.recipe;
        ASSERT_TRUE(mg::SaveRecipe(c.recipe, intactFolder, options, files, error)) << error;
        const mg::WrittenFile* text = nullptr;
        for (const mg::RecipeFile& f : files)
            if (f.name == c.text)
                text = &f.file;
        ASSERT_NE(text, nullptr) << c.text;
        ZelI::IModel* intact = Render()->CreateModel(
            std::filesystem::absolute(intactFolder + "/" + c.description).string().c_str(), 0);
        ASSERT_NE(intact, nullptr) << c.recipe;
        intact->UpdateFrame(0.0f);
        const std::vector<DWORD> drawn = ModelFrame(intact);
        const std::set<std::size_t> cuts = CutsOf(*text);
        for (const std::size_t cut : cuts) {
            const std::string cutText = text->Text().substr(0, cut);
            // A cut between whole blocks leaves a shorter file that is whole in itself.
            if (std::count(cutText.begin(), cutText.end(), '{') ==
                std::count(cutText.begin(), cutText.end(), '}'))
                continue;
            const std::string folder = "../resources/dtext_cut" + std::to_string(n++);
            std::vector<mg::RecipeFile> saved;
            ASSERT_TRUE(mg::SaveRecipe(c.recipe, folder, options, saved, error)) << error;
            std::ofstream(folder + "/" + c.text, std::ios::binary | std::ios::trunc) << cutText;
            // Without binary twins, which the description would be read from first.
            for (const char* twin : {".dm3", ".dm2", ".an3"})
                std::filesystem::remove(folder + "/" + std::filesystem::path(c.description)
                                                           .replace_extension(twin)
                                                           .string());
            const std::string what = std::string(c.text) + " cut at " + std::to_string(cut);
            ZelI::IModel* model = Render()->CreateModel(
                std::filesystem::absolute(folder + "/" + c.description).string().c_str(), 0);
            EXPECT_EQ(model, nullptr) << what;
            if (model)
                model->Release();
            EXPECT_EQ(ModelFrame(intact), drawn) << what;
        }
        intact->Release();
        Render()->CollectResources();
    }
}

// A damaged file that the host mends on disk loads at the next call, with nothing collected in
// between: the failed load keeps nothing that stands in for the mended file.
TEST_F(DamagedSceneFilesTest, AFileMendedOnDiskLoadsAtTheNextCall) {
    const mg::WrittenFile mesh = LevelMesh();
    mg::WrittenFile cut = mesh;
    cut.bytes.resize(mesh.bytes.size() / 2);
    const std::string description = SaveLevel("../resources/dlv_next", &cut);
    EXPECT_EQ(Render()->CreateAndLoadLevel(description.c_str()), nullptr);
    ASSERT_TRUE(mesh.Save("../resources/dlv_next/grid.mesh"));
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(description.c_str());
    EXPECT_NE(level, nullptr);
    if (level)
        level->Release();

    std::filesystem::create_directories("../resources/dmorph_next");
    const mg::WrittenFile morph = mg::WriteMorphGeometryFile(mg::MorphModelOf({0.0f, 1.0f}, 2, true));
    mg::WrittenFile morphCut = morph;
    morphCut.bytes.resize(morph.bytes.size() / 2);
    ASSERT_TRUE(morphCut.Save("../resources/dmorph_next/m.an3"));
    EXPECT_EQ(Render()->CreateModel("../resources/dmorph_next/m.an3", 0), nullptr);
    ASSERT_TRUE(morph.Save("../resources/dmorph_next/m.an3"));
    ZelI::IModel* model = Render()->CreateModel("../resources/dmorph_next/m.an3", 0);
    EXPECT_NE(model, nullptr);
    if (model)
        model->Release();

    // A description over a text model cut inside a block, without its binary twins.
    const std::string text = SaveCubeWithCutText("../resources/dtext_next");
    ASSERT_FALSE(text.empty());
    const std::string ase = "../resources/dtext_next/cube.ase";
    const std::string dml = std::filesystem::absolute("../resources/dtext_next/cube.dml").string();
    EXPECT_EQ(Render()->CreateModel(dml.c_str(), 0), nullptr);
    std::ofstream(ase, std::ios::binary | std::ios::trunc) << text;
    ZelI::IModel* cube = Render()->CreateModel(dml.c_str(), 0);
    EXPECT_NE(cube, nullptr);
    if (cube)
        cube->Release();
}

// Files of one kind handed to the creation of another: a level's description or mesh, a
// material library, a morph model or a text model's description made into a level or a model.
// Each is refused or makes an object that draws; the loaded level draws as before.
TEST_F(DamagedSceneFilesTest, AFileOfAnotherKindIsRefusedOrDraws) {
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_kind").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    mg::RecipeOptions options;
    options.wide = false;
    std::vector<mg::RecipeFile> files;
    std::string error;
    for (const char* recipe : {"cube", "morph", "skinned"}) {
        ASSERT_TRUE(mg::SaveRecipe(recipe, std::string("../resources/dkind_") + recipe, options,
                                   files, error))
            << error;
    }
    const char* const names[] = {
        "../resources/dlv_kind/grid.xml",      "../resources/dlv_kind/grid.mesh",
        "../resources/dlv_kind/grid_mat.xml",  "../resources/dkind_cube/cube.dml",
        "../resources/dkind_cube/cube.ase",    "../resources/dkind_cube/cube.dm3",
        "../resources/dkind_morph/morph.an3",  "../resources/dkind_morph/flag.anm",
        "../resources/dkind_morph/AnmConfig.xml", "../resources/dkind_skinned/skinned.chr",
        "../resources/dkind_skinned/skinned_walk.at6", "../resources/dkind_skinned/skinned.ch3",
    };
    for (const char* name : names) {
        const std::string path = std::filesystem::absolute(name).string();
        for (int kind = 0; kind < 2; ++kind) {
            ZelI::ILevel* level = kind == 0 ? Render()->CreateAndLoadLevel(path.c_str())
                                            : Render()->CreateAndLoadSimpLevel(path.c_str());
            if (level) {
                LevelFrame(level);
                level->Release();
            }
        }
        ZelI::IModel* model = Render()->CreateModel(path.c_str(), 0);
        if (model) {
            model->UpdateFrame(0.1f);
            ModelFrame(model);
            model->Release();
        }
        ZelI::ISkyBall* sky = Render()->CreateSkyBall(path.c_str());
        if (sky)
            sky->Release();
        EXPECT_EQ(LevelFrame(intact), drawn) << name;
        Render()->CollectResources();
    }
    intact->Release();
}

// A level whose material library is damaged loads with the default material where its tiles
// materials are missing; once the host mends the library and loads the level again, it draws as
// the intact level does.
TEST_F(DamagedSceneFilesTest, ALevelOverADamagedLibraryDrawsWholeOnceMended) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_lib").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    intact->Release();
    Render()->CollectResources();
    Render()->RemoveAllMaterials();
    Render()->CollectResources();
    std::ifstream in("../resources/dlv_lib/grid_mat.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    for (const std::size_t cut : {std::size_t(0), text.size() / 3, text.size() / 2,
                                  text.size() - 1}) {
        const std::string what = "library cut at " + std::to_string(cut);
        const std::string folder = "../resources/dlv_libcut" + std::to_string(cut);
        const std::string description = SaveLevel(folder);
        std::ofstream(folder + "/grid_mat.xml", std::ios::binary | std::ios::trunc)
            << text.substr(0, cut);
        ZelI::ILevel* level = Render()->CreateAndLoadLevel(description.c_str());
        ASSERT_NE(level, nullptr) << what;
        LevelFrame(level);
        level->Release();

        std::ofstream(folder + "/grid_mat.xml", std::ios::binary | std::ios::trunc) << text;
        ZelI::ILevel* mended = Render()->CreateAndLoadLevel(description.c_str());
        ASSERT_NE(mended, nullptr) << what;
        EXPECT_EQ(LevelFrame(mended), drawn) << what;
        mended->Release();
        Render()->CollectResources();
    }
}

// A name as a host on its own system writes it, with backslashes, reaches the same level, which
// draws as when named plainly.
TEST_F(DamagedSceneFilesTest, ANameWithBackslashesLoadsTheSameLevel) {
    ZelI::ILevel* plain = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_names").c_str());
    ASSERT_NE(plain, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(plain);
    plain->Release();
    Render()->CollectResources();
    for (const char* name : {"..\\resources\\dlv_names\\grid.xml", "..\\resources/dlv_names\\grid.xml"}) {
        ZelI::ILevel* level = Render()->CreateAndLoadLevel(name);
        ASSERT_NE(level, nullptr) << name;
        EXPECT_EQ(LevelFrame(level), drawn) << name;
        level->Release();
        Render()->CollectResources();
    }
}

// A level whose mesh file holds positions no level has (not a number, infinite, at the edge of
// the float range) in one tile: whatever the load answers, the level's frames and picks end, and
// the intact level draws as before.
TEST_F(DamagedSceneFilesTest, ALevelWithWildPositionsDrawsAndPicks) {
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_sane").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    int n = 0;
    for (const float value : kWildFloats) {
        mg::LevelMeshDesc desc = mg::LevelGrid(options_);
        for (mg::Vec3& p : desc.meshes[1].positions) p.x = value;
        desc.meshes[1].positions[0].y = value;
        const mg::WrittenFile mesh = mg::WriteLevelMeshFile(desc);
        const std::string what = "value " + std::to_string(value);
        const std::string description =
            SaveLevel("../resources/dlv_wild" + std::to_string(n++), &mesh);
        for (int kind = 0; kind < 2; ++kind) {
            ZelI::ILevel* level = kind == 0 ? Render()->CreateAndLoadLevel(description.c_str())
                                            : Render()->CreateAndLoadSimpLevel(description.c_str());
            if (!level)
                continue;
            LevelFrame(level);
            Pick(level, {32, 24, 32, 24}, 1);
            level->Release();
        }
        EXPECT_EQ(LevelFrame(intact), drawn) << what;
        Render()->CollectResources();
    }
    intact->Release();
}

// The same for a model: a cube whose first mesh holds wild positions (and a wild box) is drawn
// and picked, or refused; the intact level draws as before.
TEST_F(DamagedSceneFilesTest, AModelWithWildPositionsDrawsAndPicks) {
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_sane2").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    SetView({.eye = {0.0f, 0.0f, 8.0f}});
    int n = 0;
    for (const float value : kWildFloats) {
        mg::RecipeOptions options;
        options.wide = false;
        mg::GeometryDesc cube = mg::CubeGeometry(options);
        mg::MeshDesc& mesh = std::get<mg::MeshDesc>(cube.parts[0]);
        for (mg::Vec3& p : mesh.positions) p.y = value;
        mesh.positions[0].x = value;
        cube.boxMin = mg::Vec3{value, value, value};
        const std::string file = "../resources/dwild_model" + std::to_string(n++) + ".dm3";
        ASSERT_TRUE(mg::WriteGeometryFile(cube).Save(file));
        ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
        if (model) {
            model->UpdateFrame(0.1f);
            ModelFrame(model);
            for (const int at : {16, 24, 32}) Pick(model, {at, at, at + 8, at}, 0);
            float origin[3] = {0.0f, 0.0f, 8.0f}, direction[3] = {0.0f, 0.0f, -1.0f};
            model->IntersectsRay(origin, direction);
            model->Release();
        }
        SetView({.eye = {0.0f, 3.0f, 0.01f}, .up = {0.0f, 0.0f, -1.0f}, .nearPlane = 0.1f});
        EXPECT_EQ(LevelFrame(intact), drawn) << value;
        SetView({.eye = {0.0f, 0.0f, 8.0f}});
        Render()->CollectResources();
    }
    intact->Release();
}

// Damaged models loaded through the loading queue, both by a call that waits and by one that
// fills the host's slot later: a morph model cut short and a description over a text model cut
// inside a block are refused there as they are at once.
TEST_F(DamagedSceneFilesTest, ADamagedModelLoadedThroughTheQueueIsRefused) {
    std::filesystem::create_directories("../resources/dqueued");
    mg::WrittenFile morph = mg::WriteMorphGeometryFile(mg::MorphModelOf({0.0f, 1.0f}, 2, true));
    morph.bytes.resize(morph.bytes.size() / 2);
    ASSERT_TRUE(morph.Save("../resources/dqueued/m.an3"));
    ASSERT_FALSE(SaveCubeWithCutText("../resources/dqueued").empty());
    for (const char* name : {"../resources/dqueued/m.an3", "../resources/dqueued/cube.dml"}) {
        const std::string path = std::filesystem::absolute(name).string();
        Zel::SetQueueMode(1);
        ZelI::IModel* waited = Render()->CreateModel(path.c_str(), 0);
        Zel::SetQueueMode(0);
        EXPECT_EQ(waited, nullptr) << name;
        if (waited)
            waited->Release();
        ZelI::IModel* slot = nullptr;
        EXPECT_NE(Render()->CreateModelAsyn(path.c_str(), &slot, 0), 0u) << name;
        DrainWorker(*Render());
        EXPECT_EQ(slot, nullptr) << name;
        if (slot)
            slot->Release();
        Render()->CollectResources();
    }
}

// A level whose file holds a mesh without vertices or faces among its tiles, or no mesh at all,
// loads, draws its other tiles, culls and picks.
TEST_F(DamagedSceneFilesTest, ALevelWithAnEmptyMeshLoadsItsOtherMeshes) {
    for (const bool none : {false, true}) {
        mg::LevelMeshDesc desc = mg::LevelGrid(options_);
        if (none) {
            desc.meshes.clear();
        } else {
            const std::string material = desc.meshes[1].material;
            desc.meshes[1] = mg::MeshDesc();
            desc.meshes[1].material = material;
        }
        const mg::WrittenFile mesh = mg::WriteLevelMeshFile(desc);
        const std::string description =
            SaveLevel(std::string("../resources/dlv_empty") + (none ? "_all" : "_one"), &mesh);
        for (int kind = 0; kind < 2; ++kind) {
            ZelI::ILevel* level = kind == 0 ? Render()->CreateAndLoadLevel(description.c_str())
                                            : Render()->CreateAndLoadSimpLevel(description.c_str());
            ASSERT_NE(level, nullptr) << none << " " << kind;
            const std::vector<DWORD> frame = LevelFrame(level);
            if (none) {
                EXPECT_EQ(frame, LevelFrame(nullptr)) << kind;
            } else {
                EXPECT_NE(frame, LevelFrame(nullptr)) << kind;
            }
            Pick(level, {32, 24, 32, 24}, 1);
            level->Release();
            Render()->CollectResources();
        }
    }
}

// The level the queued road answers at once, whose load then fails on a damaged mesh file: the
// host's calls on it (its queries, a cull, pushes, picks, a decal onto it) do nothing harmful and
// the intact level draws as before.
TEST_F(DamagedSceneFilesTest, AQueuedLevelWhoseLoadFailedAnswersSafely) {
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_q").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    mg::WrittenFile cut = LevelMesh();
    cut.bytes.resize(cut.bytes.size() / 2);
    const std::string description = SaveLevel("../resources/dlv_qcut", &cut);
    ZelI::ILevel* slot = nullptr;
    ZelI::ILevel* level = Render()->CreateAndLoadLevelEx(
        description.c_str(), reinterpret_cast<std::intptr_t>(&slot), 0);
    ASSERT_NE(level, nullptr);
    DrainWorker(*Render());
    EXPECT_EQ(slot, nullptr);
    float box[6] = {};
    level->GetLevelBox(box);
    level->GetOccluderCount();
    level->GetPartCount();
    level->GetPartName(0);
    level->Cull(nullptr);
    level->DrawOccluderDebug();
    level->DrawOctreeDebug();
    EXPECT_EQ(LevelFrame(level), LevelFrame(nullptr));
    PipeFrame([&] {
        Render()->PushNodeWithCamera(level);
        Render()->PushToPipe(level);
    });
    Pick(level, {32, 24, 32, 24}, 1);
    Pick(level, {0, 0, 63, 47}, 0);
    OneReceiver receivers;
    receivers.main = level;
    const float direction[3] = {0, -1, 0}, up[3] = {0, 0, 1}, centre[3] = {0, 0, 0};
    const float extents[3] = {0.5f, 5.0f, 0.5f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
    const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
    ZelI::IDecal* decal = Render()->CreateDecalEx(
        word(static_cast<ZelI::IDecalSource*>(&receivers)), word(direction), word(up),
        word(centre), word(extents), 0, word(uvFrom), word(uvTo));
    if (decal) {
        PipeFrame([&] { Render()->PushToPipe(decal); });
        decal->Release();
    }
    level->Release();
    Render()->CollectResources();
    EXPECT_EQ(LevelFrame(intact), drawn);
    intact->Release();
}

// Descriptions that name themselves, or each other, where their model's files belong: each is
// refused (or makes what it can) and the intact level draws as before.
TEST_F(DamagedSceneFilesTest, ADescriptionNamingItselfIsRefused) {
    namespace fs = std::filesystem;
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_self").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    const std::string folder = "../resources/dself";
    fs::create_directories(folder);
    struct Named {
        const char* name;
        mg::WrittenFile file;
    };
    mg::DmlDesc dml;
    dml.meshFile = "self.dml";
    mg::DmlDesc anm;
    anm.meshFile = "other.dml";
    mg::DmlDesc other;
    other.meshFile = "self.anm";
    mg::ChrDesc chr;
    chr.skeletonFile = "self.chr";
    chr.skinFile = "self.chr";
    mg::ChrDesc chrXml;
    chrXml.skeletonFile = "entity.xml";
    chrXml.skinFile = "entity.xml";
    mg::EntityXmlDesc entity;
    entity.geometry = "entity.xml";
    entity.material = "entity.xml";
    mg::EntityXmlDesc skinned;
    skinned.geometry = "skinned.xml";
    skinned.skeleton = "skinned.xml";
    const Named files[] = {{"self.dml", mg::WriteDmlFile(dml)},
                           {"self.anm", mg::WriteDmlFile(anm)},
                           {"other.dml", mg::WriteDmlFile(other)},
                           {"self.chr", mg::WriteChrFile(chr)},
                           {"xml.chr", mg::WriteChrFile(chrXml)},
                           {"entity.xml", mg::WriteEntityXmlFile(entity)},
                           {"skinned.xml", mg::WriteEntityXmlFile(skinned)}};
    for (const Named& f : files) ASSERT_TRUE(f.file.Save(folder + "/" + f.name)) << f.name;
    for (const Named& f : files) {
        const std::string path = fs::absolute(folder + "/" + f.name).string();
        ZelI::IModel* model = Render()->CreateModel(path.c_str(), 0);
        EXPECT_EQ(model, nullptr) << f.name;
        if (model) {
            model->UpdateFrame(0.1f);
            ModelFrame(model);
            model->Release();
        }
        Zel::SetQueueMode(1);
        ZelI::IModel* queued = Render()->CreateModel(path.c_str(), 0);
        Zel::SetQueueMode(0);
        if (queued)
            queued->Release();
        EXPECT_EQ(LevelFrame(intact), drawn) << f.name;
        Render()->CollectResources();
    }
    intact->Release();
}

// A description over a text model that holds no object at all (empty, text of another kind,
// binary bytes) makes no model: there is nothing to draw.
TEST_F(DamagedSceneFilesTest, ADescriptionOverATextModelWithoutObjectsIsRefused) {
    const std::string text = SaveCubeWithCutText("../resources/dnothing");
    ASSERT_FALSE(text.empty());
    mg::RecipeOptions options;
    options.wide = false;
    std::string binary;
    for (const mg::RecipeFile& f : mg::MakeRecipe("cube", options))
        if (f.name == "cube.dm3")
            binary = f.file.Text();
    std::vector<mg::RecipeFile> files;
    std::string error;
    ASSERT_TRUE(mg::SaveRecipe("morph", "../resources/dnothing_m", options, files, error)) << error;
    const std::string contents[] = {std::string(), std::string("hello\n"), binary,
                                    text.substr(0, text.find("*GEOMOBJECT"))};
    for (const char* model : {"dnothing/cube", "dnothing_m/flag"}) {
        const std::string base = std::string("../resources/") + model;
        const bool morph = std::string(model).find("flag") != std::string::npos;
        const std::string description =
            std::filesystem::absolute(base + (morph ? ".anm" : ".dml")).string();
        for (const std::string& content : contents) {
            std::ofstream(base + ".ase", std::ios::binary | std::ios::trunc) << content;
            ZelI::IModel* made = Render()->CreateModel(description.c_str(), 0);
            EXPECT_EQ(made, nullptr) << model << " " << content.size();
            if (made)
                made->Release();
            Render()->CollectResources();
        }
    }
}

// Library materials beyond any device's limits, whose effects the renderer writes: many passes,
// each with more stages than a device samples and every kind of stage setting. A cube drawn with
// each is made and drawn, and the intact level draws as before.
TEST_F(DamagedSceneFilesTest, AMaterialBeyondTheDeviceLimitsDraws) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_wide").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    const char* const envModes[] = {"TEXENV_MODULATE", "TEXENV_ADD", "TEXENV_REPLACE",
                                    "TEXENV_DECAL", "TEXENV_BLEND", "TEXENV_UNKNOWN", ""};
    const char* const texGens[] = {"TEXGEN_SPHERE", "TEXGEN_CUBEMAP", "TEXGEN_OTHER"};
    for (const std::size_t passes : {std::size_t(1), std::size_t(9), std::size_t(40)}) {
        ZelFixtures::LegacyShader shader;
        shader.name = "wide" + std::to_string(passes);
        shader.renderEnv = "light";
        shader.passes.resize(passes);
        for (std::size_t p = 0; p < passes; ++p) {
            shader.passes[p].attributes = {{"USE_TEXCOORD", "yes"}, {"SORT_KEY", "40"}};
            shader.passes[p].stages.resize(12);
            for (std::size_t k = 0; k < 12; ++k) {
                ZelFixtures::LegacyStage& stage = shader.passes[p].stages[k];
                stage.envMode = envModes[(p + k) % 7];
                if (k % 4 == 3)
                    stage.texCoordGen = texGens[(p + k) % 3];
                if (k % 5 == 4)
                    stage.tcMods.push_back({std::string("0.5"), std::string("x")});
                stage.textures = {
                    ZelFixtures::LegacyTexture{"../resources/textures/checker.png", {}, {}}};
            }
        }
        ZelFixtures::LegacyLibrary library;
        library.shaders.push_back(shader);
        const std::string folder = "../resources/dwide" + std::to_string(passes);
        ZelI::IModel* model = Render()->CreateModel(
            SaveLibraryCube(folder, *shader.name, ZelFixtures::WriteLegacyLibrary(library)).c_str(),
            0);
        ASSERT_NE(model, nullptr) << passes;
        model->Update();
        SetView({.eye = {0.0f, 0.0f, 8.0f}});
        ModelFrame(model);
        model->Release();
        SetView({.eye = {0.0f, 3.0f, 0.01f}, .up = {0.0f, 0.0f, -1.0f}, .nearPlane = 0.1f});
        EXPECT_EQ(LevelFrame(intact), drawn) << passes;
        Render()->CollectResources();
    }
    intact->Release();
}

// One description loaded as a level and as a simplified level, one after the other, with the
// first released or still held: each load makes its level, whatever the other left behind.
TEST_F(DamagedSceneFilesTest, ALevelAndASimplifiedLevelOfOneFileLoadInAnyOrder) {
    const std::string description = SaveLevel("../resources/dlv_both");
    const auto load = [&](bool simple) {
        return simple ? Render()->CreateAndLoadSimpLevel(description.c_str())
                      : Render()->CreateAndLoadLevel(description.c_str());
    };
    for (const bool simpleFirst : {false, true}) {
        for (const bool held : {false, true}) {
            const std::string what = std::string(simpleFirst ? "simple first" : "level first") +
                                     (held ? ", held" : ", released");
            ZelI::ILevel* first = load(simpleFirst);
            ASSERT_NE(first, nullptr) << what;
            const std::vector<DWORD> firstFrame = LevelFrame(first);
            if (!held) {
                first->Release();
                first = nullptr;
            }
            ZelI::ILevel* second = load(!simpleFirst);
            EXPECT_NE(second, nullptr) << what;
            if (second) {
                EXPECT_NE(LevelFrame(second), LevelFrame(nullptr)) << what;
                second->Release();
            }
            if (first) {
                EXPECT_EQ(LevelFrame(first), firstFrame) << what;
                first->Release();
            }
            Render()->CollectResources();
        }
    }
}

// A level's description handed to model creation under the very name the level was loaded by,
// while the level is held, and before it: the model is refused or draws, the level loads and
// draws as it does alone.
TEST_F(DamagedSceneFilesTest, ALevelsDescriptionMadeIntoAModelLeavesTheLevelWhole) {
    const std::string description = SaveLevel("../resources/dlv_asmodel");
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(description.c_str());
    ASSERT_NE(level, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(level);
    for (int round = 0; round < 2; ++round) {
        ZelI::IModel* model = Render()->CreateModel(description.c_str(), 0);
        if (model) {
            model->Update();
            ModelFrame(model);
            PipeFrame([&] {
                Render()->PushNodeWithCamera(level);
                Render()->PushToPipe(model);
            });
            Pick(model, {32, 24, 32, 24}, 1);
            model->Release();
        }
        EXPECT_EQ(LevelFrame(level), drawn) << round;
        if (round == 0) {
            // Now the model first, the level loaded while it is held.
            level->Release();
            Render()->CollectResources();
            ZelI::IModel* held = Render()->CreateModel(description.c_str(), 0);
            level = Render()->CreateAndLoadLevel(description.c_str());
            ASSERT_NE(level, nullptr);
            EXPECT_EQ(LevelFrame(level), drawn);
            if (held)
                held->Release();
        }
    }
    level->Release();
}

// A level whose library names textures that are no images: the level's own mesh file, its
// description, a folder, a missing file. The level loads and draws, and a level over whole
// textures draws as before.
TEST_F(DamagedSceneFilesTest, ALevelWhoseTexturesAreNoImagesDraws) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ZelI::ILevel* intact = Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_tex").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    const std::string folder = "../resources/dlv_notex";
    const std::string description = SaveLevel(folder);
    std::filesystem::create_directories(folder + "/folder.png");
    const std::string textures[] = {folder + "/grid.mesh", folder + "/grid.xml",
                                    folder + "/folder.png", folder + "/missing.png"};
    for (const std::string& texture : textures) {
        std::ofstream(folder + "/grid_mat.xml", std::ios::binary | std::ios::trunc)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial("grid_mat0", texture.c_str(), false),
                    ZelFixtures::TexturedMaterial("grid_mat1", texture.c_str(), true)});
        ZelI::ILevel* level = Render()->CreateAndLoadLevel(description.c_str());
        ASSERT_NE(level, nullptr) << texture;
        EXPECT_NE(LevelFrame(level), LevelFrame(nullptr)) << texture;
        level->Release();
        Render()->CollectResources();
        Render()->RemoveAllMaterials();
        Render()->CollectResources();
        EXPECT_EQ(LevelFrame(intact), drawn) << texture;
    }
    intact->Release();
}

// A text model whose face names a vertex the mesh does not hold (far past its end, or negative)
// is refused, or its triangles stay inside the vertices when drawn and picked.
TEST_F(DamagedSceneFilesTest, ATextModelWhoseFaceNamesAMissingVertexIsRefused) {
    SetView({.eye = {0.0f, 0.0f, 8.0f}});
    int n = 0;
    for (const char* index : {"60000", "-5", "4294967295"}) {
        const std::string folder = "../resources/dstrip" + std::to_string(n++);
        std::string text = SaveCubeWithCutText(folder);
        ASSERT_FALSE(text.empty());
        const std::size_t face = text.find("*MESH_FACE ");
        ASSERT_NE(face, std::string::npos);
        const std::size_t first = text.find_first_of("0123456789", text.find("A:", face));
        text.replace(first, text.find_first_not_of("0123456789", first) - first, index);
        std::ofstream(folder + "/cube.ase", std::ios::binary | std::ios::trunc) << text;
        const std::string dml = std::filesystem::absolute(folder + "/cube.dml").string();
        ZelI::IModel* model = Render()->CreateModel(dml.c_str(), 0);
        if (model) {
            model->Update();
            ModelFrame(model);
            Pick(model, {32, 24, 32, 24}, 1);
            Pick(model, {0, 0, 63, 47}, 0);
            model->Release();
        }
        Render()->CollectResources();
    }
}

// A skinned model whose text skin has a strip naming a vertex its strip set does not hold is
// refused, or its triangles stay inside the vertices when drawn and picked.
TEST_F(DamagedSceneFilesTest, ASkinWhoseStripNamesAMissingVertexStaysInsideItsVertices) {
    SetView({.eye = {0.0f, 0.0f, 8.0f}});
    int n = 0;
    for (const char* index : {"60000", "4294967295", "-5"}) {
        const std::string folder = "../resources/dskinstrip" + std::to_string(n++);
        std::vector<mg::RecipeFile> files;
        std::string error;
        ASSERT_TRUE(mg::SaveRecipe("skinned", folder, mg::RecipeOptions(), files, error)) << error;
        std::filesystem::remove(folder + "/skinned.ch3");
        std::string text;
        for (const mg::RecipeFile& f : files)
            if (f.name == "skinned_skin.ase")
                text = f.file.Text();
        const std::size_t strip = text.find("*Strip 0:");
        ASSERT_NE(strip, std::string::npos);
        const std::size_t first = text.find_first_of("0123456789", strip + 9);
        text.replace(first, text.find_first_not_of("0123456789", first) - first, index);
        std::ofstream(folder + "/skinned_skin.ase", std::ios::binary | std::ios::trunc) << text;
        const std::string chr = std::filesystem::absolute(folder + "/skinned.chr").string();
        ZelI::IModel* model = Render()->CreateModel(chr.c_str(), 0);
        if (model) {
            model->UpdateFrame(0.1f);
            ModelFrame(model);
            Pick(model, {32, 24, 32, 24}, 1);
            Pick(model, {0, 0, 63, 47}, 0);
            model->Release();
        }
        Render()->CollectResources();
    }
}

// A description over a text model whose objects hold no face (a mesh of no vertices and no
// faces, or an object without a mesh) makes no model either: there is nothing to draw.
TEST_F(DamagedSceneFilesTest, ADescriptionOverATextModelWithoutFacesIsRefused) {
    const std::string text = SaveCubeWithCutText("../resources/dnofaces");
    ASSERT_FALSE(text.empty());
    const std::string header = text.substr(0, text.find("*GEOMOBJECT"));
    const std::string objects[] = {
        "*GEOMOBJECT {\n\t*NODE_NAME \"empty\"\n\t*MESH {\n\t\t*MESH_NUMVERTEX 0\n"
        "\t\t*MESH_NUMFACES 0\n\t}\n}\n",
        "*GEOMOBJECT {\n\t*NODE_NAME \"bare\"\n}\n"};
    const std::string description =
        std::filesystem::absolute("../resources/dnofaces/cube.dml").string();
    for (const std::string& object : objects) {
        std::ofstream("../resources/dnofaces/cube.ase", std::ios::binary | std::ios::trunc)
            << header << object;
        ZelI::IModel* made = Render()->CreateModel(description.c_str(), 0);
        EXPECT_EQ(made, nullptr) << object;
        if (made)
            made->Release();
        Render()->CollectResources();
    }
    std::vector<mg::RecipeFile> files;
    std::string error;
    ASSERT_TRUE(mg::SaveRecipe("morph", "../resources/dnofaces_m", options_, files, error)) << error;
    const std::string flag = std::filesystem::absolute("../resources/dnofaces_m/flag.anm").string();
    for (const std::string& object : objects) {
        std::ofstream("../resources/dnofaces_m/flag.ase", std::ios::binary | std::ios::trunc)
            << header << object;
        ZelI::IModel* made = Render()->CreateModel(flag.c_str(), 0);
        EXPECT_EQ(made, nullptr) << "morph " << object;
        if (made)
            made->Release();
        Render()->CollectResources();
    }
    std::ofstream("../resources/dnofaces/cube.ase", std::ios::binary | std::ios::trunc) << text;
    ZelI::IModel* cube = Render()->CreateModel(description.c_str(), 0);
    EXPECT_NE(cube, nullptr);
    if (cube)
        cube->Release();
}

// Library materials whose effect files the renderer writes into its effect cache while a file
// stands where the cache's folder should be: the model is made and drawn with the fallback
// effect, the refusal to write is logged, and once the folder is back a material of the same kind
// writes its effect there again.
TEST_F(DamagedSceneFilesTest, AMaterialWhoseEffectCannotBeWrittenDrawsWithTheFallback) {
    namespace fs = std::filesystem;
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    SetView({.eye = {0.0f, 0.0f, 8.0f}});
    const auto library = [](const std::string& name) {
        ZelFixtures::LegacyShader shader;
        shader.name = name;
        shader.renderEnv = "light";
        shader.passes.resize(1);
        shader.passes[0].stages.resize(1);
        shader.passes[0].stages[0].textures = {
            ZelFixtures::LegacyTexture{"../resources/textures/checker.png", {}, {}}};
        ZelFixtures::LegacyLibrary l;
        l.shaders.push_back(shader);
        return ZelFixtures::WriteLegacyLibrary(l);
    };
    const fs::path cache = dir_.Path() / "data/Effects/Legacy5";
    ASSERT_TRUE(fs::is_directory(cache));
    fs::remove_all(cache);
    std::ofstream(cache, std::ios::binary) << "not a folder";
    const auto drawnPixels = [&](ZelI::IModel* model) {
        PipeFrame([&] { Render()->PushToPipe(model); });
        const DWORD backdrop = Window()->Pixel(0, 0);
        int pixels = 0;
        for (const DWORD pixel : Window()->Frame()) pixels += pixel != backdrop;
        return pixels;
    };

    ZelI::IModel* blocked = Render()->CreateModel(
        SaveLibraryCube("../resources/fx_blocked", "fx_blocked", library("fx_blocked")).c_str(), 0);
    ASSERT_NE(blocked, nullptr);
    blocked->Update();
    ASSERT_NE(blocked->GetMaterial(0), nullptr);
    EXPECT_EQ(std::string(blocked->GetMaterial(0)->GetName()), "fx_blocked");
    EXPECT_GT(drawnPixels(blocked), 0);
    EXPECT_NE(Log().find("编译shader时无法打开文件"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(cache));

    fs::remove(cache);
    fs::create_directories(cache);
    ZelI::IModel* written = Render()->CreateModel(
        SaveLibraryCube("../resources/fx_written", "fx_written", library("fx_written")).c_str(), 0);
    ASSERT_NE(written, nullptr);
    written->Update();
    EXPECT_GT(drawnPixels(written), 0);
    bool effect = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(cache))
        effect = effect || entry.path().extension() == ".fx";
    EXPECT_TRUE(effect);
    written->Release();
    blocked->Release();
    Render()->CollectResources();
}

// The level's mesh file and description cut at each of their sections, loaded at once and through
// the queue while the host draws the intact level and pushes the level being loaded every frame:
// the queued slot is filled exactly when the direct road makes the level, both draw alike, and the
// intact level draws as before.
TEST_F(DamagedSceneFilesTest, ADamagedLevelLoadedWhileTheHostDrawsAnswersAsAtOnce) {
    ZelI::ILevel* intact =
        Render()->CreateAndLoadLevel(SaveLevel("../resources/dlv_drawn").c_str());
    ASSERT_NE(intact, nullptr);
    const std::vector<DWORD> drawn = LevelFrame(intact);
    int serial = 0;
    for (const mg::RecipeFile& file : mg::MakeRecipe("level", options_))
        for (const std::size_t cut : CutsOf(file.file)) {
            const std::string what = file.name + " cut at " + std::to_string(cut);
            std::vector<DWORD> frames[2];
            bool made[2] = {};
            for (const bool queued : {false, true}) {
                const std::string folder = "../resources/dlv_drawn" + std::to_string(serial++);
                const std::string description = SaveLevel(folder);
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
                        PipeFrame([&] {
                            Render()->PushNodeWithCamera(intact);
                            if (level)
                                Render()->PushNodeWithCamera(level);
                        });
                        Render()->GetTaskState(0);
                    }
                    made[1] = slot != nullptr;
                    EXPECT_TRUE(slot == nullptr || slot == level) << what;
                } else {
                    level = Render()->CreateAndLoadLevel(description.c_str());
                    made[0] = level != nullptr;
                }
                frames[queued] = LevelFrame(level);
                if (level)
                    level->Release();
                Render()->CollectResources();
            }
            EXPECT_EQ(made[0], made[1]) << what;
            EXPECT_TRUE(frames[0] == frames[1]) << what;
            EXPECT_TRUE(LevelFrame(intact) == drawn) << what;
        }
    intact->Release();
}

}  // namespace
}  // namespace ZelTest
