// Scenes generated from a seed for the relation tests, drawn as a host draws them: models of one
// part and of three parts (the cube recipe's, the parts' cubes at x 0, 6 and 12)
// placed anywhere, a level of 4 x 4 tiles standing where the host moved it (and at times the same
// level again elsewhere), a camera placed with
// LookAt or a view the host set itself while the main camera looks elsewhere, and a viewport of
// part of the 64 x 48 window, from the renderer's camera or one of the host's; some models hidden,
// the host's glass cube or carrying a decal, billboards opaque and blended, a dressed actor, a
// point or spot light whose pipe draws alone or after a plain pipe, linear fog, frames inside
// the motion blur, particle runs opaque and blended, the skinned model posed by its walk, and
// lamps each drawing the scene again in a pipe of its own; models hung under another model, a
// decal projected onto the level, and cubes straddling the view's edges or standing behind the eye.
// A case prints as the lines that make it again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IDecal.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IShader.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IRenderTarget.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

struct OracleObject {
    bool parts = false;  // the three-part cube, else the cube of one part
    float at[3] = {};
    bool movedAfterFirstFrame = false;  // drawn at the case's home once, then moved to at
    bool hidden = false;  // hidden by the host after it was made
    bool glass = false;   // the host's blended glass cube in place of the cube of one part
    bool lit = false;     // the host's lit cube in place of the cube of one part: casts in the map
    bool decal = false;   // (one part) a decal projected onto its front where the model was made
    // Hung under the shown model of that index (an earlier one), placed so that it stands at at
    // once its parent stands where the case puts it; -1 for a model of its own.
    int attachedTo = -1;
    // Made this much larger (or smaller) and turned by turn (a unit quaternion x, y, z, w).
    float scale = 1.0f;
    float turn[4] = {0, 0, 0, 1};
};

// The decal's receivers as a host names them: the one model, faces turned either way.
class OracleDecalSource : public ZelI::IDecalSource {
public:
    explicit OracleDecalSource(ZelI::IObject* receiver) : receiver_(receiver) {}
    ZelI::IObject* GetMainReceiver() override { return receiver_; }
    std::uint32_t GetReceiverCount() override { return 0; }
    ZelI::IObject* GetReceiver(std::uint32_t) override { return nullptr; }
    bool AcceptBlended() override { return true; }
    bool AcceptAlphaTested() override { return true; }
    bool IsTwoSided() override { return true; }

private:
    ZelI::IObject* receiver_;
};

// A billboard of the checker material (or of the blended glass one), 1.5 m square, facing the
// camera.
struct OracleBoard {
    float at[3] = {};
    bool blended = false;
    // The billboard's flag word: 0 places it by its node (facing +z), 1 turns it to the camera.
    std::uint32_t flags = 0;
};

// A run of four particles of the board's checker material (or of the blended glass one): quads
// 0.8 m square facing +z, spread 1 m apart along x from the point, given in the first pipe with
// the box that holds them.
struct OracleRun {
    float at[3] = {};
    bool blended = false;
};

// A white point light whose pipe draws the scene once more, after the case's pipes.
struct OracleLamp {
    float at[3] = {};
    float range = 8.0f;
};

struct OracleView {
    float eye[3] = {0, 0, 20}, at[3] = {};
    // The host sets the view with SetViewMatrix while the main camera stands at mainEye, looking
    // at mainAt.
    bool hostView = false;
    bool hostProjection = false;  // the host sets the camera's projection too, read back from it
    // With hostView: the host sets the view and projection each with its z axis turned round,
    // as a host drawing with left-handed matrices does (the same picture).
    bool leftHanded = false;
    float mainEye[3] = {0, 0, 6}, mainAt[3] = {};
    bool viewport = false;
    std::uint16_t rect[4] = {0, 0, 64, 48};  // x, y from the bottom edge, width, height
    // Drawn from a camera the host made and set as the main camera, else the renderer's own.
    bool ownCamera = false;
    // The road the host takes to the view of eye and at. kIdentityAt: LookAt from eye and at
    // moved by shift, then SetViewIdentityAt(shift) moves the world the same way (the same
    // view). kViewTransform: LookAt from eye, at and up turned by turnDegrees about turnAxis, then
    // SetViewTransform turns the world the same way (the same view). kRotate: LookAt, then
    // RotateCamera by yaw, pitch and roll (radians): another view, read back by what compares.
    // kTurnedSetWhole: placed as for kViewTransform, the view read back, multiplied by the turn
    // here and set whole with SetViewMatrix (what SetViewTransform must draw).
    enum Road { kLookAt, kIdentityAt, kViewTransform, kRotate, kTurnedSetWhole };
    Road road = kLookAt;
    float shift[3] = {};
    float turnDegrees = 0.0f, turnAxis[3] = {0, 1, 0};
    float rotate[3] = {};

    std::string RoadText() const {
        std::ostringstream out;
        const auto v3 = [&out](const float* p) {
            out << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
        };
        if (road == kIdentityAt) {
            out << ", placed from eye and at moved by ";
            v3(shift);
            out << " and SetViewIdentityAt";
            v3(shift);
        } else if (road == kViewTransform || road == kTurnedSetWhole) {
            out << ", placed turned and "
                << (road == kViewTransform ? "SetViewTransform(" : "turned back whole (")
                << turnDegrees << ", ";
            v3(turnAxis);
            out << ")";
        } else if (road == kRotate) {
            out << ", then RotateCamera";
            v3(rotate);
        }
        return out.str();
    }
};

// Lit and glass cubes, a level and point lights seen from one view, generated from a seed: the
// scene the view and shift relations draw, each case adding what it varies.
struct CubeLightCase {
    struct Model {
        bool glass = false;
        float at[3] = {};
    };
    struct Lamp {
        float at[3] = {};
        float range = 6.0f;
    };
    std::uint32_t seed = 0;
    std::vector<Model> models;
    bool level = false;
    float levelAt[3] = {};
    bool litLevel = false;  // the level's tiles take the scene's lights
    std::vector<Lamp> lights;
    OracleView view;

    static std::string Point(const float* p) {
        std::ostringstream out;
        out << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
        return out.str();
    }
    // The lines that make the scene again: the seed and what follows it on the first line, the
    // cubes, the level, the lights and the view, with the main camera's place when asked.
    std::string DescribeScene(const std::string& heading, bool mainCamera) const {
        std::ostringstream out;
        out << "seed " << seed << heading << ":\n";
        for (const Model& m : models)
            out << "  " << (m.glass ? "glass" : "lit") << " cube at " << Point(m.at) << "\n";
        if (level)
            out << (litLevel ? "  lit " : "  ") << "level at " << Point(levelAt) << "\n";
        for (const Lamp& l : lights)
            out << "  point light at " << Point(l.at) << " reaching " << l.range << " m\n";
        out << "  view: eye " << Point(view.eye) << " at " << Point(view.at) << view.RoadText();
        if (mainCamera)
            out << "; the main camera at " << Point(view.mainEye) << " looking at "
                << Point(view.mainAt);
        out << "\n";
        return out.str();
    }
};

struct OracleCase {
    std::uint32_t seed = 0;
    std::vector<OracleObject> objects;
    bool level = false;
    float levelAt[3] = {};
    // The levels loaded through queued loads, placed by the host while they load.
    bool levelQueued = false;
    // A second level of the same file, standing elsewhere (only with the first).
    bool secondLevel = false;
    float secondLevelAt[3] = {};
    OracleView earlier;  // the frame drawn before the compared ones
    OracleView view;
    // The compared frames and the one before them all seen from eye, looking at at (the origin
    // when none is given).
    void SeenFrom(const float* eye, const float* at = nullptr) {
        std::copy_n(eye, 3, view.eye);
        if (at)
            std::copy_n(at, 3, view.at);
        earlier = view;
    }
    // The light whose pipe draws the scene: 0 none (a plain pipe), 1 point, 2 spot.
    int light = 0;
    float lightAt[3] = {};
    float lightRange = 10.0f;
    bool plainPipeToo = false;  // a plain pipe before the light's
    bool fog = false;           // linear fog from 10 to 40 m
    bool wireframe = false;     // the host draws wireframe (SetWireframe) until the release
    std::vector<OracleBoard> boards;
    bool motionBlur = false;  // every frame drawn inside the motion blur's bracket
    // The recipe's actor wearing its nine parts, standing (along +z) at actorAt.
    bool actor = false;
    float actorAt[3] = {};
    // Updated once at home, then moved to actorAt.
    bool actorMoved = false;
    std::vector<OracleRun> runs;
    // The skinned recipe's model (not an actor) playing its walk, shown at that time in seconds,
    // stood up along y two and a half times its size.
    bool skinned = false;
    float skinnedAt[3] = {};
    float skinnedTime = 0.0f;
    // Drawn first at home at the walk's start, then moved and its walk set to its time.
    bool skinnedMoved = false;
    std::vector<OracleLamp> lamps;
    // A decal projected down onto the first level at this point of its tiles (x, z from the
    // level's place).
    bool levelDecal = false;
    float levelDecalAt[2] = {};
    // Where the models, the actor and the skinned model that move later first stand, and where
    // the spot light aims.
    float home[3] = {};
    // Both levels turned by this unit quaternion (x, y, z, w) where they stand, and made this
    // much larger.
    float levelTurn[4] = {0, 0, 0, 1};
    float levelScale = 1.0f;
    // The levels' tiles, all solid, take the scene's lights.
    bool litLevel = false;
    // The actor walks (its walk looped from the action tree), stepped this many seconds once it
    // is dressed and a quarter second more when it is moved; made this much larger and turned.
    bool actorWalks = false;
    float actorStep = 0.0f;
    float actorScale = 1.0f;
    float actorTurn[4] = {0, 0, 0, 1};
    // The shadows the host asks for (0 none, 1 the shadow map, 3 blobs on the ground), the
    // shadow pass drawn after the first pipe.
    int shadows = 0;
    // The host's ground, its top at y = 0, pushed with the models: it receives the shadow map.
    bool ground = false;
    // Models hung under a parent the host hid hang there all the same, hidden with it (else they
    // stand on their own).
    bool hangUnderHidden = false;
    // The actor hung under the shown model of that index, placed so that it stands at actorAt,
    // turned and scaled as the case asks, once its parent stands where the case puts it; -1 for
    // an actor of its own.
    int actorHungUnder = -1;

    std::string Describe() const {
        std::ostringstream out;
        const auto v3 = [&out](const float* p) {
            out << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
        };
        const auto view3 = [&](const char* what, const OracleView& v) {
            out << "  " << what << ": eye ";
            v3(v.eye);
            out << " at ";
            v3(v.at);
            out << v.RoadText();
            if (v.hostView) {
                out << (v.leftHanded ? ", set left-handed" : ", set")
                    << " with SetViewMatrix while the main camera stands at ";
                v3(v.mainEye);
                out << " looking at ";
                v3(v.mainAt);
            }
            if (v.ownCamera)
                out << ", from a camera of the host's";
            if (v.viewport)
                out << ", viewport (" << v.rect[0] << ", " << v.rect[1] << ", " << v.rect[2]
                    << ", " << v.rect[3] << ")";
            out << "\n";
        };
        out << "seed " << seed << ":\n";
        for (const OracleObject& o : objects) {
            out << "  "
                << (o.parts   ? "three-part cube"
                    : o.glass ? "glass cube"
                    : o.lit   ? "lit cube"
                              : "cube")
                << " at ";
            v3(o.at);
            out << (o.movedAfterFirstFrame ? ", moved there after a frame at home" : "")
                << (o.glass ? ", the glass cube" : "") << (o.hidden ? ", hidden" : "")
                << (o.decal ? ", with a decal" : "");
            if (o.attachedTo >= 0)
                out << ", hung under model " << o.attachedTo;
            if (o.scale != 1.0f || o.turn[3] != 1.0f)
                out << ", scaled by " << o.scale << " and turned by (" << o.turn[0] << ", "
                    << o.turn[1] << ", " << o.turn[2] << ", " << o.turn[3] << ")";
            out << "\n";
        }
        if (level) {
            out << "  level moved to ";
            v3(levelAt);
            out << "\n";
        }
        if (level && levelTurn[3] != 1.0f)
            out << "  the levels turned by (" << levelTurn[0] << ", " << levelTurn[1] << ", "
                << levelTurn[2] << ", " << levelTurn[3] << ")\n";
        if (level && levelScale != 1.0f)
            out << "  the levels scaled by " << levelScale << "\n";
        if (level && litLevel)
            out << "  the levels' tiles lit\n";
        if (level && levelDecal)
            out << "  a decal projected down onto the level at (" << levelDecalAt[0] << ", "
                << levelDecalAt[1] << ") from its place\n";
        if (level && levelQueued)
            out << "  the levels loaded queued, placed while they load\n";
        if (level && secondLevel) {
            out << "  the same level again at ";
            v3(secondLevelAt);
            out << "\n";
        }
        if (light != 0) {
            out << "  " << (light == 1 ? "point" : "spot") << " light at ";
            v3(lightAt);
            out << " reaching " << lightRange << " m, its pipe"
                << (plainPipeToo ? " after a plain pipe" : " alone") << "\n";
        }
        if (fog)
            out << "  linear fog from 10 to 40 m\n";
        if (wireframe)
            out << "  drawn in wireframe\n";
        if (shadows != 0)
            out << "  " << (shadows == 1 ? "the shadow map" : "blob shadows") << " drawn\n";
        if (ground)
            out << "  the host's ground\n";
        if (hangUnderHidden)
            out << "  models hung under hidden parents hang there, hidden with them\n";
        if (motionBlur)
            out << "  every frame inside the motion blur\n";
        if (actor) {
            out << "  dressed actor at ";
            v3(actorAt);
            out << (actorMoved ? ", moved there after it was updated at home" : "");
            if (actorWalks)
                out << ", walking, stepped " << actorStep << " s";
            if (actorScale != 1.0f || actorTurn[3] != 1.0f)
                out << ", scaled by " << actorScale << " and turned by (" << actorTurn[0] << ", "
                    << actorTurn[1] << ", " << actorTurn[2] << ", " << actorTurn[3] << ")";
            if (actorHungUnder >= 0)
                out << ", hung under model " << actorHungUnder;
            out << "\n";
        }
        for (const OracleBoard& b : boards) {
            out << "  " << (b.blended ? "blended " : "") << "billboard at ";
            v3(b.at);
            out << (b.flags != 0 ? ", facing the camera" : "") << "\n";
        }
        for (const OracleRun& r : runs) {
            out << "  " << (r.blended ? "blended " : "") << "particle run at ";
            v3(r.at);
            out << "\n";
        }
        if (skinned) {
            out << "  skinned model walking at ";
            v3(skinnedAt);
            out << ", " << skinnedTime << " s into the walk"
                << (skinnedMoved ? ", moved there after a frame at home at 0 s" : "")
                << "\n";
        }
        for (const OracleLamp& l : lamps) {
            out << "  lamp pipe at ";
            v3(l.at);
            out << " reaching " << l.range << " m\n";
        }
        if (home[0] != 0.0f || home[1] != 0.0f || home[2] != 0.0f) {
            out << "  home (where the moved ones stood first, where the spot light aims) at ";
            v3(home);
            out << "\n";
        }
        view3("earlier frame", earlier);
        view3("view", view);
        return out.str();
    }
};

// The seeds a run checks: a fixed set, ZEL_ORACLE_SEEDS of them from the first, or the one
// ZEL_ORACLE_SEED names.
inline std::vector<std::uint32_t> OracleSeeds(std::uint32_t fixed) {
    if (const char* one = std::getenv("ZEL_ORACLE_SEED"))
        return {std::uint32_t(std::strtoul(one, nullptr, 10))};
    std::uint32_t count = fixed;
    if (const char* asked = std::getenv("ZEL_ORACLE_SEEDS"))
        count = std::uint32_t(std::strtoul(asked, nullptr, 10));
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t s = 1; s <= count; ++s) seeds.push_back(s);
    return seeds;
}

// The seeds of a relation that holds only where a case has what it varies (a second level, a
// decal, an actor): the fixed set is that many seeds whose case applies, taken in order from the
// first and looked for no further than seed 1000, so that a kind the first seeds never make is
// still checked; a run asked for by hand (ZEL_ORACLE_SEEDS, ZEL_ORACLE_SEED) keeps the seeds asked
// and passes over those that do not apply.
inline std::vector<std::uint32_t> ApplyingSeeds(std::uint32_t fixed,
                                                const std::function<bool(std::uint32_t)>& applies) {
    std::vector<std::uint32_t> seeds;
    if (std::getenv("ZEL_ORACLE_SEED") || std::getenv("ZEL_ORACLE_SEEDS")) {
        for (std::uint32_t seed : OracleSeeds(fixed))
            if (applies(seed))
                seeds.push_back(seed);
        return seeds;
    }
    for (std::uint32_t seed = 1; seed <= 1000 && seeds.size() < fixed; ++seed)
        if (applies(seed))
            seeds.push_back(seed);
    return seeds;
}

class OracleSceneTest : public OpenWindowTest {
protected:
    static constexpr int kWidth = 64, kHeight = 48;
    static constexpr const char* kOneCube = "../oracle/one/cube.dm3";
    static constexpr const char* kPartsCube = "../oracle/cube.dm3";
    static constexpr const char* kLevel = "../oracle_level/grid.xml";
    static constexpr const char* kBoards = "../oracle_level/boards.xml";
    // The level's grid whose tiles take the scene's lights (SaveLitLevel writes it).
    static constexpr const char* kLitLevel = "../oracle_lit_level/grid.xml";
    static constexpr const char* kLitSolidLevel = "../oracle_lit_solid_level/grid.xml";

    OracleSceneTest() {
        ZelModelGen::RecipeOptions cube;
        cube.wide = false;
        for (const char* folder : {"../oracle/one/", "../oracle/"}) {
            cube.meshCount = std::string(folder) == "../oracle/" ? 3 : 1;
            std::filesystem::create_directories(folder);
            for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("cube", cube))
                EXPECT_TRUE(f.file.Save(folder + f.name)) << f.name;
        }
        SaveLevelGrid("../oracle_level");
        std::ofstream("../oracle_level/grid_mat.xml", std::ios::binary)
            << ZelFixtures::WriteMaterialLibrary(
                   {ZelFixtures::TexturedMaterial("grid_mat0", "../resources/textures/checker.png",
                                                  false),
                    ZelFixtures::TexturedMaterial("grid_mat1", "../resources/textures/glass.png",
                                                  true)});
        std::ofstream(kBoards, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial("oracle_board", "../resources/textures/checker.png",
                                           false),
             ZelFixtures::TexturedMaterial("oracle_board_glass",
                                           "../resources/textures/glass.png", true)});
        Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
        const float backdrop[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        Render()->SetClearColor(backdrop);
    }

    ~OracleSceneTest() override {
        if (rendererCamera_)
            Render()->SetMainCamera(rendererCamera_);
        if (ownCamera_)
            ownCamera_->Release();
    }

    // The level's grid of 4 x 4 tiles round the origin into folder, its material library left to
    // the caller.
    static void SaveLevelGrid(const std::string& folder) {
        ZelModelGen::RecipeOptions level;
        level.tiles = 4;
        level.levelOrigin = {-2.0f, 0.0f, -2.0f};
        std::vector<ZelModelGen::RecipeFile> files;
        std::string error;
        EXPECT_TRUE(ZelModelGen::SaveRecipe("level", folder, level, files, error)) << error;
    }
    // The level's grid again into the folder of kLitLevel, its two materials lit by the scene's
    // lights; with glass false into that of kLitSolidLevel, both materials solid.
    static void SaveLitLevel(bool glass = true) {
        // The second material's tiles are lit glass, drawn after the solid pieces.
        SaveLitLevelAs(glass ? "../oracle_lit_level" : "../oracle_lit_solid_level", {},
                       glass ? ZelFixtures::BlendLine(1, "SrcAlpha", "One") : std::string());
    }
    // The level's grid into folder, its two materials lit by the scene's lights, each blending by
    // its "BLEND" line (empty: solid).
    static void SaveLitLevelAs(const std::string& folder, const std::string& blend0,
                               const std::string& blend1) {
        SaveLevelGrid(folder);
        ZelFixtures::LegacyLibrary library;
        for (const auto& [name, blend] : {std::pair{"grid_mat0", blend0}, {"grid_mat1", blend1}}) {
            ZelFixtures::LegacyShader lit;
            lit.name = name;
            lit.renderEnv = "light";
            lit.shaderType = "light";
            lit.passes = {ZelFixtures::LegacyPass{}};
            if (!blend.empty())
                lit.passes[0].attributes = {{"BLEND", blend}};
            library.shaders.push_back(lit);
        }
        std::ofstream(folder + "/grid_mat.xml", std::ios::binary)
            << ZelFixtures::WriteLegacyLibrary(library);
    }
    // Up to three lit or glass cubes within 4 m of the origin, a level three times in four (lit
    // half the time, moved within 6 m three times in four) and one to three point lights within
    // 6 m reaching 3 to 9 m, from rng.
    static void RandomCubesLevelLights(std::mt19937& rng, CubeLightCase& c) {
        const std::uint32_t models = rng() % 4;
        for (std::uint32_t i = 0; i < models; ++i) {
            CubeLightCase::Model m;
            m.glass = rng() % 3 == 0;
            RandomPoint(rng, m.at, 4.0f);
            c.models.push_back(m);
        }
        c.level = rng() % 4 != 0;
        if (c.level && rng() % 4 != 0)
            RandomPoint(rng, c.levelAt, 6.0f);
        c.litLevel = c.level && rng() % 2 == 0;
        const std::uint32_t lights = 1 + rng() % 3;
        for (std::uint32_t i = 0; i < lights; ++i) {
            CubeLightCase::Lamp l;
            RandomPoint(rng, l.at, 6.0f);
            l.range = Uniform(rng, 3.0f, 9.0f);
            c.lights.push_back(l);
        }
    }
    // A lit or a glass cube of the host's resources at the point; null when none is made.
    ZelI::IModel* MakeCube(bool glass, const float* at) {
        ZelI::IModel* model = Render()->CreateModel(
            glass ? "../resources/models/glass_cube.dm3" : "../resources/models/lit_cube.dm3", 0);
        EXPECT_NE(model, nullptr);
        if (model)
            model->SetPosition(at);
        return model;
    }
    // A white point light at the point reaching range metres; null when none is made.
    ZelI::ILight* MakePointLight(const float* at, float range) { return MakeLight(1, at, range); }
    // A white light of the kind (1 point, 2 spot, turned to aim, the origin when none is given)
    // at the point reaching range metres; null when none is made.
    ZelI::ILight* MakeLight(int kind, const float* at, float range, const float* aim = nullptr) {
        ZelI::ILight* light = Render()->CreateLight(kind);
        EXPECT_NE(light, nullptr);
        if (!light)
            return nullptr;
        const float white[4] = {1, 1, 1, 1};
        light->SetPosition(at);
        light->SetDiffuse(white);
        light->SetRange(range);
        if (kind == 2) {
            const float origin[3] = {};
            if (!aim)
                aim = origin;
            const float to[3] = {aim[0] - at[0], aim[1] - at[1], aim[2] - at[2]};
            const float length =
                std::max(1e-3f, std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]));
            const float toAim[3] = {to[0] / length, to[1] / length, to[2] / length};
            light->SetDirection(toAim);
        }
        light->Update();
        return light;
    }

    ZelI::IGlobalConfig* Config() { return Render()->GetGlobalConfig(); }
    void SetCulling(bool on) {
        Config()->SetValue(71, on ? 1 : 0);
        Config()->SetValue(72, on ? 1 : 0);
    }

    static float Uniform(std::mt19937& rng, float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    }
    static void RandomPoint(std::mt19937& rng, float* out, float reach) {
        for (int k = 0; k < 3; ++k) out[k] = Uniform(rng, -reach, reach);
    }
    // An eye at 8 to 30 m from a target near the scene, never straight above it (the view's up is
    // +y).
    static void RandomEye(std::mt19937& rng, float* eye, float* at) {
        RandomPoint(rng, at, 6.0f);
        const float yaw = Uniform(rng, 0.0f, 6.2831853f), pitch = Uniform(rng, -1.1f, 1.1f);
        const float distance = Uniform(rng, 8.0f, 30.0f);
        eye[0] = at[0] + distance * std::cos(pitch) * std::cos(yaw);
        eye[1] = at[1] + distance * std::sin(pitch);
        eye[2] = at[2] + distance * std::cos(pitch) * std::sin(yaw);
    }
    static OracleView RandomView(std::mt19937& rng) {
        OracleView v;
        RandomEye(rng, v.eye, v.at);
        v.hostView = rng() % 3 == 0;
        if (v.hostView)
            RandomEye(rng, v.mainEye, v.mainAt);
        v.viewport = rng() % 3 == 0;
        if (v.viewport) {
            v.rect[0] = std::uint16_t(rng() % 32);
            v.rect[1] = std::uint16_t(rng() % 24);
            v.rect[2] = std::uint16_t(16 + rng() % (kWidth - v.rect[0] - 15));
            v.rect[3] = std::uint16_t(12 + rng() % (kHeight - v.rect[1] - 11));
        }
        // From a generator of its own, so that what a seed makes after the view stays as it was;
        // a run asked for with ZEL_ORACLE_STREAM draws it from the case's own generator instead,
        // and so every seed's scene from there on is another.
        if (std::getenv("ZEL_ORACLE_STREAM")) {
            RandomRoad(rng, v);
            return v;
        }
        std::mt19937 road(rng);
        road.discard(97);
        RandomRoad(road, v);
        return v;
    }
    static OracleCase RandomCase(std::uint32_t seed) {
        std::mt19937 rng(seed);
        OracleCase c;
        c.seed = seed;
        const std::uint32_t objects = 1 + rng() % 4;
        for (std::uint32_t i = 0; i < objects; ++i) {
            OracleObject o;
            o.parts = rng() % 2 == 0;
            RandomPoint(rng, o.at, 8.0f);
            o.movedAfterFirstFrame = rng() % 2 == 0;
            c.objects.push_back(o);
        }
        c.level = rng() % 2 == 0;
        if (c.level)
            RandomPoint(rng, c.levelAt, 8.0f);
        // An eye inside a model or nearer it than the near plane sees it cut open: no view of
        // a host's.
        const auto clear = [&c](const OracleView& v) {
            for (const OracleObject& o : c.objects) {
                const float reach = 2.0f, right = o.parts ? 13.0f : 1.0f;
                if (v.eye[0] > o.at[0] - 1.0f - reach && v.eye[0] < o.at[0] + right + reach &&
                    std::fabs(v.eye[1] - o.at[1]) < 1.0f + reach &&
                    std::fabs(v.eye[2] - o.at[2]) < 1.0f + reach)
                    return false;
            }
            return true;
        };
        // Half the views look at one part of one model, from near enough that the others may
        // fall out of view.
        const auto aim = [&rng, &c](OracleView& v) {
            if (rng() % 2 != 0)
                return;
            const OracleObject& o = c.objects[rng() % c.objects.size()];
            const float part = o.parts ? 6.0f * float(rng() % 3) : 0.0f;
            const float target[3] = {o.at[0] + part, o.at[1], o.at[2]};
            const float distance = Uniform(rng, 5.0f, 12.0f);
            for (int k = 0; k < 3; ++k) {
                const float along = v.eye[k] - v.at[k];
                v.at[k] = target[k];
                v.eye[k] = target[k] + along * distance / 20.0f;
            }
        };
        do {
            c.earlier = RandomView(rng);
            aim(c.earlier);
        } while (!clear(c.earlier));
        do {
            c.view = RandomView(rng);
            aim(c.view);
        } while (!clear(c.view));
        c.secondLevel = c.level && rng() % 3 == 0;
        if (c.secondLevel)
            RandomPoint(rng, c.secondLevelAt, 8.0f);
        // The kinds drawn last keep the earlier draws of every seed as they were.
        for (OracleObject& o : c.objects) {
            o.hidden = rng() % 6 == 0;
            o.glass = !o.parts && rng() % 3 == 0;
        }
        // A hidden model's decal is drawn still: the decals go on shown models of one part.
        for (OracleObject& o : c.objects) o.decal = rng() % 4 == 0 && !o.parts && !o.hidden;
        c.light = int(rng() % 3);
        RandomPoint(rng, c.lightAt, 8.0f);
        c.lightRange = Uniform(rng, 4.0f, 16.0f);
        c.plainPipeToo = rng() % 2 == 0;
        c.fog = rng() % 4 == 0;
        c.earlier.ownCamera = rng() % 4 == 0;
        c.view.ownCamera = rng() % 4 == 0;
        for (std::uint32_t i = rng() % 4; i < 2; ++i) {
            OracleBoard b;
            RandomPoint(rng, b.at, 8.0f);
            b.blended = rng() % 2 == 0;
            c.boards.push_back(b);
        }
        c.motionBlur = rng() % 5 == 0;
        c.actor = rng() % 4 == 0;
        RandomPoint(rng, c.actorAt, 6.0f);
        for (std::uint32_t i = rng() % 4; i < 2; ++i) {
            OracleRun r;
            RandomPoint(rng, r.at, 8.0f);
            r.blended = rng() % 2 == 0;
            c.runs.push_back(r);
        }
        c.skinned = rng() % 3 == 0;
        RandomPoint(rng, c.skinnedAt, 6.0f);
        c.skinnedTime = Uniform(rng, 0.0f, 1.0f);
        c.skinnedMoved = rng() % 2 == 0;
        for (std::uint32_t i = rng() % 5; i < 2; ++i) {
            OracleLamp l;
            RandomPoint(rng, l.at, 8.0f);
            l.range = Uniform(rng, 4.0f, 16.0f);
            c.lamps.push_back(l);
        }
        // A model hung under an earlier one follows it: it no longer moves on its own.
        for (std::size_t i = 1; i < c.objects.size(); ++i)
            if (rng() % 5 == 0) {
                c.objects[i].attachedTo = int(rng() % i);
                c.objects[i].movedAfterFirstFrame = false;
            }
        c.levelDecal = c.level && rng() % 3 == 0;
        for (float& along : c.levelDecalAt) along = Uniform(rng, -1.5f, 1.5f);
        AddEdgeCubes(rng, c);
        TurnSomeModels(rng, c);
        c.actorMoved = c.actor && rng() % 2 == 0;
        TurnLevelsAndActor(rng, c);
        const std::uint32_t shadows = rng() % 8;
        c.shadows = shadows == 0 ? 1 : shadows == 1 ? 3 : 0;
        const float levelScale = Uniform(rng, 0.5f, 2.0f);
        if (c.level && rng() % 3 == 0)
            c.levelScale = levelScale;
        c.litLevel = c.level && rng() % 3 == 0;
        c.wireframe = rng() % 6 == 0;
        return c;
    }
    // A unit quaternion turning by 0.3 to 3 radians about an axis anywhere, into turn.
    static void RandomTurn(std::mt19937& rng, float* turn) {
        float axis[3];
        RandomPoint(rng, axis, 1.0f);
        const float length =
            std::max(0.1f, std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]));
        const float angle = Uniform(rng, 0.3f, 3.0f);
        for (int k = 0; k < 3; ++k) turn[k] = std::sin(angle / 2) * axis[k] / length;
        turn[3] = std::cos(angle / 2);
    }
    // The levels turned in one case of three; the actor walking in one of two, made 2 to 6 times
    // larger and turned in one of two.
    static void TurnLevelsAndActor(std::mt19937& rng, OracleCase& c) {
        float turn[4];
        RandomTurn(rng, turn);
        if (c.level && rng() % 3 == 0)
            std::copy_n(turn, 4, c.levelTurn);
        c.actorWalks = c.actor && rng() % 2 == 0;
        c.actorStep = Uniform(rng, 0.0f, 2.0f);
        RandomTurn(rng, turn);
        const float scale = Uniform(rng, 2.0f, 6.0f);
        if (c.actor && rng() % 2 == 0) {
            c.actorScale = scale;
            std::copy_n(turn, 4, c.actorTurn);
        }
    }
    // The rotation of the unit quaternion q (x, y, z, w), row by row.
    static void TurnMatrix(const float* q, float* r) {
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        const float rows[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                               2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                               2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
        std::copy_n(rows, 9, r);
    }
    // The matrix of column vectors that places at, turned by turn and made scale times larger.
    static void LocalMatrix(const float* at, const float* turn, float scale, float* out) {
        float r[9];
        TurnMatrix(turn, r);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) out[4 * i + j] = r[3 * i + j] * scale;
            out[4 * i + 3] = at[i];
        }
        out[12] = out[13] = out[14] = 0.0f;
        out[15] = 1.0f;
    }
    // Where the part's centre (0, 6 or 12 m along the model's x) stands, for a model at at made
    // scale times larger and turned by the unit quaternion turn.
    static void TurnedPart(const float* at, float scale, const float* turn, float part,
                           float* out) {
        const float x = turn[0], y = turn[1], z = turn[2], w = turn[3];
        // The first column of the quaternion's rotation: where the model's x axis turns to.
        const float axis[3] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
        for (int k = 0; k < 3; ++k) out[k] = at[k] + scale * part * axis[k];
    }
    // Models of their own that none hangs under, one in three made 0.5 to 1.6 times larger and
    // turned about an axis anywhere, unless a part would then stand near either eye.
    static void TurnSomeModels(std::mt19937& rng, OracleCase& c) {
        for (std::size_t i = 0; i < c.objects.size(); ++i) {
            OracleObject& o = c.objects[i];
            const bool turns = rng() % 3 == 0;
            float axis[3];
            RandomPoint(rng, axis, 1.0f);
            const float angle = Uniform(rng, 0.3f, 3.0f), scale = Uniform(rng, 0.5f, 1.6f);
            bool parent = false;
            for (const OracleObject& other : c.objects) parent |= other.attachedTo == int(i);
            if (!turns || parent || o.attachedTo >= 0)
                continue;
            const float length =
                std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            if (length < 0.1f)
                continue;
            OracleObject t = o;
            t.scale = scale;
            for (int k = 0; k < 3; ++k) t.turn[k] = std::sin(angle / 2) * axis[k] / length;
            t.turn[3] = std::cos(angle / 2);
            bool clear = true;
            for (float part : {0.0f, 6.0f, 12.0f}) {
                if (part > 0.0f && !t.parts)
                    break;
                float centre[3];
                TurnedPart(t.at, t.scale, t.turn, part, centre);
                for (const float* eye : {c.view.eye, c.earlier.eye}) {
                    float d2 = 0.0f;
                    for (int k = 0; k < 3; ++k) d2 += (centre[k] - eye[k]) * (centre[k] - eye[k]);
                    clear &= d2 > (2.0f * scale + 2.0f) * (2.0f * scale + 2.0f);
                }
            }
            if (clear)
                o = t;
        }
    }
    // Cubes of one part where culling decides the most: straddling an edge of the case's view or
    // standing behind its eye, none nearer either eye than 4 m.
    static void AddEdgeCubes(std::mt19937& rng, OracleCase& c) {
        const auto unit = [](float* v) {
            const float length =
                std::max(1e-6f, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            for (int k = 0; k < 3; ++k) v[k] /= length;
        };
        float forward[3], right[3], up[3];
        for (int k = 0; k < 3; ++k) forward[k] = c.view.at[k] - c.view.eye[k];
        unit(forward);
        // forward x (0, 1, 0), then right x forward.
        right[0] = -forward[2];
        right[1] = 0.0f;
        right[2] = forward[0];
        unit(right);
        up[0] = right[1] * forward[2] - right[2] * forward[1];
        up[1] = right[2] * forward[0] - right[0] * forward[2];
        up[2] = right[0] * forward[1] - right[1] * forward[0];
        // The half-angles' tangents of the 60 degree field over the 64 x 48 window.
        const float tanUp = 0.57735f, tanSide = tanUp * float(kWidth) / float(kHeight);
        // One case in four has one: the relations' fixed seeds stay as cheap as they were.
        for (std::uint32_t i = rng() % 4; i < 1; ++i) {
            const std::uint32_t edge = rng() % 5;
            const float distance = Uniform(rng, 5.0f, 20.0f), across = Uniform(rng, -1.5f, 1.5f);
            OracleObject o;
            for (int k = 0; k < 3; ++k) {
                const float* side = edge < 2 ? right : up;
                const float reach = (edge < 2 ? tanSide : tanUp) * distance + across;
                const float sign = edge % 2 == 0 ? -1.0f : 1.0f;
                o.at[k] = edge == 4
                              ? c.view.eye[k] - forward[k] * (distance * 0.4f) + right[k] * across
                              : c.view.eye[k] + forward[k] * distance + sign * side[k] * reach;
            }
            const auto near = [&o](const float* eye) {
                float d2 = 0.0f;
                for (int k = 0; k < 3; ++k) d2 += (o.at[k] - eye[k]) * (o.at[k] - eye[k]);
                return d2 < 16.0f;
            };
            if (!near(c.view.eye) && !near(c.earlier.eye))
                c.objects.push_back(o);
        }
    }
    // Adds to out the cases of c with one item of its list taken away each.
    template <class Case, class Item>
    static void WithOneLess(const Case& c, std::vector<Item> Case::*list, std::vector<Case>& out) {
        for (std::size_t i = 0; i < (c.*list).size(); ++i) {
            Case s = c;
            (s.*list).erase((s.*list).begin() + std::ptrdiff_t(i));
            out.push_back(s);
        }
    }
    // Adds to out the case of c with the switch turned off, when it is on.
    template <class Case>
    static void WithOff(const Case& c, bool Case::*on, std::vector<Case>& out) {
        if (!(c.*on))
            return;
        Case s = c;
        s.*on = false;
        out.push_back(s);
    }
    // The smaller cases of c, one thing taken away or made plainer each.
    static std::vector<OracleCase> Smaller(const OracleCase& c) {
        std::vector<OracleCase> out;
        WithOneLess(c, &OracleCase::objects, out);
        WithOneLess(c, &OracleCase::boards, out);
        WithOneLess(c, &OracleCase::runs, out);
        WithOneLess(c, &OracleCase::lamps, out);
        for (std::size_t i = 0; i < c.runs.size(); ++i)
            if (c.runs[i].blended) {
                OracleCase s = c;
                s.runs[i].blended = false;
                out.push_back(s);
            }
        WithOff(c, &OracleCase::skinned, out);
        if (c.skinned)
            WithOff(c, &OracleCase::skinnedMoved, out);
        for (std::size_t i = 0; i < c.objects.size(); ++i)
            for (bool OracleObject::*on :
                 {&OracleObject::movedAfterFirstFrame, &OracleObject::hidden, &OracleObject::glass,
                  &OracleObject::lit, &OracleObject::decal})
                if (c.objects[i].*on) {
                    OracleCase s = c;
                    s.objects[i].*on = false;
                    out.push_back(s);
                }
        if (c.light != 0) {
            OracleCase s = c;
            s.light = 0;
            out.push_back(s);
            if (c.light == 2) {
                s.light = 1;
                out.push_back(s);
            }
        }
        WithOff(c, &OracleCase::plainPipeToo, out);
        WithOff(c, &OracleCase::fog, out);
        WithOff(c, &OracleCase::wireframe, out);
        if (c.shadows != 0) {
            OracleCase s = c;
            s.shadows = 0;
            out.push_back(s);
        }
        WithOff(c, &OracleCase::motionBlur, out);
        WithOff(c, &OracleCase::ground, out);
        WithOff(c, &OracleCase::hangUnderHidden, out);
        if (c.actorHungUnder >= 0) {
            OracleCase s = c;
            s.actorHungUnder = -1;
            out.push_back(s);
        }
        WithOff(c, &OracleCase::actor, out);
        if (c.actor) {
            WithOff(c, &OracleCase::actorMoved, out);
            WithOff(c, &OracleCase::actorWalks, out);
            if (c.actorScale != 1.0f || c.actorTurn[3] != 1.0f) {
                OracleCase s = c;
                s.actorScale = 1.0f;
                std::fill_n(s.actorTurn, 3, 0.0f);
                s.actorTurn[3] = 1.0f;
                out.push_back(s);
            }
        }
        if (c.level && c.levelTurn[3] != 1.0f) {
            OracleCase s = c;
            std::fill_n(s.levelTurn, 3, 0.0f);
            s.levelTurn[3] = 1.0f;
            out.push_back(s);
        }
        if (c.level && c.levelScale != 1.0f) {
            OracleCase s = c;
            s.levelScale = 1.0f;
            out.push_back(s);
        }
        if (c.level)
            WithOff(c, &OracleCase::litLevel, out);
        for (std::size_t i = 0; i < c.objects.size(); ++i)
            if (c.objects[i].scale != 1.0f || c.objects[i].turn[3] != 1.0f) {
                OracleCase s = c;
                s.objects[i].scale = 1.0f;
                std::fill_n(s.objects[i].turn, 3, 0.0f);
                s.objects[i].turn[3] = 1.0f;
                out.push_back(s);
            }
        WithOff(c, &OracleCase::level, out);
        if (c.level)
            WithOff(c, &OracleCase::levelDecal, out);
        for (std::size_t i = 0; i < c.objects.size(); ++i)
            if (c.objects[i].attachedTo >= 0) {
                OracleCase s = c;
                s.objects[i].attachedTo = -1;
                out.push_back(s);
            }
        if (c.level)
            WithOff(c, &OracleCase::secondLevel, out);
        for (OracleView OracleCase::*view : {&OracleCase::earlier, &OracleCase::view}) {
            if ((c.*view).hostView) {
                OracleCase s = c;
                (s.*view).hostView = (s.*view).leftHanded = false;
                out.push_back(s);
            }
            if ((c.*view).leftHanded) {
                OracleCase s = c;
                (s.*view).leftHanded = false;
                out.push_back(s);
            }
            if ((c.*view).viewport) {
                OracleCase s = c;
                (s.*view).viewport = false;
                out.push_back(s);
            }
            if ((c.*view).ownCamera) {
                OracleCase s = c;
                (s.*view).ownCamera = false;
                out.push_back(s);
            }
        }
        if (!(c.earlier.eye[0] == c.view.eye[0] && c.earlier.eye[1] == c.view.eye[1] &&
              c.earlier.eye[2] == c.view.eye[2] && !c.earlier.hostView && !c.earlier.viewport)) {
            OracleCase s = c;
            s.earlier = OracleView{};
            std::copy_n(c.view.eye, 3, s.earlier.eye);
            std::copy_n(c.view.at, 3, s.earlier.at);
            out.push_back(s);
        }
        return out;
    }
    // The smallest case found from c for which fails still holds, taking one thing away at a time
    // (smaller lists the cases one step smaller).
    template <class Case>
    static Case Shrink(Case c, const std::function<std::vector<Case>(const Case&)>& smaller,
                       const std::function<bool(const Case&)>& fails) {
        for (bool shrunk = true; shrunk;) {
            shrunk = false;
            for (const Case& s : smaller(c))
                if (fails(s)) {
                    c = s;
                    shrunk = true;
                    break;
                }
        }
        return c;
    }
    static OracleCase Shrink(const OracleCase& c,
                             const std::function<bool(const OracleCase&)>& fails) {
        return Shrink<OracleCase>(c, &Smaller, fails);
    }

    // The product of the unit quaternions a and b (a turn by b, then by a), into out.
    static void ComposedTurn(const float* a, const float* b, float* out) {
        const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
        const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
        const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
        const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
        out[0] = x;
        out[1] = y;
        out[2] = z;
        out[3] = w;
    }
    // The view turned to look at target from distance, along the line it looked before.
    static void AimAt(OracleView& v, const float* target, float distance) {
        float along[3], length = 0.0f;
        for (int k = 0; k < 3; ++k) {
            along[k] = v.eye[k] - v.at[k];
            length += along[k] * along[k];
        }
        length = std::max(1e-3f, std::sqrt(length));
        for (int k = 0; k < 3; ++k) {
            v.at[k] = target[k];
            v.eye[k] = target[k] + distance * along[k] / length;
        }
    }
    // The kinds placed by a turn: levels turned where they stand, the actor walking or scaled and
    // turned, and models hung under turned, scaled parents. Each row makes a case of the seed
    // show its kind (plain), tells whether it does (applies) and draws it wrongly (wrong: as if
    // the turn, the walk or the parents' turn and scale were left out).
    struct TurnedKind {
        const char* what;
        std::function<OracleCase(OracleCase)> plain;
        std::function<bool(const OracleCase&)> applies;
        std::function<OracleCase(const OracleCase&)> wrong;
    };
    static std::vector<TurnedKind> TurnedKinds() {
        return {
            {"levels turned and scaled where they stand",
             [](OracleCase c) {
                 if (c.level)
                     AimAt(c.view, c.levelAt, 9.0f);
                 return c;
             },
             [](const OracleCase& c) {
                 return c.level && (c.levelTurn[3] != 1.0f || c.levelScale != 1.0f);
             },
             [](const OracleCase& c) {
                 OracleCase s = c;
                 std::fill_n(s.levelTurn, 3, 0.0f);
                 s.levelTurn[3] = 1.0f;
                 s.levelScale = 1.0f;
                 return s;
             }},
            {"the actor walking, scaled and turned",
             [](OracleCase c) {
                 if (c.actor)
                     AimAt(c.view, c.actorAt, 6.0f + 2.0f * c.actorScale);
                 return c;
             },
             [](const OracleCase& c) {
                 return c.actor && (c.actorWalks || c.actorScale != 1.0f);
             },
             [](const OracleCase& c) {
                 OracleCase s = c;
                 s.actorWalks = false;
                 std::fill_n(s.actorTurn, 3, 0.0f);
                 s.actorTurn[3] = 1.0f;
                 return s;
             }},
            {"models hung under turned, scaled parents", &TurnedParents, &AnyHangs,
             [](const OracleCase& c) { return StandingAlone(c, false); }},
            {"models hung under turned, scaled parents the host moved after a frame",
             [](OracleCase c) {
                 c = TurnedParents(c);
                 for (std::size_t i = 0; i < c.objects.size(); ++i)
                     if (Hangs(c, i))
                         c.objects[std::size_t(c.objects[i].attachedTo)].movedAfterFirstFrame =
                             true;
                 return c;
             },
             &AnyHangs, [](const OracleCase& c) { return StandingAlone(c, false); }},
        };
    }
    // Shadows a host turns on: the shadow map or blobs on the ground (by the seed when the case
    // asks for none), cast by the case's models, actor and skinned model; drawn wrongly without.
    // The turned kinds and the shadows.
    static std::vector<TurnedKind> TurnedAndShadowKinds() {
        std::vector<TurnedKind> kinds = TurnedKinds();
        for (TurnedKind& kind : ShadowKinds()) kinds.push_back(std::move(kind));
        return kinds;
    }
    static std::vector<TurnedKind> ShadowKinds() {
        return {{"shadows drawn",
                 [](OracleCase c) {
                     if (c.shadows == 0)
                         c.shadows = c.seed % 2 == 0 ? 1 : 3;
                     return c;
                 },
                 [](const OracleCase& c) {
                     return c.shadows != 0 && (!c.objects.empty() || c.actor || c.skinned);
                 },
                 [](const OracleCase& c) {
                     OracleCase s = c;
                     s.shadows = 0;
                     return s;
                 }}};
    }
    // Models hung under parents the host hid: the case's first hung model's parent hidden, the
    // view looking at where the model would stand from 8 m; drawn wrongly, the models stand on
    // their own where their parents put them, shown.
    static std::vector<TurnedKind> HiddenParentKinds() {
        return {{"models hung under hidden parents",
                 [](OracleCase c) {
                     c.hangUnderHidden = true;
                     for (std::size_t i = 0; i < c.objects.size(); ++i)
                         if (c.objects[i].attachedTo >= 0 && std::size_t(c.objects[i].attachedTo) < i) {
                             AimAt(c.view, StandingAlone(c).objects[i].at, 8.0f);
                             c.objects[std::size_t(c.objects[i].attachedTo)].hidden = true;
                             break;
                         }
                     // A model hidden, or hidden with its parents, takes no decal.
                     for (std::size_t i = 0; i < c.objects.size(); ++i)
                         for (int up = int(i); up >= 0 && std::size_t(up) <= i;
                              up = c.objects[std::size_t(up)].attachedTo)
                             if (c.objects[std::size_t(up)].hidden)
                                 c.objects[i].decal = false;
                     return c;
                 },
                 [](const OracleCase& c) {
                     if (!c.hangUnderHidden)
                         return false;
                     for (const OracleObject& o : c.objects)
                         if (o.attachedTo >= 0 && c.objects[std::size_t(o.attachedTo)].hidden)
                             return true;
                     return false;
                 },
                 [](const OracleCase& c) {
                     OracleCase s = c;
                     s.hangUnderHidden = false;
                     return s;
                 }}};
    }
    // Whether the case's actor hangs under one of its models in the frame (a hidden parent takes
    // none).
    static bool ActorHangs(const OracleCase& c) {
        return c.actor && c.actorHungUnder >= 0 &&
               std::size_t(c.actorHungUnder) < c.objects.size() &&
               !c.objects[std::size_t(c.actorHungUnder)].hidden;
    }
    // The actor, walking or not, hung under the case's first shown model, which the host turns,
    // scales and moves after a frame; the view looks at the actor where its parent puts it.
    // Drawn wrongly, the actor stands at its offset alone, as if its parent were unturned and
    // unscaled.
    static std::vector<TurnedKind> ActorUnderModelKinds() {
        return {{"the actor hung under a turned, scaled model the host moved after a frame",
                 [](OracleCase c) {
                     if (!c.actor)
                         return c;
                     for (std::size_t i = 0; i < c.objects.size(); ++i) {
                         OracleObject& parent = c.objects[i];
                         if (parent.hidden || parent.attachedTo >= 0)
                             continue;
                         std::mt19937 rng(c.seed * 7919u + 5u);
                         RandomTurn(rng, parent.turn);
                         parent.scale = Uniform(rng, 0.5f, 1.6f);
                         parent.movedAfterFirstFrame = true;
                         c.actorHungUnder = int(i);
                         c.actorMoved = false;
                         // The blur draws the frame through its square target, where a level
                         // the new view sees edge on may fade from pixels a pick still reaches.
                         c.motionBlur = false;
                         float at[3];
                         ActorStandsAt(c, at);
                         AimAt(c.view, at, 6.0f + 2.0f * c.actorScale * parent.scale);
                         break;
                     }
                     return c;
                 },
                 &ActorHangs,
                 [](const OracleCase& c) {
                     OracleCase s = c;
                     s.actorHungUnder = -1;
                     return s;
                 }}};
    }
    // Where the hung actor stands: its offset from its parent's place carried by the parent's
    // turn and scale.
    static void ActorStandsAt(const OracleCase& c, float* out) {
        std::copy_n(c.actorAt, 3, out);
        if (!ActorHangs(c))
            return;
        const OracleObject& parent = c.objects[std::size_t(c.actorHungUnder)];
        const float offset[3] = {c.actorAt[0] - parent.at[0], c.actorAt[1] - parent.at[1],
                                 c.actorAt[2] - parent.at[2]};
        float r[9];
        TurnMatrix(parent.turn, r);
        for (int k = 0; k < 3; ++k)
            out[k] = parent.at[k] + parent.scale * (r[3 * k] * offset[0] + r[3 * k + 1] * offset[1] +
                                                    r[3 * k + 2] * offset[2]);
    }
    // Whether the model of that index hangs under its parent in the frame (a hidden parent
    // takes none).
    static bool Hangs(const OracleCase& c, std::size_t i) {
        const int parent = c.objects[i].attachedTo;
        return parent >= 0 && std::size_t(parent) < i && !c.objects[std::size_t(parent)].hidden;
    }
    // The case with its hung models' parents turned and scaled, and the hung models turned and
    // scaled under them, from the seed; hung models carry no decal (one stays where it was made).
    static OracleCase TurnedParents(OracleCase c) {
        std::mt19937 rng(c.seed * 104729u + 3u);
        const auto turn = [&rng](OracleObject& o) {
            RandomTurn(rng, o.turn);
            o.scale = Uniform(rng, 0.5f, 1.6f);
        };
        for (std::size_t i = 0; i < c.objects.size(); ++i)
            if (Hangs(c, i)) {
                c.objects[i].decal = false;
                turn(c.objects[i]);
                turn(c.objects[std::size_t(c.objects[i].attachedTo)]);
            }
        // The view looks at the first hung model from 8 m, that model shown.
        for (std::size_t i = 0; i < c.objects.size(); ++i)
            if (Hangs(c, i)) {
                c.objects[i].hidden = false;
                AimAt(c.view, StandingAlone(c).objects[i].at, 8.0f);
                break;
            }
        return c;
    }
    static bool AnyHangs(const OracleCase& c) {
        for (std::size_t i = 0; i < c.objects.size(); ++i)
            if (Hangs(c, i))
                return true;
        return false;
    }
    // The case with every hung model standing alone where its parents put it: its place, turn
    // and scale composed with theirs. With composed false, placed by its offset alone, as if
    // its parents stood unturned and unscaled.
    static OracleCase StandingAlone(const OracleCase& c, bool composed = true) {
        OracleCase s = c;
        for (std::size_t i = 0; i < s.objects.size(); ++i) {
            if (!Hangs(c, i))
                continue;
            // The parent, earlier in the list, already stands alone where it stands.
            const OracleObject& parent = s.objects[std::size_t(c.objects[i].attachedTo)];
            const float* to = c.objects[std::size_t(c.objects[i].attachedTo)].at;
            OracleObject& o = s.objects[i];
            o.attachedTo = -1;
            if (!composed)
                continue;
            const float offset[3] = {o.at[0] - to[0], o.at[1] - to[1], o.at[2] - to[2]};
            float r[9];
            TurnMatrix(parent.turn, r);
            for (int k = 0; k < 3; ++k)
                o.at[k] =
                    parent.at[k] + parent.scale * (r[3 * k] * offset[0] + r[3 * k + 1] * offset[1] +
                                                   r[3 * k + 2] * offset[2]);
            float turn[4];
            ComposedTurn(parent.turn, o.turn, turn);
            std::copy_n(turn, 4, o.turn);
            o.scale *= parent.scale;
        }
        return s;
    }

    // A view and projection with their z axes turned round, as a host drawing with left-handed
    // matrices makes them from right-handed ones: the same picture.
    static void TurnZRound(float* view, float* projection) {
        for (int k = 0; k < 4; ++k) view[8 + k] = -view[8 + k];                      // z row
        for (int r = 0; r < 4; ++r) projection[4 * r + 2] = -projection[4 * r + 2];  // z column
    }
    // The current view and projection read back and set left-handed (TurnZRound).
    void SetCurrentViewLeftHanded() {
        float view[16], projection[16];
        Render()->GetViewMatrix(view);
        Render()->GetProjectionMatrix(projection);
        TurnZRound(view, projection);
        Render()->SetViewMatrix(view);
        Render()->SetProjectionMatrix(projection);
    }
    // Where the point p stands turned by degrees about axis (a unit quaternion's rotation).
    static void TurnOf(float degrees, const float* axis, float* r) {
        const float length =
            std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        const float h = 0.5f * degrees * 3.14159265f / 180.0f;
        const float q[4] = {std::sin(h) * axis[0] / length, std::sin(h) * axis[1] / length,
                            std::sin(h) * axis[2] / length, std::cos(h)};
        TurnMatrix(q, r);
    }
    static void TurnPoint(float degrees, const float* axis, const float* p, float* out) {
        float r[9];
        TurnOf(degrees, axis, r);
        for (int i = 0; i < 3; ++i)
            out[i] = r[3 * i] * p[0] + r[3 * i + 1] * p[1] + r[3 * i + 2] * p[2];
    }
    // The road of v to its view (OracleView::Road), the cameras updated.
    void PlaceView(const OracleView& v) {
        const float up[3] = {0.0f, 1.0f, 0.0f};
        float eye[3], at[3], turnedUp[3];
        std::copy_n(v.eye, 3, eye);
        std::copy_n(v.at, 3, at);
        std::copy_n(up, 3, turnedUp);
        if (v.road == OracleView::kIdentityAt) {
            for (int k = 0; k < 3; ++k) {
                eye[k] += v.shift[k];
                at[k] += v.shift[k];
            }
        } else if (v.road == OracleView::kViewTransform || v.road == OracleView::kTurnedSetWhole) {
            TurnPoint(v.turnDegrees, v.turnAxis, v.eye, eye);
            TurnPoint(v.turnDegrees, v.turnAxis, v.at, at);
            TurnPoint(v.turnDegrees, v.turnAxis, up, turnedUp);
        }
        Render()->LookAt(eye, at, turnedUp);
        Render()->UpdateCameras();
        if (v.road == OracleView::kIdentityAt) {
            Render()->SetViewIdentityAt(v.shift[0], v.shift[1], v.shift[2]);
        } else if (v.road == OracleView::kViewTransform) {
            Render()->SetViewTransform(v.turnDegrees, v.turnAxis);
        } else if (v.road == OracleView::kRotate) {
            Render()->RotateCamera(v.rotate[0], v.rotate[1], v.rotate[2]);
            Render()->UpdateCameras();
        } else if (v.road == OracleView::kTurnedSetWhole) {
            float view[16], r[9], turned[16] = {};
            Render()->GetViewMatrix(view);
            TurnOf(v.turnDegrees, v.turnAxis, r);
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 3; ++col)
                    for (int k = 0; k < 3; ++k)
                        turned[4 * row + col] += view[4 * row + k] * r[3 * k + col];
            for (int row = 0; row < 4; ++row) turned[4 * row + 3] = view[4 * row + 3];
            Render()->SetViewMatrix(turned);
        }
    }
    // One view in two of the generated ones reached by another road than LookAt alone.
    static void RandomRoad(std::mt19937& rng, OracleView& v) {
        v.road = static_cast<OracleView::Road>(rng() % 6 < 3 ? rng() % 3 + 1 : 0);
        for (int k = 0; k < 3; ++k) {
            // Whole metres and whole degrees: the same floats a host would hand.
            v.shift[k] = float(int(rng() % 41) - 20);
            v.turnAxis[k] = float(int(rng() % 9) - 4);
            v.rotate[k] = Uniform(rng, -0.3f, 0.3f);
        }
        if (v.turnAxis[0] == 0.0f && v.turnAxis[1] == 0.0f && v.turnAxis[2] == 0.0f)
            v.turnAxis[1] = 1.0f;
        v.turnDegrees = float(int(rng() % 360));
    }
    // Places the camera (and the view the host sets) and the viewport of v.
    void ApplyView(const OracleView& v) {
        if (!rendererCamera_)
            rendererCamera_ = Render()->GetMainCamera();
        if (v.ownCamera && !ownCamera_)
            ownCamera_ = Render()->CreateCamera();
        ZelI::ICamera* main = v.ownCamera && ownCamera_ ? ownCamera_ : rendererCamera_;
        if (main && Render()->GetMainCamera() != main) {
            Render()->SetMainCamera(main);
            Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
        }
        const float up[3] = {0.0f, 1.0f, 0.0f};
        const std::uint16_t whole[4] = {0, 0, kWidth, kHeight};
        Render()->SetViewport(v.viewport ? v.rect : whole);
        PlaceView(v);
        if (!v.hostView)
            return;
        float view[16];
        Render()->GetViewMatrix(view);
        float projection[16];
        Render()->GetProjectionMatrix(projection);
        Render()->LookAt(v.mainEye, v.mainAt, up);
        Render()->UpdateCameras();
        if (v.leftHanded)
            TurnZRound(view, projection);
        Render()->SetViewMatrix(view);
        if (v.hostProjection || v.leftHanded)
            Render()->SetProjectionMatrix(projection);
    }

    // The kinds a host hangs under one another, each made at the origin as a host makes it: the
    // cube of one part, the three-part cube, the recipe's actor wearing its nine parts, the
    // skinned model and the level.
    enum class HungKind { kCube, kParts, kActor, kSkinned, kLevel };
    // A parent and a child hung under it (by the child's AttachTo, or by the parent's AddChild),
    // updated once a frame (the child first, or the parent); the parent may be hidden by the host.
    struct HungRow {
        const char* what;
        HungKind parent, child;
        bool addChild = false;
        bool childFirst = false;
        bool hidden = false;
        bool walks = false;  // the actors among the two walk, stepped a third of a second a frame
    };
    static std::vector<HungRow> HungRows() {
        using K = HungKind;
        return {
            {"a cube under an actor", K::kActor, K::kCube},
            {"a cube added to an actor", K::kActor, K::kCube, true},
            {"a three-part cube under an actor", K::kActor, K::kParts},
            {"an actor under a cube", K::kCube, K::kActor},
            {"an actor added to a cube, updated first", K::kCube, K::kActor, true, true},
            {"a rider under its mount, the mount updated first", K::kActor, K::kActor},
            {"a rider under its mount, the rider updated first", K::kActor, K::kActor, false, true},
            {"a rider added to its mount, the rider updated first", K::kActor, K::kActor, true,
             true},
            {"a walking rider on its walking mount, the mount updated first", K::kActor,
             K::kActor, false, false, false, true},
            {"a walking rider on its walking mount, the rider updated first", K::kActor,
             K::kActor, false, true, false, true},
            {"a walking actor under a cube", K::kCube, K::kActor, false, false, false, true},
            {"a skinned model under an actor", K::kActor, K::kSkinned},
            {"an actor under a skinned model, updated first", K::kSkinned, K::kActor, false, true},
            {"a cube under a level", K::kLevel, K::kCube},
            {"an actor added to a level, updated first", K::kLevel, K::kActor, true, true},
            {"a cube under a hidden actor", K::kActor, K::kCube, false, false, true},
            {"a rider under its hidden mount", K::kActor, K::kActor, false, true, true},
            {"an actor added to a hidden cube", K::kCube, K::kActor, true, false, true},
        };
    }
    // An object of the kind at the origin; null when none is made.
    ZelI::IMoveObject* MakeHungKind(HungKind kind) {
        ZelI::IMoveObject* made = nullptr;
        switch (kind) {
        case HungKind::kCube: made = Render()->CreateModel(kOneCube, 0); break;
        case HungKind::kParts: made = Render()->CreateModel(kPartsCube, 0); break;
        case HungKind::kLevel: made = Render()->CreateAndLoadLevel(kLevel); break;
        case HungKind::kSkinned:
            made = Render()->CreateModel("../resources/skinned/skinned.chr", 0);
            break;
        case HungKind::kActor: {
            if (!actorWritten_) {
                WriteActorRecipe();
                actorWritten_ = true;
            }
            ZelI::IActor* actor = Render()->CreateActor(
                (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
            if (actor) {
                for (int n = 0; n < 9; ++n)
                    actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
                actor->Show();
            }
            made = actor;
            break;
        }
        }
        EXPECT_NE(made, nullptr);
        return made;
    }
    // How a kind stands as a host shows it: the actor four times its size, the skinned model
    // stood up along y two and a half times its size.
    static void HungKindStance(HungKind kind, float* turn, float& scale) {
        const float standUp[4] = {-0.70710678f, 0.0f, 0.0f, 0.70710678f};
        const float none[4] = {0, 0, 0, 1};
        std::copy_n(kind == HungKind::kSkinned ? standUp : none, 4, turn);
        scale = kind == HungKind::kActor ? 4.0f : kind == HungKind::kSkinned ? 2.5f : 1.0f;
    }
    // The child hung under the parent as the row asks, offset from it and standing as its kind
    // stands (HungKindStance); with hang false, standing alone at at in that stance instead.
    static void HangOrStand(const HungRow& row, ZelI::IMoveObject& parent,
                            ZelI::IMoveObject& child, bool hang, const float* offset,
                            const float* at) {
        float turn[4], scale = 1.0f;
        HungKindStance(row.child, turn, scale);
        if (!hang) {
            const float s[3] = {scale, scale, scale};
            child.SetScale(s);
            child.SetOrientation(turn);
            PlaceHungKind(child, at);
            return;
        }
        if (row.addChild)
            parent.AddChild(&child);
        else
            child.AttachTo(&parent);
        float local[16];
        LocalMatrix(offset, turn, scale, local);
        child.ForceLocalMatrix(local);
    }
    // A row's parent and child, made, the child hung or standing alone (HangOrStand); released
    // (child first) with the pair, but for one the caller released and set to null.
    struct HungPair {
        ZelI::IMoveObject* parent = nullptr;
        ZelI::IMoveObject* child = nullptr;
        HungPair() = default;
        HungPair(const HungPair&) = delete;
        HungPair& operator=(const HungPair&) = delete;
        HungPair(HungPair&& other) noexcept
            : parent(std::exchange(other.parent, nullptr)),
              child(std::exchange(other.child, nullptr)) {}
        HungPair& operator=(HungPair&&) = delete;
        ~HungPair() {
            for (ZelI::IMoveObject* o : {child, parent})
                if (o)
                    o->Release();
        }
        explicit operator bool() const { return parent && child; }
    };
    HungPair MakeHungPair(const HungRow& row, bool hang, const float* offset, const float* at) {
        HungPair pair;
        pair.parent = MakeHungKind(row.parent);
        pair.child = MakeHungKind(row.child);
        if (pair)
            HangOrStand(row, *pair.parent, *pair.child, hang, offset, at);
        if (pair && row.walks)
            for (ZelI::IMoveObject* o : {pair.parent, pair.child})
                if (auto* actor = dynamic_cast<ZelI::IActor*>(o)) {
                    EXPECT_TRUE(Render()->LoadAction("walk", actor));
                    if (ZelI::IAnimationChannel* channel = actor->GetChannel(0)) {
                        channel->SetBlendInTime(0.0f);
                        EXPECT_EQ(channel->PlayTreeAction("walk", true), 0);
                    }
                }
        return pair;
    }
    // The view of the row's child standing at at, from 6 m in front and 1 m above; the skinned
    // model, standing up from its feet, seen from 8 m at its middle; a walking actor, whose walk
    // lowers it, from 8 m at 3 m below.
    static OracleView HungView(const HungRow& row, const float* at) {
        const bool tall = row.child == HungKind::kSkinned;
        const float lower = row.walks && row.child == HungKind::kActor ? 3.0f : 0.0f;
        OracleView v;
        std::copy_n(at, 3, v.at);
        std::copy_n(at, 3, v.eye);
        v.at[1] += (tall ? 2.0f : 0.0f) - lower;
        v.eye[1] += (tall ? 3.0f : 1.0f) - lower;
        v.eye[2] += tall || lower > 0.0f ? 8.0f : 6.0f;
        return v;
    }
    // Places a top-level object, an actor keeping its height.
    static void PlaceHungKind(ZelI::IMoveObject& object, const float* at) {
        if (auto* actor = dynamic_cast<ZelI::IActor*>(&object))
            actor->SetPositionAlt(at);
        else
            object.SetPosition(at);
    }
    // Pushes the object into the open pipe: a level with the camera.
    void PushHungKind(ZelI::IMoveObject& object) {
        if (auto* level = dynamic_cast<ZelI::ILevel*>(&object))
            Render()->PushNodeWithCamera(level);
        else
            Render()->PushToPipe(&object);
    }
    // The frame's updates of the row's two objects, in the row's order.
    static void UpdateHung(const HungRow& row, ZelI::IMoveObject& parent,
                           ZelI::IMoveObject& child) {
        const float step = row.walks ? 0.3f : 0.0f;
        if (row.childFirst)
            child.UpdateFrame(step);
        parent.UpdateFrame(step);
        if (!row.childFirst)
            child.UpdateFrame(step);
    }

    ZelI::ICamera* rendererCamera_ = nullptr;
    ZelI::ICamera* ownCamera_ = nullptr;  // made on the first view that asks for it
    bool actorWritten_ = false;  // the actor recipe's files and action library
    bool litLevelWritten_ = false;  // the lit level's files (SaveLitLevel)

    // The objects of a case, made as a host makes them.
    struct Made {
        std::vector<ZelI::IModel*> models;
        ZelI::ILevel* level = nullptr;
        ZelI::ILevel* secondLevel = nullptr;
        ZelI::ILight* light = nullptr;
        std::vector<ZelI::IBillboard*> boards;
        std::vector<ZelI::IDecal*> decals;
        ZelI::IActor* actor = nullptr;
        struct Run {
            ZelI::IParticleVB* vb = nullptr;
            ZelI::IMaterial* material = nullptr;
            float lo[3] = {}, hi[3] = {};
        };
        std::vector<Run> runs;
        ZelI::IModel* skinned = nullptr;
        std::vector<ZelI::ILight*> lamps;
        bool plainPipeToo = false;
        bool fog = false;
        bool wireframe = false;
        bool motionBlur = false;
        // The shadow quality asked for, and the one before it (put back at the release).
        int shadows = 0, shadowsBefore = 0;
    };
    // A decal of 1.6 m square projected along direction onto the receiver from centre, added to
    // made's decals when it is made.
    void ProjectDecal(ZelI::IObject* receiver, const float* centre, const float* direction,
                      const float* up, Made& made) {
        const float extents[3] = {0.8f, 0.8f, 2.0f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
        OracleDecalSource source(receiver);
        const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        ZelI::IDecal* decal = Render()->CreateDecalEx(
            word(static_cast<ZelI::IDecalSource*>(&source)), word(direction), word(up),
            word(centre), word(extents), 0, word(uvFrom), word(uvTo));
        EXPECT_NE(decal, nullptr);
        if (decal)
            made.decals.push_back(decal);
    }
    // Writes the run's four particles into its buffer, as a host does each time it fills it;
    // false when the buffer cannot be locked.
    static bool WriteRun(const OracleRun& r, const Made::Run& run) {
        auto* v = static_cast<float*>(run.vb->Lock(16));
        EXPECT_NE(v, nullptr);
        if (!v)
            return false;
        // Position, colour (white), texture coordinate: 9 floats a vertex.
        static constexpr float kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (int p = 0; p < 4; ++p)
            for (const auto& corner : kCorner) {
                const float vertex[9] = {r.at[0] + float(p) + 0.4f * corner[0],
                                         r.at[1] + 0.4f * corner[1],
                                         r.at[2],
                                         1, 1, 1, 1,
                                         0.5f + 0.5f * corner[0],
                                         0.5f - 0.5f * corner[1]};
                v = std::copy_n(vertex, 9, v);
            }
        run.vb->Unlock(16);
        return true;
    }
    // The case's turn and scale given to a level.
    static void PlaceLevel(const OracleCase& c, ZelI::ILevel& level) {
        if (c.levelTurn[3] != 1.0f)
            level.SetOrientation(c.levelTurn);
        if (c.levelScale != 1.0f) {
            const float scale[3] = {c.levelScale, c.levelScale, c.levelScale};
            level.SetScale(scale);
        }
    }
    Made MakeObjects(const OracleCase& c) {
        Made made;
        for (const OracleObject& o : c.objects) {
            const char* file = o.parts   ? kPartsCube
                               : o.glass ? "../resources/models/glass_cube.dm3"
                               : o.lit   ? "../resources/models/lit_cube.dm3"
                                         : kOneCube;
            ZelI::IModel* model = Render()->CreateModel(file, 0);
            EXPECT_NE(model, nullptr);
            if (!model)
                continue;
            model->SetPosition(o.movedAfterFirstFrame ? c.home : o.at);
            if (o.scale != 1.0f || o.turn[3] != 1.0f) {
                const float scale[3] = {o.scale, o.scale, o.scale};
                model->SetScale(scale);
                model->SetOrientation(o.turn);
            }
            const std::size_t index = made.models.size();
            const int parent = o.attachedTo;
            if (parent >= 0 && std::size_t(parent) < index &&
                (!c.objects[std::size_t(parent)].hidden || c.hangUnderHidden)) {
                // Hung where it stands once its parent stands at its own place, turned and scaled
                // as the model asks: the offset between the two, as a local matrix of column
                // vectors.
                const float* to = c.objects[std::size_t(parent)].at;
                const float offset[3] = {o.at[0] - to[0], o.at[1] - to[1], o.at[2] - to[2]};
                float local[16];
                LocalMatrix(offset, o.turn, o.scale, local);
                model->AttachTo(made.models[std::size_t(parent)]);
                model->ForceLocalMatrix(local);
            }
            if (o.hidden)
                model->Hide();
            made.models.push_back(model);
            if (o.decal) {
                float centre[3] = {};
                model->GetPosition(centre);
                centre[2] += 0.5f;
                const float direction[3] = {0, 0, -1}, up[3] = {0, 1, 0};
                ProjectDecal(model, centre, direction, up, made);
            }
        }
        // After the case's models: their indices stay the case's.
        if (c.ground) {
            ZelI::IModel* ground = Render()->CreateModel("../resources/models/ground.dm3", 0);
            EXPECT_NE(ground, nullptr);
            if (ground)
                made.models.push_back(ground);
        }
        if (c.light != 0) {
            made.light = MakeLight(c.light, c.lightAt, c.lightRange, c.home);
            made.plainPipeToo = c.plainPipeToo;
        }
        made.motionBlur = c.motionBlur;
        if (c.actor) {
            if (!actorWritten_) {
                WriteActorRecipe();
                actorWritten_ = true;
            }
            made.actor = Render()->CreateActor(
                (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
            EXPECT_NE(made.actor, nullptr);
            if (made.actor) {
                for (int n = 0; n < 9; ++n)
                    EXPECT_TRUE(
                        made.actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()))
                        << n;
                // Placed where the case puts it, its height kept (SetPosition would stand it on
                // the ground).
                made.actor->SetPositionAlt(c.actorMoved ? c.home : c.actorAt);
                if (c.actorScale != 1.0f || c.actorTurn[3] != 1.0f) {
                    const float scale[3] = {c.actorScale, c.actorScale, c.actorScale};
                    made.actor->SetScale(scale);
                    made.actor->SetOrientation(c.actorTurn);
                }
                made.actor->Show();
                if (ActorHangs(c) && std::size_t(c.actorHungUnder) < made.models.size()) {
                    const float* to = c.objects[std::size_t(c.actorHungUnder)].at;
                    const float offset[3] = {c.actorAt[0] - to[0], c.actorAt[1] - to[1],
                                             c.actorAt[2] - to[2]};
                    float local[16];
                    LocalMatrix(offset, c.actorTurn, c.actorScale, local);
                    made.actor->AttachTo(made.models[std::size_t(c.actorHungUnder)]);
                    made.actor->ForceLocalMatrix(local);
                }
                made.actor->UpdateFrame(0.0f);
                if (c.actorWalks) {
                    EXPECT_TRUE(Render()->LoadAction("walk", made.actor));
                    ZelI::IAnimationChannel* channel = made.actor->GetChannel(0);
                    EXPECT_NE(channel, nullptr);
                    if (channel) {
                        channel->SetBlendInTime(0.0f);
                        EXPECT_EQ(channel->PlayTreeAction("walk", true), 0);
                    }
                    made.actor->UpdateFrame(c.actorStep);
                }
            }
        }
        if (!c.boards.empty() || !c.runs.empty()) {
            Config()->SetValue(59, 1);  // material libraries switched on
            EXPECT_TRUE(Render()->LoadMaterialLib(kBoards, 0));
        }
        for (const OracleBoard& b : c.boards) {
            ZelI::IBillboard* board = Render()->CreateNamedBillBoard("oracle_board", std::intptr_t(b.flags));
            EXPECT_NE(board, nullptr);
            if (!board)
                continue;
            board->SetMaterial(
                Render()->FindMaterial(b.blended ? "oracle_board_glass" : "oracle_board"));
            board->SetSize(1.5f, 1.5f);
            board->SetPosition(b.at);
            board->UpdateFrame(0.0f);
            made.boards.push_back(board);
        }
        for (const OracleRun& r : c.runs) {
            Made::Run run;
            run.vb = Render()->CreateParticleVB();
            run.material =
                Render()->FindMaterial(r.blended ? "oracle_board_glass" : "oracle_board");
            EXPECT_TRUE(run.vb && run.material);
            if (!run.vb)
                continue;
            // The host keeps the material it draws the run with: pinned, so that the collection
            // after a release elsewhere does not unload it.
            if (run.material)
                run.material->Pin();
            made.runs.push_back(run);
            EXPECT_TRUE(run.vb->BuildVertexStream(4));
            if (!WriteRun(r, run))
                continue;
            made.runs.back().lo[0] = r.at[0] - 0.4f;
            made.runs.back().lo[1] = r.at[1] - 0.4f;
            made.runs.back().lo[2] = r.at[2];
            made.runs.back().hi[0] = r.at[0] + 3.4f;
            made.runs.back().hi[1] = r.at[1] + 0.4f;
            made.runs.back().hi[2] = r.at[2];
        }
        if (c.skinned) {
            made.skinned = Render()->CreateModel("../resources/skinned/skinned.chr", 0);
            auto* walker = dynamic_cast<ZelI::ISkeletonModel*>(made.skinned);
            EXPECT_NE(walker, nullptr);
            if (made.skinned) {
                // The recipe stands along z: stood up along y and made larger, as a host shows it.
                const float standUp[4] = {-0.70710678f, 0.0f, 0.0f, 0.70710678f};
                const float larger[3] = {2.5f, 2.5f, 2.5f};
                made.skinned->SetPosition(c.skinnedMoved ? c.home : c.skinnedAt);
                made.skinned->SetOrientation(standUp);
                made.skinned->SetScale(larger);
            }
            if (walker) {
                walker->PlayAnimation("walk");
                walker->SetMainTime(c.skinnedMoved ? 0.0f : c.skinnedTime);
                walker->UpdateFrame(0.0f);
            }
        }
        for (const OracleLamp& l : c.lamps)
            if (ZelI::ILight* lamp = MakePointLight(l.at, l.range))
                made.lamps.push_back(lamp);
        if (c.shadows != 0) {
            made.shadowsBefore = Render()->GetShadowQuality();
            made.shadows = c.shadows;
            Render()->SetShadowQuality(c.shadows);
        }
        if (c.fog) {
            const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
            Render()->SetFog(1, grey, 10.0f, 40.0f, 0.0f);
            Render()->EnableFog();
            made.fog = true;
        }
        if (c.wireframe) {
            Render()->SetWireframe();
            made.wireframe = true;
        }
        if (c.level && c.litLevel && !litLevelWritten_) {
            SaveLitLevel(false);
            litLevelWritten_ = true;
        }
        const char* levelFile = c.litLevel ? kLitSolidLevel : kLevel;
        // A queued load hands the level back at once; the host places it while it loads.
        const auto load = [&](ZelI::ILevel*& slot) {
            return c.levelQueued ? Render()->CreateAndLoadLevelEx(
                                       levelFile, reinterpret_cast<std::intptr_t>(&slot), 0)
                                 : Render()->CreateAndLoadLevel(levelFile);
        };
        ZelI::ILevel* loaded[2] = {};
        if (c.level) {
            made.level = load(loaded[0]);
            EXPECT_NE(made.level, nullptr);
            if (made.level) {
                made.level->SetPosition(c.levelAt);
                PlaceLevel(c, *made.level);
            }
        }
        if (made.level && c.levelDecal) {
            // Receivers are asked for where the level stands now: down onto its tiles.
            float centre[3] = {};
            made.level->GetPosition(centre);
            centre[0] += c.levelDecalAt[0];
            centre[1] += 0.5f;
            centre[2] += c.levelDecalAt[1];
            const float direction[3] = {0, -1, 0}, up[3] = {0, 0, 1};
            ProjectDecal(made.level, centre, direction, up, made);
        }
        if (c.level && c.secondLevel) {
            made.secondLevel = load(loaded[1]);
            EXPECT_NE(made.secondLevel, nullptr);
            if (made.secondLevel) {
                made.secondLevel->SetPosition(c.secondLevelAt);
                PlaceLevel(c, *made.secondLevel);
            }
        }
        if (c.level && c.levelQueued) {
            DrainWorker(*Render());
            EXPECT_EQ(loaded[0], made.level);
            EXPECT_EQ(loaded[1], made.secondLevel);
        }
        return made;
    }
    // Moves the models that wait for it to where the case puts them.
    void MoveObjects(const OracleCase& c, Made& made) {
        for (std::size_t i = 0; i < made.models.size() && i < c.objects.size(); ++i)
            if (c.objects[i].movedAfterFirstFrame)
                made.models[i]->SetPosition(c.objects[i].at);
        if (made.actor && c.actorMoved) {
            made.actor->SetPositionAlt(c.actorAt);
            if (c.actorWalks)
                made.actor->UpdateFrame(0.25f);
        }
        auto* walker = dynamic_cast<ZelI::ISkeletonModel*>(made.skinned);
        if (walker && c.skinnedMoved) {
            walker->SetPosition(c.skinnedAt);
            walker->SetMainTime(c.skinnedTime);
            walker->UpdateFrame(0.0f);
        }
    }
    void Release(Made& made) {
        for (ZelI::IModel* model : made.models) model->Release();
        for (ZelI::ILevel* level : {made.level, made.secondLevel})
            if (level)
                level->Release();
        if (made.light)
            made.light->Release();
        for (ZelI::IBillboard* board : made.boards) board->Release();
        for (ZelI::IDecal* decal : made.decals) decal->Release();
        if (made.actor)
            made.actor->Release();
        for (const Made::Run& run : made.runs) {
            run.vb->Release();
            if (run.material)
                run.material->Unpin();
        }
        if (made.skinned)
            made.skinned->Release();
        for (ZelI::ILight* lamp : made.lamps) lamp->Release();
        if (made.fog)
            Render()->DisableFog();
        if (made.wireframe)
            Render()->SetSolid();
        if (made.shadows != 0)
            Render()->SetShadowQuality(made.shadowsBefore);
        made = Made{};
    }
    // The case's objects made, its earlier frame drawn, the models moved and its view's frame
    // drawn; the caller releases what was made.
    Made MakeAndDraw(const OracleCase& c) {
        Made made = MakeObjects(c);
        ApplyView(c.earlier);
        DrawFrame(made);
        MoveObjects(c, made);
        ApplyView(c.view);
        DrawFrame(made);
        return made;
    }
    // The pixels of the case's view after its earlier frame; with between, drawn once more after
    // between ran on what was made. The last frame is saved when save is given.
    std::vector<std::uint32_t> CaseFrame(const OracleCase& c,
                                         const std::function<void(Made&)>& between,
                                         const std::string& save = {}) {
        Made made = MakeAndDraw(c);
        if (between) {
            between(made);
            DrawFrame(made);
        }
        const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
        if (!save.empty())
            SaveFrame(save);
        Release(made);
        return pixels;
    }
    // Pixels of two frames whose colours differ by more than tolerance in some channel, a pixel
    // missing from one counting as a difference.
    static int ColourDifferences(const std::vector<std::uint32_t>& a,
                                 const std::vector<std::uint32_t>& b, int tolerance) {
        int differ = int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int shift : {0, 8, 16})
                if (std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)) > tolerance) {
                    ++differ;
                    break;
                }
        return differ;
    }
    // Pixels by which two frames differ, a pixel missing from one counting as a difference.
    static int FrameDifferences(const std::vector<std::uint32_t>& a,
                                const std::vector<std::uint32_t>& b) {
        int differ = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differ += a[i] != b[i];
        return differ + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }
    // The pixels of a case's frame, the frame saved as an image when a path is given.
    using FrameOf = std::function<std::vector<std::uint32_t>(const OracleCase&,
                                                             const std::string&)>;
    // Over fixedSeeds cases (made plainer by plain) where applies holds, the pixels by which
    // first and second draw differ; each case where they do is shrunk and reported with its
    // frames saved as <save><seed>_a.png and _b.png. Three failures end the run.
    void ExpectSameFrames(std::uint32_t fixedSeeds, const std::string& what,
                          const std::string& save,
                          const std::function<OracleCase(OracleCase)>& plain,
                          const std::function<bool(const OracleCase&)>& applies,
                          const FrameOf& first, const FrameOf& second) {
        const auto fails = [&](const OracleCase& s) {
            return applies(s) && FrameDifferences(first(s, {}), second(s, {})) > 0;
        };
        const std::vector<std::uint32_t> seeds = ApplyingSeeds(
            fixedSeeds, [&](std::uint32_t seed) { return applies(plain(RandomCase(seed))); });
        if (seeds.empty() && !std::getenv("ZEL_ORACLE_SEED") && !std::getenv("ZEL_ORACLE_SEEDS"))
            ADD_FAILURE() << "no seed makes a case where this applies: " << what;
        CheckSeeds(seeds, plain, fails, [&](const OracleCase& smallest, const std::string& frames) {
            ADD_FAILURE() << FrameDifferences(first(smallest, frames + "_a.png"),
                                              second(smallest, frames + "_b.png"))
                          << " pixels differ: " << what << ", in\n"
                          << smallest.Describe() << "(frames: " << frames << "_*.png)";
        }, save);
    }
    // Over the seeds' cases (made by plain), each one where fails holds shrunk and reported (its
    // smallest case and the path its frames go to: save and the seed); three failures end the run.
    // each, when given, sees every case first.
    static void CheckSeeds(
        const std::vector<std::uint32_t>& seeds, const std::function<OracleCase(OracleCase)>& plain,
        const std::function<bool(const OracleCase&)>& fails,
        const std::function<void(const OracleCase&, const std::string&)>& report,
        const std::string& save, const std::function<void(const OracleCase&)>& each = {}) {
        int failed = 0;
        for (std::uint32_t seed : seeds) {
            const OracleCase c = plain(RandomCase(seed));
            if (each)
                each(c);
            if (!fails(c))
                continue;
            OracleCase smallest = Shrink(c, fails);
            if (!fails(smallest))
                smallest = c;
            report(smallest, save + std::to_string(seed));
            if (++failed == 3)
                break;
        }
    }
    // Each turned kind's relation over fixed seeds whose case shows the kind: differences (the
    // pixels by which the relation's two frames of a case differ, the frames saved under the path
    // when one is given) stays within tolerance. The relation sees each kind: toldApart (by
    // default, whether the case's frame and the wrong case's differ) holds in some case.
    void ExpectTurnedKindsHold(
        std::uint32_t fixed, const std::string& relation, const std::string& save, int tolerance,
        const std::function<int(const OracleCase&, const std::string&)>& differences,
        std::function<bool(const OracleCase&, const OracleCase&)> toldApart = {},
        const std::vector<TurnedKind>& kinds = TurnedKinds()) {
        if (!toldApart)
            toldApart = [this](const OracleCase& c, const OracleCase& wrong) {
                return FrameDifferences(CaseFrame(c, {}), CaseFrame(wrong, {})) > 0;
            };
        for (const TurnedKind& kind : kinds) {
            const auto fails = [&](const OracleCase& s) {
                return kind.applies(s) && differences(s, {}) > tolerance;
            };
            int told = 0;
            CheckSeeds(
                ApplyingSeeds(fixed,
                              [&](std::uint32_t seed) {
                                  return kind.applies(kind.plain(RandomCase(seed)));
                              }),
                kind.plain, fails,
                [&](const OracleCase& smallest, const std::string& frames) {
                    ADD_FAILURE() << differences(smallest, frames) << " pixels differ: "
                                  << relation << ", " << kind.what << ", in\n"
                                  << smallest.Describe() << "(frames: " << frames << "_*.png)";
                },
                save, [&](const OracleCase& c) { told += toldApart(c, kind.wrong(c)); });
            EXPECT_GT(told, 0) << relation << ", " << kind.what
                               << ": drawn wrongly, it was not told apart";
        }
    }
    // One host frame of everything made: the level pushed with the camera, the models pushed,
    // into a plain pipe or the light's pipe (the case's light when none is given), or a plain
    // pipe and then the light's, the shadow pass after the first when the case asks for shadows;
    // into a render target of the host's own when one is given, bracketed by the motion blur
    // when the case asks for it (reset first, so that no earlier frame trails into it).
    // inPipe, when given, runs between processing the first pipe (the last with inLast) and
    // drawing it, once the particle runs are given (made may change under it: the pipes are read
    // before).
    void DrawFrame(const Made& made, ZelI::ILight* light = nullptr,
                   ZelI::IRenderTarget* target = nullptr,
                   const std::function<void()>& inPipe = {}, bool inLast = false) {
        if (made.motionBlur)
            Render()->ResetMotionBlur();
        Render()->FrameBegin();
        if (target)
            target->BeginRendering(0);
        // The window is cleared before the bracket: inside it the clear reaches the motion
        // target, and the trail is laid over what the window held.
        Render()->Clear();
        if (made.motionBlur)
            Render()->BeginMotionBlur(0);
        if (frameBegun_)
            frameBegun_();
        const std::vector<ZelI::ILight*> pipes = Pipes(made, light);
        for (std::size_t p = 0; p < pipes.size(); ++p) {
            ZelI::ILight* pipe = pipes[p];
            Render()->PushNewPipe(pipe ? 2 : 0, reinterpret_cast<std::intptr_t>(pipe), 0, 0, 0);
            Push(made);
            Render()->ProcessCurrentPipe();
            const auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
            if (p == 0)
                for (const Made::Run& run : made.runs)
                    Render()->SetParticleInstance(word(run.vb), word(run.lo), word(run.hi), 4, 0,
                                                  word(run.material));
            if (inPipe && p == (inLast ? pipes.size() - 1 : 0))
                inPipe();
            Render()->RenderPushedPipes();
            if (p == 0 && made.shadows != 0)
                Render()->RenderShadows(nullptr);
            Render()->CleanPushedObjsAndSubModels();
        }
        if (pipesDrawn_)
            pipesDrawn_();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        if (made.motionBlur) {
            Render()->EndMotionBlur();
            Render()->RenderMotionBlur(0.5f);
        }
        if (target)
            target->EndRendering();
        if (frameEnding_)
            frameEnding_();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
    // Run by every frame DrawFrame draws while they are set: once the frame is begun and cleared,
    // before the first pipe opens; once the last pipe is drawn, before the blended pieces are;
    // last before the frame ends.
    std::function<void()> frameBegun_;
    std::function<void()> pipesDrawn_;
    std::function<void()> frameEnding_;

    // A scene of two views: the first looks at the origin from 6 m, the second from 6 m in front
    // of (20, 0, 0). Each holds a glass cube in view; the second's solid cube stands behind where
    // the first view's glass cube shows, the first's solid cube beside it.
    struct TwoViews {
        OracleView first, second;
        ZelI::IModel* glass1 = nullptr;  // in the first view
        ZelI::IModel* glass2 = nullptr;  // in the second
        ZelI::IModel* solid1 = nullptr;
        ZelI::IModel* solid2 = nullptr;
        ZelI::ILight* lamp = nullptr;  // by the first glass cube when asked for
        bool Made() const { return glass1 && glass2 && solid1 && solid2; }
    };
    TwoViews MakeTwoViews(bool lamp) {
        TwoViews t;
        t.first.eye[2] = 6.0f;
        t.second.eye[0] = t.second.at[0] = 20.0f;
        t.second.eye[2] = 6.0f;
        const float glassHere[3] = {0.8f, 0, 0}, glassThere[3] = {19.2f, 0, 0};
        const float solidHere[3] = {-1.2f, 0, -1}, solidThere[3] = {21.2f, 0, -1};
        const float lampAt[3] = {0, 0, 2};
        t.glass1 = MakeCube(true, glassHere);
        t.glass2 = MakeCube(true, glassThere);
        t.solid1 = MakeCube(false, solidHere);
        t.solid2 = MakeCube(false, solidThere);
        if (lamp)
            t.lamp = MakePointLight(lampAt, 6.0f);
        return t;
    }
    // Two views of the level from close above, one looking at its left half, one at its right.
    static std::pair<OracleView, OracleView> LevelHalves() {
        OracleView left, right;
        left.eye[0] = left.at[0] = -1.2f;
        right.eye[0] = right.at[0] = 1.2f;
        for (OracleView* v : {&left, &right}) {
            v->eye[1] = 1.5f;
            v->eye[2] = 0.8f;
        }
        return {left, right};
    }
    // A case of one particle run (opaque or glass) up and to the left of the first view's cubes,
    // out of the second view.
    static OracleCase RunBesideTwoViews(bool blended) {
        OracleCase c;
        c.runs.resize(1);
        c.runs[0].at[0] = -2.0f;
        c.runs[0].at[1] = 1.5f;
        c.runs[0].blended = blended;
        return c;
    }
    static void Release(TwoViews& t) {
        for (ZelI::IModel* m : {t.glass1, t.glass2, t.solid1, t.solid2})
            if (m)
                m->Release();
        if (t.lamp)
            t.lamp->Release();
        t = TwoViews{};
    }
    // One host frame of the two views, from the first view placed: a plain pipe (then the lamp's,
    // when made) holding the first glass cube, the first solid one and the second glass cube,
    // out of its view; between() turns the host to the second view; a plain pipe holding the
    // second solid cube and the first glass cube, out of its view; after() once the pipes are
    // drawn. processed(p), when given, runs between processing pipe p and drawing it. The shadow
    // pass follows the first pipe when shadows are on. Answers the window's pixels.
    std::vector<std::uint32_t> TwoViewsFrame(const TwoViews& t,
                                             const std::function<void()>& between,
                                             const std::function<void()>& after = {},
                                             const std::function<void(int)>& processed = {},
                                             bool firstGlass = true, bool shadows = false) {
        ApplyView(t.first);
        Render()->FrameBegin();
        Render()->Clear();
        std::vector<ZelI::ILight*> pipes{nullptr};
        if (t.lamp)
            pipes.push_back(t.lamp);
        pipes.push_back(nullptr);
        for (std::size_t p = 0; p < pipes.size(); ++p) {
            const bool last = p + 1 == pipes.size();
            if (last && between)
                between();
            Render()->PushNewPipe(pipes[p] ? 2 : 0, reinterpret_cast<std::intptr_t>(pipes[p]), 0,
                                  0, 0);
            const std::vector<ZelI::IModel*> pushed =
                last ? std::vector<ZelI::IModel*>{t.solid2, t.glass1}
                     : std::vector<ZelI::IModel*>{t.glass1, t.solid1, t.glass2};
            for (ZelI::IModel* m : pushed)
                if (m != t.glass1 || firstGlass || last)
                    Render()->PushToPipe(m);
            Render()->ProcessCurrentPipe();
            if (processed)
                processed(int(p));
            Render()->RenderPushedPipes();
            if (p == 0 && shadows)
                Render()->RenderShadows(nullptr);
            Render()->CleanPushedObjsAndSubModels();
        }
        if (after)
            after();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return ViewPixels(t.first);
    }
    // The pipes a frame of made draws, in order (null: a plain pipe), the lamps' last.
    static std::vector<ZelI::ILight*> Pipes(const Made& made, ZelI::ILight* light = nullptr) {
        if (!light)
            light = made.light;
        std::vector<ZelI::ILight*> pipes{light};
        if (light && made.plainPipeToo)
            pipes.insert(pipes.begin(), nullptr);
        pipes.insert(pipes.end(), made.lamps.begin(), made.lamps.end());
        return pipes;
    }
    // Pushes everything made into the open pipe.
    void Push(const Made& made) {
        for (ZelI::ILevel* level : {made.level, made.secondLevel})
            if (level)
                Render()->PushNodeWithCamera(level);
        for (ZelI::IModel* model : made.models) Render()->PushToPipe(model);
        for (ZelI::IBillboard* board : made.boards) Render()->PushToPipe(board);
        for (ZelI::IDecal* decal : made.decals) Render()->PushToPipe(decal);
        if (made.actor)
            Render()->PushToPipe(made.actor);
        if (made.skinned)
            Render()->PushToPipe(made.skinned);
    }
    // The view's viewport in window pixels from the top-left corner (left, top, right, bottom,
    // the last two past the end): the viewport's y counts from the window's bottom edge.
    static std::array<int, 4> ViewportInWindow(const OracleView& v) {
        if (!v.viewport)
            return {0, 0, kWidth, kHeight};
        const int bottom = std::min<int>(v.rect[1], kHeight);
        const int rows = std::min<int>(v.rect[3], kHeight - bottom);
        const int top = kHeight - bottom - rows;
        return {v.rect[0], top, std::min<int>(v.rect[0] + v.rect[2], kWidth), top + rows};
    }
    // The pixels of the window inside the view's viewport, row by row.
    std::vector<std::uint32_t> ViewPixels(const OracleView& v) {
        const std::array<int, 4> r = ViewportInWindow(v);
        std::vector<std::uint32_t> pixels;
        for (int y = r[1]; y < r[3]; ++y)
            for (int x = r[0]; x < r[2]; ++x) pixels.push_back(Window()->Pixel(UINT(x), UINT(y)));
        return pixels;
    }
    // The window's frame as a PNG four times as large, for a person to look at.
    void SaveFrame(const std::string& path) {
        constexpr int kScale = 4;
        ZelFixtures::RgbaImage image;
        image.width = kWidth * kScale;
        image.height = kHeight * kScale;
        for (int y = 0; y < kHeight * kScale; ++y)
            for (int x = 0; x < kWidth * kScale; ++x) {
                const DWORD p = Window()->Pixel(UINT(x / kScale), UINT(y / kScale));
                for (int shift : {16, 8, 0, 24}) image.rgba.push_back(std::uint8_t(p >> shift));
            }
        const ZelFixtures::Bytes png = ZelFixtures::WritePng(ZelFixtures::PngFromRgba(image, true));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
};

}  // namespace ZelTest
