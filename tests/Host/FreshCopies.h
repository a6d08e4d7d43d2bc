// Copies of fixture files under names of their own (a prefix and a number), so that what a load
// of one makes is made anew and the managers' listeners are told of it.
#pragma once

#include <filesystem>
#include <string>

#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

// The lit cube model, in the models folder; answers the name a host loads it by.
inline std::string FreshCubeCopy(const std::string& prefix, int number) {
    const std::string name = "../resources/models/" + prefix + std::to_string(number) + ".dm3";
    std::filesystem::copy_file(kCube, name, std::filesystem::copy_options::overwrite_existing);
    return name;
}

// The actor recipe's description (OpenWindowTest::WriteActorRecipe), in the working directory;
// answers its whole path, as a host names it.
inline std::string FreshActorCopy(const std::string& prefix, int number) {
    const std::string name = prefix + std::to_string(number) + ".act";
    std::filesystem::copy_file("actor.act", name, std::filesystem::copy_options::overwrite_existing);
    return (std::filesystem::current_path() / name).string();
}

}  // namespace ZelTest
