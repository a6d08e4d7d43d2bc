// Cube faces of every small side, whole or cut short, loaded with texture compression on and off:
// a cube of whole faces is made at their side and drawn, one with a cut face draws with the
// default texture, and nothing is read or written outside the pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResInfo.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ZelEngine.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/CubeSquareFixture.h"

namespace ZelTest {
namespace {

namespace fx = ZelFixtures;

class CompressedOddTexturesHostTest : public CubeSquareTest {
protected:
    // Whether the texture manager lists a texture whose name holds part.
    static bool Listed(const std::string& part) {
        ProxyFactoryPtr factory(CreateIProxyFactory());
        ZelI::IResList* list = factory->GetGlobalEnvironment()->GetTextureManager()->GetResList();
        for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
            if (std::string(list->GetAt(i)->GetName()).find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(CompressedOddTexturesHostTest, CubesOfSmallFacesAreMadeWholeOrNotAtAll) {
    struct Case {
        std::uint32_t side;
        int bits;
        bool cut;  // the last face cut in half
    };
    std::vector<Case> cases;
    for (const std::uint32_t side : {1u, 2u, 3u, 5u, 6u})
        for (const int bits : {24, 32})
            for (const bool cut : {false, true}) cases.push_back({side, bits, cut});
    for (const bool compress : {false, true}) {
        for (const Case& c : cases) {
            const std::string stem = std::string("small_") + (compress ? "dxt_" : "raw_") +
                                     std::to_string(c.side) + "_" + std::to_string(c.bits) +
                                     (c.cut ? "_cut" : "");
            SCOPED_TRACE(stem);
            const std::string folder = "../resources/" + stem;
            std::string faces;
            for (std::uint32_t face = 0; face < 6; ++face) {
                fx::Bytes bytes = fx::WriteTgaTrueColour(
                    fx::MakeSmoothImage(c.side, c.side, face + 1), c.bits, false);
                if (c.cut && face == 5)
                    bytes.resize(bytes.size() / 2);
                const std::string path = folder + "/face" + std::to_string(face) + ".tga";
                SaveFixtureBytes(path, bytes);
                faces += path + "*";
            }
            const std::string file = WriteCubeLibrary(stem, faces);
            Render()->SetCompressToDDS(compress);
            ZelI::IModel* model = Square(stem, file, 0.03f);
            Render()->SetCompressToDDS(false);
            ASSERT_NE(model, nullptr);
            Frame(model);
            EXPECT_EQ(Listed(stem), !c.cut);
            model->Release();
            Frame(nullptr);
        }
    }
}

}  // namespace
}  // namespace ZelTest
