// A host's particle run of the checker material "spark": the material of a library written into
// the resources and loaded as a host loads it, and a particle buffer built for the capacity.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "Interface/IParticleVB.h"
#include "Interface/IRender.h"
#include "fixtures/MaterialXmlFixtures.h"

namespace ZelTest {

struct SparkRun {
    ZelI::IMaterial* material = nullptr;  // the library's
    ZelI::IParticleVB* vb = nullptr;      // the caller releases it
    explicit operator bool() const { return material && vb; }
};

// Each step that fails is reported; its member is then null.
inline SparkRun MakeSparkRun(ZelI::IRender& render, std::uint32_t capacity) {
    std::ofstream("../resources/spark.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("spark", "../resources/textures/checker.png", false)});
    SparkRun run;
    EXPECT_TRUE(render.LoadMaterialLib("../resources/spark.xml", 0));
    run.material = render.FindMaterial("spark");
    EXPECT_NE(run.material, nullptr);
    run.vb = render.CreateParticleVB();
    EXPECT_NE(run.vb, nullptr);
    if (run.vb) {
        EXPECT_TRUE(run.vb->BuildVertexStream(capacity));
    }
    return run;
}

}  // namespace ZelTest
