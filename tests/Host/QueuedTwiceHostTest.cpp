// One model file queued twice, the first load cancelled at each point of its way: the second
// still gives a whole model, drawn as the same file made in direct mode draws.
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

TEST_F(QueuedTwiceHostTest, TheSecondLoadOfAFileIsWholeWhereverTheFirstWasCancelled) {
    ZelI::IModel* direct = Render()->CreateModel(TexturedCube("twice_direct").c_str(), 0);
    ASSERT_NE(direct, nullptr);
    const std::vector<std::uint32_t> expected = Frame(direct);
    ASSERT_NE(std::count(expected.begin(), expected.end(), 0xFF000000u),
              static_cast<std::ptrdiff_t>(expected.size()))
        << "the cube is drawn";
    direct->Release();
    DrainWorker(*Render());

    for (int pumps = 0; pumps < 16; ++pumps) {
        SCOPED_TRACE(pumps);
        const std::string file = TexturedCube("twice_" + std::to_string(pumps));
        ZelI::IModel* first = nullptr;
        ZelI::IModel* second = nullptr;
        const std::uint32_t firstId = Render()->CreateModelAsyn(file.c_str(), &first, 0);
        ASSERT_NE(firstId, 0u);
        ASSERT_NE(Render()->CreateModelAsyn(file.c_str(), &second, 0), 0u);
        for (int i = 0; i < pumps; ++i) {
            Render()->GetTaskState(0);  // one pump, then the worker's step after it
            ASSERT_EQ(Zel::threadmng::GetInstance()->GetThread(0)->WaitForPark(INFINITE), 1);
        }
        Render()->CancelTask(firstId, nullptr);
        DrainWorker(*Render());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Frame(second), expected);
        second->Release();
        if (first)
            first->Release();
        DrainWorker(*Render());
    }
}

}  // namespace
}  // namespace ZelTest
