// Materials whose generated effects differ draw each with its own effect, whatever the order
// their libraries made them in: the effect file's name follows everything its text depends on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialLibFixtures.h"
#include "tests/Host/MaterialQuadFixture.h"

namespace ZelTest {
namespace {

class EffectFileNameHostTest : public MaterialQuadTest {
protected:
    // The centre pixel of a frame in which the host draws a quad around the origin with the
    // material; 0 when there is no such material.
    std::uint32_t DrawnCentre(const std::string& name) {
        if (Render()->FindMaterial(name.c_str()) == nullptr)
            return 0;
        return MaterialQuadTest::DrawnCentre({name});
    }
    // The program the material of that name draws with; null without one.
    Zel::GpuProgram* ProgramOf(const std::string& name) {
        auto* material = Zel::UnwrapInterface<Zel::Material>(Render()->FindMaterial(name.c_str()));
        return material && material->IsProgramReady() ? material->GetProgram() : nullptr;
    }
};

// An unlit material of lighting mode 0 colours its vertices white; one of another mode read from
// a binary library takes the ambient light. Their effects differ, so each gets a program of its
// own, whichever was made first, and the plain one draws white.
TEST_F(EffectFileNameHostTest, LightingModesOutsideTheUsualOnesKeepTheirOwnEffect) {
    const std::uint32_t otherModes[] = {3, 7, 0xFFFFFFFFu};
    int n = 0;
    for (const std::uint32_t mode : otherModes) {
        for (const bool otherFirst : {true, false}) {
            const std::string base = "lm" + std::to_string(n++);
            ZelFixtures::Xm3Library library;
            library.materials.resize(2);
            ZelFixtures::Xm3Material& plain = library.materials[otherFirst ? 1 : 0];
            ZelFixtures::Xm3Material& other = library.materials[otherFirst ? 0 : 1];
            plain.name = base + "_plain";
            plain.lightingMode = 0;
            other.name = base + "_other";
            other.lightingMode = mode;
            for (ZelFixtures::Xm3Material* material : {&plain, &other}) {
                material->flags = 0;
                material->passes.resize(1);
                material->passes[0].vertexFlags = 0x1;
                material->passes[0].state.cull = 0;
            }
            const std::string file = "../resources/" + base + ".xm3";
            Save(file, ZelFixtures::WriteXm3(library));
            ASSERT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0)) << base;
            const Zel::GpuProgram* plainProgram = ProgramOf(base + "_plain");
            const Zel::GpuProgram* otherProgram = ProgramOf(base + "_other");
            ASSERT_NE(plainProgram, nullptr) << base;
            ASSERT_NE(otherProgram, nullptr) << base;
            EXPECT_NE(plainProgram, otherProgram)
                << base << " mode " << mode << " made first " << otherFirst;
            EXPECT_EQ(DrawnCentre(base + "_plain") & 0xFFFFFFu, 0xFFFFFFu)
                << base << " mode " << mode << " made first " << otherFirst;
        }
    }
}

// A textured stage whose combining mode the generator does not know still reads its texture in
// the effect: its material does not share the effect of one without the stage.
TEST_F(EffectFileNameHostTest, AStageOfAnUnknownModeKeepsItsOwnEffect) {
    ZelFixtures::Xm3Library library;
    library.materials.resize(2);
    library.materials[0].name = "unknown_mode";
    library.materials[1].name = "no_stage";
    for (ZelFixtures::Xm3Material& material : library.materials) {
        material.flags = 0;
        material.lightingMode = 0;
        material.passes.resize(1);
        material.passes[0].vertexFlags = 0x11;
    }
    ZelFixtures::Xm3Stage stage;
    stage.envMode = 60;
    stage.texture.names = {kChecker};
    library.materials[0].passes[0].state.stages.push_back(stage);
    Save("../resources/unknown_mode.xm3", ZelFixtures::WriteXm3(library));
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/unknown_mode.xm3", 0));
    const Zel::GpuProgram* unknown = ProgramOf("unknown_mode");
    const Zel::GpuProgram* none = ProgramOf("no_stage");
    ASSERT_NE(unknown, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_NE(unknown, none);
}

}  // namespace
}  // namespace ZelTest
