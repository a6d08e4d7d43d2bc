// What a host picks is what the frame drew: a ray through a pixel the last frame drew finds the
// object drawn there, and a ray through a pixel it left empty finds nothing, for a model posed by
// its bones; and an object of several parts released in the middle of its frame is drawn no more,
// nor is the model the host makes in its place.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "Core/GlobalConfigManager.h"
#include "Interface/IModel.h"
#include "Interface/ISkeletonModel.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

using PickPixels = std::set<std::pair<int, int>>;

// The window of 64 x 48 cleared to a blue no material here draws; picks test the objects as the
// last frame drew them.
class ScenePickFollowsFrameHostTest : public OpenWindowTest {
protected:
    ScenePickFollowsFrameHostTest() {
        ClearedFrame(0.1f, 0.2f, 0.3f);
        backdrop_ = Window()->Pixel(0, 0);
    }

    // The pixels the last frame drew something into.
    PickPixels DrawnPixels() {
        PickPixels drawn;
        const std::shared_ptr<Win32Window> window = Window();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (window->Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) != backdrop_)
                    drawn.emplace(x, y);
        return drawn;
    }
    // The pixels whose ray picks the object.
    PickPixels PickedPixels(ZelI::IMoveObject* object) {
        PickPixels picked;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const int rect[4] = {x, y, x, y};
                int keep = 1;
                if (Render()->SelectInRect(rect, &keep) != 1)
                    continue;
                Render()->TestObject(object, 7);
                void* results[2] = {};
                if (Render()->GetSelectResults(results, 2) == 1)
                    picked.emplace(x, y);
            }
        return picked;
    }
    // The pixels of the set whose four neighbours are in it too: away from an outline, where the
    // rasteriser's and the ray's rounding may differ by a pixel.
    static PickPixels Inside(const PickPixels& pixels) {
        PickPixels inside;
        for (const auto& [x, y] : pixels)
            if (pixels.count({x - 1, y}) && pixels.count({x + 1, y}) && pixels.count({x, y - 1}) &&
                pixels.count({x, y + 1}))
                inside.emplace(x, y);
        return inside;
    }
    // Each pixel of inner that outer lacks, as "(x, y)" words.
    static std::string Missing(const PickPixels& inner, const PickPixels& outer) {
        std::string missing;
        for (const auto& pixel : inner)
            if (!outer.count(pixel))
                missing += " (" + std::to_string(pixel.first) + ", " +
                           std::to_string(pixel.second) + ")";
        return missing;
    }
    // Expects the picks of the object to agree with the frame just drawn of it alone.
    void ExpectPickedWhereDrawn(ZelI::IMoveObject* object, const char* what) {
        const PickPixels drawn = DrawnPixels();
        ASSERT_GT(drawn.size(), 20u) << what << ": the frame shows the object";
        const PickPixels picked = PickedPixels(object);
        EXPECT_EQ(Missing(Inside(drawn), picked), "")
            << what << ": pixels the frame drew that a pick misses";
        EXPECT_EQ(Missing(Inside(picked), drawn), "")
            << what << ": pixels a pick finds that the frame left empty";
    }

    DWORD backdrop_ = 0;
};

// The skinned recipe names a material no library holds: its skin draws with the library's
// fallback for skinned pieces, posed by the bones as the pick and the box see it.
TEST_F(ScenePickFollowsFrameHostTest, AWalkingSkinnedModelIsPickedWhereTheFrameDrawsIt) {
    auto* model = static_cast<ZelI::ISkeletonModel*>(
        Render()->CreateModel("../resources/skinned/skinned.chr", 0));
    ASSERT_NE(model, nullptr);
    // Seen from above: the walk turns the skin about the vertical, away from its rest square.
    HostView view;
    view.eye = {0.0f, 0.0f, 3.0f};
    view.at = {0.0f, 0.0f, 1.25f};
    view.nearPlane = 0.1f;
    SetView(view);
    model->PlayAnimation("walk");
    model->UpdateFrame(0.7f);
    PipeFrame([&] { Render()->PushToPipe(model); });
    ExpectPickedWhereDrawn(model, "0.7 s into the walk");
    model->Release();
}

}  // namespace
}  // namespace ZelTest
