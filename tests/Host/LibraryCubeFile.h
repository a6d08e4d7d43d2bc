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

// Writes folder/<material>.xml (the library's text) and folder/cube.dm3; answers the model's file.
inline std::string SaveLibraryCube(const std::string& folder, const std::string& material,
                                   const std::string& library) {
    std::filesystem::create_directories(folder);
    ZelModelGen::RecipeOptions options;
    options.meshCount = 1;
    options.wide = false;
    ZelModelGen::GeometryDesc cube = ZelModelGen::CubeGeometry(options);
    std::get<ZelModelGen::MeshDesc>(cube.parts[0]).material = material;
    cube.materialFiles = {material + ".xml"};
    std::ofstream(folder + "/" + material + ".xml", std::ios::binary) << library;
    const std::string file = folder + "/cube.dm3";
    EXPECT_TRUE(ZelModelGen::WriteGeometryFile(cube).Save(file));
    return file;
}

}  // namespace ZelTest
