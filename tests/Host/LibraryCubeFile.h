// A cube model of one mesh whose material, of the name given, only the library written beside it
// defines: nothing but the model holds the material, so the model's release collects it with its
// passes. The host tests that release, swap or rebuild materials around a frame draw it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"

namespace ZelTest {

// Writes folder/cube.dm3, a cube of one mesh whose material of that name comes from the library
// named library (a path beside the model), and the library's text there; an empty text writes no
// library. Answers the model's file.
inline std::string SaveLibraryCubeNaming(const std::string& folder, const std::string& material,
                                         const std::string& library, const std::string& text) {
    std::filesystem::create_directories(folder);
    ZelModelGen::RecipeOptions options;
    options.meshCount = 1;
    options.wide = false;
    ZelModelGen::GeometryDesc cube = ZelModelGen::CubeGeometry(options);
    std::get<ZelModelGen::MeshDesc>(cube.parts[0]).material = material;
    cube.materialFiles = {library};
    if (!text.empty()) {
        std::filesystem::create_directories(
            std::filesystem::path(folder + "/" + library).parent_path());
        std::ofstream(folder + "/" + library, std::ios::binary) << text;
    }
    const std::string file = folder + "/cube.dm3";
    EXPECT_TRUE(ZelModelGen::WriteGeometryFile(cube).Save(file));
    return file;
}

// Writes folder/<material>.xml (the library's text) and folder/cube.dm3; answers the model's file.
inline std::string SaveLibraryCube(const std::string& folder, const std::string& material,
                                   const std::string& library) {
    return SaveLibraryCubeNaming(folder, material, material + ".xml", library);
}

}  // namespace ZelTest
