// Fields of a binary material library as a model's frame meets them: a pass whose index names no
// pass of its effect draws nothing, rather than drawing its geometry with no programs bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Interface/IModel.h"
#include "fixtures/MaterialLibFixtures.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/LibraryWindowFixture.h"

namespace ZelTest {
namespace {

class BinaryLibraryFieldsHostTest : public LibraryWindowTest {
protected:
    BinaryLibraryFieldsHostTest() {
        Render()->SetPhysicsEnabled(1);
        SetView();
        SetBackdrop(0.0f, 0.0f, 0.0f);
    }
    // The window after a frame of a cube whose one material, from a binary library beside it,
    // has one pass of that index.
    std::vector<DWORD> CubeFrameWithPassIndex(std::uint32_t index) {
        const std::string base = "pass_index_" + std::to_string(index);
        ZelFixtures::Xm3Library library;
        library.materials.resize(1);
        library.materials[0].name = base;
        library.materials[0].passes.resize(1);
        library.materials[0].passes[0].index = index;
        library.materials[0].passes[0].state.cull = 0;
        const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(library);
        const std::string file = SaveLibraryCubeNaming(
            base, base, base + ".xm3", std::string(bytes.begin(), bytes.end()));
        const std::string path = std::filesystem::absolute(file).string();
        ZelI::IModel* model = Render()->CreateModel(path.c_str(), 0);
        EXPECT_NE(model, nullptr) << Log();
        PipeFrame([&] { Render()->PushToPipe(model); });
        if (model)
            model->Release();
        return Window()->Frame();
    }
};

TEST_F(BinaryLibraryFieldsHostTest, APassIndexPastTheEffectsPassesDrawsNothingElsewhere) {
    const std::vector<DWORD> drawn = CubeFrameWithPassIndex(0);
    std::size_t lit = 0;
    for (DWORD pixel : drawn) lit += pixel != 0xFF000000u;
    ASSERT_GT(lit, 50u) << "the cube of the effect's own pass is not drawn";
    ASSERT_LT(lit, drawn.size() / 2) << "the cube covers the window";
    for (const std::uint32_t index : {1u, 200u, 0xFFFFFFFFu}) {
        const std::vector<DWORD> frame = CubeFrameWithPassIndex(index);
        ASSERT_EQ(frame.size(), drawn.size());
        std::size_t elsewhere = 0;
        for (std::size_t i = 0; i < frame.size(); ++i)
            elsewhere += frame[i] != 0xFF000000u && drawn[i] == 0xFF000000u;
        EXPECT_EQ(elsewhere, 0u) << "pixels lit outside the cube with pass index " << index;
    }
}

}  // namespace
}  // namespace ZelTest
