// The files of a small tiled level as a host keeps them: the level recipe's description and mesh
// file in a folder, and the tiles' library of two opaque materials over the checker image.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "modelgen/WrittenFile.h"

namespace ZelTest {

// The recipe's files in the folder, its mesh file replaced by mesh when one is given, and the
// library beside them; the description's path.
inline std::string SaveGridLevel(const std::string& folder,
                                 const ZelModelGen::RecipeOptions& options,
                                 const ZelModelGen::WrittenFile* mesh = nullptr) {
    std::vector<ZelModelGen::RecipeFile> files;
    std::string error;
    EXPECT_TRUE(ZelModelGen::SaveRecipe("level", folder, options, files, error)) << error;
    if (mesh) {
        EXPECT_TRUE(mesh->Save(folder + "/grid.mesh"));
    }
    const char* image = "../resources/textures/checker.png";
    std::ofstream(folder + "/grid_mat.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("grid_mat0", image, false),
         ZelFixtures::TexturedMaterial("grid_mat1", image, false)});
    return folder + "/grid.xml";
}

}  // namespace ZelTest
