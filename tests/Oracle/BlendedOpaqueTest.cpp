// A blended material whose colour is opaque everywhere draws what the same material unblended
// draws: a lit cube and a lit level's tiles, generated from a seed, drawn in a plain pipe, in
// light pipes (directional, point and spot lights) or in a plain pipe followed by light pipes,
// give the same pixels (within a unit of rounding: the blend of an opaque colour over what lies
// behind rounds once more than the plain write) with their materials blending as without. The
// relation sees: a blended material with half its colour's alpha changes some frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

constexpr const char* kOpaqueLibrary = "../oracle_opaque/opaque.xml";
constexpr const char* kBlendedLevel = "../oracle_opaque_level/grid.xml";

struct OpaqueCase {
    std::uint32_t seed = 0;
    bool cube = true;    // else the lit level
    bool plain = true;   // a plain pipe before the lights' pipes
    struct Lamp {
        int kind = 1;  // 0 directional, 1 point, 2 spot; the first and last aimed at the piece
        float at[3] = {};
        float range = 8.0f;
    };
    std::vector<Lamp> lights;
    float pieceAt[3] = {};
    OracleView view;

    std::string Describe() const {
        std::ostringstream out;
        out << "seed " << seed << ": " << (cube ? "a lit cube" : "the lit level") << " at "
            << pieceAt[0] << " " << pieceAt[1] << " " << pieceAt[2]
            << (plain ? ", a plain pipe first" : ", in the lights' pipes only") << "\n";
        for (const Lamp& l : lights)
            out << "  " << (l.kind == 2 ? "spot" : l.kind == 1 ? "point" : "directional")
                << " light at " << l.at[0] << " "
                << l.at[1] << " " << l.at[2] << " reaching " << l.range << " m\n";
        return out.str();
    }
};

class BlendedOpaqueTest : public OracleSceneTest {
protected:
    BlendedOpaqueTest() {
        SaveLitLevel(false);
        // Lit materials without a texture: their colour's alpha is 1 everywhere. The blended one
        // lays itself over what lies behind by its alpha; the half one is the same at half alpha.
        ZelFixtures::LegacyLibrary library;
        for (const char* name : {"opaque_solid", "opaque_blended", "opaque_half"}) {
            ZelFixtures::LegacyShader lit;
            lit.name = name;
            lit.renderEnv = "light";
            lit.shaderType = "light";
            // The cube's far faces culled: drawn without writing depth they would cover the near
            // ones wherever they come later.
            lit.culling = "yes";
            lit.passes = {ZelFixtures::LegacyPass{}};
            if (std::string(name) != "opaque_solid")
                lit.passes[0].attributes = {
                    {"BLEND", ZelFixtures::BlendLine(1, "SrcAlpha", "InvSrcAlpha")}};
            library.shaders.push_back(lit);
        }
        library.shaders.back().passes[0].stages = {[] {
            ZelFixtures::LegacyStage stage;
            const float half[4] = {1.0f, 1.0f, 1.0f, 0.5f};
            stage.constColour = ZelFixtures::ConstColourLine(0, 1, half);
            return stage;
        }()};
        std::filesystem::create_directories("../oracle_opaque");
        std::ofstream(kOpaqueLibrary, std::ios::binary)
            << ZelFixtures::WriteLegacyLibrary(library);
        // The lit level with both tile materials blending, opaque.
        const std::string over = ZelFixtures::BlendLine(1, "SrcAlpha", "InvSrcAlpha");
        SaveLitLevelAs("../oracle_opaque_level", over, over);
        Config()->SetValue(59, 1);  // material libraries switched on
        EXPECT_TRUE(Render()->LoadMaterialLib(kOpaqueLibrary, 0));
        // Kept loaded while the cubes that wear them come and go.
        for (const char* name : {"opaque_solid", "opaque_blended", "opaque_half"})
            if (ZelI::IMaterial* material = Render()->FindMaterial(name)) {
                material->Pin();
                pinned_.push_back(material);
            }
    }
    ~BlendedOpaqueTest() override {
        for (ZelI::IMaterial* material : pinned_) material->Unpin();
    }

    static OpaqueCase RandomCase(std::uint32_t seed) {
        std::mt19937 rng(seed);
        OpaqueCase c;
        c.seed = seed;
        c.cube = seed % 2 == 1;
        c.plain = rng() % 2 == 0;
        RandomPoint(rng, c.pieceAt, 3.0f);
        const std::uint32_t lights = (c.plain ? 0 : 1) + rng() % 3;
        for (std::uint32_t i = 0; i < lights; ++i) {
            OpaqueCase::Lamp l;
            l.kind = int(rng() % 3);
            RandomPoint(rng, l.at, 4.0f);
            for (int k = 0; k < 3; ++k) l.at[k] += c.pieceAt[k];
            l.at[1] = c.pieceAt[1] + Uniform(rng, 1.0f, 4.0f);
            l.range = Uniform(rng, 4.0f, 10.0f);
            c.lights.push_back(l);
        }
        RandomEye(rng, c.view.eye, c.view.at);
        for (int k = 0; k < 3; ++k) {
            c.view.eye[k] += c.pieceAt[k] - c.view.at[k];
            c.view.at[k] = c.pieceAt[k];
        }
        // Seen from above the level's plane.
        if (!c.cube)
            c.view.eye[1] = c.pieceAt[1] + std::abs(c.view.eye[1] - c.pieceAt[1]) + 4.0f;
        return c;
    }

    // The frame of the case drawn with the material (the cube's) or the level file (the level's).
    std::vector<std::uint32_t> Frame(const OpaqueCase& c, const char* material, const char* level,
                                     const std::string& save = {}) {
        ZelI::IModel* cube = nullptr;
        ZelI::ILevel* lit = nullptr;
        if (c.cube) {
            cube = MakeCube(false, c.pieceAt);
            ZelI::IMaterial* found = Render()->FindMaterial(material);
            EXPECT_NE(found, nullptr) << material;
            if (cube && found)
                cube->SetMaterial(found);
        } else {
            lit = Render()->CreateAndLoadLevel(level);
            EXPECT_NE(lit, nullptr) << level;
            if (lit)
                lit->SetPosition(c.pieceAt);
        }
        std::vector<ZelI::ILight*> lights;
        for (const OpaqueCase::Lamp& l : c.lights)
            if (ZelI::ILight* light = MakeLight(l.kind, l.at, l.range, c.pieceAt)) {
                if (l.kind == 0) {
                    const float down[3] = {c.pieceAt[0] - l.at[0], c.pieceAt[1] - l.at[1],
                                           c.pieceAt[2] - l.at[2]};
                    const float length = std::max(
                        1e-3f, std::sqrt(down[0] * down[0] + down[1] * down[1] + down[2] * down[2]));
                    const float along[3] = {down[0] / length, down[1] / length, down[2] / length};
                    light->SetDirection(along);
                    light->Update();
                }
                lights.push_back(light);
            }
        std::vector<ZelI::ILight*> pipes = lights;
        if (c.plain)
            pipes.insert(pipes.begin(), nullptr);
        ApplyView(c.view);
        PipesFrame(pipes, [&] {
            if (lit)
                Render()->PushNodeWithCamera(lit);
            if (cube)
                Render()->PushToPipe(cube);
        });
        if (!save.empty())
            SaveFrame(save);
        const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
        if (cube)
            cube->Release();
        if (lit)
            lit->Release();
        for (ZelI::ILight* light : lights) light->Release();
        return pixels;
    }

    std::vector<ZelI::IMaterial*> pinned_;
};

TEST_F(BlendedOpaqueTest, AnOpaqueBlendedMaterialDrawsAsTheSameMaterialUnblended) {
    int failed = 0, seen = 0;
    for (std::uint32_t seed : OracleSeeds(16)) {
        const OpaqueCase c = RandomCase(seed);
        const std::vector<std::uint32_t> solid = Frame(c, "opaque_solid", kLitSolidLevel);
        const std::vector<std::uint32_t> blended = Frame(c, "opaque_blended", kBlendedLevel);
        if (c.cube)
            seen += ColourDifferences(solid, Frame(c, "opaque_half", kBlendedLevel), 1) > 0;
        const int differ = ColourDifferences(solid, blended, 1);
        if (differ == 0)
            continue;
        const std::string save = "/tmp/zel_blended_opaque" + std::to_string(seed);
        Frame(c, "opaque_solid", kLitSolidLevel, save + "_solid.png");
        Frame(c, "opaque_blended", kBlendedLevel, save + "_blended.png");
        ADD_FAILURE() << differ << " pixels differ between the solid and the opaque blended "
                      << "material, in\n"
                      << c.Describe() << "(frames: " << save << "_*.png)";
        if (++failed == 4)
            break;
    }
    EXPECT_GT(seen, 0) << "a half-transparent material changed no frame";
}

}  // namespace
}  // namespace ZelTest
