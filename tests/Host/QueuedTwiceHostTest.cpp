// One model file loaded twice, one load at each point of its way when the other comes: each
// gives a whole model, drawn as the same file made in direct mode draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialLibFixtures.h"
#include "tests/Host/CubeSquareFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

class QueuedTwiceHostTest : public CubeSquareTest {
protected:
    QueuedTwiceHostTest() { G()->GetConfigManager()->SetValue(59, 1); }

    // A cube drawn in a textured material of that name, which only its own library defines.
    static std::string TexturedCube(const std::string& material) {
        return SaveLibraryCubeNaming(
            "../resources/twice_" + material, material, material + ".xml",
            ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                material, "../resources/textures/checker.png", false)}));
    }
};

// The second load comes while the first is at each point of its way: queued behind it with the
// first then cancelled, or made at once by a queued-mode CreateModel that runs ahead of it.
TEST_F(QueuedTwiceHostTest, EachLoadOfAFileIsWholeWhereverTheOtherStands) {
    ZelI::IModel* direct = Render()->CreateModel(TexturedCube("twice_direct").c_str(), 0);
    ASSERT_NE(direct, nullptr);
    const std::vector<std::uint32_t> expected = Frame(direct);
    ASSERT_NE(std::count(expected.begin(), expected.end(), 0xFF000000u),
              static_cast<std::ptrdiff_t>(expected.size()))
        << "the cube is drawn";
    direct->Release();
    DrainWorker(*Render());

    struct Case {
        const char* what;
        bool cancelFirst;  // else the second is made at once, ahead of the first
    };
    const Case cases[] = {{"the first cancelled", true}, {"the second made at once", false}};
    for (const Case& c : cases) {
        for (int pumps = 0; pumps < 16; ++pumps) {
            SCOPED_TRACE(std::string(c.what) + ", pumps " + std::to_string(pumps));
            const std::string file =
                TexturedCube("twice_" + std::to_string(c.cancelFirst) + std::to_string(pumps));
            ZelI::IModel* first = nullptr;
            ZelI::IModel* second = nullptr;
            const std::uint32_t firstId = Render()->CreateModelAsyn(file.c_str(), &first, 0);
            ASSERT_NE(firstId, 0u);
            if (c.cancelFirst) {
                ASSERT_NE(Render()->CreateModelAsyn(file.c_str(), &second, 0), 0u);
            }
            for (int i = 0; i < pumps; ++i) {
                Render()->GetTaskState(0);  // one pump, then the worker's step after it
                ASSERT_EQ(Zel::threadmng::GetInstance()->GetThread(0)->WaitForPark(INFINITE), 1);
            }
            if (c.cancelFirst) {
                Render()->CancelTask(firstId, nullptr);
            } else {
                Render()->DoCommand(17, "true", 0, nullptr, 0);
                second = Render()->CreateModel(file.c_str(), 0);
                Render()->DoCommand(17, "false", 0, nullptr, 0);
            }
            DrainWorker(*Render());
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(Frame(second), expected) << "the second";
            if (!c.cancelFirst) {
                ASSERT_NE(first, nullptr);
                EXPECT_EQ(Frame(first), expected) << "the first";
            }
            second->Release();
            if (first)
                first->Release();
            DrainWorker(*Render());
        }
    }
}

}  // namespace
}  // namespace ZelTest
