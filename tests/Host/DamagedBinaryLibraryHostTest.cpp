// A binary material library with a word of a chunk header, string header or count overwritten,
// loaded as a host loads it: the load never reads outside the file, never reports a library it
// could not read whole, and once the file is mended the same call gives every material whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialLibFixtures.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

class DamagedBinaryLibraryTest : public LibraryWindowTest {
protected:
    // Two materials: <base>_two of two passes (an animated stage with waves, a cube stage), and
    // <base>_one of one pass with a single texture.
    static ZelFixtures::Xm3Library Library(const std::string& base) {
        ZelFixtures::Xm3Library library;
        library.materials.resize(2);
        ZelFixtures::Xm3Material& two = library.materials[0];
        two.name = base + "_two";
        two.passes.resize(2);
        two.passes[1].index = 1;
        ZelFixtures::Xm3Stage animated;
        animated.waves.resize(2);
        animated.texture.type = 5;
        animated.texture.names = {kChecker, kChecker};
        two.passes[0].state.stages.push_back(animated);
        ZelFixtures::Xm3Stage cube;
        cube.slot = 5;
        cube.texture.type = 4;
        cube.texture.names.assign(6, kChecker);
        two.passes[1].state.stages.push_back(cube);
        ZelFixtures::Xm3Material& one = library.materials[1];
        one.name = base + "_one";
        one.passes.resize(1);
        ZelFixtures::Xm3Stage single;
        single.texture.names = {kChecker};
        one.passes[0].state.stages.push_back(single);
        return library;
    }
    int Passes(const std::string& name) {
        ZelI::IMaterial* material = Render()->FindMaterial(name.c_str());
        return material ? int(material->GetPassCount()) : -1;
    }
    static void Save(const std::string& file, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// Every word of every chunk header, string header and record start overwritten in turn with a
// value too large for any count or length, and with one more than it held.
TEST_F(DamagedBinaryLibraryTest, AnOverwrittenWordIsRefusedOrReadWhole) {
    std::vector<std::size_t> boundaries{0};
    const std::vector<std::uint8_t> sizing = ZelFixtures::WriteXm3(Library("s"), &boundaries);
    ASSERT_EQ(boundaries.back(), sizing.size());
    int damaged = 0;
    for (const int queued : {0, 1}) {
        for (std::size_t b = 0; b + 1 < boundaries.size(); ++b) {
            for (std::size_t word = 0; word < 3; ++word) {
                for (const bool huge : {true, false}) {
                    const std::string base = "xm3w" + std::to_string(damaged++);
                    const std::string file = "../resources/" + base + ".xm3";
                    // Names differ in length from the sizing run: the same items, other offsets.
                    std::vector<std::size_t> own{0};
                    const std::vector<std::uint8_t> good =
                        ZelFixtures::WriteXm3(Library(base), &own);
                    const std::size_t at = own[b] + 4 * word;
                    if (at + 4 > own[b + 1])
                        continue;
                    std::vector<std::uint8_t> bytes = good;
                    std::uint32_t value = 0xFFFFFFFFu;
                    if (!huge)
                        value = (std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                 std::uint32_t(bytes[at + 2]) << 16 |
                                 std::uint32_t(bytes[at + 3]) << 24) + 1;
                    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
                    Save(file, bytes);
                    Zel::SetQueueMode(queued);
                    const bool loaded = Render()->LoadMaterialLib(file.c_str(), 0);
                    Zel::SetQueueMode(0);
                    if (loaded) {
                        EXPECT_EQ(Passes(base + "_two"), 2) << base << " at " << at;
                        EXPECT_EQ(Passes(base + "_one"), 1) << base << " at " << at;
                    }

                    Save(file, good);
                    Render()->CollectResources();
                    Render()->RemoveAllMaterials();
                    Render()->CollectResources();
                    Zel::SetQueueMode(queued);
                    EXPECT_TRUE(Render()->LoadMaterialLib(file.c_str(), 0)) << base;
                    Zel::SetQueueMode(0);
                    EXPECT_EQ(Passes(base + "_two"), 2) << base << " at " << at;
                    EXPECT_EQ(Passes(base + "_one"), 1) << base << " at " << at;
                }
            }
        }
    }
}

}  // namespace
}  // namespace ZelTest
