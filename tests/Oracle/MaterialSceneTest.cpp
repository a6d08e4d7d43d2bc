// Scenes of many materials generated from a seed: cubes of library materials side by side, some
// of one generated effect told apart only by their stages' constant colours, some with two
// stages, some blended over the others, some of the library's own effect. Culling changes no
// picture of them, a view the host sets draws as the same view placed with LookAt, a frame drawn
// again with nothing changed is the same frame, and a material the host redefines or retextures
// shows whole in the next frame, as the scene built with the changed material from the start.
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

// The legacy library's text of every legacy material; the own-effect ones go in a library of
// their own.
std::string LegacyLibraryText() {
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
    return zf::WriteLegacyLibrary(library);
}

struct MaterialCube {
    int material = kRed;
    float at[3] = {};
};

struct MaterialCase {
    std::uint32_t seed = 0;
    std::vector<MaterialCube> cubes;
    std::vector<OracleLamp> lamps;  // a plain pipe, then one pipe of each
    OracleView view;
    std::string Describe() const {
        std::ostringstream out;
        out << "seed " << seed << ":\n";
        for (const MaterialCube& c : cubes)
            out << "  " << kNames[c.material] << " cube at " << CubeLightCase::Point(c.at) << "\n";
        for (const OracleLamp& l : lamps)
            out << "  lamp pipe at " << CubeLightCase::Point(l.at) << " reaching " << l.range
                << " m\n";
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
            // The retextured red only where a case asks for it.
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
        c.view = RandomView(rng);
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
    std::vector<ZelI::ILight*> lamps_;  // the lamps of the case MakeCubes made last

public:
    ~MaterialSceneTest() override {
        for (ZelI::ILight* lamp : lamps_) lamp->Release();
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
    };
    const std::string legacy = LegacyLibraryText();
    int failures = 0;
    for (const Change& change : changes) {
        bool shown = false;  // the change shows in some case's frame
        for (std::uint32_t seed : OracleSeeds(4)) {
            MaterialCase c = RandomMaterialCase(seed);
            // Every other cube wears the material changed.
            for (std::size_t i = 0; i < c.cubes.size(); i += 2) c.cubes[i].material = change.from;
            MaterialCase after = c;
            for (MaterialCube& cube : after.cubes)
                if (cube.material == change.from)
                    cube.material = change.to;
            const std::vector<std::uint32_t> before = CaseFrame(c);
            const std::vector<std::uint32_t> expected = CaseFrame(after);
            shown = shown || FrameDifferences(before, expected) > 0;

            std::vector<ZelI::IModel*> models = MakeCubes(c);
            ZelI::IMaterial* material = Render()->FindMaterial(kNames[change.from]);
            const int otherTexture = change.from == kRed ? kRedGlassTex : kGlassMulTex;
            ZelI::IMaterial* other = Render()->FindAndLoadMaterial(kNames[otherTexture]);
            ASSERT_NE(material, nullptr) << change.what;
            ASSERT_NE(other, nullptr) << change.what;
            other->Pin();
            ZelI::ITexture* texture = other->GetPassTexture(0, 0);
            ASSERT_NE(texture, nullptr);
            // The definition of to under the name of from.
            std::string text = legacy;
            const std::string toName = std::string("\"") + kNames[change.to] + "\"";
            const std::string fromName = std::string("\"") + kNames[change.from] + "\"";
            text.replace(text.find(fromName), fromName.size(), "\"msc_unused\"");
            text.replace(text.find(toName), toName.size(), fromName);
            // The tables of the first cube (wearing from) and of a cube wearing to.
            ZelI::IModel* source = Render()->CreateModel(files_[change.to].c_str(), 0);
            ASSERT_NE(source, nullptr);
            ZelI::IMatProxyTable* fromTable = models[0]->CreateMatProxyTable();
            ZelI::IMatProxyTable* toTable = source->CreateMatProxyTable();
            ASSERT_NE(fromTable, nullptr);
            ASSERT_NE(toTable, nullptr);
            std::string element;
            {
                const std::string toQuoted = std::string("\"") + kNames[change.to] + "\"";
                const std::size_t at = legacy.find(toQuoted);
                const std::size_t open = legacy.rfind('<', at);
                const std::string tag =
                    legacy.substr(open + 1, legacy.find_first_of(" >", open) - open - 1);
                const std::size_t close = legacy.find("</" + tag + ">", at);
                element = legacy.substr(open, close + tag.size() + 3 - open);
                const std::size_t name = element.find(toQuoted);
                element.replace(name, toQuoted.size(),
                                std::string("\"") + kNames[change.from] + "\"");
            }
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
                        EXPECT_TRUE(material->LoadFromXmlText(text.c_str(), kNames[change.from]))
                            << change.what;
                        break;
                    case kRetexture:
                        material->SetPassTexture(0, 0, texture);
                        break;
                    case kClear:
                        material->SetPassTexture(0, 0, nullptr);
                        break;
                    case kClearThroughShader:
                        if (ZelI::IShader* shader = Render()->GetShader(kNames[change.from]))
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
            ZelI::IMaterial* again = Render()->FindMaterial(kNames[change.from]);
            ASSERT_NE(again, nullptr);
            ASSERT_TRUE(again->LoadFromXmlText(legacy.c_str(), kNames[change.from]));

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

}  // namespace
}  // namespace ZelTest
