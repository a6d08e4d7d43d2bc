// Scenes of many materials generated from a seed: cubes, billboards, particle runs and a level's
// tiles of library materials side by side, some of one generated effect told apart only by their
// stages' constant colours, some with two stages, some blended over the others, some lit by lamp
// pipes, some of the library's own effect. Culling changes no picture of them, a view the host
// sets draws as the same view placed with LookAt, a frame drawn again with nothing changed is the
// same frame, and a material the host redefines, retextures, clears a stage of or copies over
// shows whole from the next frame, as the scene built with the changed material from the start,
// while the frame it was changed in draws as its pipes queued it (decals and blending order too).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IMatProxyTable.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

namespace zf = ZelFixtures;

constexpr const char* kFolder = "../oracle_materials";
constexpr const char* kChecker = "../resources/textures/checker.png";
constexpr const char* kGlass = "../resources/textures/glass.png";

// The materials a cube may wear, each in a cube file of its own naming it from one library.
enum Mat : int {
    kRed,          // the checker times a red constant colour
    kGreen,        // the same effect, a green constant colour
    kNone,         // the same effect, no constant colour of its own
    kTwoStages,    // the checker, then the glass times a blue constant colour
    kGlassMul,     // blended over what stands behind, the glass times a yellow constant colour
    kGlassAdd,     // blended, added onto what stands behind
    kOwnSolid,     // the library's own effect, solid
    kOwnGlass,     // the library's own effect, blended
    kRedGlassTex,  // as kRed, the glass for the checker: what kRed becomes retextured
    kBare,         // no stage: what kRed becomes with its stage cleared
    kTwoLeft,      // kTwoStages's second stage alone: what it becomes with its first cleared
    kGlassMulTex,  // as kGlassMul, the checker for the glass
    kLitRed,       // lit by the scene's lights, the checker times a red constant colour
    kLitGreen,     // the same effect, a green constant colour
    kLitGlass,     // lit and blended
    kMatCount
};
constexpr const char* kNames[kMatCount] = {
    "msc_red",       "msc_green",         "msc_none",      "msc_two",       "msc_glass_mul",
    "msc_glass_add", "msc_own",           "msc_own_glass", "msc_red_glass", "msc_bare",
    "msc_two_left",  "msc_glass_checker", "msc_lit_red",   "msc_lit_green", "msc_lit_glass"};
// The materials a generated cube wears.
constexpr int kWorn[] = {kRed,      kGreen,    kNone,   kTwoStages, kGlassMul, kGlassAdd,
                         kOwnSolid, kOwnGlass, kLitRed, kLitGreen,  kLitGlass};

zf::LegacyShader ConstStageShader(const std::string& name, const char* texture,
                                  const float* colour) {
    zf::LegacyShader shader = zf::TexturedLegacyShader(name, texture);
    shader.passes[0].attributes = {{"USE_TEXCOORD", "yes"}};
    shader.passes[0].stages[0].envMode = "TEXENV_TEX_MUL_CONST";
    if (colour)
        shader.passes[0].stages[0].constColour = zf::ConstColourLine(1, 0, colour);
    return shader;
}

// Every legacy material; the own-effect ones go in a library of their own.
zf::LegacyLibrary LegacyMaterials() {
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0.2f, 0.4f, 1, 1},
                yellow[4] = {1, 1, 0, 1};
    zf::LegacyLibrary library;
    library.shaders.push_back(ConstStageShader(kNames[kRed], kChecker, red));
    library.shaders.push_back(ConstStageShader(kNames[kGreen], kChecker, green));
    library.shaders.push_back(ConstStageShader(kNames[kNone], kChecker, nullptr));
    zf::LegacyShader two = ConstStageShader(kNames[kTwoStages], kChecker, nullptr);
    two.passes[0].stages[0].envMode = "TEXENV_TEX_REPLACE";
    zf::LegacyStage second = two.passes[0].stages[0];
    second.textures[0].directory = kGlass;
    second.envMode = "TEXENV_TEX_MUL_CONST";
    second.constColour = zf::ConstColourLine(1, 0, blue);
    two.passes[0].stages.push_back(second);
    library.shaders.push_back(two);
    zf::LegacyShader mul = ConstStageShader(kNames[kGlassMul], kGlass, yellow);
    mul.passes[0].attributes.push_back({"BLEND", zf::BlendLine(1, "SrcAlpha", "InvSrcAlpha")});
    library.shaders.push_back(mul);
    zf::LegacyShader add = zf::TexturedLegacyShader(kNames[kGlassAdd], kGlass);
    add.passes[0].attributes = {{"USE_TEXCOORD", "yes"},
                                {"BLEND", zf::BlendLine(1, "SrcAlpha", "One")}};
    library.shaders.push_back(add);
    library.shaders.push_back(ConstStageShader(kNames[kRedGlassTex], kGlass, red));
    zf::LegacyShader bare = ConstStageShader(kNames[kBare], kChecker, red);
    bare.passes[0].stages.clear();
    library.shaders.push_back(bare);
    zf::LegacyShader left = two;
    left.name = kNames[kTwoLeft];
    left.passes[0].stages.erase(left.passes[0].stages.begin());
    library.shaders.push_back(left);
    zf::LegacyShader mulChecker = mul;
    mulChecker.name = kNames[kGlassMulTex];
    mulChecker.passes[0].stages[0].textures[0].directory = kChecker;
    library.shaders.push_back(mulChecker);
    for (const auto& [m, colour] : {std::pair{kLitRed, red}, {kLitGreen, green}}) {
        zf::LegacyShader lit = ConstStageShader(kNames[m], kChecker, colour);
        lit.renderEnv = "light";
        lit.shaderType = "light";
        library.shaders.push_back(lit);
    }
    zf::LegacyShader litGlass = ConstStageShader(kNames[kLitGlass], kGlass, yellow);
    litGlass.renderEnv = "light";
    litGlass.shaderType = "light";
    litGlass.passes[0].attributes.push_back({"BLEND", zf::BlendLine(1, "SrcAlpha", "One")});
    library.shaders.push_back(litGlass);
    return library;
}

std::string LegacyLibraryText() {
    return zf::WriteLegacyLibrary(LegacyMaterials());
}

// The legacy material m's definition under another name.
zf::LegacyShader DefinitionAs(int m, const std::string& name) {
    for (zf::LegacyShader shader : LegacyMaterials().shaders)
        if (shader.name == kNames[m]) {
            shader.name = name;
            return shader;
        }
    ADD_FAILURE() << kNames[m] << " is no legacy material";
    return {};
}

struct MaterialCube {
    int material = kRed;
    float at[3] = {};
};

struct MaterialCase {
    std::uint32_t seed = 0;
    std::vector<MaterialCube> cubes;
    // Billboards 1.5 m square (facing +z) and runs of four particles (along x from the point),
    // each of the material given.
    std::vector<MaterialCube> boards, runs;
    std::vector<OracleLamp> lamps;  // a plain pipe, then one pipe of each
    // A level of 4 x 4 tiles moved there, its tiles alternating between the two materials.
    bool level = false;
    float levelAt[3] = {};
    int levelTiles[2] = {kRed, kGlassMul};
    OracleView view;
    std::string Describe() const {
        std::ostringstream out;
        out << "seed " << seed << ":\n";
        for (const MaterialCube& c : cubes)
            out << "  " << kNames[c.material] << " cube at " << CubeLightCase::Point(c.at) << "\n";
        for (const MaterialCube& c : boards)
            out << "  " << kNames[c.material] << " billboard at " << CubeLightCase::Point(c.at)
                << "\n";
        for (const MaterialCube& c : runs)
            out << "  " << kNames[c.material] << " particle run at " << CubeLightCase::Point(c.at)
                << "\n";
        for (const OracleLamp& l : lamps)
            out << "  lamp pipe at " << CubeLightCase::Point(l.at) << " reaching " << l.range
                << " m\n";
        if (level)
            out << "  level of " << kNames[levelTiles[0]] << " and " << kNames[levelTiles[1]]
                << " tiles at " << CubeLightCase::Point(levelAt) << "\n";
        out << "  view: eye " << CubeLightCase::Point(view.eye) << " at "
            << CubeLightCase::Point(view.at);
        if (view.hostView)
            out << ", set with SetViewMatrix while the main camera stands at "
                << CubeLightCase::Point(view.mainEye) << " looking at "
                << CubeLightCase::Point(view.mainAt);
        if (view.viewport)
            out << ", viewport (" << view.rect[0] << ", " << view.rect[1] << ", " << view.rect[2]
                << ", " << view.rect[3] << ")";
        return out.str() + "\n";
    }
};

class MaterialSceneTest : public OracleSceneTest {
protected:
    MaterialSceneTest() {
        Config()->SetValue(59, 1);  // material libraries switched on
        std::filesystem::create_directories(kFolder);
        const std::string legacy = LegacyLibraryText();
        const std::string own =
            zf::WriteMaterialLibrary({zf::TexturedMaterial(kNames[kOwnSolid], kChecker, false),
                                      zf::TexturedMaterial(kNames[kOwnGlass], kGlass, true)});
        const std::string legacyFile = std::string(kFolder) + "/legacy.xml";
        const std::string ownFile = std::string(kFolder) + "/own.xml";
        std::ofstream(legacyFile, std::ios::binary) << legacy;
        std::ofstream(ownFile, std::ios::binary) << own;
        // Billboards and particle runs find their materials by name: the host keeps them, so
        // that a level's load does not purge them while no cube wears them.
        EXPECT_TRUE(Render()->LoadMaterialLib(legacyFile.c_str(), 0));
        EXPECT_TRUE(Render()->LoadMaterialLib(ownFile.c_str(), 0));
        for (const char* name : kNames) {
            ZelI::IMaterial* material = Render()->FindMaterial(name);
            EXPECT_NE(material, nullptr) << name;
            if (material)
                material->Pin();
            kept_.push_back(material);
        }
        for (int m = 0; m < kMatCount; ++m) {
            const bool ownEffect = m == kOwnSolid || m == kOwnGlass;
            files_[m] = SaveLibraryCubeNaming(std::string(kFolder) + "/" + kNames[m], kNames[m],
                                              ownEffect ? ownFile : legacyFile, {});
        }
    }

    static MaterialCase RandomMaterialCase(std::uint32_t seed) {
        std::mt19937 rng(seed);
        MaterialCase c;
        c.seed = seed;
        const std::uint32_t cubes = 2 + rng() % 7;
        for (std::uint32_t i = 0; i < cubes; ++i) {
            MaterialCube cube;
            // The materials that stand for what a change makes of another only where a case asks.
            cube.material = kWorn[rng() % std::size(kWorn)];
            RandomPoint(rng, cube.at, 5.0f);
            c.cubes.push_back(cube);
        }
        for (std::uint32_t i = rng() % 4; i < 2; ++i) {
            OracleLamp l;
            RandomPoint(rng, l.at, 7.0f);
            l.range = Uniform(rng, 4.0f, 14.0f);
            c.lamps.push_back(l);
        }
        c.level = rng() % 2 == 0;
        RandomPoint(rng, c.levelAt, 4.0f);
        c.levelTiles[0] = rng() % 2 == 0 ? kRed : kLitRed;
        c.view = RandomView(rng);
        for (auto* things : {&c.boards, &c.runs})
            for (std::uint32_t i = rng() % 5; i < 3; ++i) {
                MaterialCube thing;
                thing.material = kWorn[rng() % std::size(kWorn)];
                RandomPoint(rng, thing.at, 5.0f);
                things->push_back(thing);
            }
        // An eye inside a cube sees it cut open by the near plane: the eye keeps clear of them.
        for (const MaterialCube& cube : c.cubes)
            for (int k = 0; k < 3; ++k)
                if (std::fabs(c.view.eye[k] - cube.at[k]) < 2.5f) {
                    c.view.eye[1] += 6.0f;
                    break;
                }
        return c;
    }

    std::vector<ZelI::IModel*> MakeCubes(const MaterialCase& c) {
        for (ZelI::ILight* lamp : lamps_) lamp->Release();
        lamps_.clear();
        for (const OracleLamp& l : c.lamps)
            if (ZelI::ILight* lamp = MakePointLight(l.at, l.range))
                lamps_.push_back(lamp);
        if (level_)
            level_->Release();
        level_ = nullptr;
        if (c.level) {
            level_ = Render()->CreateAndLoadLevel(LevelFile(c.levelTiles).c_str());
            EXPECT_NE(level_, nullptr);
            if (level_)
                level_->SetPosition(c.levelAt);
        }
        Release(extra_);
        OracleCase kinds;
        for (const MaterialCube& b : c.boards) {
            kinds.boards.emplace_back();
            std::copy_n(b.at, 3, kinds.boards.back().at);
        }
        for (const MaterialCube& r : c.runs) {
            kinds.runs.emplace_back();
            std::copy_n(r.at, 3, kinds.runs.back().at);
        }
        extra_ = MakeObjects(kinds);
        for (std::size_t i = 0; i < extra_.boards.size() && i < c.boards.size(); ++i)
            extra_.boards[i]->SetMaterial(
                Render()->FindAndLoadMaterial(kNames[c.boards[i].material]));
        for (std::size_t i = 0; i < extra_.runs.size() && i < c.runs.size(); ++i) {
            Made::Run& run = extra_.runs[i];
            if (run.material)
                run.material->Unpin();
            run.material = Render()->FindAndLoadMaterial(kNames[c.runs[i].material]);
            EXPECT_NE(run.material, nullptr) << kNames[c.runs[i].material];
            if (run.material)
                run.material->Pin();
        }
        std::vector<ZelI::IModel*> models;
        for (const MaterialCube& cube : c.cubes) {
            ZelI::IModel* model = Render()->CreateModel(files_[cube.material].c_str(), 0);
            EXPECT_NE(model, nullptr) << kNames[cube.material];
            if (!model)
                continue;
            model->SetPosition(cube.at);
            model->Update();
            models.push_back(model);
        }
        return models;
    }
    // The material of that name takes legacy material m's definition.
    static void Redefine(ZelI::IMaterial& material, const std::string& name, int m) {
        zf::LegacyLibrary library;
        library.shaders = {DefinitionAs(m, name)};
        EXPECT_TRUE(material.LoadFromXmlText(zf::WriteLegacyLibrary(library).c_str(), name.c_str()))
            << name;
    }
    using OracleSceneTest::Release;
    static void Release(std::vector<ZelI::IModel*>& models) {
        for (ZelI::IModel* model : models) model->Release();
        models.clear();
    }
    // The frame of the models from the case's view (a plain pipe, then one pipe of each lamp),
    // inPipe run between processing the last pipe and drawing it: the pipes processed after a
    // change draw it, those processed before draw what they processed.
    std::vector<std::uint32_t> Frame(const std::vector<ZelI::IModel*>& models,
                                     const OracleView& view,
                                     const std::function<void()>& inPipe = {}) {
        Made made;
        made.models = models;
        made.lamps = lamps_;
        made.level = level_;
        made.boards = extra_.boards;
        made.runs = extra_.runs;
        ApplyView(view);
        DrawFrame(made, nullptr, nullptr, inPipe, true);
        return ViewPixels(view);
    }
    std::vector<std::uint32_t> CaseFrame(const MaterialCase& c) {
        std::vector<ZelI::IModel*> models = MakeCubes(c);
        const std::vector<std::uint32_t> pixels = Frame(models, c.view);
        Release(models);
        return pixels;
    }
    std::string files_[kMatCount];
    std::vector<ZelI::ILight*> lamps_;    // the lamps of the case MakeCubes made last
    ZelI::ILevel* level_ = nullptr;       // and its level
    Made extra_;                          // and its billboards and particle runs
    std::vector<ZelI::IMaterial*> kept_;  // the library materials, pinned

    // The level's file whose tiles wear the two legacy materials given, under names of its own
    // (one folder per pair).
    static std::string LevelMaterialPrefix(const int tiles[2]) {
        return "msl_" + std::to_string(tiles[0]) + "_" + std::to_string(tiles[1]) + "_";
    }
    // The name of the level's material k.
    static std::string LevelMaterialName(const int tiles[2], int k) {
        return LevelMaterialPrefix(tiles) + std::to_string(k);
    }
    std::string LevelFile(const int tiles[2]) {
        const std::string prefix = LevelMaterialPrefix(tiles);
        const std::string folder = std::string(kFolder) + "/" + prefix + "level";
        if (!std::filesystem::exists(folder + "/grid.xml")) {
            ZelModelGen::RecipeOptions options;
            options.tiles = 4;
            options.levelOrigin = {-2.0f, 0.0f, -2.0f};
            options.levelTileMaterial = prefix;
            std::vector<ZelModelGen::RecipeFile> files;
            std::string error;
            EXPECT_TRUE(ZelModelGen::SaveRecipe("level", folder, options, files, error)) << error;
            zf::LegacyLibrary library;
            for (int k = 0; k < 2; ++k)
                library.shaders.push_back(DefinitionAs(tiles[k], prefix + std::to_string(k)));
            std::ofstream(folder + "/grid_mat.xml", std::ios::binary)
                << zf::WriteLegacyLibrary(library);
        }
        return folder + "/grid.xml";
    }

public:
    ~MaterialSceneTest() override {
        for (ZelI::ILight* lamp : lamps_) lamp->Release();
        if (level_)
            level_->Release();
        Release(extra_);
        for (ZelI::IMaterial* material : kept_)
            if (material)
                material->Unpin();
    }
};

// Culling leaves out only what the view does not show: the frame is the same with it off.
TEST_F(MaterialSceneTest, CullingChangesNoPictureOfManyMaterials) {
    int failures = 0;
    for (std::uint32_t seed : OracleSeeds(12)) {
        const MaterialCase c = RandomMaterialCase(seed);
        std::vector<ZelI::IModel*> models = MakeCubes(c);
        SetCulling(false);
        const std::vector<std::uint32_t> whole = Frame(models, c.view);
        SetCulling(true);
        const std::vector<std::uint32_t> culled = Frame(models, c.view);
        Release(models);
        const int differ = FrameDifferences(whole, culled);
        EXPECT_EQ(differ, 0) << c.Describe();
        if (differ != 0 && ++failures == 3)
            break;
    }
    SetCulling(true);
}

// A view the host sets while the main camera looks elsewhere draws as the same view placed with
// LookAt.
TEST_F(MaterialSceneTest, AViewTheHostSetsDrawsAsTheSameViewPlacedWithLookAt) {
    int failures = 0;
    for (std::uint32_t seed : OracleSeeds(12)) {
        MaterialCase c = RandomMaterialCase(seed);
        c.view.hostView = false;
        std::vector<ZelI::IModel*> models = MakeCubes(c);
        const std::vector<std::uint32_t> placed = Frame(models, c.view);
        MaterialCase host = c;
        host.view.hostView = true;
        if (host.view.mainEye[0] == 0 && host.view.mainEye[2] == 6.0f) {
            const float far[3] = {40, 5, -30};
            std::copy_n(far, 3, host.view.mainEye);
        }
        const std::vector<std::uint32_t> set = Frame(models, host.view);
        Release(models);
        const int differ = FrameDifferences(placed, set);
        EXPECT_EQ(differ, 0) << host.Describe();
        if (differ != 0 && ++failures == 3)
            break;
    }
}

// Nothing changed, nothing drawn differently: the second frame equals the first.
TEST_F(MaterialSceneTest, AFrameDrawnAgainIsTheSameFrame) {
    int failures = 0;
    for (std::uint32_t seed : OracleSeeds(12)) {
        const MaterialCase c = RandomMaterialCase(seed);
        std::vector<ZelI::IModel*> models = MakeCubes(c);
        const std::vector<std::uint32_t> first = Frame(models, c.view);
        const std::vector<std::uint32_t> second = Frame(models, c.view);
        const std::vector<std::uint32_t> third = Frame(models, c.view);
        Release(models);
        const int differ = FrameDifferences(first, second) + FrameDifferences(second, third);
        EXPECT_EQ(differ, 0) << c.Describe();
        if (differ != 0 && ++failures == 3)
            break;
    }
}

// A material changed between frames, or inside a frame between processing its pipe and drawing
// it, shows in the next frame whole, as the scene whose cubes wore the changed material from the
// start; the frame it was changed in draws as queued.
TEST_F(MaterialSceneTest, AChangedMaterialShowsWholeInTheNextFrame) {
    enum When { kBetweenFrames, kInsideThePipe, kBeforeTheBlended };
    enum How { kRedefine, kRetexture, kClear, kClearThroughShader, kCopyFrom, kApplyXml };
    struct Change {
        const char* what;
        int from, to;  // the material changed, and the one it then draws as
        When when;
        How how;  // redefined as to's definition, retextured with the other texture, or its
                  // first stage cleared
        bool onLevel = false;  // the level's solid tiles wear from, not every other cube
    };
    const Change changes[] = {
        {"red redefined as green between frames", kRed, kGreen, kBetweenFrames, kRedefine},
        {"red redefined as green inside the frame", kRed, kGreen, kInsideThePipe, kRedefine},
        {"red redefined as no constant colour", kRed, kNone, kInsideThePipe, kRedefine},
        {"none redefined as red", kNone, kRed, kInsideThePipe, kRedefine},
        {"red redefined as the two stages", kRed, kTwoStages, kInsideThePipe, kRedefine},
        {"two stages redefined as red", kTwoStages, kRed, kInsideThePipe, kRedefine},
        {"red redefined as blended", kRed, kGlassMul, kInsideThePipe, kRedefine},
        {"blended redefined as red", kGlassMul, kRed, kInsideThePipe, kRedefine},
        {"blended redefined as red before the blended", kGlassMul, kRed, kBeforeTheBlended,
         kRedefine},
        {"blended redefined as added before the blended", kGlassMul, kGlassAdd, kBeforeTheBlended,
         kRedefine},
        {"red retextured between frames", kRed, kRedGlassTex, kBetweenFrames, kRetexture},
        {"red retextured inside the frame", kRed, kRedGlassTex, kInsideThePipe, kRetexture},
        {"blended retextured before the blended", kGlassMul, kGlassMulTex, kBeforeTheBlended,
         kRetexture},
        {"red's stage cleared between frames", kRed, kBare, kBetweenFrames, kClear},
        {"red's stage cleared inside the frame", kRed, kBare, kInsideThePipe, kClear},
        {"two stages' first cleared between frames", kTwoStages, kTwoLeft, kBetweenFrames, kClear},
        {"two stages' first cleared inside the frame", kTwoStages, kTwoLeft, kInsideThePipe,
         kClear},
        {"two stages' first cleared through the shader", kTwoStages, kTwoLeft, kBetweenFrames,
         kClearThroughShader},
        {"red copied from green between frames", kRed, kGreen, kBetweenFrames, kCopyFrom},
        {"red copied from green inside the frame", kRed, kGreen, kInsideThePipe, kCopyFrom},
        {"red copied from lit green inside the frame", kRed, kLitGreen, kInsideThePipe, kCopyFrom},
        {"blended copied from red before the blended", kGlassMul, kRed, kBeforeTheBlended,
         kCopyFrom},
        {"red given green's element inside the frame", kRed, kGreen, kInsideThePipe, kApplyXml},
        {"lit red given lit glass's element between frames", kLitRed, kLitGlass, kBetweenFrames,
         kApplyXml},
        {"the level's red tiles redefined as green between frames", kRed, kGreen, kBetweenFrames,
         kRedefine, true},
        {"the level's red tiles redefined as green inside the frame", kRed, kGreen, kInsideThePipe,
         kRedefine, true},
        {"the level's red tiles redefined as blended between frames", kRed, kGlassAdd,
         kBetweenFrames, kRedefine, true},
        {"the level's red tiles redefined as blended inside the frame", kRed, kGlassAdd,
         kInsideThePipe, kRedefine, true},
        {"the level's red tiles redefined as lit between frames", kRed, kLitGreen, kBetweenFrames,
         kRedefine, true},
        {"the level's lit tiles redefined as unlit inside the frame", kLitRed, kGreen,
         kInsideThePipe, kRedefine, true},
        {"the level's lit tiles redefined as lit glass between frames", kLitRed, kLitGlass,
         kBetweenFrames, kRedefine, true},
        {"the level's red tiles retextured inside the frame", kRed, kRedGlassTex, kInsideThePipe,
         kRetexture, true},
        {"the level's red tiles' stage cleared between frames", kRed, kBare, kBetweenFrames, kClear,
         true},
    };
    int failures = 0;
    for (const Change& change : changes) {
        bool shown = false;  // the change shows in some case's frame
        for (std::uint32_t seed : OracleSeeds(4)) {
            MaterialCase c = RandomMaterialCase(seed);
            // Every other cube wears the material changed, or the level's solid tiles.
            if (change.onLevel) {
                c.level = true;
                c.levelTiles[0] = change.from;
                c.levelTiles[1] = kGlassMul;
                for (auto* things : {&c.cubes, &c.boards, &c.runs})
                    for (MaterialCube& thing : *things)
                        if (thing.material == change.from)
                            thing.material = kNone;
            } else {
                for (auto* things : {&c.cubes, &c.boards, &c.runs})
                    for (std::size_t i = 0; i < things->size(); i += 2)
                        (*things)[i].material = change.from;
            }
            MaterialCase after = c;
            for (auto* things : {&after.cubes, &after.boards, &after.runs})
                for (MaterialCube& thing : *things)
                    if (thing.material == change.from)
                        thing.material = change.to;
            if (change.onLevel)
                after.levelTiles[0] = change.to;
            const std::string name = change.onLevel ? LevelMaterialName(c.levelTiles, 0)
                                                    : std::string(kNames[change.from]);
            const std::vector<std::uint32_t> before = CaseFrame(c);
            const std::vector<std::uint32_t> expected = CaseFrame(after);
            shown = shown || FrameDifferences(before, expected) > 0;

            std::vector<ZelI::IModel*> models = MakeCubes(c);
            ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
            const int otherTexture = change.from == kRed ? kRedGlassTex : kGlassMulTex;
            ZelI::IMaterial* other = Render()->FindAndLoadMaterial(kNames[otherTexture]);
            ASSERT_NE(material, nullptr) << change.what;
            ASSERT_NE(other, nullptr) << change.what;
            other->Pin();
            ZelI::ITexture* texture = other->GetPassTexture(0, 0);
            ASSERT_NE(texture, nullptr);
            // The definition of to under the name of from, and from's own.
            const auto definition = [&name](int m) {
                zf::LegacyLibrary library;
                library.shaders = {DefinitionAs(m, name)};
                return zf::WriteLegacyLibrary(library);
            };
            const std::string text = definition(change.to);
            // The tables of the first cube (wearing from) and of a cube wearing to.
            ZelI::IModel* source = Render()->CreateModel(files_[change.to].c_str(), 0);
            ASSERT_NE(source, nullptr);
            ZelI::IMatProxyTable* fromTable = models[0]->CreateMatProxyTable();
            ZelI::IMatProxyTable* toTable = source->CreateMatProxyTable();
            ASSERT_NE(fromTable, nullptr);
            ASSERT_NE(toTable, nullptr);
            const std::string element =
                zf::WriteXmlText(zf::LegacyShaderElement(DefinitionAs(change.to, name)));
            const auto make = [&] {
                switch (change.how) {
                    case kCopyFrom:
                        EXPECT_NE(fromTable->GetAt(0)->CopyFrom(toTable->GetAt(0)), 0)
                            << change.what;
                        break;
                    case kApplyXml:
                        EXPECT_EQ(fromTable->GetAt(0)->ApplyXmlText(element.c_str()), 1)
                            << change.what << "\n"
                            << element;
                        break;
                    case kRedefine:
                        EXPECT_TRUE(material->LoadFromXmlText(text.c_str(), name.c_str()))
                            << change.what;
                        break;
                    case kRetexture:
                        material->SetPassTexture(0, 0, texture);
                        break;
                    case kClear:
                        material->SetPassTexture(0, 0, nullptr);
                        break;
                    case kClearThroughShader:
                        if (ZelI::IShader* shader = Render()->GetShader(name.c_str()))
                            shader->SetPassTexture(0, 0, nullptr);
                        break;
                }
            };
            Frame(models, c.view);
            std::vector<std::uint32_t> changedIn;
            if (change.when == kBetweenFrames) {
                make();
            } else {
                pipesDrawn_ = change.when == kBeforeTheBlended ? std::function<void()>(make)
                                                               : std::function<void()>();
                changedIn = Frame(models, c.view,
                                  change.when == kInsideThePipe ? std::function<void()>(make)
                                                                : std::function<void()>());
                pipesDrawn_ = {};
            }
            const std::vector<std::uint32_t> next = Frame(models, c.view);
            const std::vector<std::uint32_t> later = Frame(models, c.view);
            fromTable->Release();
            toTable->Release();
            source->Release();
            Release(models);
            other->Unpin();
            // Put the library back for the next row.
            ZelI::IMaterial* again = Render()->FindMaterial(name.c_str());
            ASSERT_NE(again, nullptr);
            ASSERT_TRUE(again->LoadFromXmlText(definition(change.from).c_str(), name.c_str()));

            const int inFrame = changedIn.empty() ? 0 : FrameDifferences(changedIn, before);
            const int differ =
                FrameDifferences(next, expected) + FrameDifferences(later, expected) + inFrame;
            EXPECT_EQ(differ, 0) << change.what << "\n"
                                 << c.Describe() << " next " << FrameDifferences(next, expected)
                                 << " later " << FrameDifferences(later, expected)
                                 << " in the frame " << inFrame;
            if (differ != 0 && ++failures == 4)
                return;
        }
        // The second stage combines with no colour of the first: clearing the first changes
        // nothing drawn.
        if (change.to != kTwoLeft)
            EXPECT_TRUE(shown) << change.what;
    }
}

// A blended material the host redefines once the pipes are drawn, before the blended pieces are,
// leaves those pieces drawing what the pipes queued, whatever kind of object wears it; the next
// frame draws the new definition.
TEST_F(MaterialSceneTest, ABlendedPieceRedefinedBeforeItIsDrawnDrawsAsQueued) {
    enum Kind { kCube, kBoard, kRun };
    const struct {
        const char* what;
        Kind kind;
    } rows[] = {{"cube", kCube}, {"billboard", kBoard}, {"particle run", kRun}};
    for (const auto& row : rows) {
        MaterialCase c;
        const MaterialCube glass{kGlassMul, {row.kind == kRun ? -1.5f : 0.0f, 0.0f, 0.0f}};
        (row.kind == kCube ? c.cubes : row.kind == kBoard ? c.boards : c.runs).push_back(glass);
        c.cubes.push_back({kGreen, {0.5f, 0.5f, -3.0f}});  // behind the glass
        c.view.eye[2] = 8.0f;
        MaterialCase after = c;
        for (auto* things : {&after.cubes, &after.boards, &after.runs})
            for (MaterialCube& thing : *things)
                if (thing.material == kGlassMul)
                    thing.material = kGlassAdd;
        const std::vector<std::uint32_t> before = CaseFrame(c);
        const std::vector<std::uint32_t> expected = CaseFrame(after);
        ASSERT_GT(FrameDifferences(before, expected), 0) << row.what;

        std::vector<ZelI::IModel*> models = MakeCubes(c);
        ZelI::IMaterial* material = Render()->FindMaterial(kNames[kGlassMul]);
        ASSERT_NE(material, nullptr);
        Frame(models, c.view);
        pipesDrawn_ = [&] { Redefine(*material, kNames[kGlassMul], kGlassAdd); };
        const std::vector<std::uint32_t> drawn = Frame(models, c.view);
        pipesDrawn_ = {};
        const std::vector<std::uint32_t> next = Frame(models, c.view);
        Release(models);
        Redefine(*material, kNames[kGlassMul], kGlassMul);
        EXPECT_EQ(FrameDifferences(drawn, before), 0) << row.what;
        EXPECT_EQ(FrameDifferences(next, expected), 0) << row.what;
    }
}

// A decal draws its material as the material is now: redefined between frames, the next frame
// shows the new definition, as a decal made with it does.
TEST_F(MaterialSceneTest, ADecalShowsItsMaterialRedefinedInTheNextFrame) {
    MaterialCase c;
    c.cubes.push_back({kNone, {0.0f, 0.0f, 0.0f}});
    c.view.eye[2] = 8.0f;
    std::vector<ZelI::IModel*> models = MakeCubes(c);
    ASSERT_EQ(models.size(), 1u);
    // Projected onto the cube's front, 1.6 m square.
    const auto project = [&](ZelI::IMaterial* material) {
        OracleDecalSource source(models[0]);
        const float centre[3] = {0, 0, 1.5f}, direction[3] = {0, 0, -1}, up[3] = {0, 1, 0},
                    extents[3] = {0.8f, 0.8f, 2.0f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
        const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        ZelI::IDecal* decal = Render()->CreateDecalEx(
            word(static_cast<ZelI::IDecalSource*>(&source)), word(direction), word(up),
            word(centre), word(extents), word(material), word(uvFrom), word(uvTo));
        EXPECT_NE(decal, nullptr);
        return decal;
    };
    const auto frame = [&](ZelI::IDecal* decal) {
        Made made;
        made.models = models;
        if (decal)
            made.decals = {decal};
        ApplyView(c.view);
        DrawFrame(made);
        return ViewPixels(c.view);
    };
    ZelI::IMaterial* red = Render()->FindMaterial(kNames[kRed]);
    ZelI::IMaterial* two = Render()->FindMaterial(kNames[kTwoStages]);
    ASSERT_TRUE(red && two);
    ZelI::IDecal* decal = project(red);
    ASSERT_NE(decal, nullptr);
    const std::vector<std::uint32_t> asRed = frame(decal);
    ZelI::IDecal* twoDecal = project(two);
    ASSERT_NE(twoDecal, nullptr);
    const std::vector<std::uint32_t> asTwo = frame(twoDecal);
    twoDecal->Release();
    ASSERT_GT(FrameDifferences(asRed, asTwo), 0);

    Redefine(*red, kNames[kRed], kTwoStages);
    EXPECT_EQ(FrameDifferences(frame(decal), asTwo), 0);
    decal->Release();
    Redefine(*red, kNames[kRed], kRed);
    Release(models);
}

// Blended pieces sort as the pipes queued them: a material that takes another draw order once the
// pipes are drawn, before the blended pieces are, leaves the frame's blending order as it was.
TEST_F(MaterialSceneTest, ABlendedPieceReorderedBeforeItIsDrawnSortsAsQueued) {
    MaterialCase c;
    c.cubes.push_back({kGlassMul, {0.0f, 0.0f, -1.0f}});  // farther
    c.cubes.push_back({kGlassAdd, {0.4f, 0.3f, 1.5f}});   // nearer, over it
    c.view.eye[2] = 8.0f;
    std::vector<ZelI::IModel*> models = MakeCubes(c);
    ZelI::IMaterial* material = Render()->FindMaterial(kNames[kGlassMul]);
    ASSERT_NE(material, nullptr);
    zf::LegacyLibrary library;
    library.shaders = {DefinitionAs(kGlassMul, kNames[kGlassMul])};
    library.shaders[0].passes[0].attributes.push_back({"SORT_KEY", "1"});
    const std::string reordered = zf::WriteLegacyLibrary(library);
    const std::vector<std::uint32_t> before = Frame(models, c.view);
    pipesDrawn_ = [&] {
        EXPECT_TRUE(material->LoadFromXmlText(reordered.c_str(), kNames[kGlassMul]));
    };
    const std::vector<std::uint32_t> drawn = Frame(models, c.view);
    pipesDrawn_ = {};
    const std::vector<std::uint32_t> next = Frame(models, c.view);
    Release(models);
    Redefine(*material, kNames[kGlassMul], kGlassMul);
    EXPECT_EQ(FrameDifferences(drawn, before), 0);
    // The next frame sorts by the new order: the far cube is drawn over the near one.
    EXPECT_GT(FrameDifferences(next, before), 0);
}
}  // namespace
}  // namespace ZelTest
